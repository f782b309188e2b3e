// @vitest-environment node
import 'fake-indexeddb/auto';
import { createStore } from 'idb-keyval';
import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { CanvasSession, type CanvasSaveStatus } from './session';
import { base64ToBytes, bytesToBase64, canvasStorage, memoryCanvasStorage, openCanvasOutboxStore, type CanvasOutboxEntry, type CanvasStorage } from './storage';

// The session and its outbox on fake IndexedDB: capture, persist and deliver in order, the
// statuses, refused deliveries, and a session dropped without closing.

const scope = { userId: 'u', projectId: 'p', docId: 'd', generation: 0 };
let dbCount = 0;
const freshStorage = (): { storage: CanvasStorage; name: string } => {
  const name = `session-test-${++dbCount}`;
  return { storage: canvasStorage(createStore(name, 'keyval')), name };
};

function ids(prefix: string) {
  let n = 0;
  return () => `${prefix}${++n}`;
}

/** A send the test steers: records what arrives, refuses or holds on demand. */
function service() {
  const got: CanvasOutboxEntry[] = [];
  let refuse: ((entry: CanvasOutboxEntry) => boolean) | null = null;
  let hold: Promise<void> | null = null;
  return {
    got,
    refuseWhen(f: ((entry: CanvasOutboxEntry) => boolean) | null) {
      refuse = f;
    },
    holdUntil(p: Promise<void> | null) {
      hold = p;
    },
    send: async (entry: CanvasOutboxEntry) => {
      if (hold) await hold;
      if (refuse?.(entry)) throw new Error(`refused ${entry.id}`);
      got.push(entry);
    },
  };
}

function edit(doc: Y.Doc, key: string, value: number) {
  doc.getMap('canvas:meta').set(key, value);
}

function updateOf(key: string, value: number, from?: Y.Doc): string {
  const doc = from ?? new Y.Doc();
  const before = Y.encodeStateVector(doc);
  edit(doc, key, value);
  return bytesToBase64(Y.encodeStateAsUpdate(doc, before));
}

async function settle(session: CanvasSession) {
  for (let i = 0; i < 50 && (session.persisting || session.inFlight); i++) {
    await Promise.allSettled([session.persisting, session.inFlight]);
  }
}

describe('opening with drafts', () => {
  it('applies stored entries, reports pending and delivers them in order; a refusal stops the rest', async () => {
    const { storage } = freshStorage();
    const store = openCanvasOutboxStore(storage, scope);
    const source = new Y.Doc();
    await store.save([{ id: 'e1', update: updateOf('a', 1, source) }, { id: 'e2', update: updateOf('b', 2, source) }, { id: 'e3', update: updateOf('c', 3, source) }]);
    const remote = service();
    remote.refuseWhen((e) => e.id === 'e2');
    const statuses: CanvasSaveStatus[] = [];
    const session = await CanvasSession.open({ initialState: new Uint8Array([0, 0]), store, newId: ids('n'), send: remote.send, onStatus: (s) => statuses.push(s) });
    expect(session.doc.getMap('canvas:meta').toJSON()).toEqual({ a: 1, b: 2, c: 3 });
    await settle(session);
    expect(remote.got.map((e) => e.id)).toEqual(['e1']);
    expect(session.getStatus()).toBe('error');
    expect(statuses).toEqual(['pending', 'error']);
    expect((await store.load()).map((e) => e.id)).toEqual(['e2', 'e3']);
    // The next delivery starts from the same entry.
    remote.refuseWhen(null);
    await session.flush();
    expect(remote.got.map((e) => e.id)).toEqual(['e1', 'e2', 'e3']);
    expect(session.getStatus()).toBe('saved');
    expect(await store.load()).toEqual([]);
  });

  it('does not deliver when auto-flush is off, and refuses a bad path epoch', async () => {
    const store = openCanvasOutboxStore(memoryCanvasStorage(), scope);
    await store.save([{ id: 'e1', update: updateOf('a', 1) }]);
    const remote = service();
    const session = await CanvasSession.open({ initialState: new Uint8Array([0, 0]), store, newId: ids('n'), send: remote.send, autoFlush: false });
    await settle(session);
    expect(session.getStatus()).toBe('pending');
    expect(remote.got).toEqual([]);
    await expect(CanvasSession.open({ initialState: new Uint8Array([0, 0]), initialPathEpoch: -1, store, newId: ids('n'), send: remote.send }))
      .rejects.toThrow('Invalid canvas path epoch');
    expect(() => session.advancePathEpoch(-1)).toThrow('Invalid canvas path epoch');
    session.advancePathEpoch(4);
    expect(() => session.advancePathEpoch(3)).toThrow('Invalid canvas path epoch');
    expect(session.getPathEpoch()).toBe(4);
  });
});

