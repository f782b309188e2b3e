// @vitest-environment node
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { setSupabaseClientForTests } from '../app/cloud/client';
import { deleteCanvasRemote } from '../app/docs/canvas-calls';
import { createCanvas, lookupCanvasSnapshot, readCanvasSnapshot, sendCanvasUpdate } from '../app/canvas/service';
import { DEMO_USERS, signedInClient, startLocalCloud, type LocalCloud } from '../app/testing/local-cloud';
import { subscribeCanvasChannel, type PeerSelection, type SelectionPublisher } from './channel';
import { openCanvasConnection, type CanvasConnection } from './connection';
import { openCursorChannel, type CursorMessage } from './cursors';
import { memoryCanvasStorage } from './storage';
import { moveCanvasNode } from './model';

// The live phase over the in-process cloud's real realtime: two devices of one user and a teammate
// on one canvas, its announcements, presence with selections, deletion, and cursors.

vi.setConfig({ testTimeout: 30_000, hookTimeout: 120_000 });

const PROJECT = '00000000-0000-4000-8000-0000000000c0';
const BOARD = {
  nodes: [
    { id: 'n1', type: 'text' as const, text: 'One', x: 0, y: 0, width: 100, height: 50 },
    { id: 'n2', type: 'text' as const, text: 'Two', x: 200, y: 0, width: 100, height: 50 },
  ],
  edges: [],
};

let cloud: LocalCloud;
let a1: SupabaseClient;
let a2: SupabaseClient;
let b: SupabaseClient;
let repo: string;

beforeAll(async () => {
  cloud = await startLocalCloud();
  a1 = await signedInClient(cloud, DEMO_USERS.a.email);
  a2 = await signedInClient(cloud, DEMO_USERS.a.email);
  b = await signedInClient(cloud, DEMO_USERS.b.email);
  setSupabaseClientForTests(a1);
  repo = (await cloud.db.query<{ id: string }>(`select id from public.repository where name = 'demo-docs'`)).rows[0].id;
});
afterAll(async () => {
  setSupabaseClientForTests(null);
  for (const c of [a1, a2, b]) await c.removeAllChannels();
  await cloud.close();
});

async function newCanvas(path: string): Promise<string> {
  const docId = crypto.randomUUID();
  await createCanvas({ repositoryId: repo, path, docId, operationId: crypto.randomUUID(), canvas: BOARD });
  return docId;
}

function connect(path: string, client: SupabaseClient, extra: { onPresence?: (n: number | null) => void; onPeers?: (p: PeerSelection[]) => void; onPublisher?: (p: SelectionPublisher | null) => void } = {}) {
  const errors: string[] = [];
  const events: string[] = [];
  const opening = openCanvasConnection({
    userId: DEMO_USERS.a.id, projectId: PROJECT, repositoryId: repo, path, storage: memoryCanvasStorage(),
    newId: () => crypto.randomUUID(),
    fetchByPath: () => lookupCanvasSnapshot(repo, path),
    fetchById: (id) => readCanvasSnapshot(id),
    send: (request) => sendCanvasUpdate({ ...request, expectedUserId: DEMO_USERS.a.id }),
    subscribe: (id, generation, handlers) => subscribeCanvasChannel(id, generation, handlers, client),
    isOffline: () => false,
    onSyncError: (e) => void errors.push(e.message),
    onDeleted: () => void events.push('deleted'),
    onPresence: extra.onPresence,
    selection: extra.onPeers || extra.onPublisher ? { onPeers: extra.onPeers ?? (() => undefined), onSelectReady: extra.onPublisher ?? (() => undefined) } : undefined,
  });
  return { opening, errors, events };
}

