import { PGlite } from '@electric-sql/pglite';
import { readFile } from 'node:fs/promises';
import { createClient, type SupabaseClient } from '@supabase/supabase-js';
import { openDatabase } from '../src/database.js';
import { LocalCloud, type LocalCloudOptions } from '../src/handler.js';

export const DEMO = {
  password: 'vexlor-demo',
  userA: '00000000-0000-4000-8000-000000000001',
  userB: '00000000-0000-4000-8000-000000000002',
  emailA: 'demo@vexlor.local',
  emailB: 'teammate@vexlor.local',
  workspace: '00000000-0000-4000-8000-0000000000b0',
  project: '00000000-0000-4000-8000-0000000000c0',
};
export const BASE_URL = 'http://127.0.0.1:54321';

let template: Promise<PGlite> | null = null;

/** A fresh copy of the seeded database with the test fixture (one template per worker). */
export async function freshDb(): Promise<PGlite> {
  template ??= (async () => {
    const fixture = await readFile(new URL('./fixture.sql', import.meta.url), 'utf8');
    return openDatabase({ seed: true, extraSql: [fixture] });
  })();
  return (await (await template).clone()) as PGlite;
}

export interface TestCloud {
  cloud: LocalCloud;
  db: PGlite;
  /** A client of the real library wired to the in-process cloud. */
  client(): SupabaseClient;
  /** A client signed in with the demo password. */
  signedIn(email: string): Promise<SupabaseClient>;
  close(): Promise<void>;
}

export async function startCloud(options: Omit<LocalCloudOptions, 'db'> = {}): Promise<TestCloud> {
  const db = await freshDb();
  const cloud = await LocalCloud.create({ ...options, db });
  const clients: SupabaseClient[] = [];
  const client = () => {
    const c = createClient(BASE_URL, cloud.settings.publishableKey, {
      global: { fetch: cloud.fetch },
      auth: { persistSession: false, autoRefreshToken: false, flowType: 'pkce', storage: memoryStorage() },
      realtime: { transport: cloud.WebSocket as never },
    });
    clients.push(c);
    return c;
  };
  return {
    cloud,
    db,
    client,
    async signedIn(email) {
      const c = client();
      const { error } = await c.auth.signInWithPassword({ email, password: DEMO.password });
      if (error) throw error;
      return c;
    },
    async close() {
      for (const c of clients) await c.removeAllChannels();
      await cloud.close();
      await db.close();
    },
  };
}

/** Storage for the auth client's PKCE verifier when sessions are not persisted. */
export function memoryStorage() {
  const map = new Map<string, string>();
  return {
    getItem: (k: string) => map.get(k) ?? null,
    setItem: (k: string, v: string) => void map.set(k, v),
    removeItem: (k: string) => void map.delete(k),
  };
}

/** Resolves once `check` holds, polling briefly; fails after `ms`. */
export async function until(check: () => boolean, ms = 3000): Promise<void> {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error('condition not met in time');
    await new Promise((r) => setTimeout(r, 10));
  }
}

export type PhoenixMessage = [string | null, string | null, string, string, any];

/** A raw realtime socket speaking the channel protocol, keeping every message it receives. */
export class Phoenix {
  readonly got: PhoenixMessage[] = [];
  private ref = 0;
  private constructor(private readonly ws: InstanceType<LocalCloud['WebSocket']>) {
    ws.onmessage = (e) => this.got.push(JSON.parse(String(e.data)) as PhoenixMessage);
  }

  static async open(cloud: LocalCloud): Promise<Phoenix> {
    const ws = new cloud.WebSocket(`${BASE_URL.replace('http', 'ws')}/realtime/v1/websocket?apikey=${cloud.settings.publishableKey}&vsn=2.0.0`);
    await new Promise((resolve) => (ws.onopen = resolve));
    return new Phoenix(ws);
  }

  async push(topic: string, event: string, payload: unknown): Promise<{ status: string; response: any }> {
    const ref = String(++this.ref);
    this.ws.send(JSON.stringify([ref, ref, topic, event, payload]));
    await until(() => this.got.some((m) => m[1] === ref && m[3] === 'phx_reply'));
    return this.got.find((m) => m[1] === ref && m[3] === 'phx_reply')![4];
  }

  join(topic: string, token: string) {
    return this.push(`realtime:${topic}`, 'phx_join', { config: { private: true, broadcast: { self: false } }, access_token: token });
  }

  say(topic: string, text: string) {
    return this.push(`realtime:${topic}`, 'broadcast', { type: 'broadcast', event: 'note', payload: { text } });
  }

  /** The texts of the broadcasts heard, once everything sent before this call has arrived. */
  async heard(): Promise<string[]> {
    await this.push('phoenix', 'heartbeat', {});
    return this.got.filter((m) => m[3] === 'broadcast').map((m) => m[4].payload.text as string);
  }

  closedOn(topic: string): boolean {
    return this.got.some((m) => m[2] === `realtime:${topic}` && m[3] === 'phx_close');
  }

  close() {
    this.ws.close();
  }
}
