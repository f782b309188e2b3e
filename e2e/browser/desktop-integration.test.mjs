// The desktop integration of the built page, tried as a new user would, in
// Debian's Chromium against the local cloud's demo data, with the desktop
// shell's facilities played behind the page's bridge (desktop-shell-standin):
// an update offered before sign-in downloads with a percentage and restarts;
// a failed install offers Retry; the push opt-in strip's "Later" and "Turn
// on"; a scheduled run settled while the window is in the background raises
// one notification whose target opens on a focus gain; an agent's open
// request opens the docs route. Screenshots go to test-artifacts/desktop-integration/.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { createClient } from '@supabase/supabase-js';
import WebSocket from 'ws';
import { recordConsole, repoRoot, signInAsDemo, startCloudPage, waitUntil } from './harness.mjs';
import { answerPermissionWith, deliverEvent, installShellStandIn, shownNotifications } from './desktop-shell-standin.mjs';

const desktopEn = JSON.parse(readFileSync(`${repoRoot}/web/i18n/desktop/en.json`, 'utf8'));
const webEn = JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/en.json`, 'utf8'));
const U = desktopEn.AppUpdate;
const P = webEn.PushOptIn;
const PUBLISHABLE_KEY = 'sb_publishable_LocalVexlorCloudDevKey_local001';
const DEMO_PROJECT = '00000000-0000-4000-8000-0000000000c0';
const DEMO_WORKSPACE = '00000000-0000-4000-8000-0000000000b0';
const SNOOZE_KEY = 'vexlor.push-optin.dismissed-at';
const shots = `${repoRoot}/test-artifacts/desktop-integration`;

let setup;
let demo;

before(async () => {
  mkdirSync(shots, { recursive: true });
  setup = await startCloudPage(`${repoRoot}/test-artifacts/desktop-integration-dist`);
  demo = createClient(setup.cloud.url, PUBLISHABLE_KEY, { auth: { persistSession: false, autoRefreshToken: false }, realtime: { transport: WebSocket } });
  const { error } = await demo.auth.signInWithPassword({ email: 'demo@vexlor.local', password: 'vexlor-demo' });
  if (error) throw error;
});

after(async () => {
  await demo?.removeAllChannels();
  await setup?.stop();
});

async function desktopPage(options) {
  const context = await setup.browser.newContext({ locale: 'en-US', viewport: { width: 1280, height: 800 } });
  await context.addInitScript(() => localStorage.setItem('vexlor-desktop.locale', 'en'));
  const shell = await installShellStandIn(context, options);
  const page = await context.newPage();
  const lines = recordConsole(page);
  // Realtime replies the page received, to know when a channel has joined.
  const received = [];
  page.on('websocket', (socket) => socket.on('framereceived', ({ payload }) => received.push(String(payload))));
  return { context, page, shell, lines, received };
}

const banner = (page) => page.locator('[data-slot="app-update-banner"]');
const bannerLine = (page) => page.locator('[data-slot="app-update-line"]');
const optIn = (page) => page.locator('[data-slot="push-opt-in"]');

/** The path the shell shows, as its navigation state records it for the current workspace. */
function currentPath(page) {
  return page.evaluate(() => {
    const stored = JSON.parse(localStorage.getItem('vexlor:work-nav') ?? 'null')?.state;
    return stored?.lastPathnameByWorkspace?.[stored.workspaceId] ?? null;
  });
}

async function agentSchedule(body) {
  const { data, error } = await demo.functions.invoke('agent-schedule', { body });
  if (error) throw new Error(`agent-schedule ${body.action} failed: ${error.message}`);
  return data.result;
}

/** A scheduled local run of the demo user, claimed and settled: the cloud writes its inbox row. */
async function settleScheduledRun(name) {
  const { scheduleId } = await agentSchedule({
    action: 'create_schedule', projectId: DEMO_PROJECT, name, instruction: 'Summarise the week.', executor: 'local', model: '',
    localAgent: 'claude', unattended: true, catchUp: false, cronExpression: '0 9 * * 1', timezone: 'UTC',
  });
  const { runId } = await agentSchedule({ action: 'run_schedule_now', scheduleId });
  await agentSchedule({ action: 'claim_run', runId });
  await agentSchedule({ action: 'settle_run', runId, status: 'done', summary: 'Week summarised.' });
  return runId;
}

describe('desktop integration with the shell played by the test', { timeout: 300_000 }, () => {
  test('an update is offered before sign-in, downloads with a percentage and restarts', async () => {
    let release;
    const released = new Promise((resolve) => (release = resolve));
    const { context, page, shell } = await desktopPage({
      update: { version: '2.0.0', body: 'Faster start' },
      install: async (send) => {
        await send({ event: 'Started', data: { contentLength: 4000 } });
        await send({ event: 'Progress', data: { chunkLength: 1000 } });
        await released;
        await send({ event: 'Progress', data: { chunkLength: 3000 } });
        await send({ event: 'Finished' });
      },
    });
    try {
      await page.goto(`${setup.preview.origin}/`);
      await page.locator('[data-slot="sign-in-screen"]').waitFor();
      await bannerLine(page).filter({ hasText: 'Vexlor 2.0.0 is ready to install' }).waitFor();
      assert.match(await banner(page).textContent(), new RegExp(U.title));
      await page.screenshot({ path: `${shots}/update-offered.png` });

      await banner(page).getByRole('button', { name: U.install }).click();
      await bannerLine(page).filter({ hasText: 'Downloading… 25%' }).waitFor();
      assert.equal(await banner(page).getByRole('progressbar').getAttribute('aria-valuenow'), '25');
      assert.equal(await banner(page).getByRole('button').count(), 0);
      await page.screenshot({ path: `${shots}/update-downloading.png` });
      release();
      await bannerLine(page).filter({ hasText: U.restarting }).waitFor();
      await waitUntil(() => shell.restarts === 1, 'the restart');
      const download = shell.calls.find((call) => call.cmd === 'plugin:updater|download_and_install');
      assert.equal(download.args.rid, 1);
    } finally {
      await context.close();
    }
  });

  test('a failed install shows "Update failed" with its message and Retry', async () => {
    let attempts = 0;
    const { context, page } = await desktopPage({
      update: { version: '2.0.0', body: null },
      install: async () => {
        attempts += 1;
        throw new Error('the update package signature does not match');
      },
    });
    try {
      await page.goto(`${setup.preview.origin}/`);
      await banner(page).getByRole('button', { name: U.install }).click();
      await bannerLine(page).filter({ hasText: U.failed }).waitFor();
      assert.equal(await page.locator('[data-slot="app-update-error"]').textContent(), 'the update package signature does not match');
      await page.screenshot({ path: `${shots}/update-failed.png` });
      await banner(page).getByRole('button', { name: U.retry }).click();
      await waitUntil(() => attempts === 2, 'the second attempt');
      await bannerLine(page).filter({ hasText: U.failed }).waitFor();
      await banner(page).getByRole('button', { name: U.dismiss }).click();
      await banner(page).waitFor({ state: 'detached' });
    } finally {
      await context.close();
    }
  });

  test('opt-in, a background notification opened by a focus gain, and an open request', async () => {
    const { context, page, shell, lines, received } = await desktopPage({ permitted: false });
    try {
      await page.goto(`${setup.preview.origin}/`);
      await signInAsDemo(page);
      // Not permitted and never dismissed: the strip shows; "Later" hides it for 30 days.
      await optIn(page).waitFor();
      assert.equal((await optIn(page).locator('p').textContent()).trim(), P.message);
      await page.screenshot({ path: `${shots}/push-opt-in.png` });
      await optIn(page).getByRole('button', { name: P.later }).click();
      await optIn(page).waitFor({ state: 'detached' });
      const snoozedAt = Number(await page.evaluate((key) => localStorage.getItem(key), SNOOZE_KEY));
      assert.ok(Math.abs(Date.now() - snoozedAt) < 60_000, `stored ${snoozedAt}`);
      await page.reload();
      await page.locator('[data-slot="app-shell"]').waitFor();
      await page.locator('[data-slot="route-outlet"]').waitFor();
      await waitUntil(() => shell.calls.filter((c) => c.cmd === 'plugin:notification|is_permission_granted').length === 2, 'the second permission read');
      assert.equal(await optIn(page).count(), 0);

      // 30 days on, the strip is back; "Turn on" answered "denied" leaves it, "granted" subscribes.
      await page.evaluate(([key, at]) => localStorage.setItem(key, String(at)), [SNOOZE_KEY, Date.now() - 30 * 86_400_000]);
      await page.reload();
      await optIn(page).waitFor();
      await answerPermissionWith(page, 'denied');
      await optIn(page).getByRole('button', { name: P.enable }).click();
      await waitUntil(() => page.evaluate(() => window.__standIn.state.permissionRequests === 1), 'the permission request');
      assert.equal(await optIn(page).count(), 1);
      await answerPermissionWith(page, 'granted');
      await optIn(page).getByRole('button', { name: P.enable }).click();
      await optIn(page).waitFor({ state: 'detached' });
      // The user's notification channel joins.
      await waitUntil(
        () => received.some((frame) => frame.includes('realtime:desktop-notify:') && frame.includes('phx_reply') && frame.includes('"ok"')),
        'the notification channel',
      );

      // While the window has the focus nothing is shown.
      const focusReads = () => shell.calls.filter((c) => c.cmd === 'plugin:window|is_focused').length;
      shell.focused = true;
      await settleScheduledRun('Focused run');
      await waitUntil(() => focusReads() === 1, 'the focus read of the first row');
      // In the background: one notification for the next run.
      shell.focused = false;
      const runId = await settleScheduledRun('Weekly summary');
      const shown = await waitUntil(async () => {
        const list = await shownNotifications(page);
        return list.some((n) => n.title === 'Weekly summary: done') && list;
      }, 'the run notification', 30_000);
      assert.deepEqual(shown, [{ title: 'Weekly summary: done', body: 'Week summarised.' }]);

      // Focusing the window within 15 s opens the run, once.
      shell.focused = true;
      await deliverEvent(page, 'window:focus-changed', { label: 'main', focused: true });
      await waitUntil(async () => (await currentPath(page)) === `/agents/runs/${runId}`, 'the run page');
      await page.locator('[data-slot="agent-runs-page"]').waitFor();
      const scope = await page.evaluate(() => JSON.parse(localStorage.getItem('vexlor:work-nav')).state.workspaceId);
      assert.equal(scope, DEMO_WORKSPACE);

      // An agent's open request opens the docs route of its document.
      await deliverEvent(page, 'local-mcp:open', { vault: 'vexlor-demo__demo-docs', path: 'docs/guide/intro.md' });
      await waitUntil(async () => (await currentPath(page)) === '/docs/guide/intro', 'the docs route');
      await deliverEvent(page, 'window:focus-changed', { label: 'main', focused: true });
      await deliverEvent(page, 'local-mcp:open', { vault: 'vexlor-demo__demo-docs', path: null });
      await waitUntil(async () => (await currentPath(page)) === '/docs', 'the docs page');

      // The shell's other surfaces followed: tray labels once, the badge set.
      assert.deepEqual(shell.trayLabels[0], desktopEn.Tray);
      assert.ok(shell.calls.some((c) => c.cmd === 'plugin:window|set_badge_count'));
      assert.equal(shell.calls.filter((c) => c.cmd.startsWith('plugin:menu|')).length, 0, 'no menu outside a Mac');
      assert.deepEqual(lines.filter((l) => l.type === 'pageerror'), []);
    } finally {
      await context.close();
    }
  });
});
