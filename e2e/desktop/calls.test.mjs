// Call windows of the real desktop app: under Xvfb (see e2e/desktop_calls.sh) the release build
// runs against the local cloud at its built-in address, inside a private network namespace so that
// address is this run's alone. The pages are driven through WebKit's remote inspector. The demo
// user opens #general's call twice: one window "call-{channelId}" titled "Vexlor Meeting" exists
// and has the focus after the second opening. This web view has no WebRTC, so the lobby says so,
// keeps Join disabled, and "Open in browser" hands the call page's address on the web origin to the
// system opener (an `xdg-open` of this test on PATH that writes down what it was given).
// Screenshots go to test-artifacts/.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { freePort, repoRoot } from '../browser/harness.mjs';
import { PAGE_WAIT_MS, connectInspector, listPages, pause, portAnswers, startGroup, until } from './support.mjs';
import { signIn } from '../browser/call_standin_support.mjs';

const en = JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/en.json`, 'utf8'));
const C = en.Call;
const ARTIFACTS = `${repoRoot}/test-artifacts`;
// The release build's page talks to the local cloud here (web/app/cloud/config.ts); without a web
// origin of its own, a build against a loopback cloud uses the cloud's origin as its web origin.
const CLOUD_PORT = 54321;
const WEB_ORIGIN = `http://127.0.0.1:${CLOUD_PORT}`;
const GENERAL = '00000000-0000-4000-8000-0000000000d0';
const CALL_LABEL = `call-${GENERAL}`;
const CALL_TITLE = 'Vexlor Meeting';
const CLOUD_START_MS = 180_000;

// Page-side helpers: set a React-controlled field, find the element holding a text, and run a
// native command whose outcome is kept for polling (the inspector answers plain values only).
const PAGE_HELPERS = `(() => {
  window.__e2e = {
    fill(el, value) {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, value);
      el.dispatchEvent(new Event('input', { bubbles: true }));
    },
    byText(root, selector, text) {
      return [...(root ?? document).querySelectorAll(selector)].find((el) => el.textContent.trim() === text) ?? null;
    },
    replies: {},
    invoke(key, command, args) {
      delete window.__e2e.replies[key];
      window.__VEXLOR__.invoke(command, args ?? {}).then(
        (value) => { window.__e2e.replies[key] = { ok: value }; },
        (error) => { window.__e2e.replies[key] = { err: String(error) }; },
      );
      return true;
    },
  };
  return true;
})()`;

/** Runs a native command in a page and answers its reply ({ok} or {err}). */
async function command(page, command, args = {}) {
  const key = `k${Math.random().toString(36).slice(2)}`;
  await page.evaluate(`(window.__e2e || ${PAGE_HELPERS}) && __e2e.invoke(${JSON.stringify(key)}, ${JSON.stringify(command)}, ${JSON.stringify(args)})`);
  return until(`the reply to ${command}`, () => page.evaluate(`window.__e2e.replies[${JSON.stringify(key)}] ?? null`), 30_000);
}

/** The top-level X windows with this title, and the title of the active one. */
function xWindows(title) {
  const tree = execFileSync('xwininfo', ['-root', '-children'], { encoding: 'utf8' });
  const ids = tree.split('\n').flatMap((line) => {
    const id = /^\s+(0x[0-9a-f]+)/.exec(line)?.[1];
    return id ? [id] : [];
  });
  // Openbox reparents clients into frames: look one level down as well.
  const named = [];
  for (const id of ids) {
    const inner = execFileSync('xwininfo', ['-id', id, '-tree'], { encoding: 'utf8' });
    if (inner.includes(`"${title}"`)) named.push(id);
  }
  let active = null;
  try {
    const root = execFileSync('xprop', ['-root', '_NET_ACTIVE_WINDOW'], { encoding: 'utf8' });
    const activeId = /(0x[0-9a-f]+)/.exec(root)?.[1];
    if (activeId && activeId !== '0x0') {
      active = /= "(.*)"/.exec(execFileSync('xprop', ['-id', activeId, '_NET_WM_NAME'], { encoding: 'utf8' }))?.[1] ?? null;
    }
  } catch {
    active = null;
  }
  return { count: named.length, active };
}

