// @vitest-environment node
import 'fake-indexeddb/auto';
import { createStore } from 'idb-keyval';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { createCanvas, lookupCanvasSnapshot, readCanvasSnapshot, recoverCanvasState } from '../app/canvas/service';
import { setSupabaseClientForTests } from '../app/cloud/client';
import { deleteCanvasRemote } from '../app/docs/canvas-calls';
import { DEMO_USERS, signedInClient, startLocalCloud, type LocalCloud } from '../app/testing/local-cloud';
import { openCanvasConnection } from './connection';
import { addCanvasNode, moveCanvasNode } from './model';
import {
  findOutboxBases, findOutboxesOfCanvas, listDeviceDraftCandidates, rebuildDeviceDraft, rebuildFromServerState, type RecoveryScope,
} from './recovery';
import { bytesToBase64, canvasStorage, memoryCanvasStorage, openCanvasOutboxStore, openSnapshotCache, type CanvasStorage } from './storage';

// Rebuilding device drafts on fake IndexedDB, with the canvas deleted by the real service, and the
// limits and refusals of a rebuild.

vi.setConfig({ testTimeout: 30_000, hookTimeout: 120_000 });

const PROJECT = '00000000-0000-4000-8000-0000000000c0';
const BOARD = { nodes: [{ id: 'n1', type: 'text' as const, text: 'One', x: 0, y: 0, width: 100, height: 50 }], edges: [] };
let cloud: LocalCloud;
let repo: string;
let dbs = 0;

beforeAll(async () => {
  cloud = await startLocalCloud();
  setSupabaseClientForTests(await signedInClient(cloud, DEMO_USERS.a.email));
  repo = (await cloud.db.query<{ id: string }>(`select id from public.repository where name = 'demo-docs'`)).rows[0].id;
});
afterAll(async () => {
  setSupabaseClientForTests(null);
  await cloud.close();
});

const scopeOf = (path: string): RecoveryScope => ({ userId: DEMO_USERS.a.id, projectId: PROJECT, repositoryId: repo, path });

async function dump(storage: CanvasStorage): Promise<Record<string, string | null>> {
  const out: Record<string, string | null> = {};
  for (const key of (await storage.keys!()).sort()) out[key] = await storage.get(key);
  return out;
}

/** Opens a canvas on a device whose deliveries fail (offline), makes edits, closes. */
async function offlineEdits(storage: CanvasStorage, path: string, edit: (doc: Y.Doc) => void) {
  const conn = await openCanvasConnection({
    userId: DEMO_USERS.a.id, projectId: PROJECT, repositoryId: repo, path, storage, newId: () => crypto.randomUUID(),
    fetchByPath: () => lookupCanvasSnapshot(repo, path), fetchById: readCanvasSnapshot,
    send: async () => { throw new Error('Failed to fetch'); },
    subscribe: async () => { throw new Error('Canvas channel unavailable'); },
    isOffline: () => false,
  });
  edit(conn.session.doc);
  await conn.close();
}

