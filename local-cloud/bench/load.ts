// Load check through the loopback server: 1,000 REST reads and 1,000 realtime broadcasts,
// each against a baseline measured in the same run (plain loopback HTTP, a bare WebSocket relay).
import { createClient } from '@supabase/supabase-js';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import WebSocket, { WebSocketServer } from 'ws';
import { openDatabase } from '../src/database.js';
import { asCaller, callerFromClaims } from '../src/db.js';
import { LocalCloud } from '../src/handler.js';
import { verifyJwt } from '../src/jwt.js';
import { listen } from '../src/server.js';

const N = Number(process.env.BENCH_N || 1000);
const PROJECT = '00000000-0000-4000-8000-0000000000c0';

function stats(samples: number[]) {
  const s = [...samples].sort((x, y) => x - y);
  const at = (q: number) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  return { p50: at(0.5), p99: at(0.99) };
}
const ms = (v: number) => `${v.toFixed(3)} ms`;
function report(name: string, ours: number[], baseName: string, base: number[]) {
  const o = stats(ours);
  const b = stats(base);
  console.log(`${name}: p50 ${ms(o.p50)}, p99 ${ms(o.p99)} | ${baseName}: p50 ${ms(b.p50)}, p99 ${ms(b.p99)} | ratio p50 ${(o.p50 / b.p50).toFixed(1)}x, p99 ${(o.p99 / b.p99).toFixed(1)}x`);
}
async function timeEach(n: number, fn: () => Promise<unknown>): Promise<number[]> {
  for (let i = 0; i < 50; i++) await fn();
  const out: number[] = [];
  for (let i = 0; i < n; i++) {
    const t0 = performance.now();
    await fn();
    out.push(performance.now() - t0);
  }
  return out;
}

const db = await openDatabase({ seed: true });
const cloud = await LocalCloud.create({ db });
const server = await listen(cloud, 0);
const client = () =>
  createClient(server.url, cloud.settings.publishableKey, {
    auth: { persistSession: false, autoRefreshToken: false },
    realtime: { transport: WebSocket as never },
  });
const a = client();
const b = client();
const sa = (await a.auth.signInWithPassword({ email: 'demo@vexlor.local', password: 'vexlor-demo' })).data.session!;
const sb = (await b.auth.signInWithPassword({ email: 'teammate@vexlor.local', password: 'vexlor-demo' })).data.session!;
a.realtime.setAuth(sa.access_token);
b.realtime.setAuth(sb.access_token);

// REST reads: a project with embedded repositories and sprints, as the app's project list reads it.
const select = 'id, name, key, color, mode, repository(id, name, is_docs, default_branch), sprint(name, state)';
const rest = await timeEach(N, async () => {
  const { error } = await a.from('project').select(select).eq('archived', false).order('created_at');
  if (error) throw error;
});
const plain = createServer((_req, res) => {
  res.writeHead(200, { 'content-type': 'application/json' });
  res.end('[]');
});
await new Promise<void>((r) => plain.listen(0, '127.0.0.1', r));
const plainUrl = `http://127.0.0.1:${(plain.address() as AddressInfo).port}/`;
const http = await timeEach(N, async () => (await fetch(plainUrl)).text());
report('REST read (loopback)', rest, 'plain loopback HTTP', http);
const caller = callerFromClaims(verifyJwt(sa.access_token, cloud.settings.jwtSecret)!);
const direct = await timeEach(N, () =>
  asCaller(db, caller, (tx) => tx.query(`select p.id, p.name, (select json_agg(r.name) from public.repository r where r.project_id = p.id) from public.project p where not p.archived`)));
report('REST read (loopback)', rest, 'same read straight on the database', direct);

// Broadcasts: A sends, B receives; one message in flight at a time.
let resolveNext: (() => void) | null = null;
const topic = `sync:${PROJECT}`;
const joined = (c: typeof a, onWake?: () => void) =>
  new Promise<ReturnType<typeof a.channel>>((resolve, reject) => {
    const ch = c.channel(topic, { config: { private: true } });
    if (onWake) ch.on('broadcast', { event: 'wake' }, onWake);
    ch.subscribe((s) => (s === 'SUBSCRIBED' ? resolve(ch) : s !== 'CLOSED' && reject(new Error(s))));
  });
await joined(b, () => resolveNext?.());
const chA = await joined(a);
const broadcasts = await timeEach(N, () => {
  const got = new Promise<void>((r) => (resolveNext = r));
  void chA.send({ type: 'broadcast', event: 'wake', payload: { projectId: PROJECT } });
  return got;
});

const relay = new WebSocketServer({ port: 0, host: '127.0.0.1' });
await new Promise((r) => relay.once('listening', r));
relay.on('connection', (ws) => ws.on('message', (m) => relay.clients.forEach((c) => c !== ws && c.send(m.toString()))));
const relayUrl = `ws://127.0.0.1:${(relay.address() as AddressInfo).port}`;
const open = (url: string) => new Promise<WebSocket>((r) => {
  const ws = new WebSocket(url);
  ws.on('open', () => r(ws));
});
const [r1, r2] = [await open(relayUrl), await open(relayUrl)];
let relayNext: (() => void) | null = null;
r2.on('message', () => relayNext?.());
const bare = await timeEach(N, () => {
  const got = new Promise<void>((r) => (relayNext = r));
  r1.send(JSON.stringify({ event: 'wake', payload: { projectId: PROJECT } }));
  return got;
});
report('realtime broadcast A->B (loopback)', broadcasts, 'bare WebSocket relay', bare);

r1.close();
r2.close();
relay.close();
plain.close();
await a.removeAllChannels();
await b.removeAllChannels();
await server.close();
await cloud.close();
await db.close();