let work;
let opened;
let cloud;
let app;
let inspectorPort;
let main;
let callPage;
const cloudLog = [];
const appLog = [];

/** A screenshot of the screen once `page` has drawn two more frames. */
async function screenshot(page, name) {
  await page.evaluate(`(window.__e2eDrawn = false, requestAnimationFrame(() => requestAnimationFrame(() => { window.__e2eDrawn = true; })), true)`);
  await until('the page draws', () => page.evaluate('window.__e2eDrawn'));
  await pause(500); // the window shows the web process's last frame a moment later
  execFileSync('import', ['-window', 'root', `${ARTIFACTS}/${name}.png`]);
}

before(async () => {
  mkdirSync(ARTIFACTS, { recursive: true });
  work = mkdtempSync(join(tmpdir(), 'vexlor-desktop-calls-'));
  // The system opener as this run sees it: writes each address it is handed on a line of its own.
  opened = join(work, 'opened.txt');
  mkdirSync(join(work, 'bin'));
  writeFileSync(join(work, 'bin', 'xdg-open'), '#!/bin/sh\nprintf \'%s\\n\' "$*" >>"$VEXLOR_E2E_OPENED"\n');
  chmodSync(join(work, 'bin', 'xdg-open'), 0o755);

  assert.equal(await portAnswers(CLOUD_PORT), false, `port ${CLOUD_PORT} is taken inside this run's network namespace`);
  cloud = startGroup('npm', ['run', '--silent', 'serve'], {
    cwd: `${repoRoot}/local-cloud`,
    env: { ...process.env, VEXLOR_CLOUD_PORT: String(CLOUD_PORT), VEXLOR_GIT_ROOT: join(work, 'git') },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  cloud.child.stdout.on('data', (data) => cloudLog.push(String(data)));
  cloud.child.stderr.on('data', (data) => cloudLog.push(String(data)));
  await until('the local cloud listens', () => cloudLog.join('').includes('[local-cloud] listening on'), CLOUD_START_MS);

  inspectorPort = await freePort();
  app = startGroup(`${repoRoot}/build/vexlor-desktop`, [], {
    env: {
      ...process.env,
      PATH: `${join(work, 'bin')}:${process.env.PATH}`,
      VEXLOR_E2E_OPENED: opened,
      WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${inspectorPort}`,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  app.child.stdout.on('data', (data) => appLog.push(String(data)));
  app.child.stderr.on('data', (data) => appLog.push(String(data)));
  main = await connectInspector(inspectorPort, (url) => !url.includes('#/call/'));
});

after(async () => {
  callPage?.close();
  main?.close();
  await app?.stop();
  await cloud?.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

/** Waits for a selector in a page; on failure tells what the page shows. */
async function shows(page, selector) {
  try {
    await until(`the page shows ${selector}`, async () => (await page.evaluate(PAGE_HELPERS)) && page.evaluate(`!!document.querySelector(${JSON.stringify(selector)})`));
  } catch (error) {
    const text = await page.evaluate('document.body.innerText.slice(0, 1500)').catch(() => '(page unreachable)');
    throw new Error(`${error.message}\n--- the page shows:\n${text}`);
  }
}

const callWindows = async () => {
  const reply = await command(main, 'plugin:window|get_all_windows');
  assert.ok(Array.isArray(reply.ok), JSON.stringify(reply));
  return reply.ok.filter((label) => label.startsWith('call-'));
};
const focused = async (label) => (await command(main, 'plugin:window|is_focused', { label })).ok === true;
const clickCallButton = () => main.evaluate(`(document.querySelector('[data-slot="channel-view"] [data-slot="call-button"]').click(), true)`);

test("a channel's call opens one window, focused again by a second opening; its lobby sends the call to the system browser", async (t) => {
  t.after(() => {
    if (t.passed === false) console.log(`--- app output\n${appLog.join('').slice(-4000)}\n--- cloud output\n${cloudLog.join('').slice(-3000)}`);
  });
  const js = main.evaluate;

  // Sign in as the demo user and open #general.
  await shows(main, '[data-slot="sign-in-screen"]');
  await js(`(() => {
    const form = document.querySelector('[data-slot="sign-in-screen"] form');
    __e2e.fill(form.querySelector('input[type="email"]'), 'demo@vexlor.local');
    __e2e.fill(form.querySelector('input[type="password"]'), 'vexlor-demo');
    form.querySelector('button[type="submit"]').click();
    return true;
  })()`);
  await shows(main, '[data-slot="app-shell"]');
  // By address: the link's text also holds the unread badge.
  const messagesLink = `document.querySelector('[data-slot="sidebar"] a[href="/messages"]')`;
  // The sidebar is drawn again once the projects have loaded: click whichever link is there.
  await until('the sidebar links to Messages', () => js(`(() => { const link = ${messagesLink}; link?.click(); return !!link; })()`));
  await shows(main, `[data-slot="channel-view"][data-channel-id="${GENERAL}"] [data-slot="call-button"]`);
  assert.equal(await js(`document.querySelector('[data-slot="call-button"]').getAttribute('aria-label')`), C.startMeeting);
  assert.deepEqual(await callWindows(), []);

  // First opening: the call window of the channel.
  await clickCallButton();
  await until('the call window exists', async () => (await callWindows()).includes(CALL_LABEL));
  callPage = await connectInspector(inspectorPort, (url) => url.includes(`#/call/${GENERAL}`));
  await until(`one X window titled "${CALL_TITLE}"`, () => xWindows(CALL_TITLE).count === 1);

  // The lobby in this web view: no WebRTC, Join disabled, the browser offered instead.
  await shows(callPage, '[data-slot="no-webrtc"]');
  assert.equal(await callPage.evaluate('typeof window.RTCPeerConnection'), 'undefined');
  assert.equal(await callPage.evaluate(`document.querySelector('[data-slot="no-webrtc"] p').textContent`), C.noWebRtc);
  assert.equal(await callPage.evaluate(`!!__e2e.byText(document, 'h1, h2, h3', ${JSON.stringify(C.readyToJoin)})`), true);
  assert.equal(await callPage.evaluate(`document.querySelector('[data-slot="call-join"]').disabled`), true);

  // Back to the main window, then the same call again: no second window, the first has the focus.
  assert.deepEqual(await command(main, 'plugin:window|set_focus', { label: 'main' }), { ok: null });
  await until('the main window has the focus', () => focused('main'));
  await until('the X server shows the main window active', () => xWindows(CALL_TITLE).active !== CALL_TITLE);
  await clickCallButton();
  await until('the call window has the focus again', () => focused(CALL_LABEL));
  await until(`the active X window is "${CALL_TITLE}"`, () => xWindows(CALL_TITLE).active === CALL_TITLE);
  await pause(1000); // a second window would have been made by now
  assert.deepEqual(await callWindows(), [CALL_LABEL]);
  assert.equal(xWindows(CALL_TITLE).count, 1);
  // The call window's size as the shell made it.
  const info = execFileSync('xwininfo', ['-name', CALL_TITLE], { encoding: 'utf8' });
  assert.deepEqual([/Width: (\d+)/.exec(info)?.[1], /Height: (\d+)/.exec(info)?.[1]], ['1080', '720']);
  assert.equal((await listPages(inspectorPort)).filter((p) => p.url.includes('#/call/')).length, 1);
  await screenshot(callPage, 'desktop-calls-no-webrtc-lobby');

  // "Open in browser": the opener receives the call page's address on the web origin, and the
  // service holds no call (nothing was joined).
  assert.equal(existsSync(opened), false);
  await callPage.evaluate(`(__e2e.byText(document.querySelector('[data-slot="no-webrtc"]'), 'button', ${JSON.stringify(C.openInBrowser)}).click(), true)`);
  const handed = await until('the opener is handed an address', () => existsSync(opened) && readFileSync(opened, 'utf8').trim());
  assert.equal(handed, `${WEB_ORIGIN}/#/call/${GENERAL}`);
  const api = await signIn(WEB_ORIGIN, 'demo@vexlor.local');
  try {
    const { data, error } = await api.from('call').select('id').eq('channel_id', GENERAL).is('ended_at', null);
    assert.equal(error, null);
    assert.deepEqual(data, []);
  } finally {
    await api.removeAllChannels();
  }
});
