import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, renderHook, waitFor } from '@testing-library/react';
import type { Session, SupabaseClient } from '@supabase/supabase-js';
import type { ReactNode } from 'react';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { authStore } from '../../app/auth/auth-store';
import { createCloudClient, setSupabaseClientForTests } from '../../app/cloud/client';
import { LOCAL_CLOUD_CONFIG } from '../../app/cloud/config';
import { memorySessionStorage } from '../../app/testing/loopback';
import { DEMO_PASSWORD, DEMO_USERS, startLocalCloud, type LocalCloud } from '../../app/testing/local-cloud';
import { useDeleteDocComment, useDocComments, useDocCommentsRealtime, usePostDocComment, useResolveDocComment } from './data';

const PROJECT = '00000000-0000-4000-8000-0000000000c0';
const PATH = 'docs/plan.md';

let cloud: LocalCloud;
let clientA: SupabaseClient;
let clientB: SupabaseClient;
let sessionA: Session;
let repo: string;
const reads: string[] = [];

beforeAll(async () => {
  cloud = await startLocalCloud();
  const signIn = async (email: string, track: boolean) => {
    const fetcher: typeof fetch = async (input, init) => {
      const request = new Request(input, init);
      if (track && request.method === 'GET' && request.url.includes('/rest/v1/doc_comment')) reads.push(request.url);
      return cloud.fetch(request);
    };
    const c = createCloudClient(
      { url: LOCAL_CLOUD_CONFIG.url, publishableKey: cloud.settings.publishableKey },
      { storage: memorySessionStorage(), fetch: fetcher, webSocket: cloud.WebSocket },
    );
    const { data, error } = await c.auth.signInWithPassword({ email, password: DEMO_PASSWORD });
    if (error) throw error;
    return { c, session: data.session! };
  };
  const a = await signIn(DEMO_USERS.a.email, true);
  clientA = a.c;
  sessionA = a.session;
  clientB = (await signIn(DEMO_USERS.b.email, false)).c;
  setSupabaseClientForTests(clientA);
  repo = (await cloud.db.query<{ id: string }>(`select id from public.repository where name = 'demo-docs'`)).rows[0].id;
}, 180_000);

afterAll(async () => {
  await clientA.removeAllChannels();
  setSupabaseClientForTests(null);
  await cloud.close();
});

beforeEach(() => {
  authStore.getState().setAuth(sessionA);
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

function wrapper() {
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false }, mutations: { retry: 0 } } });
  return ({ children }: { children: ReactNode }) => <QueryClientProvider client={queryClient}>{children}</QueryClientProvider>;
}

function useCommentsPage(path: string) {
  useDocCommentsRealtime(repo, path);
  return {
    list: useDocComments(repo, path),
    post: usePostDocComment(PROJECT),
    resolve: useResolveDocComment(),
    remove: useDeleteDocComment(),
  };
}

describe('document comments', () => {
  it('posts, resolves and deletes, refreshing the list each time', async () => {
    const { result } = renderHook(() => useCommentsPage('docs/own.md'), { wrapper: wrapper() });
    await waitFor(() => expect(result.current.list.isLoading).toBe(false));
    const anchor = { quote: 'Plan', prefix: '', suffix: ' ahead', start: 0, end: 4 };
    let id = '';
    await act(async () => {
      id = (await result.current.post.mutateAsync({ repositoryId: repo, path: 'docs/own.md', body: 'first', anchor })).id;
    });
    await waitFor(() => expect(result.current.list.comments).toHaveLength(1));
    expect(result.current.list.comments[0]).toMatchObject({ id, body: 'first', authorId: DEMO_USERS.a.id, parentId: null, resolved: false, anchor });
    expect(result.current.list.comments[0].authorName).not.toBe('Unknown');

    await act(async () => {
      await result.current.post.mutateAsync({ repositoryId: repo, path: 'docs/own.md', body: 'reply', parentId: id });
      await result.current.resolve.mutateAsync({ repositoryId: repo, path: 'docs/own.md', id, resolved: true });
    });
    await waitFor(() => expect(result.current.list.comments.map((c) => [c.body, c.resolved, c.parentId])).toEqual([['first', true, null], ['reply', false, id]]));
    expect(result.current.list.comments[1].anchor).toBeNull();

    await act(async () => {
      await result.current.remove.mutateAsync({ repositoryId: repo, path: 'docs/own.md', id });
    });
    await waitFor(() => expect(result.current.list.comments).toEqual([]));
  });

  it('fails a post without a project with the layer message', async () => {
    const { result } = renderHook(() => usePostDocComment(undefined), { wrapper: wrapper() });
    await expect(result.current.mutateAsync({ repositoryId: repo, path: PATH, body: 'x' })).rejects.toThrow('not authenticated or no active project');
  });

  it("refetches on a teammate's change to this document, not to another of the repository", async () => {
    const { result } = renderHook(() => useCommentsPage(PATH), { wrapper: wrapper() });
    await waitFor(() => expect(result.current.list.isLoading).toBe(false));
    // The channel is up once a change to this document arrives; from then on count the reads.
    const insert = (path: string, body: string) =>
      clientB.from('doc_comment').insert({ project_id: PROJECT, repository_id: repo, path, author_id: DEMO_USERS.b.id, body });
    await waitFor(async () => {
      await insert(PATH, 'warm-up');
      await cloud.realtime.settled();
      expect(result.current.list.comments.some((c) => c.body === 'warm-up')).toBe(true);
    }, { interval: 200 });
    const stored = (await cloud.db.query('select id from public.doc_comment where path = $1', [PATH])).rows.length;
    await waitFor(() => expect(result.current.list.comments).toHaveLength(stored));
    const before = reads.length;

    await insert('docs/other.md', 'elsewhere');
    await insert(PATH, 'here');
    await cloud.realtime.settled();
    await waitFor(() => expect(result.current.list.comments.some((c) => c.body === 'here')).toBe(true));
    expect(reads.length - before).toBe(1);
    expect(result.current.list.comments.every((c) => c.path === PATH)).toBe(true);
  });
});
