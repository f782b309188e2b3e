// Desktop notifications' delay: a teammate's direct messages make inbox rows
// for the demo user, one at a time; the built page (in Debian's Chromium,
// against the local cloud, its desktop shell played behind the bridge with
// the window in the background) turns each into a `Notification` call.
// Baseline, same run and same page: a bare realtime socket subscribed to the
// same rows. Goal: the p95 from insert to the `Notification` call at most
// 1.5 times the p95 from insert to the bare subscriber's delivery.
import { mkdirSync } from 'node:fs';
import { createClient } from '@supabase/supabase-js';
import WebSocket from 'ws';
import { installShellStandIn } from '../e2e/browser/desktop-shell-standin.mjs';
import { repoRoot, signInAsDemo, startCloudPage, waitUntil } from '../e2e/browser/harness.mjs';

const ROWS = Number(process.env.BENCH_ROWS || 100);
const GOAL = 1.5;
const PUBLISHABLE_KEY = 'sb_publishable_LocalVexlorCloudDevKey_local001';
const DM_CHANNEL = '00000000-0000-4000-8000-0000000000d3';
const DEMO_USER = '00000000-0000-4000-8000-000000000001';
const TEAMMATE = '00000000-0000-4000-8000-000000000002';

const outDir = `${repoRoot}/test-artifacts/bench-desktop-notify-dist`;
mkdirSync(`${repoRoot}/test-artifacts`, { recursive: true });
const setup = await startCloudPage(outDir);
let exitCode = 1;
try {
  const cloudClient = (email) => {
    const client = createClient(setup.cloud.url, PUBLISHABLE_KEY, { auth: { persistSession: false, autoRefreshToken: false }, realtime: { transport: WebSocket } });
    return client.auth.signInWithPassword({ email, password: 'vexlor-demo' }).then(({ data, error }) => {
      if (error) throw error;
      return { client, token: data.session.access_token };
    });
  };
  const teammate = (await cloudClient('teammate@vexlor.local')).client;
  const { token: demoToken } = await cloudClient('demo@vexlor.local');

  const context = await setup.browser.newContext({ locale: 'en-US', viewport: { width: 1280, height: 800 } });
  await context.addInitScript(() => localStorage.setItem('vexlor-desktop.locale', 'en'));
  const shell = await installShellStandIn(context, { permitted: true });
  shell.focused = false;
  const page = await context.newPage();
  const frames = [];
  page.on('websocket', (socket) => socket.on('framereceived', ({ payload }) => frames.push(String(payload))));
  await page.goto(`${setup.preview.origin}/`);
  await signInAsDemo(page);
  await waitUntil(() => frames.some((f) => f.includes('realtime:desktop-notify:') && f.includes('phx_reply') && f.includes('"ok"')), 'the page\'s notification channel', 60_000);

  // The bare subscriber: the realtime protocol spoken directly on a socket of the same page.
  await page.evaluate(
    ([url, key, token, userId]) =>
      new Promise((resolve, reject) => {
        window.__bareArrivals = new Map();
        const socket = new window.WebSocket(`${url.replace(/^http/, 'ws')}/realtime/v1/websocket?apikey=${key}&vsn=2.0.0`);
        const topic = 'realtime:bench-bare';
        socket.onopen = () =>
          socket.send(JSON.stringify(['1', '1', topic, 'phx_join', {
            config: {
              broadcast: { ack: false, self: false },
              presence: { key: '', enabled: false },
              postgres_changes: [{ event: 'INSERT', schema: 'public', table: 'notification', filter: `recipient_user_id=eq.${userId}` }],
              private: false,
            },
            access_token: token,
          }]));
        socket.onerror = () => reject(new Error('the bare socket failed'));
        socket.onmessage = ({ data }) => {
          const [, ref, , event, payload] = JSON.parse(data);
          if (event === 'phx_reply' && ref === '1') {
            if (payload.status === 'ok') resolve();
            else reject(new Error(`the bare join was refused: ${JSON.stringify(payload)}`));
          } else if (event === 'postgres_changes') {
            const snippet = payload?.data?.record?.snippet;
            if (typeof snippet === 'string' && !window.__bareArrivals.has(snippet)) window.__bareArrivals.set(snippet, Date.now());
          }
        };
        let ref = 2;
        setInterval(() => socket.send(JSON.stringify([null, String(ref++), 'phoenix', 'heartbeat', {}])), 20_000);
      }),
    [setup.cloud.url, PUBLISHABLE_KEY, demoToken, DEMO_USER],
  );

  const arrivals = () =>
    page.evaluate(() => ({
      bare: Object.fromEntries(window.__bareArrivals),
      shown: window.__standIn.state.shown.map(({ body, at }) => [body, at]),
    }));
  const notifyMs = [];
  const bareMs = [];
  for (let i = 0; i < ROWS; i++) {
    const body = `bench message ${i} ${Date.now()}`;
    const insertedAt = Date.now();
    const { error } = await teammate.from('message').insert({ channel_id: DM_CHANNEL, author_id: TEAMMATE, body });
    if (error) throw error;
    const seen = await waitUntil(async () => {
      const { bare, shown } = await arrivals();
      const shownAt = shown.find(([text]) => text === body)?.[1];
      return bare[body] !== undefined && shownAt !== undefined && { bare: bare[body], shown: shownAt };
    }, `row ${i}`, 30_000);
    notifyMs.push(seen.shown - insertedAt);
    bareMs.push(seen.bare - insertedAt);
  }

  const p = (values, q) => {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
  };
  const [notify50, notify95, bare50, bare95] = [p(notifyMs, 0.5), p(notifyMs, 0.95), p(bareMs, 0.5), p(bareMs, 0.95)];
  // A floor of one millisecond keeps the ratio meaningful when both are instant.
  const ratio = notify95 / Math.max(bare95, 1);
  console.log(`${ROWS} inbox rows, insert to delivery (ms): bare subscriber p50 ${bare50.toFixed(1)} p95 ${bare95.toFixed(1)}; Notification call p50 ${notify50.toFixed(1)} p95 ${notify95.toFixed(1)}`);
  const met = ratio <= GOAL;
  console.log(`p95 ratio Notification / bare subscriber: ${ratio.toFixed(2)} (goal <= ${GOAL}) ${met ? 'ok' : 'MISSED'}`);
  await context.close();
  exitCode = met ? 0 : 1;
} finally {
  await setup.stop();
}
process.exit(exitCode);