describe('two devices on one canvas', () => {
  it('delivers an edit, announces it and merges it on the other device; counts people and shows selections', async () => {
    const path = 'docs/live/two.canvas';
    await newCanvas(path);
    let count: number | null = null;
    let peers: PeerSelection[] = [];
    let publish: SelectionPublisher | null = null;
    const first = connect(path, a1, { onPublisher: (p) => (publish = p) });
    const second = connect(path, a2, { onPresence: (n) => (count = n), onPeers: (p) => (peers = p) });
    const [one, two]: CanvasConnection[] = await Promise.all([first.opening, second.opening]);
    await Promise.all([one.reconnect(), two.reconnect()]);
    moveCanvasNode(one.session.doc, 'n1', { x: 40, y: 60 });
    await vi.waitFor(() => expect(one.session.getStatus()).toBe('saved'));
    await vi.waitFor(() => expect((two.session.doc.getMap('canvas:nodes').get('n1') as any).get('\0position')).toEqual({ x: 40, y: 60 }));
    // Two devices of one user are one participant; a teammate makes two.
    await vi.waitFor(() => expect(count).toBe(1));
    const teammate = await subscribeCanvasChannel((await readCanvasSnapshot((await lookupCanvasSnapshot(repo, path)).id)).id, 0,
      { onChange: () => undefined, onDisconnect: () => undefined, onDeleted: () => undefined, onPresence: () => undefined }, b);
    await vi.waitFor(() => expect(count).toBe(2));
    await vi.waitFor(() => expect(publish).not.toBeNull());
    publish!('n2');
    await vi.waitFor(() => expect(peers).toEqual([{ userId: DEMO_USERS.a.id, selectedNodeId: 'n2' }]));
    publish!('x'.repeat(201));
    publish!(null);
    await vi.waitFor(() => expect(peers).toEqual([]));
    teammate();
    await vi.waitFor(() => expect(count).toBe(1));
    expect([...first.errors, ...second.errors]).toEqual([]);
    await Promise.all([one.close(), two.close()]);
  });

  it('ends editing on the other device when the canvas is deleted, keeping its unsent edits', async () => {
    const path = 'docs/live/deleted.canvas';
    const docId = await newCanvas(path);
    const watcher = connect(path, a2);
    const conn = await watcher.opening;
    await conn.reconnect();
    await deleteCanvasRemote({ expectedUserId: DEMO_USERS.a.id, docId, generation: 0, revision: 0, operationId: crypto.randomUUID() });
    await vi.waitFor(() => expect(watcher.events).toEqual(['deleted']));
    moveCanvasNode(conn.session.doc, 'n2', { x: 1, y: 1 });
    await conn.close();
    expect(conn.session.closed).toBe(true);
  });

  it('refuses an outsider\'s join of either canvas topic', async () => {
    const docId = await newCanvas('docs/live/private.canvas');
    const outsider = await signedInClient(cloud, 'outsider-live@example.test').catch(async () => {
      const c = (await import('../app/testing/local-cloud')).localCloudClient(cloud);
      await c.auth.signUp({ email: 'outsider-live@example.test', password: 'outsider-pw' });
      return c;
    });
    const handlers = { onChange: () => undefined, onDisconnect: () => undefined, onDeleted: () => undefined };
    await expect(subscribeCanvasChannel(docId, 0, handlers, outsider)).rejects.toThrow('Canvas channel unavailable');
    await expect(openCursorChannel(docId, 0, () => undefined, outsider)).rejects.toThrow('Canvas cursor channel unavailable');
  });
});

describe('cursors', () => {
  it('shows a peer\'s moves and leave, never echoes, and drops invalid payloads', async () => {
    const docId = await newCanvas('docs/live/cursors.canvas');
    const atA: CursorMessage[] = [];
    const atB: CursorMessage[] = [];
    const mine = await openCursorChannel(docId, 0, (m) => atA.push(m), a1);
    const theirs = await openCursorChannel(docId, 0, (m) => atB.push(m), b);
    mine.publish({ x: 10, y: 20 });
    await vi.waitFor(() => expect(atB).toEqual([{ kind: 'move', clientId: expect.any(String), userId: DEMO_USERS.a.id, name: expect.any(String), x: 10, y: 20 }]));
    mine.publish(null);
    await vi.waitFor(() => expect(atB.at(-1)).toMatchObject({ kind: 'leave', userId: DEMO_USERS.a.id }));
    // A raw sender with payloads that break the rules.
    const raw = a2.channel(`canvas-cursor:${docId}:0`, { config: { private: true } });
    await new Promise<void>((resolve) => raw.subscribe((s) => s === 'SUBSCRIBED' && resolve()));
    const bad = [{ clientId: 'c', userId: 'u', x: 10_000_001, y: 0 }, { clientId: 'c'.repeat(201), userId: 'u', x: 0, y: 0 }, 'text'];
    for (const payload of bad) await raw.send({ type: 'broadcast', event: 'cursor', payload });
    await raw.send({ type: 'broadcast', event: 'cursor', payload: { clientId: 'c', userId: 'u', name: 'n'.repeat(60), x: 1, y: 2 } });
    await vi.waitFor(() => expect(atB.at(-1)).toMatchObject({ clientId: 'c', name: 'n'.repeat(40) }));
    expect(atB).toHaveLength(3);
    expect(atA.every((m) => m.userId !== DEMO_USERS.a.id || m.clientId === 'c')).toBe(true);
    mine.close();
    theirs.close();
    await a2.removeChannel(raw);
  });
});
