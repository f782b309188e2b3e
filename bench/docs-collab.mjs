#!/usr/bin/env node
// Collaborative cloud documents against the local cloud on loopback, each figure against a
// baseline measured in the same run:
//  - an update through `collab-update` until the other client hears "yjs-update" (p50, p99) vs. a
//    bare broadcast between the same two clients;
//  - "open" of a document after 5,000 appended edits vs. "open" of the same text folded;
//  - an outbox enqueue of a 100 KB state behind 200 offline batches vs. one IndexedDB put of it.
// The app's modules are loaded through Vite (as in the app's build), the cloud through its own sources.
import 'fake-indexeddb/auto';
import { createServer } from 'vite';
import { fileURLToPath } from 'node:url';
import { dirname, resolve } from 'node:path';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const PROJECT = '00000000-0000-4000-8000-0000000000c0';
const GOALS = { relay: 3, open: 2, enqueue: 2 };
const EDITS = 5000;
// BENCH_ONLY=relay|open|outbox runs one figure.
const only = process.env.BENCH_ONLY ?? '';
const runs = (name) => !only || only === name;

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
const { createCloudClient } = await load('/web/app/cloud/client.ts');
const { memorySessionStorage } = await load('/web/app/testing/loopback.ts');
const { openDurableDoc, sendGuardedUpdate } = await load('/web/docs/collab/durable.ts');
const { encodeBase64, CONTENT_TEXT } = await load('/web/docs/collab/codecs.ts');
const { DocumentOutbox } = await load('/web/docs/collab/outbox.ts');
const { createIndexedDbOutboxStorage } = await load('/web/docs/collab/outbox-storage.ts');
const Y = await load('yjs');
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
  await client.realtime.setAuth((await client.auth.getSession()).data.session.access_token);
  return client;
}
const a = await signedIn('demo@vexlor.local');
const b = await signedIn('teammate@vexlor.local');
const repo = (await db.query(`select id from public.repository where name = 'demo-docs'`)).rows[0].id;

const sorted = (values) => [...values].sort((x, y) => x - y);
const pct = (values, p) => sorted(values)[Math.min(values.length - 1, Math.floor((values.length * p) / 100))];
function report(name, ours, baseName, base, goal) {
  const ratio = ours / base;
  console.log(`${name}: ${ours.toFixed(2)} ms | ${baseName}: ${base.toFixed(2)} ms | ${ratio.toFixed(2)}x of baseline (goal <= ${goal}x) ${ratio <= goal ? 'MET' : 'NOT MET'}`);
}
function subscribed(channel) {
  return new Promise((resolveJoin, reject) =>
    channel.subscribe((status) => (status === 'SUBSCRIBED' ? resolveJoin() : status !== 'CLOSED' && reject(new Error(status)))));
}

