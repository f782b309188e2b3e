// Meeting notes as people would take them, in Debian's Chromium with a fake
// microphone that plays speech made by espeak-ng: record with a pause, stop,
// wait for the local cloud's transcription and open the minutes and the
// transcript; the credits notice of a workspace without credits; an upload
// refused once, kept on the device over a reload and uploaded again; a kept
// recording discarded. Then inside a fake desktop shell: the prompt setting
// follows the session, the tray and an accepted prompt open the page, and the
// prompt window's card. Screenshots go to test-artifacts/.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { createClient } from '@supabase/supabase-js';
import { chromium } from 'playwright-core';
import WebSocket from 'ws';
import { installFakeShell } from './fake-shell.mjs';
import { buildPage, expectText, recordConsole, repoRoot, signInAsDemo, startCloud, startPreview, withTestTimeouts } from './harness.mjs';

const en = JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/en.json`, 'utf8'));
const desktopEn = JSON.parse(readFileSync(`${repoRoot}/web/i18n/desktop/en.json`, 'utf8'));
const T = en.Meetings;
const ARTIFACTS = `${repoRoot}/test-artifacts`;
const WORK = `${ARTIFACTS}/meetings-work`;
const DEMO_WORKSPACE = '00000000-0000-4000-8000-0000000000b0';
const DEMO_PROJECT = '00000000-0000-4000-8000-0000000000c0';
/** Words the recogniser finds in the spoken fixture (any of them shows speech came through). */
const SPOKEN_WORDS = ['hello', 'world', 'meeting', 'starts', 'today', 'send', 'reports', 'friday'];
const UNTIL_READY_MS = 60_000;
const PUBLISHABLE_KEY = 'sb_publishable_LocalVexlorCloudDevKey_local001';

let cloud;
let preview;
let browser;

before(async () => {
  rmSync(WORK, { recursive: true, force: true });
  mkdirSync(WORK, { recursive: true });
  const speech = `${WORK}/speech.wav`;
  execFileSync('espeak-ng', ['-v', 'en-us+klatt', '-s', '150', '-w', speech,
    'hello world. the meeting starts today. we will send the reports on friday.']);
  cloud = await startCloud();
  await buildPage(`${WORK}/dist`, { VITE_SUPABASE_URL: cloud.url });
  preview = await startPreview({ outDir: `${WORK}/dist` });
  browser = withTestTimeouts(await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
      '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', `--use-file-for-fake-audio-capture=${speech}`,
      '--autoplay-policy=no-user-gesture-required',
    ],
  }));
});
after(async () => {
  await browser?.close();
  await preview?.stop();
  await cloud?.stop();
});

const sidebar = (page) => page.locator('[data-slot="sidebar"]');
const rail = (page) => page.locator('[data-slot="workspace-rail"]');
const recorder = (page) => page.locator('[data-slot="meeting-recorder"]');
const noteCard = (page, id) => page.locator(`[data-slot="meeting-note"][data-note-id="${id}"]`);
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** The demo user's own client of the cloud, for reading what the page wrote. */
async function cloudClient() {
  const client = createClient(cloud.url, PUBLISHABLE_KEY, {
    auth: { persistSession: false, autoRefreshToken: false },
    realtime: { transport: WebSocket },
  });
  const { error } = await client.auth.signInWithPassword({ email: 'demo@vexlor.local', password: 'vexlor-demo' });
  if (error) throw error;
  return client;
}

async function newPage() {
  const context = await browser.newContext({ locale: 'en-US', viewport: { width: 1280, height: 900 } });
  await context.grantPermissions(['microphone'], { origin: preview.origin });
  const page = await context.newPage();
  const lines = recordConsole(page);
  return { context, page, lines };
}

async function openMeetings(page) {
  await sidebar(page).getByRole('link', { name: en.Shell.navMeetings }).click();
  await page.locator('[data-page="meetings"]').waitFor();
  await page.getByRole('heading', { name: T.title }).waitFor();
}

/** Starts a recording with the other participants' audio switched off; answers the note's id. */
async function startRecording(page, title) {
  await recorder(page).getByLabel(T.titleLabel).fill(title);
  const others = recorder(page).getByRole('switch');
  if ((await others.getAttribute('aria-checked')) === 'true') await others.click();
  await recorder(page).getByRole('button', { name: T.startRecording }).click();
  await expectText(recorder(page).getByRole('status'), T.statusRecording);
  const card = page.locator('[data-slot="meeting-note"][data-status="recording"]').first();
  await card.waitFor();
  return card.getAttribute('data-note-id');
}

async function waitForStatus(page, id, status, timeout = UNTIL_READY_MS) {
  await page.locator(`[data-slot="meeting-note"][data-note-id="${id}"][data-status="${status}"]`).waitFor({ timeout });
}

/** Refuses the next upload of a recording, as a dropped connection would. */
async function refuseNextUpload(page) {
  let refused = false;
  await page.route('**/storage/v1/object/meeting-audio/**', async (route) => {
    if (!refused && route.request().method() === 'POST') {
      refused = true;
      await route.fulfill({ status: 503, contentType: 'application/json', body: JSON.stringify({ statusCode: '503', error: 'Unavailable', message: 'upload refused' }) });
      return;
    }
    await route.continue();
  });
}

describe('meeting notes', () => {
  test('record, pause, stop, and read the transcript and minutes the cloud wrote', async () => {
    const { context, page, lines } = await newPage();
    try {
      await page.goto(`${preview.origin}/`);
      await signInAsDemo(page);
      await openMeetings(page);
      await page.getByText(T.consentNotice).waitFor();
      await page.getByText(T.empty).waitFor();

      const began = Date.now();
      const id = await startRecording(page, 'Weekly sync');
      assert.equal(await noteCard(page, id).locator('[data-slot="note-status"]').textContent(), T.noteRecording);
      await pause(2500);
      await recorder(page).getByRole('button', { name: T.pause }).click();
      await expectText(recorder(page).getByRole('status'), T.statusPaused);
      await page.screenshot({ path: `${ARTIFACTS}/meetings-paused.png` });
      await pause(1500);
      const pausedAt = await recorder(page).locator('[data-slot="elapsed"]').textContent();
      await pause(1200);
      assert.equal(await recorder(page).locator('[data-slot="elapsed"]').textContent(), pausedAt, 'the clock stands still while paused');
      await recorder(page).getByRole('button', { name: T.resume }).click();
      await expectText(recorder(page).getByRole('status'), T.statusRecording);
      await pause(5000);
      await recorder(page).getByRole('button', { name: T.stopAndWrite }).click();
      const wallSeconds = (Date.now() - began) / 1000;

      await waitForStatus(page, id, 'processing', 20_000);
      assert.equal(await noteCard(page, id).locator('[data-slot="note-status"]').textContent(), T.noteTranscribing);
      await waitForStatus(page, id, 'ready');
      const card = noteCard(page, id);
      assert.equal(await card.locator('[data-slot="note-status"]').textContent(), T.noteReady);
      await page.screenshot({ path: `${ARTIFACTS}/meetings-ready.png` });

      // The buttons open the documents route of each path; the documents themselves are read from
      // the cloud as the signed-in user (the docs page renders them where it is built).
      const header = page.locator('[data-slot="page-header"]');
      await card.getByRole('button', { name: T.openMinutes }).click();
      await header.getByText(en.Shell.navDocs, { exact: true }).waitFor();
      await openMeetings(page);
      await noteCard(page, id).getByRole('button', { name: T.openTranscript }).click();
      await header.getByText(en.Shell.navDocs, { exact: true }).waitFor();
      const client = await cloudClient();
      const { data: [row] } = await client.from('meeting_note').select('transcript_path, minutes_path, duration_sec').eq('id', id);
      assert.match(row.transcript_path, /^docs\/meetings\/\d{4}-\d{2}-\d{2} Weekly sync - transcript\.md$/);
      assert.equal(row.minutes_path, row.transcript_path.replace(' - transcript.md', ' - minutes.md'));
      // At least the 7.5 s spoken into it; at most the time it took less the 2.7 s it stood paused.
      assert.ok(row.duration_sec >= 7 && row.duration_sec <= Math.round(wallSeconds - 2.7), `paused time is left out: ${row.duration_sec} s of ${wallSeconds} s`);
      const { data: docs, error } = await client.from('document').select('path, body').in('path', [row.transcript_path, row.minutes_path]);
      assert.equal(error, null);
      const body = (path) => docs.find((d) => d.path === path)?.body ?? '';
      assert.match(body(row.minutes_path), /without an AI model/);
      assert.match(body(row.minutes_path), /- Title: Weekly sync/);
      const text = body(row.transcript_path).toLowerCase();
      const heard = SPOKEN_WORDS.filter((word) => new RegExp(`\\b${word}\\b`).test(text));
      assert.ok(heard.length >= 2, `the transcript holds recognised words: ${text.slice(0, 400)}`);
      assert.deepEqual(lines.filter((l) => l.type === 'pageerror'), []);
    } finally {
      await context.close();
    }
  });

  test('a workspace without credits shows the credits notice', async () => {
    const { context, page } = await newPage();
    try {
      await page.goto(`${preview.origin}/`);
      await signInAsDemo(page);
      await rail(page).getByRole('button', { name: 'vexlor-labs' }).click();
      await expectText(sidebar(page).locator('[data-slot="workspace-name"]'), 'vexlor-labs');
      await openMeetings(page);
      await recorder(page).getByRole('button', { name: T.startRecording }).click();
      await page.locator('[data-slot="credits-notice"]').getByText(T.creditsNotice).waitFor();
      await recorder(page).getByText(T.recordingFailed.replace('{reason}', 'credits_exhausted')).waitFor();
      await page.screenshot({ path: `${ARTIFACTS}/meetings-credits.png` });
    } finally {
      await context.close();
    }
  });

  test('a refused upload is kept over a reload and uploaded again; a kept recording can be discarded', async () => {
    const { context, page } = await newPage();
    try {
      await page.goto(`${preview.origin}/`);
      await signInAsDemo(page);
      await openMeetings(page);

      await refuseNextUpload(page);
      const kept = await startRecording(page, 'Kept meeting');
      await pause(3000);
      await recorder(page).getByRole('button', { name: T.stopAndWrite }).click();
      await recorder(page).getByText(T.recordingFailed.replace('{reason}', 'upload refused')).waitFor();
      await recorder(page).getByRole('button', { name: T.retryUpload }).waitFor();
      await page.screenshot({ path: `${ARTIFACTS}/meetings-upload-failed.png` });

      await page.reload();
      const entry = page.locator(`[data-slot="kept-recording"][data-note-id="${kept}"]`);
      await entry.waitFor();
      await page.screenshot({ path: `${ARTIFACTS}/meetings-kept.png` });
      await entry.getByRole('button', { name: T.retryUpload }).click();
      await entry.waitFor({ state: 'detached' });
      await waitForStatus(page, kept, 'ready');

      await refuseNextUpload(page);
      const dropped = await startRecording(page, 'Dropped meeting');
      await pause(1500);
      await recorder(page).getByRole('button', { name: T.stopAndWrite }).click();
      await recorder(page).getByRole('button', { name: T.retryUpload }).waitFor();
      await page.reload();
      const droppedEntry = page.locator(`[data-slot="kept-recording"][data-note-id="${dropped}"]`);
      await droppedEntry.getByRole('button', { name: T.discard }).click();
      await droppedEntry.waitFor({ state: 'detached' });
      await noteCard(page, dropped).waitFor({ state: 'detached' });
      await page.reload();
      await noteCard(page, kept).waitFor();
      assert.equal(await noteCard(page, dropped).count(), 0, 'the discarded note is gone');
      assert.equal(await page.locator('[data-slot="kept-recording"]').count(), 0, 'nothing is kept on the device');
    } finally {
      await context.close();
    }
  });
});

describe('meeting detection in the desktop shell', () => {
  // As the native side writes it: the detection's number as a JSON number.
  const DETECTED = { sessionId: 7, appName: 'Zoom', bundleId: 'us.zoom.xos', kind: 'app' };

  async function shellPage(hash = '') {
    const context = await browser.newContext({ locale: 'en-US', viewport: { width: 1280, height: 900 } });
    await context.grantPermissions(['microphone'], { origin: preview.origin });
    const calls = [];
    const answer = (value) => (args) => {
      calls.push(args);
      return value;
    };
    const log = (cmd) => (args) => {
      calls.push({ cmd, ...args });
      return null;
    };
    await installFakeShell(context, {
      commands: {
        set_meeting_prompt_enabled: log('set_meeting_prompt_enabled'),
        meeting_prompt_state: answer(DETECTED),
        meeting_prompt_ready: log('meeting_prompt_ready'),
        meeting_prompt_accept: log('meeting_prompt_accept'),
        meeting_prompt_dismiss: log('meeting_prompt_dismiss'),
      },
    });
    const page = await context.newPage();
    await page.goto(`${preview.origin}/${hash}`);
    return { context, page, calls };
  }
  const deliver = (page, event, payload) => page.evaluate(([e, p]) => window.__vexlorTestDeliver(e, p), [event, payload]);
  const promptSettings = (calls) => calls.filter((c) => c.cmd === 'set_meeting_prompt_enabled').map((c) => c.enabled);
  const eventually = async (check, what) => {
    for (let i = 0; i < 100 && !check(); i++) await pause(50);
    assert.ok(check(), what);
  };

  test('the prompt setting follows the session; the tray and an accepted prompt open the page', async () => {
    const { context, page, calls } = await shellPage();
    try {
      await signInAsDemo(page);
      await eventually(() => promptSettings(calls).at(-1) === true, 'prompts are on once signed in');

      await deliver(page, 'tray:open-meetings');
      await page.locator('[data-page="meetings"]').waitFor();
      assert.equal(await recorder(page).getAttribute('data-phase'), 'idle', 'the tray opens the page without recording');
      await page.locator('[data-slot="meeting-detect-setting"]').getByText(desktopEn.MeetingDetect.cardTitle).waitFor();
      await page.screenshot({ path: `${ARTIFACTS}/meetings-desktop-setting.png` });

      // Accepted for the demo project while the labs workspace is selected.
      await rail(page).getByRole('button', { name: 'vexlor-labs' }).click();
      await expectText(sidebar(page).locator('[data-slot="workspace-name"]'), 'vexlor-labs');
      await deliver(page, 'meeting-prompt:accepted', { workspaceId: DEMO_WORKSPACE, projectId: DEMO_PROJECT });
      await expectText(sidebar(page).locator('[data-slot="workspace-name"]'), 'vexlor-demo');
      await page.locator('[data-page="meetings"]').waitFor();
      await expectText(recorder(page).getByRole('status'), T.statusRecording);
      await recorder(page).getByRole('button', { name: T.discard }).click();
      await recorder(page).getByRole('button', { name: T.startRecording }).waitFor();

      // Switching the setting off tells the shell; signing out turns prompts off whatever the setting.
      const toggle = page.locator('[data-slot="meeting-detect-setting"]').getByRole('switch');
      await toggle.click();
      await eventually(() => promptSettings(calls).at(-1) === false, 'the switch turns prompts off');
      await toggle.click();
      await eventually(() => promptSettings(calls).at(-1) === true, 'and on again');
      await sidebar(page).getByRole('button', { name: en.Shell.accountMenu }).click();
      await page.getByRole('menuitem', { name: en.Auth.signOut }).click();
      await page.locator('[data-slot="sign-in-screen"]').waitFor();
      await eventually(() => promptSettings(calls).at(-1) === false, 'prompts are off once signed out');
    } finally {
      await context.close();
    }
  });

  test('the prompt window shows the detected meeting and answers with the chosen project', async () => {
    const { context, page: main, calls } = await shellPage();
    try {
      await signInAsDemo(main);
      const prompt = await context.newPage();
      await prompt.goto(`${preview.origin}/#/meeting-prompt`);
      const card = prompt.getByRole('region', { name: T.promptHeading });
      await card.getByText(T.promptBody.replace('{app}', 'Zoom')).waitFor();
      await prompt.screenshot({ path: `${ARTIFACTS}/meetings-prompt.png` });
      assert.equal(await card.getByLabel(T.promptWorkspace).inputValue(), DEMO_WORKSPACE);
      assert.equal(await card.getByLabel(T.promptProject).inputValue(), DEMO_PROJECT);
      await eventually(() => calls.some((c) => c.cmd === 'meeting_prompt_ready'), 'the window asks to be shown');
      await card.getByRole('button', { name: T.promptSetUp }).click();
      await eventually(() => calls.some((c) => c.cmd === 'meeting_prompt_accept'), 'set up recording answers the shell');
      assert.deepEqual(calls.find((c) => c.cmd === 'meeting_prompt_accept'), { cmd: 'meeting_prompt_accept', workspaceId: DEMO_WORKSPACE, projectId: DEMO_PROJECT });
      await card.getByRole('button', { name: T.promptDismiss }).click();
      await eventually(() => calls.some((c) => c.cmd === 'meeting_prompt_dismiss'), 'dismiss answers the shell');
    } finally {
      await context.close();
    }
  });
});