describe('device drafts', () => {
  it('rebuilds a canvas another user deleted with the three unsent edits, touching nothing on the device', async () => {
    const storage = canvasStorage(createStore(`recovery-${++dbs}`, 'keyval'));
    const path = 'docs/recovery/deleted.canvas';
    const docId = crypto.randomUUID();
    await createCanvas({ repositoryId: repo, path, docId, operationId: crypto.randomUUID(), canvas: BOARD });
    await offlineEdits(storage, path, (doc) => {
      moveCanvasNode(doc, 'n1', { x: 5, y: 5 });
      addCanvasNode(doc, { id: 'n2', type: 'text', text: 'Two', x: 10, y: 10, width: 50, height: 50 });
      moveCanvasNode(doc, 'n2', { x: 20, y: 30 });
    });
    await deleteCanvasRemote({ expectedUserId: DEMO_USERS.a.id, docId, generation: 0, revision: 0, operationId: crypto.randomUUID() });
    const before = await dump(storage);
    const candidates = await listDeviceDraftCandidates(storage, scopeOf(path));
    expect(candidates).toEqual([{ id: docId, generation: 0, revision: 0, pendingCount: 3, legacy: false }]);
    const result = await rebuildDeviceDraft(storage, scopeOf(path));
    expect(result!.pendingCount).toBe(3);
    expect(result!.canvas.nodes.map((n) => [n.id, n.x, n.y])).toEqual([['n1', 5, 5], ['n2', 20, 30]]);
    // The service's deleted draft with the same outbox rebuilds the same document.
    const legacy = await rebuildFromServerState(storage, scopeOf(path), { id: docId, generation: 0, revision: 0, pendingCount: 3, legacy: true },
      (id) => recoverCanvasState(id, { ...scopeOf(path), expectedUserId: DEMO_USERS.a.id }));
    expect(legacy!.canvas).toEqual(result!.canvas);
    expect(await dump(storage)).toEqual(before);
  });

  it('lists two cached generations and rebuilds only the chosen one', async () => {
    const storage = memoryCanvasStorage();
    const scope = scopeOf('docs/recovery/two.canvas');
    const cache = openSnapshotCache(storage, scope);
    const state = (text: string) => {
      const doc = new Y.Doc();
      doc.getMap('canvas:meta').set('initialized', true);
      doc.getMap('canvas:meta').set('schemaVersion', 1);
      doc.getMap('canvas:meta').set('extension:which', text);
      return bytesToBase64(Y.encodeStateAsUpdate(doc));
    };
    await cache.save({ id: 'c', path: scope.path, state: state('first'), generation: 0, revision: 2, canvas: BOARD });
    await cache.save({ id: 'c', path: scope.path, state: state('second'), generation: 1, revision: 0, canvas: BOARD });
    const list = await listDeviceDraftCandidates(storage, scope);
    expect(list.map((c) => [c.id, c.generation])).toEqual([['c', 1], ['c', 0]]);
    expect((await rebuildDeviceDraft(storage, scope, { id: 'c', generation: 0 }))!.canvas.which).toBe('first');
    expect((await rebuildDeviceDraft(storage, scope, { id: 'c', generation: 1 }))!.canvas.which).toBe('second');
    expect(await rebuildDeviceDraft(storage, scope, { id: 'c', generation: 5 })).toBeNull();
  });

  it('finds outboxes by their base\'s repository and paths, and the outboxes of one canvas', async () => {
    const storage = memoryCanvasStorage();
    const scope = scopeOf('docs/recovery/renamed.canvas');
    const stateDoc = new Y.Doc();
    stateDoc.getMap('canvas:meta').set('initialized', true);
    const s = bytesToBase64(Y.encodeStateAsUpdate(stateDoc));
    const make = async (docId: string, repositoryId: string, basePath: string) => {
      const store = openCanvasOutboxStore(storage, { userId: scope.userId, projectId: PROJECT, docId, generation: 0 });
      await store.setRecoveryBase({ userId: scope.userId, projectId: PROJECT, id: docId, generation: 0, repositoryId, path: basePath, state: s, revision: 1, canvas: BOARD, paths: ['docs/recovery/renamed.canvas'] });
      await store.save([{ id: 'e', update: s }]);
    };
    await make('here', repo, 'docs/recovery/old-name.canvas');
    await make('elsewhere', 'another-repo', 'docs/recovery/renamed.canvas');
    await storage.set('vexlor.canvas.outbox:not json', '[]');
    await storage.set(`vexlor.canvas.outbox:["${scope.userId}","${PROJECT}","x",-1]`, '[]');
    expect((await findOutboxBases(storage, scope)).map((f) => f.base.id)).toEqual(['here']);
    expect(await findOutboxesOfCanvas(storage, scope, 'elsewhere')).toEqual([{ id: 'elsewhere', generation: 0, revision: 0, pendingCount: 1, legacy: true }]);
    const noKeys: CanvasStorage = { get: storage.get, set: storage.set };
    await expect(findOutboxBases(noKeys, scope)).rejects.toThrow('Canvas key enumeration unavailable');
  });
});

