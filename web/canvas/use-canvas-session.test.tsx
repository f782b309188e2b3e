import { act, renderHook, waitFor } from '@testing-library/react';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { createCanvas, readCanvasSnapshot } from '../app/canvas/service';
import { getSupabaseClient, setSupabaseClientForTests } from '../app/cloud/client';
import { DEMO_USERS, signedInClient, startLocalCloud, type LocalCloud } from '../app/testing/local-cloud';
import { moveCanvasNode } from './model';
import { LEGACY_ERROR, useLegacyCanvasReview } from './recovery';
import { memoryCanvasStorage } from './storage';
import { useCanvasSession, type UseCanvasSessionArgs } from './use-canvas-session';

// The editor page's hook over the in-process cloud: opening, saving, scope changes, replace and
// the guards of its actions.

vi.setConfig({ testTimeout: 30_000, hookTimeout: 120_000 });

const PROJECT = '00000000-0000-4000-8000-0000000000c0';
const BOARD = { nodes: [{ id: 'n1', type: 'text' as const, text: 'One', x: 0, y: 0, width: 100, height: 50 }], edges: [] };
let cloud: LocalCloud;
let repo: string;
const storage = memoryCanvasStorage();

beforeAll(async () => {
  cloud = await startLocalCloud();
  setSupabaseClientForTests(await signedInClient(cloud, DEMO_USERS.a.email));
  repo = (await cloud.db.query<{ id: string }>(`select id from public.repository where name = 'demo-docs'`)).rows[0].id;
  for (const path of ['docs/hook/a.canvas', 'docs/hook/b.canvas']) {
    await createCanvas({ repositoryId: repo, path, docId: crypto.randomUUID(), operationId: crypto.randomUUID(), canvas: BOARD });
  }
});
afterAll(async () => {
  setSupabaseClientForTests(null);
  await cloud.close();
});

const args = (path: string): UseCanvasSessionArgs => ({ userId: DEMO_USERS.a.id, projectId: PROJECT, repositoryId: repo, path, storage, isOffline: () => false });

describe('useCanvasSession', () => {
  it('opens, saves an edit, switches scope without showing the old values, and guards its actions', async () => {
    const { result, rerender, unmount } = renderHook((p: UseCanvasSessionArgs) => useCanvasSession(p), { initialProps: args('docs/hook/a.canvas') });
    expect(result.current).toMatchObject({ doc: null, status: 'pending', error: null });
    await waitFor(() => expect(result.current.canvas?.nodes[0]).toMatchObject({ id: 'n1', x: 0 }));
    const first = result.current.snapshot!;
    act(() => moveCanvasNode(result.current.doc!, 'n1', { x: 33, y: 44 }));
    await waitFor(() => expect(result.current.status).toBe('saved'));
    expect(result.current.canvas?.nodes[0]).toMatchObject({ x: 33, y: 44 });
    expect((await readCanvasSnapshot(first.id)).canvas.nodes[0]).toMatchObject({ x: 33, y: 44 });
    await expect(result.current.flushForMigration('other')).rejects.toThrow('canvas session unavailable');
    await expect(result.current.replace(first, { nodes: [], edges: [] })).rejects.toThrow('canvas revision conflict');
    const fresh = await readCanvasSnapshot(first.id);
    await act(() => result.current.replace(fresh, { nodes: [], edges: [] }));
    await waitFor(() => expect(result.current.canvas).toEqual({ nodes: [], edges: [] }));
    await expect(result.current.resolveConflict(fresh, { nodes: [], edges: [] })).rejects.toThrow('invalid canvas conflict');

    rerender(args('docs/hook/b.canvas'));
    expect(result.current.doc).toBeNull();
    expect(result.current.snapshot).toBeNull();
    await expect(result.current.replace(fresh, BOARD)).rejects.toThrow('canvas session unavailable');
    await waitFor(() => expect(result.current.snapshot?.path).toBe('docs/hook/b.canvas'));
    expect(result.current.canvas).toEqual(BOARD);
    unmount();
  });

  it('reads the checkpoint status through the collaborative documents\' service at mount', async () => {
    const docId = crypto.randomUUID();
    await createCanvas({ repositoryId: repo, path: 'docs/hook/checkpoint.canvas', docId, operationId: crypto.randomUUID(), canvas: BOARD });
    await cloud.db.query(`update public.yjs_doc set checkpoint_state = 'attention' where id = $1`, [docId]);
    // The functions client is made afresh on each use: its class's method is watched.
    const invoke = vi.spyOn(Object.getPrototypeOf(getSupabaseClient().functions), 'invoke');
    try {
      const { result, unmount } = renderHook(() => useCanvasSession(args('docs/hook/checkpoint.canvas')));
      await waitFor(() => expect(result.current.checkpointAttention).toBe(true));
      expect(invoke).toHaveBeenCalledWith('collab-update', { body: { action: 'checkpointStatus', expectedUserId: DEMO_USERS.a.id, docId } });
      unmount();
    } finally {
      invoke.mockRestore();
    }
  });

  it('reports an opening failure as error and opens again on retry', async () => {
    const { result, unmount } = renderHook(() => useCanvasSession(args('docs/hook/missing.canvas')));
    await waitFor(() => expect(result.current.error?.message).toBe('canvas not found'));
    await createCanvas({ repositoryId: repo, path: 'docs/hook/missing.canvas', docId: crypto.randomUUID(), operationId: crypto.randomUUID(), canvas: BOARD });
    act(() => result.current.retry());
    await waitFor(() => expect(result.current.canvas).toEqual(BOARD));
    expect(result.current.error).toBeNull();
    unmount();
  });
});

describe('useLegacyCanvasReview', () => {
  it('delivers the open session first, shows both versions, and turns the old session into a new canvas', async () => {
    const path = 'docs/Old board.canvas';
    const session = renderHook(() => useCanvasSession(args(path)));
    await waitFor(() => expect(session.result.current.snapshot).not.toBeNull());
    const oldId = session.result.current.snapshot!.id;
    const prepared: string[] = [];
    const prepare = async (id: string) => {
      prepared.push(id);
      await session.result.current.flushForMigration(id);
    };
    const { result } = renderHook(() => useLegacyCanvasReview(DEMO_USERS.a.id, path, prepare));
    await act(() => result.current.open(oldId));
    expect(result.current.error).toBeNull();
    expect(JSON.parse(result.current.review!.resultText)).toEqual(JSON.parse(result.current.review!.localText));
    expect(result.current.review!.remoteText).toContain('Retro notes (in Git)');
    let newId: string | undefined;
    await act(async () => {
      newId = await result.current.resolve(JSON.parse(result.current.review!.remoteText));
    });
    expect(newId).toMatch(/^[0-9a-f-]{36}$/);
    expect(prepared).toEqual([oldId, oldId]);
    // The same review again is stale.
    await act(async () => {
      expect(await result.current.resolve(BOARD)).toBeUndefined();
    });
    expect(result.current.error).toBe(LEGACY_ERROR);
    session.unmount();
  });
});
