import { createClient, type SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import WebSocket from 'ws';
import { LocalCloud } from '../src/handler.js';
import { listen, type RunningServer } from '../src/server.js';
import { DEMO, freshDb, memoryStorage, until } from './support.js';

let cloud: LocalCloud;
let server: RunningServer;
const clients: SupabaseClient[] = [];

beforeAll(async () => {
  const db = await freshDb();
  cloud = await LocalCloud.create({ db });
  server = await listen(cloud, 0);
  afterAll(async () => {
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
    const topic = `sync:${DEMO.project}`;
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

  it('closes sockets that lack the publishable key', async () => {
    const ws = new WebSocket(`${server.url.replace('http', 'ws')}/realtime/v1/websocket?apikey=wrong&vsn=2.0.0`);
    const code = await new Promise<number>((resolve) => ws.on('close', (c) => resolve(c)));
    expect(code).toBe(1008);
  });
});
