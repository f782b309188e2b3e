// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { CanvasDeletedError, CanvasNotFoundError, type CanvasSnapshot, type CanvasUpdateRequest } from '../app/canvas/service';
import type { CanvasChannelHandlers } from './channel';
import { openCanvasConnection, SESSION_CHANGED, type CanvasConnectionOptions } from './connection';
import { bytesToBase64, memoryCanvasStorage, openCanvasOutboxStore, openSnapshotCache } from './storage';

// The open flow and the live phase against a scripted service and channel, on fake timers: cache
// fallbacks, refresh merging, relocation, deletion, the back-off and the join deadline.

const CANVAS = { nodes: [{ id: 'a', type: 'text', text: 'A', x: 0, y: 0, width: 10, height: 10 }], edges: [] };
const DOC = 'doc-1';

function stateOf(fn?: (doc: Y.Doc) => void): string {
  const doc = new Y.Doc();
  doc.getMap('canvas:meta').set('initialized', true);
  fn?.(doc);
  return bytesToBase64(Y.encodeStateAsUpdate(doc));
}

const snap = (over: Partial<CanvasSnapshot> = {}): CanvasSnapshot =>
  ({ id: DOC, path: 'docs/a.canvas', state: stateOf(), generation: 0, revision: 1, pathEpoch: 0, canvas: CANVAS as never, ...over });

/** A service and channel the test scripts. */
function harness(over: Partial<CanvasConnectionOptions> = {}) {
  const storage = memoryCanvasStorage();
  const sent: CanvasUpdateRequest[] = [];
  const channels: Array<{ handlers: CanvasChannelHandlers; closed: boolean }> = [];
  const errors: string[] = [];
  const events: string[] = [];
  let reads = 0;
  let n = 0;
  const state = {
    byPath: (async () => snap()) as () => Promise<CanvasSnapshot>,
    byId: (async () => snap()) as (id: string) => Promise<CanvasSnapshot>,
    join: null as null | ((handlers: CanvasChannelHandlers) => Promise<() => void>),
    offline: false,
  };
  const options: CanvasConnectionOptions = {
    userId: 'u', projectId: 'p', repositoryId: 'r', path: 'docs/a.canvas', storage,
    newId: () => `op-${++n}`,
    fetchByPath: () => state.byPath(),
    fetchById: (id) => {
      reads += 1;
      return state.byId(id);
    },
    send: async (request) => {
      if (state.offline) throw new Error('Failed to fetch');
      sent.push(request);
    },
    subscribe: async (_id, _gen, handlers) => {
      if (state.join) return state.join(handlers);
      const entry = { handlers, closed: false };
      channels.push(entry);
      return () => void (entry.closed = true);
    },
    isOffline: () => state.offline,
    onSyncError: (e) => void errors.push(e.message),
    onDeleted: () => void events.push('deleted'),
    onRelocated: (path) => void events.push(`relocated ${path}`),
    ...over,
  };
  return { storage, sent, channels, errors, events, state, options, reads: () => reads };
}

afterEach(() => {
  vi.useRealTimers();
});

