import { createClient, type SupabaseClient } from '@supabase/supabase-js';
import { request as httpRequest } from 'node:http';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import WebSocket from 'ws';
import { BytesAnswer } from '../src/functions.js';
import { LocalCloud } from '../src/handler.js';
import { listen, type RunningServer } from '../src/server.js';
import { DEMO, freshDb, memoryStorage, until } from './support.js';

let cloud: LocalCloud;
let server: RunningServer;
// A second cloud on the same database whose body limit the tests lower.
const LIMIT = 4096;
let small: LocalCloud;
let smallServer: RunningServer;
const clients: SupabaseClient[] = [];

beforeAll(async () => {
  const db = await freshDb();
  // A private topic of the project's people where clients talk to each other.
  cloud = await LocalCloud.create({
    db,
    topicRules: [{ pattern: /^room:([0-9a-fA-F-]{36})$/, sql: `select private.can_see_project($1::uuid) as allowed` }],
    // Answers the raw body back.
    functions: { echo: { fallback: (_args, ctx) => new BytesAnswer(ctx.body) } },
  });
  server = await listen(cloud, 0);
  small = await LocalCloud.create({ db, settings: { maxBodyBytes: LIMIT } });
  smallServer = await listen(small, 0);
  afterAll(async () => {
    await smallServer.close();
    await small.close();
    for (const c of clients) await c.removeAllChannels();
    await server.close();
    await cloud.close();
    await db.close();
  });
});

async function signedIn(email: string) {
  const c = createClient(server.url, cloud.settings.publishableKey, {
    auth: { persistSession: false, autoRefreshToken: false, storage: memoryStorage() },
    realtime: { transport: WebSocket as never },
  });
  clients.push(c);
  const { data, error } = await c.auth.signInWithPassword({ email, password: DEMO.password });
  if (error) throw error;
  c.realtime.setAuth(data.session!.access_token);
  return c;
}

describe('loopback server', () => {
  it('answers CORS for the desktop origin and loopback pages only', async () => {
    const preflight = (origin: string) =>
      fetch(`${server.url}/rest/v1/workspace`, {
        method: 'OPTIONS',
        headers: { origin, 'access-control-request-method': 'GET', 'access-control-request-headers': 'apikey, authorization' },
      });
    for (const origin of ['vexlor-app://localhost', 'http://127.0.0.1:1420', 'http://localhost:5173']) {
      const res = await preflight(origin);
      expect(res.status).toBe(204);
      expect(res.headers.get('access-control-allow-origin')).toBe(origin);
      expect(res.headers.get('access-control-allow-headers')).toContain('apikey');
    }
    const foreign = await preflight('https://evil.example');
    expect(foreign.headers.get('access-control-allow-origin')).toBeNull();
    const get = await fetch(`${server.url}/rest/v1/workspace`, { headers: { origin: 'vexlor-app://localhost', apikey: cloud.settings.publishableKey } });
    expect(get.headers.get('access-control-allow-origin')).toBe('vexlor-app://localhost');
  });

  it('serves REST and realtime between two clients over HTTP and WebSocket', async () => {
    const a = await signedIn(DEMO.emailA);
    const b = await signedIn(DEMO.emailB);
    const projects = await a.from('project').select('id, name').eq('id', DEMO.project);
    expect(projects.data).toEqual([{ id: DEMO.project, name: 'Demo project' }]);

    const got: unknown[] = [];
    const topic = `room:${DEMO.project}`;
    const sub = (c: SupabaseClient, onMsg?: (p: unknown) => void) =>
      new Promise<ReturnType<SupabaseClient['channel']>>((resolve, reject) => {
        const ch = c.channel(topic, { config: { private: true } });
        if (onMsg) ch.on('broadcast', { event: 'wake' }, (m) => onMsg(m.payload));
        ch.subscribe((s) => (s === 'SUBSCRIBED' ? resolve(ch) : s !== 'CLOSED' && reject(new Error(s))));
      });
    await sub(b, (p) => got.push(p));
    const chA = await sub(a);
    await chA.send({ type: 'broadcast', event: 'wake', payload: { at: 1 } });
    await until(() => got.length === 1);
    expect(got).toEqual([{ at: 1 }]);
  });

  it('hands an edge function, the auth API and the MCP endpoint the bodies sent to them', async () => {
    const a = await signedIn(DEMO.emailA);
    const token = (await a.auth.getSession()).data.session!.access_token;
    const sent = Buffer.from([0, 1, 2, 0xff, 0xfe, ...Buffer.from('{"not":"json"')]);
    const echoed = await fetch(`${server.url}/functions/v1/echo`, { method: 'POST', headers: { authorization: `Bearer ${token}`, 'content-type': 'application/octet-stream' }, body: sent });
    expect(echoed.status).toBe(200);
    expect(Buffer.from(await echoed.arrayBuffer())).toEqual(sent);
    const pat = await a.functions.invoke('mcp-oauth/pat', { body: { name: 'over http', scopes: ['mcp:read'] } });
    expect(pat.error).toBeNull();
    const initialize = await fetch(`${server.url}/functions/v1/mcp`, {
      method: 'POST',
      headers: { authorization: `Bearer ${pat.data.result.secret}`, 'content-type': 'application/json', accept: 'application/json, text/event-stream' },
      body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'initialize', params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'raw', version: '1' } } }),
    });
    expect(initialize.status).toBe(200);
    expect((await initialize.json()).result.serverInfo.name).toBe('vexlor');
  });

  it('closes sockets that lack the publishable key', async () => {
    const ws = new WebSocket(`${server.url.replace('http', 'ws')}/realtime/v1/websocket?apikey=wrong&vsn=2.0.0`);
    const code = await new Promise<number>((resolve) => ws.on('close', (c) => resolve(c)));
    expect(code).toBe(1008);
  });
});

