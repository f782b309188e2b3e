// The real desktop app records a meeting note: under Xvfb (see
// e2e/desktop_meetings.sh) the release build runs with the web view's
// generated test microphone and talks to the local cloud at its built-in
// address. The page is driven through WebKit's remote inspector (an HTTP
// server on a loopback port, switched on by the environment of this run
// only): sign in, open the Meetings page, record 3 s, stop, and wait for the
// note to be "Ready". Screenshots go to test-artifacts/.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { freePort, repoRoot } from '../browser/harness.mjs';
import { PAGE_WAIT_MS, connectInspector, pause, portAnswers, startGroup, until } from './support.mjs';

const en = JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/en.json`, 'utf8'));
const T = en.Meetings;
const ARTIFACTS = `${repoRoot}/test-artifacts`;
// The release build's page talks to the local cloud here (web/app/cloud/config.ts).
const CLOUD_PORT = 54321;
const CLOUD_START_MS = 180_000;
const UNTIL_READY_MS = 120_000;
const RECORD_MS = 3_000;

// Page-side helpers, evaluated once per page load: set a React-controlled
// field, click the element holding a text.
const PAGE_HELPERS = `(() => {
  window.__e2e = {
    fill(el, value) {
      const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
      Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, value);
      el.dispatchEvent(new Event('input', { bubbles: true }));
    },
    byText(root, selector, text) {
      return [...(root ?? document).querySelectorAll(selector)].find((el) => el.textContent.trim() === text) ?? null;
    },
  };
  return true;
})()`;

let work;
let cloud;
let app;
let page;
const cloudLog = [];
const appLog = [];

/** A screenshot of the screen once the page has drawn two more frames. */
async function screenshot(name) {
  await page.evaluate(`(window.__e2eDrawn = false, requestAnimationFrame(() => requestAnimationFrame(() => { window.__e2eDrawn = true; })), true)`);
  await until('the page draws', () => page.evaluate('window.__e2eDrawn'), PAGE_WAIT_MS);
  await pause(500); // the window shows the web process's last frame a moment later
  execFileSync('import', ['-window', 'root', `${ARTIFACTS}/${name}.png`]);
}

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'vexlor-desktop-meetings-'));
  assert.equal(await portAnswers(CLOUD_PORT), false,
    `port ${CLOUD_PORT} is taken: the desktop app's built-in local cloud address must be free for this test`);
  cloud = startGroup('npm', ['run', '--silent', 'serve'], {
    cwd: `${repoRoot}/local-cloud`,
    env: { ...process.env, VEXLOR_CLOUD_PORT: String(CLOUD_PORT), VEXLOR_GIT_ROOT: join(work, 'git') },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  cloud.child.stdout.on('data', (data) => cloudLog.push(String(data)));
  cloud.child.stderr.on('data', (data) => cloudLog.push(String(data)));
  await until('the local cloud listens', () => cloudLog.join('').includes('[local-cloud] listening on'), CLOUD_START_MS);

  const inspectorPort = await freePort();
  app = startGroup(`${repoRoot}/build/vexlor-desktop`, [], {
    env: {
      ...process.env,
      VEXLOR_TEST_MOCK_CAPTURE: '1',
      WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${inspectorPort}`,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  app.child.stdout.on('data', (data) => appLog.push(String(data)));
  app.child.stderr.on('data', (data) => appLog.push(String(data)));
  page = await connectInspector(inspectorPort);
});

after(async () => {
  page?.close();
  if (app) {
    await app.stop();
  }
  await cloud?.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

test('the desktop app records 3 s with the generated microphone and the note becomes ready', async (t) => {
  t.after(() => {
    if (t.passed === false) console.log(`--- app output\n${appLog.join('').slice(-4000)}\n--- cloud output\n${cloudLog.join('').slice(-4000)}`);
  });
  const js = page.evaluate;
  const loaded = async (selector) => {
    try {
      await until(`the page shows ${selector}`, async () => (await js(PAGE_HELPERS)) && js(`!!document.querySelector(${JSON.stringify(selector)})`), PAGE_WAIT_MS);
    } catch (error) {
      const text = await js('document.body.innerText.slice(0, 1500)').catch(() => '(page unreachable)');
      throw new Error(`${error.message}\n--- the page shows:\n${text}`);
    }
  };

  // Sign in as the demo user.
  await loaded('[data-slot="sign-in-screen"]');
  await js(`(() => {
    const form = document.querySelector('[data-slot="sign-in-screen"] form');
    __e2e.fill(form.querySelector('input[type="email"]'), 'demo@vexlor.local');
    __e2e.fill(form.querySelector('input[type="password"]'), 'vexlor-demo');
    return true;
  })()`);
  await js(`(document.querySelector('[data-slot="sign-in-screen"] form button[type="submit"]').click(), true)`);
  await loaded('[data-slot="app-shell"]');

  // The recorder offers its types to the web view: one must be supported.
  const supported = await js(`['audio/webm;codecs=opus', 'audio/webm', 'audio/mp4'].filter((type) => MediaRecorder.isTypeSupported(type))`);
  assert.ok(supported.length > 0, 'the web view records none of the recorder types');

  // The Meetings page, from the sidebar.
  // The sidebar lists the project's pages once the projects have loaded.
  const meetingsLink = `__e2e.byText(document.querySelector('[data-slot="sidebar"]'), 'a', ${JSON.stringify(en.Shell.navMeetings)})`;
  try {
    await until('the sidebar links to the Meetings page', () => js(`!!${meetingsLink}`), PAGE_WAIT_MS);
  } catch (error) {
    const links = await js(`[...document.querySelectorAll('[data-slot="sidebar"] a')].map((a) => a.textContent.trim() + ' ' + a.getAttribute('href'))`);
    throw new Error(`${error.message}; sidebar links: ${JSON.stringify(links)}`);
  }
  await js(`(${meetingsLink}.click(), true)`);
  await loaded('[data-page="meetings"] [data-slot="meeting-recorder"][data-phase="idle"]');
  await js(`(() => {
    const recorder = document.querySelector('[data-slot="meeting-recorder"]');
    __e2e.fill(recorder.querySelector('input[aria-label=${JSON.stringify(T.titleLabel)}]'), 'Desktop sync');
    const others = recorder.querySelector('[role="switch"]');
    if (others && others.getAttribute('aria-checked') === 'true') others.click();
    return true;
  })()`);
  await js(`(__e2e.byText(document.querySelector('[data-slot="meeting-recorder"]'), 'button', ${JSON.stringify(T.startRecording)}).click(), true)`);
  await until('the recorder shows "Recording"', () =>
    js(`document.querySelector('[data-slot="meeting-recorder"][data-phase="recording"] [role="status"]')?.textContent.trim() === ${JSON.stringify(T.statusRecording)}`),
  PAGE_WAIT_MS).catch(async (error) => {
    const shown = await js(`document.querySelector('[data-slot="meeting-recorder"]')?.innerText ?? ''`).catch(() => '');
    throw new Error(`${error.message}; the recorder shows: ${shown}`);
  });
  const noteId = await until('a note is recording', () =>
    js(`document.querySelector('[data-slot="meeting-note"][data-status="recording"]')?.getAttribute('data-note-id')`), PAGE_WAIT_MS);
  await screenshot('desktop-meetings-recording');
  await pause(RECORD_MS);
  await js(`(__e2e.byText(document.querySelector('[data-slot="meeting-recorder"]'), 'button', ${JSON.stringify(T.stopAndWrite)}).click(), true)`);

  const note = `[data-slot="meeting-note"][data-note-id="${noteId}"]`;
  const status = await until('the note is ready', async () => {
    const s = await js(`document.querySelector('${note}')?.getAttribute('data-status') ?? null`);
    if (s === 'failed') {
      const why = await js(`document.querySelector('${note} [data-slot="note-status"]')?.getAttribute('title') ?? ''`);
      throw new Error(`the note failed: ${why}`);
    }
    return s === 'ready' && s;
  }, UNTIL_READY_MS);
  assert.equal(status, 'ready');
  assert.equal(await js(`document.querySelector('${note} [data-slot="note-status"]')?.textContent.trim()`), T.noteReady);
  // The note links to the transcript and minutes written into the project's docs.
  const links = await js(`[...document.querySelectorAll('${note} a, ${note} button')].map((el) => el.textContent.trim())`);
  assert.ok(links.includes(T.openMinutes) && links.includes(T.openTranscript), `note actions: ${JSON.stringify(links)}`);
  await screenshot('desktop-meetings-ready');
  // The recorder is back to its start.
  assert.equal(await js(`document.querySelector('[data-slot="meeting-recorder"]')?.getAttribute('data-phase')`), 'idle');
});
