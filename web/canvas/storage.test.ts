// @vitest-environment node
import 'fake-indexeddb/auto';
import { createStore, set as idbSet } from 'idb-keyval';
import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import {
  base64ToBytes, bytesToBase64, canvasStorage, memoryCanvasStorage, openCanvasOutboxStore, openSnapshotCache, updateAtomically,
  type CachedCanvasSnapshot, type CanvasRecoveryBase, type CanvasStorage,
} from './storage';

// Device storage of canvases on IndexedDB (fake-indexeddb): keys, formats, atomic updates, the
// recovery base merge and the snapshot cache with its older snapshots.

const CANVAS = { nodes: [{ id: 'a', type: 'text', text: 'A', x: 0, y: 0, width: 10, height: 10 }], edges: [] };
let dbCount = 0;
/** A storage on a database of its own (one per test), through the real IndexedDB code path. */
function freshStorage(): { storage: CanvasStorage; name: string } {
  const name = `canvas-test-${++dbCount}`;
  return { storage: canvasStorage(createStore(name, 'keyval')), name };
}

function stateWith(key: string, value: number): string {
  const doc = new Y.Doc();
  doc.getMap('canvas:meta').set(key, value);
  return bytesToBase64(Y.encodeStateAsUpdate(doc));
}

const scope = { userId: 'u', projectId: 'p', docId: 'd', generation: 0 };
const base = (over: Partial<CanvasRecoveryBase> = {}): CanvasRecoveryBase => ({
  userId: 'u', projectId: 'p', id: 'd', generation: 0, repositoryId: 'r', path: 'docs/a.canvas', state: stateWith('one', 1), revision: 3,
  canvas: CANVAS as never, ...over,
});

describe('keys and scopes', () => {
  it('writes the outbox and base under the compact scope array, and the snapshot and deletion keys', async () => {
    const storage = memoryCanvasStorage();
    const store = openCanvasOutboxStore(storage, scope);
    await store.save([{ id: 'x', update: 'AAA=' }]);
    await store.setRecoveryBase(base());
    const cache = openSnapshotCache(storage, { userId: 'u', projectId: 'p', repositoryId: 'r', path: 'docs/a.canvas' });
    await cache.save({ id: 'd', path: 'docs/a.canvas', state: 'AAA=', generation: 0, revision: 1, canvas: CANVAS as never });
    await cache.markDeleted('d');
    expect([...storage.data.keys()].sort()).toEqual([
      'vexlor.canvas.deleted:["u","p","r","d"]',
      'vexlor.canvas.outbox:["u","p","d",0]',
      'vexlor.canvas.recovery-base:["u","p","d",0]',
      'vexlor.canvas.snapshot:["u","p","r","docs/a.canvas"]',
    ]);
    expect(storage.data.get('vexlor.canvas.deleted:["u","p","r","d"]')).toBe('1');
    expect(await cache.isDeleted('d')).toBe(true);
    expect(await cache.isDeleted('other')).toBe(false);
  });

  it.each([
    [{ ...scope, userId: '' }],
    [{ ...scope, docId: '' }],
    [{ ...scope, generation: -1 }],
    [{ ...scope, generation: 1.5 }],
  ])('refuses the outbox scope %j', (bad) => {
    expect(() => openCanvasOutboxStore(memoryCanvasStorage(), bad)).toThrow('Invalid canvas outbox scope');
  });

  it('refuses a snapshot scope with an empty part', () => {
    expect(() => openSnapshotCache(memoryCanvasStorage(), { userId: 'u', projectId: 'p', repositoryId: '', path: 'x' })).toThrow('Invalid canvas snapshot scope');
  });
});

describe('IndexedDB storage', () => {
  it('lists text keys only and refuses a stored value that is not text', async () => {
    const { storage, name } = freshStorage();
    const raw = createStore(name, 'keyval');
    await idbSet('text', 'v', raw);
    await idbSet(7, 'number key', raw);
    await idbSet('object', { not: 'text' }, raw);
    expect((await storage.keys!()).sort()).toEqual(['object', 'text']);
    expect(await storage.get('text')).toBe('v');
    expect(await storage.get('absent')).toBeNull();
    await expect(storage.get('object')).rejects.toThrow('Invalid canvas storage value');
  });

  it('keeps every update when two stores race on one key', async () => {
    const { storage: first, name } = freshStorage();
    const second = canvasStorage(createStore(name, 'keyval'));
    const append = (s: CanvasStorage, n: number) => updateAtomically(s, 'k', (old) => JSON.stringify([...(old ? JSON.parse(old) : []), n]));
    await Promise.all(Array.from({ length: 40 }, (_, i) => append(i % 2 ? first : second, i)));
    expect((JSON.parse((await first.get('k'))!) as number[]).sort((a, b) => a - b)).toEqual(Array.from({ length: 40 }, (_, i) => i));
  });

  it('queues the steps of a storage without an atomic update', async () => {
    const storage = memoryCanvasStorage();
    const slow: CanvasStorage = { ...storage, get: async (k) => { await new Promise((r) => setTimeout(r, 1)); return storage.get(k); } };
    await Promise.all(Array.from({ length: 20 }, (_, i) => updateAtomically(slow, 'k', (old) => `${old ?? ''}${i},`)));
    expect(storage.data.get('k')!.split(',').filter(Boolean)).toHaveLength(20);
  });

  it('fails an update that produced no value, and passes the computation\'s own failure on', async () => {
    const { storage } = freshStorage();
    await expect(storage.update!('k', () => undefined as never)).rejects.toThrow('Canvas storage update was not applied');
    await expect(storage.update!('k', () => { throw new Error('mine'); })).rejects.toThrow('mine');
    expect(await storage.get('k')).toBeNull();
  });
});