/** A raw request, so the Host header and the body's framing are the test's own. */
function raw(target: RunningServer, options: { host?: string; method?: string; path?: string; body?: Buffer; chunked?: boolean; headers?: Record<string, string> }) {
  return new Promise<{ status: number; body: string }>((resolve, reject) => {
    const headers: Record<string, string> = { ...options.headers };
    if (options.host !== undefined) headers.host = options.host;
    if (options.body && !options.chunked) headers['content-length'] = String(options.body.length);
    const req = httpRequest({ host: '127.0.0.1', port: target.port, method: options.method ?? 'GET', path: options.path ?? '/health', headers, setHost: options.host === undefined }, (res) => {
      const chunks: Buffer[] = [];
      res.on('data', (c: Buffer) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode!, body: Buffer.concat(chunks).toString('utf8') }));
    });
    req.on('error', reject);
    if (options.body && options.chunked) {
      // Several chunks without a declared length.
      for (let i = 0; i < options.body.length; i += 1000) req.write(options.body.subarray(i, i + 1000));
    } else if (options.body) req.write(options.body);
    req.end();
  });
}

describe('Host header', () => {
  const cases: [string, number][] = [
    ['127.0.0.1', 200],
    ['127.0.0.1:54321', 200],
    ['localhost:1420', 200],
    ['LOCALHOST', 200],
    ['[::1]:8080', 200],
    ['evil.example', 421],
    ['evil.example:54321', 421],
    ['127.0.0.1.evil.example', 421],
    ['localhost.evil.example:80', 421],
    ['127.0.0.1:80@evil.example', 421],
    ['0.0.0.0:54321', 421],
    ['', 421],
  ];
  it.each(cases)('Host %j answers %i', async (host, status) => {
    const res = await raw(server, { host });
    expect(res.status).toBe(status);
    if (status === 200) expect(JSON.parse(res.body)).toMatchObject({ ok: true });
  });

  it('refuses a realtime socket under another host name', async () => {
    const ws = new WebSocket(`${server.url.replace('http', 'ws')}/realtime/v1/websocket?apikey=${cloud.settings.publishableKey}&vsn=2.0.0`, {
      headers: { host: 'rebound.evil.example:54321' },
    });
    ws.on('error', () => {});
    const status = await new Promise<number>((resolve) =>
      ws.on('unexpected-response', (req, res) => {
        resolve(res.statusCode!);
        req.destroy();
      }));
    expect(status).toBe(421);
  });
});

describe('body limit', () => {
  const post = (body: Buffer, chunked = false) =>
    raw(smallServer, {
      method: 'POST',
      path: '/rest/v1/rpc/nothing',
      body,
      chunked,
      headers: { apikey: small.settings.publishableKey, 'content-type': 'application/json' },
    });
  const jsonOf = (size: number) => Buffer.from(JSON.stringify({ pad: 'x'.repeat(size - 10) }));

  it('reads a body at the limit and refuses one a byte over it, declared or chunked', async () => {
    expect(jsonOf(LIMIT).length).toBe(LIMIT);
    for (const chunked of [false, true]) {
      const at = await post(jsonOf(LIMIT), chunked);
      // At the limit the body reaches the API, which has no such function.
      expect(at.status).toBe(404);
      const over = await post(jsonOf(LIMIT + 1), chunked);
      expect(over.status).toBe(413);
      expect(JSON.parse(over.body).message).toMatch(/too large/i);
    }
    // The server is still there for the next request.
    expect((await raw(smallServer, {})).status).toBe(200);
  });

  it('closes a realtime socket whose frame is over the limit', async () => {
    const ws = new WebSocket(`${smallServer.url.replace('http', 'ws')}/realtime/v1/websocket?apikey=${small.settings.publishableKey}&vsn=2.0.0`, 'phoenix');
    await new Promise((resolve) => ws.on('open', resolve));
    const closed = new Promise<number>((resolve) => ws.on('close', (code) => resolve(code)));
    ws.send(JSON.stringify([null, '1', 'phoenix', 'heartbeat', { pad: 'x'.repeat(LIMIT) }]));
    expect(await closed).toBe(1009);
  });
});
