#!/usr/bin/env node
// Canvas sync against the local cloud on loopback, each figure against a baseline measured in the
// same run:
//  - 1,000 edits made offline, then delivered by the session's outbox (device storage on IndexedDB)
//    vs. the same number of bare `update` requests;
//  - on a 2,000-card canvas, a peer's change applied after its announcement arrived (read, recovery
//    base, cache, merge) vs. a bare `read` plus applying its state.
// The app's modules are loaded through Vite (as in the app's build), the cloud through its own sources.
import 'fake-indexeddb/auto';
import { createServer } from 'vite';
import { fileURLToPath } from 'node:url';
import { dirname, resolve } from 'node:path';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const PROJECT = '00000000-0000-4000-8000-0000000000c0';
const GOALS = { outbox: 1.5, peer: 1.5 };
const EDITS = Number(process.env.BENCH_CANVAS_EDITS ?? 1000);
const CARDS = Number(process.env.BENCH_CANVAS_CARDS ?? 2000);
const ROUNDS = Number(process.env.BENCH_CANVAS_ROUNDS ?? 15);

const vite = await createServer({
  root,
  configFile: false,
  logLevel: 'error',
  appType: 'custom',
  server: { middlewareMode: true, hmr: false, ws: false },
  define: { 'import.meta.env.NEXT_PUBLIC_LOG_LEVEL': JSON.stringify('silent') },
});
const load = (path) => vite.ssrLoadModule(path);

const { openDatabase } = await load('/local-cloud/src/database.ts');
const { LocalCloud } = await load('/local-cloud/src/handler.ts');
const { listen } = await load('/local-cloud/src/server.ts');
const { createCloudClient, setSupabaseClientForTests } = await load('/web/app/cloud/client.ts');
const { memorySessionStorage } = await load('/web/app/testing/loopback.ts');
const service = await load('/web/app/canvas/service.ts');
const { CanvasSession } = await load('/web/canvas/session.ts');
const { openCanvasConnection } = await load('/web/canvas/connection.ts');
const { subscribeCanvasChannel } = await load('/web/canvas/channel.ts');
const storageModule = await load('/web/canvas/storage.ts');
const { moveCanvasNode } = await load('/web/canvas/model.ts');
const { createStore } = await load('idb-keyval');
const Y = await import('yjs');
const { default: WebSocket } = await import('ws');

const db = await openDatabase({ seed: true });
const cloud = await LocalCloud.create({ db, settings: { maxBodyBytes: 64 * 1024 * 1024 } });
const server = await listen(cloud, 0);
async function signedIn(email) {
  const client = createCloudClient(
    { url: server.url, publishableKey: cloud.settings.publishableKey },
    { storage: memorySessionStorage(), webSocket: WebSocket },
  );
  const { error } = await client.auth.signInWithPassword({ email, password: 'vexlor-demo' });
  if (error) throw error;
  return client;
}
const a = await signedIn('demo@vexlor.local');
const b = await signedIn('demo@vexlor.local');
setSupabaseClientForTests(a);
const userId = (await a.auth.getSession()).data.session.user.id;
const repo = (await db.query(`select id from public.repository where name = 'demo-docs'`)).rows[0].id;

function report(name, ours, baseName, base, goal) {
  const ratio = ours / base;
  console.log(`${name}: ${ours.toFixed(1)} ms | ${baseName}: ${base.toFixed(1)} ms | ${ratio.toFixed(2)}x of baseline (goal <= ${goal}x) ${ratio <= goal ? 'ok' : 'MISSED'}`);
}
const pct = (values, p) => {
  const sorted = [...values].sort((x, y) => x - y);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};

function board(cards) {
  return {
    nodes: Array.from({ length: cards }, (_, i) => ({ id: `c${i}`, type: 'text', text: `Card ${i}`, x: (i % 50) * 220, y: Math.floor(i / 50) * 140, width: 200, height: 120 })),
    edges: [],
  };
}
async function newCanvas(path, canvas) {
  const docId = crypto.randomUUID();
  await service.createCanvas({ repositoryId: repo, path, docId, operationId: crypto.randomUUID(), canvas });
  return service.readCanvasSnapshot(docId);
}

/** EDITS updates of moving cards, made on a copy of the canvas. */
function edits(snapshot) {
  const doc = new Y.Doc();
  Y.applyUpdate(doc, storageModule.base64ToBytes(snapshot.state));
  const updates = [];
  doc.on('update', (u) => updates.push(storageModule.bytesToBase64(u)));
  for (let i = 0; i < EDITS; i++) moveCanvasNode(doc, `c${i % 20}`, { x: i, y: -i });
  return updates;
}