describe('opening', () => {
  it('opens offline from the cached snapshot, keeps edits on the device and delivers them after the next good tick', async () => {
    vi.useFakeTimers();
    const h = harness();
    await openSnapshotCache(h.storage, { userId: 'u', projectId: 'p', repositoryId: 'r', path: 'docs/a.canvas' }).save(snap());
    h.state.offline = true;
    h.state.byPath = async () => { throw new Error('Failed to fetch'); };
    h.state.byId = async () => { throw new Error('Failed to fetch'); };
    h.state.join = async () => { throw new Error('Canvas channel unavailable'); };
    const statuses: string[] = [];
    const conn = await openCanvasConnection({ ...h.options, onStatus: (s) => statuses.push(s) });
    conn.session.doc.getMap('canvas:meta').set('edited', 1);
    await vi.advanceTimersByTimeAsync(0);
    expect(h.sent).toEqual([]);
    expect(statuses).toContain('error');
    expect((await conn.session.pending()).length).toBe(1);
    h.state.offline = false;
    h.state.byId = async () => snap();
    h.state.join = null;
    await vi.advanceTimersByTimeAsync(30_000);
    expect(h.sent.map((r) => r.operationId)).toEqual(['op-1']);
    expect(conn.session.getStatus()).toBe('saved');
    await conn.close();
  });

  it.each([
    ['the read says deleted: opens from the cache as deleted', async () => { throw new CanvasDeletedError(); }, true],
    ['the read succeeds: the not-found failure stands', async () => snap(), false],
    ['the read fails otherwise: the not-found failure stands', async () => { throw new Error('HTTP 500'); }, false],
  ])('for a path the service no longer knows, when %s', async (_name, byId, opens) => {
    const h = harness();
    await openSnapshotCache(h.storage, { userId: 'u', projectId: 'p', repositoryId: 'r', path: 'docs/a.canvas' }).save(snap());
    h.state.byPath = async () => { throw new CanvasNotFoundError(); };
    h.state.byId = byId;
    const opening = openCanvasConnection(h.options);
    if (!opens) {
      await expect(opening).rejects.toThrow('canvas not found');
      return;
    }
    const conn = await opening;
    expect(h.events).toEqual(['deleted']);
    expect(h.storage.data.get('vexlor.canvas.deleted:["u","p","r","doc-1"]')).toBe('1');
    // Edits stay on the device; nothing is sent.
    conn.session.doc.getMap('canvas:meta').set('late', 1);
    await conn.close();
    expect(h.sent).toEqual([]);
    expect(await openCanvasOutboxStore(h.storage, { userId: 'u', projectId: 'p', docId: DOC, generation: 0 }).load()).toHaveLength(1);
  });

  it('never falls back to the cache for a share link, and fails online errors other than not-found', async () => {
    const h = harness();
    await openSnapshotCache(h.storage, { userId: 'u', projectId: 'p', repositoryId: 'r', path: 'docs/a.canvas' }).save(snap());
    h.state.offline = true;
    h.state.byPath = async () => { throw new Error('Invalid shared canvas session'); };
    await expect(openCanvasConnection({ ...h.options, requireVerifiedOpen: true })).rejects.toThrow('Invalid shared canvas session');
    h.state.offline = false;
    h.state.byPath = async () => { throw new Error('HTTP 500'); };
    await expect(openCanvasConnection(h.options)).rejects.toThrow('HTTP 500');
  });
});