describe('capture and delivery', () => {
  it('delivers two quick edits made during a running delivery, in order, and ends saved', async () => {
    const store = openCanvasOutboxStore(freshStorage().storage, scope);
    const remote = service();
    const statuses: CanvasSaveStatus[] = [];
    const session = await CanvasSession.open({ initialState: new Uint8Array([0, 0]), initialPathEpoch: 2, store, newId: ids('n'), send: remote.send, onStatus: (s) => statuses.push(s) });
    let release!: () => void;
    remote.holdUntil(new Promise((r) => (release = r)));
    edit(session.doc, 'first', 1);
    await session.persistLocal();
    edit(session.doc, 'second', 2);
    edit(session.doc, 'third', 3);
    release();
    remote.holdUntil(null);
    await settle(session);
    expect(remote.got.map((e) => e.id)).toEqual(['n1', 'n2', 'n3']);
    expect(remote.got.every((e) => e.pathEpoch === 2)).toBe(true);
    expect(session.getStatus()).toBe('saved');
    expect(statuses.at(-1)).toBe('saved');
    const replay = new Y.Doc();
    for (const e of remote.got) Y.applyUpdate(replay, base64ToBytes(e.update));
    expect(replay.getMap('canvas:meta').toJSON()).toEqual({ first: 1, second: 2, third: 3 });
  });

  it('keeps "error" for new edits while delivery is failing, until the next delivery', async () => {
    const store = openCanvasOutboxStore(memoryCanvasStorage(), scope);
    const remote = service();
    remote.refuseWhen(() => true);
    const session = await CanvasSession.open({ initialState: new Uint8Array([0, 0]), store, newId: ids('n'), send: remote.send });
    edit(session.doc, 'a', 1);
    await settle(session);
    expect(session.getStatus()).toBe('error');
    edit(session.doc, 'b', 2);
    await settle(session);
    expect(session.getStatus()).toBe('error');
    expect((await store.load()).map((e) => e.id)).toEqual(['n1', 'n2']);
    remote.refuseWhen(null);
    await session.flush();
    expect(session.getStatus()).toBe('saved');
    expect(remote.got.map((e) => e.id)).toEqual(['n1', 'n2']);
  });

  it('keeps an update in memory when the outbox cannot be written, and writes it with the next persist', async () => {
    const storage = memoryCanvasStorage();
    let broken = true;
    const flaky: CanvasStorage = { ...storage, set: async (k, v) => { if (broken) throw new Error('disk full'); await storage.set(k, v); } };
    const store = openCanvasOutboxStore(flaky, scope);
    const remote = service();
    const session = await CanvasSession.open({ initialState: new Uint8Array([0, 0]), store, newId: ids('n'), send: remote.send });
    edit(session.doc, 'a', 1);
    await settle(session);
    expect(session.getStatus()).toBe('error');
    expect(session.unpersisted.map((e) => e.id)).toEqual(['n1']);
    broken = false;
    await session.flush();
    expect(remote.got.map((e) => e.id)).toEqual(['n1']);
    expect(session.unpersisted).toEqual([]);
  });

  it('never captures remote updates, and refuses them once closed', async () => {
    const store = openCanvasOutboxStore(memoryCanvasStorage(), scope);
    const remote = service();
    const session = await CanvasSession.open({ initialState: new Uint8Array([0, 0]), store, newId: ids('n'), send: remote.send });
    session.applyRemote(base64ToBytes(updateOf('peer', 1)));
    await settle(session);
    expect(session.doc.getMap('canvas:meta').get('peer')).toBe(1);
    expect(await store.load()).toEqual([]);
    expect(session.getStatus()).toBe('saved');
    await session.close();
    expect(() => session.applyRemote(base64ToBytes(updateOf('late', 1)))).toThrow('Canvas session is closed');
  });
});

describe('a session dropped without close', () => {
  it('is reopened from the same storage and delivers every captured edit once, in order', async () => {
    const { storage, name } = freshStorage();
    const offline = service();
    offline.holdUntil(new Promise(() => undefined)); // the network never answers
    const first = await CanvasSession.open({ initialState: new Uint8Array([0, 0]), store: openCanvasOutboxStore(storage, scope), newId: ids('x'), send: offline.send });
    for (let i = 0; i < 12; i++) edit(first.doc, `k${i}`, i);
    await first.persistLocal();
    const expected = first.doc.getMap('canvas:meta').toJSON();
    // The window is gone: nothing closes `first`. A new window opens the same storage.
    const again = canvasStorage(createStore(name, 'keyval'));
    const online = service();
    const second = await CanvasSession.open({ initialState: new Uint8Array([0, 0]), store: openCanvasOutboxStore(again, scope), newId: ids('y'), send: online.send });
    expect(second.doc.getMap('canvas:meta').toJSON()).toEqual(expected);
    await settle(second);
    expect(online.got.map((e) => e.id)).toEqual(Array.from({ length: 12 }, (_, i) => `x${i + 1}`));
    const replay = new Y.Doc();
    for (const e of online.got) Y.applyUpdate(replay, base64ToBytes(e.update));
    expect(replay.getMap('canvas:meta').toJSON()).toEqual(expected);
    expect(second.getStatus()).toBe('saved');
    expect(await openCanvasOutboxStore(again, scope).load()).toEqual([]);
  });
});
