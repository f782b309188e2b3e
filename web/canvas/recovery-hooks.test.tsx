import { act, renderHook, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import type { CanvasRecoveryCandidate } from '../app/canvas/service';
import { useCanvasRecovery, type CanvasRecoveryDeps, type UseCanvasRecoveryArgs } from './recovery';
import { bytesToBase64, memoryCanvasStorage, openSnapshotCache } from './storage';

// The recovery section's state: device drafts found and rebuilt, the service's pages, and answers
// that arrive after the scope changed. The service is scripted here; the real calls are tested in
// the service and recovery suites.

const BOARD = { nodes: [{ id: 'n', type: 'text' as const, text: 'N', x: 0, y: 0, width: 10, height: 10 }], edges: [] };
const candidate = (id: string): CanvasRecoveryCandidate => ({ id, reason: 'deleted', updatedAt: '2026-01-01T00:00:00Z' });

function stateWith(value: string) {
  const doc = new Y.Doc();
  const meta = doc.getMap('canvas:meta');
  meta.set('initialized', true);
  meta.set('schemaVersion', 1);
  meta.set('extension:v', value);
  return bytesToBase64(Y.encodeStateAsUpdate(doc));
}

function deps(pages: Record<string, { candidates: CanvasRecoveryCandidate[]; nextCursor: string | null }>, gate?: Promise<void>): CanvasRecoveryDeps {
  return {
    recoverState: async () => null,
    recover: async (id, scope) => (id === 'gone' ? null : { id, path: scope.path, reason: 'deleted', canvas: BOARD }),
    listRecovery: async (_scope, after) => {
      if (gate) await gate;
      return pages[after ?? ''] ?? { candidates: [], nextCursor: null };
    },
    lookupId: async () => {
      throw new Error('offline');
    },
  };
}

const base = { userId: 'u', projectId: 'p', repositoryId: 'r', path: 'docs/a.canvas' };

describe('device drafts', () => {
  it('rebuilds a single candidate at once, lists several and rebuilds the chosen one, and reports none', async () => {
    const storage = memoryCanvasStorage();
    const props: UseCanvasRecoveryArgs = { ...base, storage, deps: deps({}) };
    const { result } = renderHook(() => useCanvasRecovery(props));
    await act(() => result.current.loadLocal());
    expect(result.current.localError?.message).toBe('No cached canvas');
    const cache = openSnapshotCache(storage, base);
    await cache.save({ id: 'c', path: base.path, state: stateWith('one'), generation: 0, revision: 0, canvas: BOARD });
    await act(() => result.current.loadLocal());
    expect(result.current.localRecovery?.canvas.v).toBe('one');
    await cache.save({ id: 'c', path: base.path, state: stateWith('two'), generation: 1, revision: 0, canvas: BOARD });
    await act(() => result.current.loadLocal());
    expect(result.current.localCandidates.map((c) => c.generation)).toEqual([1, 0]);
    expect(result.current.localRecovery).toBeNull();
    await act(() => result.current.selectLocal('c', 9));
    expect(result.current.localRecovery).toBeNull();
    await act(() => result.current.selectLocal('c', 0));
    expect(result.current.localRecovery?.canvas.v).toBe('one');
  });
});

describe('server drafts', () => {
  it('pages, selects, refuses a repeated id while keeping the list, and reports an empty first page', async () => {
    const pages = {
      '': { candidates: [candidate('a'), candidate('b')], nextCursor: 'b' },
      b: { candidates: [candidate('b')], nextCursor: null },
    };
    const { result } = renderHook(() => useCanvasRecovery({ ...base, storage: memoryCanvasStorage(), deps: deps(pages) }));
    await act(() => result.current.load());
    expect(result.current.candidates.map((c) => c.id)).toEqual(['a', 'b']);
    expect(result.current.hasMore).toBe(true);
    await act(() => result.current.select('a'));
    expect(result.current.recovery?.id).toBe('a');
    await act(() => result.current.select('gone'));
    expect(result.current.error?.message).toBe('Canvas recovery unavailable');
    await act(() => result.current.loadMore());
    expect(result.current.error?.message).toBe('Invalid canvas recovery list');
    expect(result.current.candidates.map((c) => c.id)).toEqual(['a', 'b']);

    const empty = renderHook(() => useCanvasRecovery({ ...base, storage: memoryCanvasStorage(), deps: deps({}) }));
    await act(() => empty.result.current.load());
    expect(empty.result.current.error?.message).toBe('No canvas recovery');
  });

  it('drops an answer that arrives after the path changed', async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const d = deps({ '': { candidates: [candidate('old')], nextCursor: null } }, gate);
    const storage = memoryCanvasStorage();
    const { result, rerender } = renderHook((p: UseCanvasRecoveryArgs) => useCanvasRecovery(p), { initialProps: { ...base, storage, deps: d } });
    let pending!: Promise<void>;
    act(() => {
      pending = result.current.load();
    });
    rerender({ ...base, path: 'docs/b.canvas', storage, deps: d });
    release();
    await act(() => pending);
    await waitFor(() => expect(result.current.busy).toBe(false));
    expect(result.current.candidates).toEqual([]);
  });
});