describe('refused rebuilds', () => {
  let scope: RecoveryScope;
  beforeAll(() => {
    scope = scopeOf('docs/recovery/limits.canvas');
  });
  function seeded(): { storage: ReturnType<typeof memoryCanvasStorage>; doc: Y.Doc } {
    const storage = memoryCanvasStorage();
    const doc = new Y.Doc();
    doc.getMap('canvas:meta').set('initialized', true);
    doc.getMap('canvas:meta').set('schemaVersion', 1);
    return { storage, doc };
  }
  async function withOutbox(storage: CanvasStorage, doc: Y.Doc, entries: Array<{ id: string; update: string }>) {
    await openSnapshotCache(storage, scope).save({ id: 'c', path: scope.path, state: bytesToBase64(Y.encodeStateAsUpdate(doc)), generation: 0, revision: 0, canvas: BOARD });
    await openCanvasOutboxStore(storage, { userId: scope.userId, projectId: PROJECT, docId: 'c', generation: 0 }).save(entries);
  }

  it('refuses 5,001 entries and updates over 6,000,000 characters', async () => {
    const { storage, doc } = seeded();
    await withOutbox(storage, doc, Array.from({ length: 5001 }, (_, i) => ({ id: `e${i}`, update: 'AAA=' })));
    await expect(rebuildDeviceDraft(storage, scope)).rejects.toThrow('Canvas recovery too large');
    const big = seeded();
    await withOutbox(big.storage, big.doc, [{ id: 'e', update: 'A'.repeat(6_000_000) }]);
    await expect(rebuildDeviceDraft(big.storage, scope)).rejects.toThrow('Canvas recovery too large');
  });

  it('refuses updates that depend on a state the device never had, and a state without the metadata', async () => {
    const { storage, doc } = seeded();
    const other = new Y.Doc();
    other.getMap('canvas:meta').set('gap', 1);
    const sv = Y.encodeStateVector(other);
    other.getMap('canvas:meta').set('after', 2);
    await withOutbox(storage, doc, [{ id: 'e', update: bytesToBase64(Y.encodeStateAsUpdate(other, sv)) }]);
    await expect(rebuildDeviceDraft(storage, scope)).rejects.toThrow('Canvas recovery dependencies unavailable');
    const bare = memoryCanvasStorage();
    await withOutbox(bare, new Y.Doc(), []);
    await expect(rebuildDeviceDraft(bare, scope)).rejects.toThrow('Canvas recovery dependencies unavailable');
  });

  it('refuses a service state of another generation', async () => {
    const { storage, doc } = seeded();
    await withOutbox(storage, doc, [{ id: 'e', update: bytesToBase64(Y.encodeStateAsUpdate(doc)) }]);
    const candidate = { id: 'c', generation: 0, revision: 0, pendingCount: 1, legacy: true };
    const state = bytesToBase64(Y.encodeStateAsUpdate(doc));
    await expect(rebuildFromServerState(storage, scope, candidate, async () => ({ id: 'c', path: scope.path, state, generation: 2, deleted: true, reason: 'deleted' })))
      .rejects.toThrow('Canvas recovery generation mismatch');
    await expect(rebuildFromServerState(storage, scope, candidate, async () => ({ id: 'c', path: scope.path, state, generation: 1, deleted: false, reason: 'replaced' })))
      .rejects.toThrow('Canvas recovery generation mismatch');
    expect(await rebuildFromServerState(storage, scope, candidate, async () => ({ id: 'c', path: scope.path, state, generation: 1, deleted: true, reason: 'deleted' })))
      .toMatchObject({ pendingCount: 1 });
    expect(await rebuildFromServerState(storage, scope, candidate, async () => null)).toBeNull();
  });
});

describe('the service side', () => {
  it('is left unchanged by a rebuild', async () => {
    const path = 'docs/recovery/untouched.canvas';
    const docId = crypto.randomUUID();
    await createCanvas({ repositoryId: repo, path, docId, operationId: crypto.randomUUID(), canvas: BOARD });
    const storage = memoryCanvasStorage();
    await offlineEdits(storage, path, (doc) => moveCanvasNode(doc, 'n1', { x: 9, y: 9 }));
    await rebuildDeviceDraft(storage, scopeOf(path));
    expect((await readCanvasSnapshot(docId)).revision).toBe(0);
  });
});
