// The shell's live channels in the built page against the local cloud's demo
// data, in Debian's Chromium: a private wake channel per project the user can
// read, another user's change arriving by a wake and read from the change
// log, a dropped and restored socket catching up the changes of its gap, and
// the current project's presence channel carrying the status saved in the
// user's preferences, as a second user's page sees it.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { createClient } from '@supabase/supabase-js';
import WebSocket from 'ws';
import { recordConsole, repoRoot, startCloudPage, WAIT_FLOOR_MS } from './harness.mjs';

const en = JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/en.json`, 'utf8'));
const DIST = `${repoRoot}/test-artifacts/realtime-dist`;
const PUBLISHABLE_KEY = 'sb_publishable_LocalVexlorCloudDevKey_local001';
const DEMO = { id: '00000000-0000-4000-8000-000000000001', email: 'demo@vexlor.local' };
const TEAMMATE = { id: '00000000-0000-4000-8000-000000000002', email: 'teammate@vexlor.local' };
const PROJECTS = ['00000000-0000-4000-8000-0000000000c0', '00000000-0000-4000-8000-0000000000c1', '00000000-0000-4000-8000-0000000000c2'];

let setup;
const clients = [];

before(async () => {
  setup = await startCloudPage(DIST);
});

after(async () => {
  for (const client of clients) await client.removeAllChannels();
  await setup?.stop();
});

async function cloudClient(email) {
  const client = createClient(setup.cloud.url, PUBLISHABLE_KEY, {
    auth: { persistSession: false, autoRefreshToken: false },
    realtime: { transport: WebSocket },
  });
  const { error } = await client.auth.signInWithPassword({ email, password: 'vexlor-demo' });
  if (error) throw error;
  clients.push(client);
  return client;
}

async function signIn(page, email) {
  await page.locator('[data-slot="sign-in-screen"]').waitFor();
  await page.getByLabel(en.Auth.emailLabel).fill(email);
  await page.getByLabel(en.Auth.passwordLabel, { exact: true }).fill('vexlor-demo');
  await page.locator('form').getByRole('button', { name: en.Auth.signIn }).click();
  await page.locator('[data-slot="app-shell"]').waitFor();
}

/** Every Phoenix message a page sends and receives over its realtime sockets (text frames). */
function recordRealtime(page) {
  const sent = [];
  const received = [];
  const parse = (payload) => {
    try {
      return typeof payload === 'string' ? JSON.parse(payload) : null;
    } catch {
      return null;
    }
  };
  page.on('websocket', (socket) => {
    socket.on('framesent', ({ payload }) => {
      const message = parse(payload);
      if (Array.isArray(message)) sent.push({ topic: message[2], event: message[3], payload: message[4] });
    });
    socket.on('framereceived', ({ payload }) => {
      const message = parse(payload);
      if (Array.isArray(message)) received.push({ topic: message[2], event: message[3], payload: message[4] });
    });
  });
  return { sent, received };
}

async function until(check, what, timeoutMs = WAIT_FLOOR_MS) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

/** The page's reads of the change log: each address with its answered rows (a promise). */
function recordLogReads(page) {
  const reads = [];
  page.on('response', (response) => {
    if (!response.url().includes('/rest/v1/sync_log') || response.request().method() !== 'GET') return;
    reads.push({ url: decodeURIComponent(response.url()), rows: response.json().catch(() => null) });
  });
  return reads;
}

/** The wakes a page received on a project's wake channel. */
const wakesOn = (frames, projectId) =>
  frames.received.filter((m) => m.topic === `realtime:sync:${projectId}` && m.event === 'broadcast' && m.payload?.event === 'wake');

const readCursor = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('vexlor-sync-cursor') ?? 'null'));

describe('live channels of the shell', () => {
  test('wake channels per project, a wake catches up, presence carries the saved status', async () => {
    // The demo user's saved preference, as another device left it.
    const demoCloud = await cloudClient(DEMO.email);
    const dndUntil = new Date(Date.now() + 3_600_000).toISOString();
    const saved = await demoCloud
      .from('user_preference')
      .upsert({ user_id: DEMO.id, status_emoji: '📅', status_text: 'In a meeting', dnd_until: dndUntil, updated_at: new Date().toISOString() }, { onConflict: 'user_id' });
    assert.equal(saved.error, null);

    const demoContext = await setup.browser.newContext({ locale: 'en-US', viewport: { width: 1280, height: 800 } });
    const mateContext = await setup.browser.newContext({ locale: 'en-US', viewport: { width: 1280, height: 800 } });
    try {
      const demoPage = await demoContext.newPage();
      const consoleLines = recordConsole(demoPage);
      const demoFrames = recordRealtime(demoPage);
      const logReads = recordLogReads(demoPage);
      await demoPage.goto(`${setup.preview.origin}/`);
      await signIn(demoPage, DEMO.email);

      // One private wake channel for each of the three projects the user can read.
      const joins = () => demoFrames.sent.filter((m) => m.event === 'phx_join');
      await until(() => PROJECTS.every((id) => joins().some((m) => m.topic === `realtime:sync:${id}`)), 'the wake channels');
      for (const id of PROJECTS) {
        const join = joins().find((m) => m.topic === `realtime:sync:${id}`);
        assert.equal(join.payload.config.private, true);
      }
      const wakeReplies = () =>
        demoFrames.received.filter((m) => m.event === 'phx_reply' && m.topic.startsWith('realtime:sync:') && m.payload.status === 'ok');
      await until(() => wakeReplies().length >= PROJECTS.length, 'the wake channels to be joined');

      // The current project's presence channel, keyed by the user, announcing the saved status.
      const presenceTopic = `realtime:project:${PROJECTS[0]}:presence`;
      const presenceJoin = await until(() => joins().find((m) => m.topic === presenceTopic), 'the presence channel');
      assert.equal(presenceJoin.payload.config.private, true);
      assert.equal(presenceJoin.payload.config.presence.key, DEMO.id);
      const tracked = await until(
        () =>
          demoFrames.sent.findLast(
            (m) => m.topic === presenceTopic && m.event === 'presence' && m.payload?.payload?.status?.text === 'In a meeting',
          ),
        'the saved status to be announced',
      );
      assert.deepEqual(tracked.payload.payload, { userId: DEMO.id, status: { emoji: '📅', text: 'In a meeting' }, dnd: true });

      // Another member's change reaches the page by a wake, and the catch-up reads it from the log.
      const mateCloud = await cloudClient(TEAMMATE.email);
      const { data: issues } = await mateCloud.from('issue').select('id').eq('project_id', PROJECTS[0]).order('id').limit(1);
      const readsBefore = logReads.length;
      const wakesBefore = wakesOn(demoFrames, PROJECTS[0]).length;
      const renamed = await mateCloud.functions.invoke('work-item', { body: { action: 'update', issueId: issues[0].id, title: 'Renamed by the teammate' } });
      assert.equal(renamed.error, null);
      await until(() => wakesOn(demoFrames, PROJECTS[0]).length > wakesBefore, 'the wake of the change');
      const read = await until(async () => {
        for (const entry of logReads.slice(readsBefore)) {
          const rows = await entry.rows;
          if (rows?.some((row) => row.table_name === 'issue' && row.row?.id === issues[0].id && row.row?.title === 'Renamed by the teammate')) return entry;
        }
        return null;
      }, "the catch-up reading the teammate's change");
      assert.match(read.url, /id=gt\./);

      // The teammate's page sees the demo user online with that status.
      const matePage = await mateContext.newPage();
      const mateFrames = recordRealtime(matePage);
      await matePage.goto(`${setup.preview.origin}/`);
      await signIn(matePage, TEAMMATE.email);
      const seen = await until(
        () =>
          mateFrames.received.find(
            (m) => m.topic === presenceTopic && ['presence_state', 'presence_diff'].includes(m.event) && JSON.stringify(m.payload).includes('In a meeting'),
          ),
        "the demo user's presence on the teammate's page",
      );
      assert.match(JSON.stringify(seen.payload), new RegExp(DEMO.id));

      assert.deepEqual(consoleLines.filter((line) => line.type === 'pageerror'), []);
    } finally {
      await demoContext.close();
      await mateContext.close();
    }
  });

  test('a dropped and restored socket catches up the gap', async () => {
    const context = await setup.browser.newContext({ locale: 'en-US', viewport: { width: 1280, height: 800 } });
    try {
      const page = await context.newPage();
      const consoleLines = recordConsole(page);
      // The page's realtime sockets pass through here; while the network is down they are refused.
      let down = false;
      const links = [];
      await page.routeWebSocket(/\/realtime\/v1\/websocket/, (socket) => {
        if (down) return socket.close({ code: 4000, reason: 'network down' });
        links.push({ socket, server: socket.connectToServer() });
      });
      const logReads = recordLogReads(page);
      await page.goto(`${setup.preview.origin}/`);
      await signIn(page, DEMO.email);
      const start = await until(() => readCursor(page), 'the sync cursor');
      await until(() => links.length >= 1, 'the realtime socket');

      // The network goes.
      down = true;
      for (const { socket, server } of links.splice(0)) {
        await socket.close({ code: 4000, reason: 'network lost' });
        await server.close();
      }

      // Meanwhile the teammate reacts to a comment and renames an epic of the demo project.
      const mateCloud = await cloudClient(TEAMMATE.email);
      const { data: comments } = await mateCloud.from('comment').select('id').order('id').limit(1);
      const { data: epics } = await mateCloud.from('epic').select('id').eq('project_id', PROJECTS[0]).limit(1);
      assert.equal((await mateCloud.from('comment_reaction').insert({ comment_id: comments[0].id, emoji: '🎉' })).error, null);
      const renamed = await mateCloud.functions.invoke('scrum', { body: { action: 'update_epic', epicId: epics[0].id, name: 'Renamed in the gap' } });
      assert.equal(renamed.error, null);
      const { data: gap } = await mateCloud.from('sync_log').select('id, table_name').gt('id', start.id).order('id');
      assert.deepEqual(gap.map((row) => row.table_name), ['comment_reaction', 'epic']);
      const readsInGap = logReads.length;
      assert.equal((await readCursor(page)).id, start.id);

      // The network comes back: the re-joined channels read the gap from the cursor on.
      down = false;
      await until(async () => (await readCursor(page))?.id === gap.at(-1).id, 'the cursor to reach the last row of the gap', 30_000);
      const catchUp = logReads.slice(readsInGap).find((entry) => entry.url.includes(`id=gt.${start.id}`));
      assert.ok(catchUp, 'a log read from the cursor');
      assert.deepEqual((await catchUp.rows).map((row) => row.table_name), ['comment_reaction', 'epic']);
      assert.deepEqual(consoleLines.filter((line) => line.type === 'pageerror'), []);
    } finally {
      await context.close();
    }
  });
});