describe('live phase', () => {
  it('merges two announcements during one refresh into exactly one more refresh', async () => {
    const h = harness();
    const conn = await openCanvasConnection(h.options);
    await vi.waitFor(() => expect(h.channels).toHaveLength(1));
    await conn.reconnect();
    const before = h.reads();
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    h.state.byId = async () => {
      await gate;
      return snap({ state: stateOf((d) => d.getMap('canvas:meta').set('peer', 1)) });
    };
    h.channels[0].handlers.onChange();
    await Promise.resolve();
    h.channels[0].handlers.onChange();
    h.channels[0].handlers.onChange();
    release();
    await vi.waitFor(() => expect(h.reads() - before).toBe(2));
    await conn.refresh();
    expect(conn.session.doc.getMap('canvas:meta').get('peer')).toBe(1);
    await conn.close();
  });

  it('adopts a new path, moves the cache to its key and reports it', async () => {
    const h = harness();
    const conn = await openCanvasConnection(h.options);
    h.state.byId = async () => snap({ path: 'docs/moved/b.canvas', pathEpoch: 1, revision: 2 });
    await conn.refresh();
    expect(h.events).toEqual(['relocated docs/moved/b.canvas']);
    expect(conn.path()).toBe('docs/moved/b.canvas');
    expect(conn.session.getPathEpoch()).toBe(1);
    await conn.close();
    expect(h.storage.data.has('vexlor.canvas.snapshot:["u","p","r","docs/moved/b.canvas"]')).toBe(true);
  });

  it.each([
    ['a lower path epoch', () => snap({ pathEpoch: 0 })],
    ['another generation', () => snap({ generation: 1, pathEpoch: 3 })],
    ['a path outside docs/', () => snap({ path: 'src/x.canvas', pathEpoch: 3 })],
    ['a hidden segment', () => snap({ path: 'docs/.hidden/x.canvas', pathEpoch: 3 })],
  ])('ends live updating on %s', async (_name, answer) => {
    const h = harness();
    h.state.byPath = async () => snap({ pathEpoch: 3 });
    h.state.byId = async () => snap({ pathEpoch: 3 });
    const conn = await openCanvasConnection(h.options);
    await vi.waitFor(() => expect(h.channels).toHaveLength(1));
    h.state.byId = async () => answer();
    await expect(conn.refresh()).rejects.toThrow(SESSION_CHANGED);
    const reads = h.reads();
    await conn.reconnect();
    await conn.refresh();
    expect(h.reads()).toBe(reads);
    await conn.close();
  });

  it('ends editing on a deletion announcement once, marking the device', async () => {
    const h = harness();
    const conn = await openCanvasConnection(h.options);
    await vi.waitFor(() => expect(h.channels).toHaveLength(1));
    h.channels[0].handlers.onDeleted();
    h.channels[0].handlers.onDeleted();
    expect(h.events).toEqual(['deleted']);
    await vi.waitFor(() => expect(h.channels[0].closed).toBe(true));
    await conn.close();
    expect(h.storage.data.get('vexlor.canvas.deleted:["u","p","r","doc-1"]')).toBe('1');
  });

  it('backs off 1, 2, 4, 8 and then 15 s between failed joins, and resets after a good one', async () => {
    vi.useFakeTimers();
    const h = harness();
    const joins: number[] = [];
    h.state.join = async () => {
      joins.push(Date.now());
      throw new Error('Canvas channel unavailable');
    };
    const start = Date.now();
    const conn = await openCanvasConnection(h.options);
    await vi.advanceTimersByTimeAsync(1000 + 2000 + 4000 + 8000 + 15000 + 15000);
    // (The 30 s tick joins as well; it does not change the schedule.)
    expect([...new Set(joins.map((t) => t - start))]).toEqual([0, 1000, 3000, 7000, 15000, 30000, 45000]);
    h.state.join = null;
    await vi.advanceTimersByTimeAsync(15000);
    expect(h.channels).toHaveLength(1);
    // A drop after a good join retries after 1 s again.
    h.state.join = async (handlers) => {
      joins.push(Date.now());
      h.channels.push({ handlers, closed: false });
      return () => undefined;
    };
    const dropAt = Date.now();
    h.channels[0].handlers.onDisconnect();
    expect(h.errors).toContain('Canvas channel disconnected');
    await vi.advanceTimersByTimeAsync(1000);
    expect(joins.at(-1)! - dropAt).toBe(1000);
    await conn.close();
  });

  it('closes a join that answers after the 15 s deadline and counts it as failed', async () => {
    vi.useFakeTimers();
    const h = harness();
    let closedLate = false;
    let first = true;
    h.state.join = (handlers) => {
      if (!first) {
        h.channels.push({ handlers, closed: false });
        return Promise.resolve(() => undefined);
      }
      first = false;
      return new Promise((resolve) => setTimeout(() => resolve(() => void (closedLate = true)), 16_000));
    };
    const conn = await openCanvasConnection(h.options);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(h.errors).toContain('Canvas channel join timed out');
    await vi.advanceTimersByTimeAsync(1_000);
    expect(closedLate).toBe(true);
    expect(h.channels).toHaveLength(1);
    await conn.close();
  });
});
