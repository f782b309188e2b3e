// One message insert heard by 20 subscribed clients of its channel, through the loopback server:
// the time from the insert's start to the last client's wake-up, against a plain insert round
// trip (the same insert into a channel nobody listens to) measured in the same run.
import { createClient, type SupabaseClient } from '@supabase/supabase-js';
import WebSocket from 'ws';
import { openDatabase } from '../src/database.js';
import { LocalCloud } from '../src/handler.js';
import { listen } from '../src/server.js';

const N = Number(process.env.BENCH_N || 200);
const LISTENERS = 20;
const GENERAL = '00000000-0000-4000-8000-0000000000d0';
const RANDOM = '00000000-0000-4000-8000-0000000000d1';
const DEMO_ID = '00000000-0000-4000-8000-000000000001';

const db = await openDatabase({ seed: true });
const cloud = await LocalCloud.create({ db });
const server = await listen(cloud, 0);

async function signedIn(email: string): Promise<SupabaseClient> {
  const c = createClient(server.url, cloud.settings.publishableKey, {
    auth: { persistSession: false, autoRefreshToken: false },
    realtime: { transport: WebSocket as never },
  });
  const { data, error } = await c.auth.signInWithPassword({ email, password: 'vexlor-demo' });
  if (error) throw error;
  c.realtime.setAuth(data.session!.access_token);
  return c;
}

const sender = await signedIn('demo@vexlor.local');
const listeners = await Promise.all(Array.from({ length: LISTENERS }, (_, i) => signedIn(i % 2 ? 'teammate@vexlor.local' : 'demo@vexlor.local')));

// Wake-ups may come before the insert's own answer: count them by message id.
const heard = new Map<string, number>();
interface Waiter { id: string; resolve(): void }
let waiting = null as Waiter | null;
await Promise.all(
  listeners.map(
    (c) =>
      new Promise<void>((resolve, reject) => {
        c.channel(`chat:${GENERAL}`, { config: { private: true } })
          .on('broadcast', { event: 'INSERT' }, ({ payload }) => {
            if (payload?.table !== 'message') return;
            const n = (heard.get(payload.id) ?? 0) + 1;
            heard.set(payload.id, n);
            const waiter: Waiter | null = waiting;
            if (n === LISTENERS && waiter && waiter.id === payload.id) waiter.resolve();
          })
          .subscribe((status) => (status === 'SUBSCRIBED' ? resolve() : status !== 'CLOSED' && reject(new Error(status))));
      }),
  ),
);

async function insert(channelId: string): Promise<string> {
  const { data, error } = await sender.from('message').insert({ channel_id: channelId, author_id: DEMO_ID, body: 'bench' }).select('id').single();
  if (error) throw error;
  return data.id as string;
}

async function timed(n: number, fn: () => Promise<unknown>): Promise<number[]> {
  for (let i = 0; i < 20; i++) await fn();
  const out: number[] = [];
  for (let i = 0; i < n; i++) {
    const t0 = performance.now();
    await fn();
    out.push(performance.now() - t0);
  }
  return out;
}

const p50 = (samples: number[]) => [...samples].sort((x, y) => x - y)[Math.floor(samples.length / 2)];

// Alternate the two measurements so both see the same machine state.
const plain: number[] = [];
const fanOut: number[] = [];
for (let round = 0; round < 4; round++) {
  plain.push(...(await timed(N / 4, () => insert(RANDOM))));
  fanOut.push(
    ...(await timed(N / 4, async () => {
      const id = await insert(GENERAL);
      if ((heard.get(id) ?? 0) < LISTENERS) await new Promise<void>((resolve) => (waiting = { id, resolve }));
      heard.delete(id);
    })),
  );
}
const ours = p50(fanOut);
const base = p50(plain);
console.log(
  `chat insert to last of ${LISTENERS} wake-ups: p50 ${ours.toFixed(2)} ms | plain insert round trip: p50 ${base.toFixed(2)} ms | ratio ${(ours / base).toFixed(2)}x (goal <= 3x)`,
);

for (const c of [sender, ...listeners]) await c.removeAllChannels();
await server.close();
await cloud.close();
await db.close();
