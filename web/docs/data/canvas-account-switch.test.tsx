import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, renderHook, waitFor } from '@testing-library/react';
import type { Session, SupabaseClient } from '@supabase/supabase-js';
import type { ReactNode } from 'react';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { authStore } from '../../app/auth/auth-store';
import { createCanvas, readCanvasSnapshot } from '../../app/canvas/service';
import { createCloudClient, setSupabaseClientForTests } from '../../app/cloud/client';
import { LOCAL_CLOUD_CONFIG } from '../../app/cloud/config';
import { canvasKeys, type CanvasRow } from '../../app/docs/queries';
import { resetDocSourceForTests, setDocSource, type DocEntry } from '../../app/docs/source';
import { memorySessionStorage } from '../../app/testing/loopback';
import { DEMO_PASSWORD, DEMO_USERS, startLocalCloud, type LocalCloud } from '../../app/testing/local-cloud';
import { workKeys } from '../../app/work/keys';
import { createCloudDocSource } from '../source/cloud-source';
import { useDeleteDocument } from './mutations';

// Deleting a canvas from the document tree through the real canvas service while the account
// changes in the middle: the service deletes it for the account that asked, and the tree of the
// new account is left alone.

vi.setConfig({ testTimeout: 30_000, hookTimeout: 120_000 });

const PROJECT = '00000000-0000-4000-8000-0000000000c0';
let cloud: LocalCloud;
let client: SupabaseClient;
let sessions: Record<'a' | 'b', Session>;
let repo: string;
/** Holds canvas deletes until the test opens it. */
let gate: Promise<void> = Promise.resolve();
const deletes: Array<Record<string, unknown>> = [];

beforeAll(async () => {
  cloud = await startLocalCloud();
  const gated: typeof fetch = async (input, init) => {
    const request = new Request(input, init);
    if (request.url.includes('/functions/v1/canvas') && request.method === 'POST') {
      const body = JSON.parse(await request.clone().text()) as Record<string, unknown>;
      if (body.action === 'delete') {
        deletes.push(body);
        await gate;
      }
    }
    return cloud.fetch(request);
  };
  const signIn = async (email: string) => {
    const c = createCloudClient({ url: LOCAL_CLOUD_CONFIG.url, publishableKey: cloud.settings.publishableKey },
      { storage: memorySessionStorage(), fetch: gated, webSocket: cloud.WebSocket });
    const { data, error } = await c.auth.signInWithPassword({ email, password: DEMO_PASSWORD });
    if (error) throw error;
    return { c, session: data.session! };
  };
  const a = await signIn(DEMO_USERS.a.email);
  const b = await signIn(DEMO_USERS.b.email);
  client = a.c;
  sessions = { a: a.session, b: b.session };
  setSupabaseClientForTests(client);
  setDocSource(createCloudDocSource({ client: () => client, cache: null, fetch: gated }));
  repo = (await cloud.db.query<{ id: string }>(`select id from public.repository where name = 'demo-docs'`)).rows[0].id;
});
afterAll(async () => {
  setSupabaseClientForTests(null);
  resetDocSourceForTests();
  await cloud.close();
});

describe('deleting a canvas from the tree', () => {
  it('leaves the cache and the caller alone when the account changes during the delete', async () => {
    authStore.getState().setAuth(sessions.a);
    const path = 'docs/tree/board.canvas';
    const docId = crypto.randomUUID();
    await createCanvas({ repositoryId: repo, path, docId, operationId: crypto.randomUUID(), canvas: { nodes: [], edges: [] } });
    const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false }, mutations: { retry: 0 } } });
    const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={queryClient}>{children}</QueryClientProvider>;
    const entry: DocEntry = { path, title: 'board', updatedIso: '', gitBlobSha: '' };
    const rows: CanvasRow[] = [{ id: docId, path, updated_at: '' }];
    queryClient.setQueryData(workKeys.docs(PROJECT), [entry]);
    queryClient.setQueryData(canvasKeys.project(PROJECT), rows);
    const invalidate = vi.spyOn(queryClient, 'invalidateQueries');
    let open!: () => void;
    gate = new Promise((resolve) => (open = resolve));
    const { result } = renderHook(() => useDeleteDocument(PROJECT), { wrapper });
    const callbacks = { onSuccess: vi.fn(), onError: vi.fn(), onSettled: vi.fn() };
    act(() => result.current.mutate({ repositoryId: repo, path }, callbacks));
    await waitFor(() => expect(deletes).toHaveLength(1));
    expect(deletes[0]).toMatchObject({ expectedUserId: DEMO_USERS.a.id, docId, generation: 0, revision: 0, operationId: expect.any(String) });
    act(() => authStore.getState().setAuth(sessions.b));
    open();
    await waitFor(() => expect(result.current.isSuccess).toBe(true));
    await new Promise((resolve) => setTimeout(resolve, 20));
    // The service did delete it, for the account that asked.
    await expect(readCanvasSnapshot(docId)).rejects.toThrow('canvas deleted');
    expect(callbacks.onSuccess).not.toHaveBeenCalled();
    expect(callbacks.onSettled).not.toHaveBeenCalled();
    expect(queryClient.getQueryData(workKeys.docs(PROJECT))).toEqual([entry]);
    expect(queryClient.getQueryData(canvasKeys.project(PROJECT))).toEqual(rows);
    expect(invalidate).not.toHaveBeenCalled();
  });
});