try {
  // ---- offline edits delivered through the outbox vs. bare updates ----
  {
    const bare = await newCanvas('docs/bench/bare.canvas', board(20));
    const updates = edits(bare);
    let t0 = performance.now();
    for (const update of updates) {
      await service.sendCanvasUpdate({ docId: bare.id, generation: 0, operationId: crypto.randomUUID(), update });
    }
    const bareMs = performance.now() - t0;

    const snap = await newCanvas('docs/bench/outbox.canvas', board(20));
    const storage = storageModule.canvasStorage(createStore('bench-canvas', 'keyval'));
    let offline = true;
    const session = await CanvasSession.open({
      initialState: storageModule.base64ToBytes(snap.state),
      store: storageModule.openCanvasOutboxStore(storage, { userId, projectId: PROJECT, docId: snap.id, generation: 0 }),
      newId: () => crypto.randomUUID(),
      send: async (entry) => {
        if (offline) throw new Error('Failed to fetch');
        await service.sendCanvasUpdate({ docId: snap.id, generation: 0, operationId: entry.id, update: entry.update, pathEpoch: entry.pathEpoch ?? 0 });
      },
    });
    for (let i = 0; i < EDITS; i++) moveCanvasNode(session.doc, `c${i % 20}`, { x: i, y: -i });
    while (session.persisting || session.inFlight) await Promise.allSettled([session.persisting, session.inFlight]);
    const waiting = (await session.pending()).length;
    if (waiting !== EDITS) throw new Error(`expected ${EDITS} waiting edits, found ${waiting}`);
    offline = false;
    t0 = performance.now();
    await session.flush();
    const outboxMs = performance.now() - t0;
    await session.close();
    report(`${EDITS} offline edits delivered by the outbox`, outboxMs, `${EDITS} bare update requests`, bareMs, GOALS.outbox);
  }

  // ---- a peer's change on a large canvas ----
  {
    const path = 'docs/bench/large.canvas';
    const snap = await newCanvas(path, board(CARDS));
    const announced = [];
    const conn = await openCanvasConnection({
      userId, projectId: PROJECT, repositoryId: repo, path, storage: storageModule.canvasStorage(createStore('bench-canvas-peer', 'keyval')),
      newId: () => crypto.randomUUID(),
      fetchByPath: () => service.lookupCanvasSnapshot(repo, path),
      fetchById: service.readCanvasSnapshot,
      send: service.sendCanvasUpdate,
      subscribe: (id, generation, handlers) => subscribeCanvasChannel(id, generation, {
        ...handlers,
        onChange: () => {
          announced.push(performance.now());
          handlers.onChange();
        },
      }, b),
      isOffline: () => false,
    });
    await conn.reconnect();
    const peer = new Y.Doc();
    Y.applyUpdate(peer, storageModule.base64ToBytes(snap.state));
    const applied = [];
    const baseline = [];
    for (let round = 0; round < ROUNDS; round++) {
      const before = Y.encodeStateVector(peer);
      moveCanvasNode(peer, `c${round}`, { x: 5000 + round, y: 5000 });
      const update = storageModule.bytesToBase64(Y.encodeStateAsUpdate(peer, before));
      const seen = new Promise((resolveSeen) => {
        const check = () => {
          const position = conn.session.doc.getMap('canvas:nodes').get(`c${round}`)?.get('\0position');
          if (position?.x === 5000 + round) {
            conn.session.doc.off('update', check);
            resolveSeen(performance.now());
          }
        };
        conn.session.doc.on('update', check);
      });
      const count = announced.length;
      await service.sendCanvasUpdate({ docId: snap.id, generation: 0, operationId: crypto.randomUUID(), update });
      const done = await seen;
      if (announced.length === count) throw new Error('the change arrived without its announcement');
      applied.push(done - announced[count]);

      const t0 = performance.now();
      const answer = await service.readCanvasSnapshot(snap.id);
      const scratch = new Y.Doc();
      Y.applyUpdate(scratch, storageModule.base64ToBytes(answer.state));
      baseline.push(performance.now() - t0);
      scratch.destroy();
    }
    report(`peer change on ${CARDS} cards applied after its announcement, p50`, pct(applied, 50), 'bare read plus applying its state, p50', pct(baseline, 50), GOALS.peer);
    await conn.close();
  }
} finally {
  setSupabaseClientForTests(null);
  for (const c of [a, b]) await c.removeAllChannels();
  await server.close();
  await cloud.close();
  await db.close();
  await vite.close();
}
process.exit(0);