describe('outbox values', () => {
  it.each([
    ['{"not":"an array"}', 'Invalid canvas outbox'],
    ['not json', 'Invalid canvas outbox'],
    ['[{"id":"a","update":"AAA="},{"id":"a","update":"AAE="}]', 'Invalid canvas outbox entry'],
    ['[{"id":"","update":"AAA="}]', 'Invalid canvas outbox entry'],
    ['[{"id":"a","update":""}]', 'Invalid canvas outbox entry'],
    ['[{"id":"a","update":"AAA=","pathEpoch":-1}]', 'Invalid canvas outbox entry'],
  ])('refuses the stored outbox %s', async (text, message) => {
    const storage = memoryCanvasStorage({ 'vexlor.canvas.outbox:["u","p","d",0]': text });
    await expect(openCanvasOutboxStore(storage, scope).load()).rejects.toThrow(message);
    // Nothing repairs it.
    expect(storage.data.get('vexlor.canvas.outbox:["u","p","d",0]')).toBe(text);
  });
});

describe('recovery base', () => {
  it('keeps the old fields while drafts refer to them, merges the states and collects the paths', async () => {
    const { storage } = freshStorage();
    const store = openCanvasOutboxStore(storage, scope);
    await store.setRecoveryBase(base({ paths: ['docs/old.canvas'] }));
    await store.save([{ id: 'draft', update: 'AAA=' }]);
    await store.setRecoveryBase(base({ path: 'docs/b.canvas', revision: 9, state: stateWith('two', 2) }));
    const kept = (await store.recoveryBase())!;
    expect(kept).toMatchObject({ path: 'docs/a.canvas', revision: 3, paths: ['docs/a.canvas', 'docs/old.canvas', 'docs/b.canvas'] });
    const doc = new Y.Doc();
    Y.applyUpdate(doc, base64ToBytes(kept.state));
    expect(doc.getMap('canvas:meta').toJSON()).toEqual({ one: 1, two: 2 });

    await store.save([]);
    await store.setRecoveryBase(base({ path: 'docs/c.canvas', revision: 11, state: stateWith('three', 3) }));
    expect(await store.recoveryBase()).toMatchObject({ path: 'docs/c.canvas', revision: 11,
      paths: ['docs/a.canvas', 'docs/old.canvas', 'docs/b.canvas', 'docs/c.canvas'] });
  });

  it.each([
    ['another repository', base({ repositoryId: 'other' }), 'Canvas recovery scope changed'],
    ['another generation', base({ generation: 1 }), 'Invalid canvas recovery base'],
    ['an invalid canvas', base({ canvas: { nodes: [{ id: 'x' }], edges: [] } as never }), 'Invalid canvas recovery base'],
    ['an empty state', base({ state: '' }), 'Invalid canvas recovery base'],
    ['a negative revision', base({ revision: -1 }), 'Invalid canvas recovery base'],
  ])('refuses %s', async (_name, next, message) => {
    const store = openCanvasOutboxStore(memoryCanvasStorage(), scope);
    await store.setRecoveryBase(base());
    await expect(store.setRecoveryBase(next)).rejects.toThrow(message);
  });

  it('keeps only the named fields', async () => {
    const store = openCanvasOutboxStore(memoryCanvasStorage(), scope);
    await store.setRecoveryBase({ ...base(), gitStatus: 'conflict' } as never);
    expect(Object.keys((await store.recoveryBase())!).sort()).toEqual(
      ['canvas', 'generation', 'id', 'path', 'projectId', 'repositoryId', 'revision', 'state', 'userId']);
  });
});

describe('snapshot cache', () => {
  const snapScope = { userId: 'u', projectId: 'p', repositoryId: 'r', path: 'docs/a.canvas' };
  const record = (over: Partial<CachedCanvasSnapshot> = {}): CachedCanvasSnapshot =>
    ({ id: 'd', path: 'docs/a.canvas', state: 'AAA=', generation: 1, revision: 5, canvas: CANVAS as never, ...over });

  it('keeps a higher revision of the same identity and every older identity', async () => {
    const { storage } = freshStorage();
    const cache = openSnapshotCache(storage, snapScope);
    await cache.save(record());
    await cache.save(record({ revision: 4 }));
    expect((await cache.load())!.revision).toBe(5);
    await cache.save(record({ generation: 2, revision: 0 }));
    await cache.save({ ...record({ id: 'e', generation: 0, revision: 1 }), gitStatus: 'pending', conflict: {} } as never);
    const candidates = await cache.loadCandidates();
    expect(candidates.map((c) => [c.id, c.generation, c.revision])).toEqual([['e', 0, 1], ['d', 2, 0], ['d', 1, 5]]);
    expect(Object.keys(candidates[0])).not.toContain('gitStatus');
  });

  it.each([
    [{ ...record(), recoverySnapshots: [record()] }, 'Duplicate cached canvas identity'],
    [{ ...record(), recoverySnapshots: 'x' }, 'Invalid cached canvas history'],
    [{ ...record(), path: 'docs/other.canvas' }, 'Invalid cached canvas'],
    [{ ...record(), recoverySnapshots: [{ ...record({ id: 'z' }), revision: -2 }] }, 'Invalid cached canvas'],
  ])('refuses the stored cache %#', async (value, message) => {
    const storage = memoryCanvasStorage({ 'vexlor.canvas.snapshot:["u","p","r","docs/a.canvas"]': JSON.stringify(value) });
    await expect(openSnapshotCache(storage, snapScope).loadCandidates()).rejects.toThrow(message);
  });
});
