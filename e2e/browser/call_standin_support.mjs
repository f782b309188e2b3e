// Pieces shared by the call stand-in's browser test and its benches: the bare call page served on
// a loopback port, Chromium with fake camera and microphone, and call sessions from the local
// cloud's `call` function. Run inside the private network namespace of ./netns.mjs.
import { createHmac } from 'node:crypto';
import { once } from 'node:events';
import { createServer } from 'node:http';
import { fileURLToPath } from 'node:url';
import { createClient } from '@supabase/supabase-js';
import { chromium } from 'playwright-core';
import { build } from 'vite';
import WebSocket from 'ws';
import { withTestTimeouts } from './harness.mjs';

export const GENERAL = '00000000-0000-4000-8000-0000000000d0';
export const DEMO_PASSWORD = 'vexlor-demo';
export const PUBLISHABLE_KEY = process.env.VEXLOR_CLOUD_PUBLISHABLE_KEY || 'sb_publishable_LocalVexlorCloudDevKey_local001';

const CALL_FLAGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
  '--use-fake-device-for-media-stream',
  '--use-fake-ui-for-media-stream',
  '--autoplay-policy=no-user-gesture-required',
  // Host candidates as addresses, not mDNS names: werift cannot resolve the latter.
  '--disable-features=WebRtcHideLocalIpsWithMdns',
];

/** Headless Chromium with fake media devices. */
export async function launchCallChromium() {
  return withTestTimeouts(await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CALL_FLAGS }));
}

/** The bare call page (livekit-client bundled) on a free loopback port. */
export async function serveCallPage() {
  const output = await build({
    configFile: false,
    logLevel: 'error',
    mode: 'production',
    define: { 'process.env.NODE_ENV': '"production"' },
    build: {
      write: false,
      minify: true,
      lib: { entry: fileURLToPath(new URL('./call_standin_page.js', import.meta.url)), formats: ['iife'], name: 'callStandinPage', fileName: 'page' },
    },
  });
  const script = [output].flat()[0].output.find((file) => file.type === 'chunk').code;
  const html = '<!doctype html><html><head><meta charset="utf-8"><title>call</title></head><body><script src="/page.js"></script></body></html>';
  const server = createServer((req, res) => {
    if (req.url === '/page.js') {
      res.writeHead(200, { 'content-type': 'text/javascript; charset=utf-8' });
      res.end(script);
    } else {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.end(html);
    }
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    close: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(() => resolve());
    }),
  };
}

/** A page of the call page, with its console kept for failure reports. */
export async function openCallPage(browser, origin) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const log = [];
  page.on('console', (m) => log.push(`${m.type()}: ${m.text()}`));
  page.on('pageerror', (e) => log.push(`pageerror: ${e}`));
  await page.goto(origin);
  await page.waitForFunction(() => !!window.callPage);
  return { page, log, context };
}

/** A client of the cloud signed in as a demo user. */
export async function signIn(cloudUrl, email) {
  const memory = new Map();
  const client = createClient(cloudUrl, PUBLISHABLE_KEY, {
    realtime: { transport: WebSocket },
    auth: {
      persistSession: false,
      autoRefreshToken: false,
      flowType: 'pkce',
      storage: { getItem: (k) => memory.get(k) ?? null, setItem: (k, v) => void memory.set(k, v), removeItem: (k) => void memory.delete(k) },
    },
  });
  const { error } = await client.auth.signInWithPassword({ email, password: DEMO_PASSWORD });
  if (error) throw error;
  return client;
}

/** One action of the `call` function; throws with the answer's text on failure. */
export async function callFunction(client, body) {
  const { data, error } = await client.functions.invoke('call', { body });
  if (error) {
    const text = await error.context?.text?.().catch(() => '');
    throw new Error(`call ${body.action} failed: ${error.message} ${text ?? ''}`);
  }
  return data.result;
}

/**
 * A room token signed with the call secret the cloud was started with (VEXLOR_LIVEKIT_SECRET), for
 * benches that need more participants than the demo has users.
 */
export function signRoomToken({ room, identity, name, secret, apiKey = 'vexlor-local-calls' }) {
  const b64 = (value) => Buffer.from(JSON.stringify(value)).toString('base64url');
  const now = Math.floor(Date.now() / 1000);
  const head = b64({ alg: 'HS256', typ: 'JWT' });
  const body = b64({ iss: apiKey, sub: identity, name, nbf: now - 10, exp: now + 3600, video: { room, roomJoin: true, canPublish: true, canSubscribe: true } });
  return `${head}.${body}.${createHmac('sha256', secret).update(`${head}.${body}`).digest('base64url')}`;
}

/** CPU time (user + system, seconds) of every process in a process group. */
export async function groupCpuSeconds(pgid) {
  const { readdir, readFile } = await import('node:fs/promises');
  const ticks = 100; // USER_HZ on Linux
  let total = 0;
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = await readFile(`/proc/${entry}/stat`, 'utf8');
    } catch {
      continue;
    }
    // Fields after the command name (which may hold spaces) start at ") ".
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    if (Number(fields[2]) !== pgid) continue;
    total += (Number(fields[11]) + Number(fields[12])) / ticks;
  }
  return total;
}