try {
  // 1. Relay latency: an update persisted and relayed vs. a bare broadcast, interleaved.
  if (runs('relay')) {
  const path = 'docs/bench/collab-relay.md';
  const doc = await openDurableDoc(a, { projectId: PROJECT, repositoryId: repo, path });
  const waiters = new Map();
  const arrive = (key) => waiters.get(key)?.();
  const durable = b.channel(`doc-durable:${doc.id}`, { config: { private: true } })
    .on('broadcast', { event: 'yjs-update' }, (m) => arrive(`u:${m.payload.data}`));
  const live = b.channel(`doc:${repo}:${path}`, { config: { private: true } })
    .on('broadcast', { event: 'probe' }, (m) => arrive(`p:${m.payload.n}`));
  await subscribed(durable);
  await subscribed(live);
  const sender = a.channel(`doc:${repo}:${path}`, { config: { private: true } });
  await subscribed(sender);
  const ydoc = new Y.Doc();
  const meta = { clientPath: path, pathEpoch: doc.pathEpoch };
  const relay = [];
  const bare = [];
  for (let i = 0; i < 230; i += 1) {
    const before = Y.encodeStateVector(ydoc);
    ydoc.getText(CONTENT_TEXT).insert(ydoc.getText(CONTENT_TEXT).length, `edit ${i} `);
    const update = Y.encodeStateAsUpdate(ydoc, before);
    let t0 = performance.now();
    await new Promise((done, fail) => {
      waiters.set(`u:${encodeBase64(update)}`, done);
      sendGuardedUpdate(a, doc.id, update, meta).catch(fail);
    });
    if (i >= 30) relay.push(performance.now() - t0);
    t0 = performance.now();
    await new Promise((done) => {
      waiters.set(`p:${i}`, done);
      void sender.send({ type: 'broadcast', event: 'probe', payload: { n: i } });
    });
    if (i >= 30) bare.push(performance.now() - t0);
  }
  report('collab-update to relay, p50', pct(relay, 50), 'bare broadcast p50', pct(bare, 50), GOALS.relay);
  report('collab-update to relay, p99', pct(relay, 99), 'bare broadcast p99', pct(bare, 99), GOALS.relay);
  }

  // 2. "open" after 5,000 appended edits (folded as they come) vs. the same text as one state.
  if (runs('open')) {
  const editedPath = 'docs/bench/collab-edited.md';
  const edited = await openDurableDoc(a, { projectId: PROJECT, repositoryId: repo, path: editedPath });
  const typing = new Y.Doc();
  const editedMeta = { clientPath: editedPath, pathEpoch: edited.pathEpoch };
  for (let i = 0; i < EDITS; i += 1) {
    const before = Y.encodeStateVector(typing);
    const text = typing.getText(CONTENT_TEXT);
    text.insert((i * 7) % (text.length + 1), i % 10 === 0 ? '\n' : 'x');
    await sendGuardedUpdate(a, edited.id, Y.encodeStateAsUpdate(typing, before), editedMeta);
  }
  const foldedPath = 'docs/bench/collab-folded.md';
  const folded = await openDurableDoc(a, { projectId: PROJECT, repositoryId: repo, path: foldedPath });
  const plain = new Y.Doc();
  plain.getText(CONTENT_TEXT).insert(0, typing.getText(CONTENT_TEXT).toString());
  await db.query(`update public.yjs_doc set state = decode($2, 'hex') where id = $1`, [folded.id, Buffer.from(Y.encodeStateAsUpdate(plain)).toString('hex')]);
  const openEdited = [];
  const openFolded = [];
  for (let i = 0; i < 43; i += 1) {
    let t0 = performance.now();
    await openDurableDoc(a, { projectId: PROJECT, repositoryId: repo, path: editedPath });
    if (i >= 3) openEdited.push(performance.now() - t0);
    t0 = performance.now();
    await openDurableDoc(a, { projectId: PROJECT, repositoryId: repo, path: foldedPath });
    if (i >= 3) openFolded.push(performance.now() - t0);
  }
  report(`open after ${EDITS} edits`, pct(openEdited, 50), 'open of the folded text', pct(openFolded, 50), GOALS.open);
  }

  // 3. The outbox: enqueue of a 100 KB state behind 200 offline batches vs. one put of it.
  if (runs('outbox')) {
  const storage = createIndexedDbOutboxStorage();
  const outbox = await DocumentOutbox.open(storage, { userId: 'u', projectId: PROJECT, docId: 'bench' }, () => Promise.reject(new Error('offline')));
  const big = new Y.Doc();
  const line = 'Lorem ipsum dolor sit amet, consectetur adipiscing elit.\n';
  let n = 0;
  const grow = () => {
    big.getText(CONTENT_TEXT).insert(big.getText(CONTENT_TEXT).length, `${n++} ${line}`);
    return Y.encodeStateAsUpdate(big);
  };
  while (big.getText(CONTENT_TEXT).length < 100 * 1024) big.getText(CONTENT_TEXT).insert(0, line);
  const outboxMeta = { clientPath: 'docs/bench/outbox.md', pathEpoch: 0 };
  for (let i = 0; i < 200; i += 1) await outbox.enqueue(grow(), outboxMeta);
  const enqueues = [];
  const puts = [];
  const floors = [];
  const encodes = [];
  for (let i = 0; i < 40; i += 1) {
    const state = grow();
    const text = JSON.stringify([{ id: `x${i}`, update: encodeBase64(state), metadata: outboxMeta }]);
    let t0 = performance.now();
    await storage.setItem(`put-${i}`, text);
    puts.push(performance.now() - t0);
    t0 = performance.now();
    await outbox.enqueue(state, outboxMeta);
    enqueues.push(performance.now() - t0);
    // What an atomic enqueue cannot do without: encode the state, then read and write the list in
    // one transaction.
    t0 = performance.now();
    const encoded = encodeBase64(state);
    encodes.push(performance.now() - t0);
    const list = `[{"id":"floor-${i}","update":"${encoded}"}]`;
    await storage.updateItem('floor', () => list);
    floors.push(performance.now() - t0);
  }
  report('outbox enqueue of a 100 KB state behind 200 batches', pct(enqueues, 50), 'one IndexedDB put', pct(puts, 50), GOALS.enqueue);
  console.log(`  for comparison: encoding the state ${pct(encodes, 50).toFixed(2)} ms; encoding plus one read-write transaction of the list ${pct(floors, 50).toFixed(2)} ms (${(pct(enqueues, 50) / pct(floors, 50)).toFixed(2)}x of it)`);
  }
} finally {
  await a.removeAllChannels();
  await b.removeAllChannels();
  await server.close();
  await cloud.close();
  await db.close();
  await vite.close();
}
// Figures are reported, not enforced: a missed goal reads NOT MET above.
process.exit(0);
