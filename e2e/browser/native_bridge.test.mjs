// Native flows in the built page: Debian's Chromium with the desktop shell's
// own bridge object, its commands answered by one long-lived vexlor-cmd. A
// bare repository in a temporary folder stands in for the hosting provider,
// reached through an insteadOf rule of the test's private git configuration.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchChromium, recordConsole, repoRoot, startPreview } from './harness.mjs';
import { attachNativeBridge } from './native-bridge.mjs';

const REPO_URL = 'https://git.vexlor.invalid/team/notes.git';
const VAULT = 'team__notes';

let work;
let gitEnv;
let bare;
let preview;
let browser;
let context;
let page;
let native;
let consoleLines;

const git = (args, options = {}) => execFileSync('git', args, { env: gitEnv, encoding: 'utf8', ...options }).trim();

/** Calls a command through the page's own bridge object: { ok } or { err } as the page sees it. */
const invoke = (cmd, args) =>
  page.evaluate(
    ([c, a]) => window.__VEXLOR__.invoke(c, a).then((ok) => ({ ok }), (err) => ({ err })),
    [cmd, args],
  );

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'vexlor-native-bridge-'));
  const gitConfig = join(work, 'gitconfig');
  writeFileSync(
    gitConfig,
    [
      '[user]',
      '\tname = Vexlor Test',
      '\temail = test@vexlor.invalid',
      '[init]',
      '\tdefaultBranch = main',
      `[url "file://${work}/remote/"]`,
      '\tinsteadOf = https://git.vexlor.invalid/',
      '',
    ].join('\n'),
  );
  mkdirSync(join(work, 'home'));
  const inherited = Object.fromEntries(Object.entries(process.env).filter(([key]) => !key.startsWith('GIT_')));
  gitEnv = { ...inherited, HOME: join(work, 'home'), GIT_CONFIG_NOSYSTEM: '1', GIT_CONFIG_GLOBAL: gitConfig };
  bare = join(work, 'remote/team/notes.git');
  git(['init', '-q', '--bare', bare]);
  const seed = join(work, 'seed');
  git(['clone', '-q', REPO_URL, seed], { stdio: ['ignore', 'pipe', 'ignore'] });
  mkdirSync(join(seed, 'docs'));
  writeFileSync(join(seed, 'docs/welcome.md'), '# Welcome\n');
  git(['-C', seed, 'add', '-A']);
  git(['-C', seed, 'commit', '-qm', 'Initial notes']);
  git(['-C', seed, 'push', '-q', 'origin', 'main'], { stdio: ['ignore', 'pipe', 'ignore'] });

  // The fake agent stands behind `npx` on the PATH the native half gets.
  const bin = join(work, 'bin');
  mkdirSync(bin);
  writeFileSync(
    join(work, 'agent-script.json'),
    JSON.stringify({ turns: [{ steps: [{ chunks: 3, text: 'hi' }], stopReason: 'end_turn' }] }),
  );
  writeFileSync(
    join(bin, 'npx'),
    `#!/bin/sh\nFAKE_ACP_SCRIPT='${work}/agent-script.json' exec '${process.execPath}' '${repoRoot}/tools/fake-acp-agent/fake-acp-agent.cjs' "$@"\n`,
    { mode: 0o755 },
  );

  preview = await startPreview();
  browser = await launchChromium();
  context = await browser.newContext({ locale: 'en-US' });
  page = await context.newPage();
  consoleLines = recordConsole(page);
  // The stand-in host is a file:// URL, a transport the driver's git refuses unless allowed.
  native = await attachNativeBridge(page, {
    origin: preview.origin,
    gitConfig,
    path: `${bin}:${process.env.PATH}`,
    env: { GIT_ALLOW_PROTOCOL: 'https:ssh:file' },
  });
  await page.goto(`${preview.origin}/`);
  await page.locator('[data-window="main"]').waitFor();
});

after(async () => {
  await context?.close();
  await browser?.close();
  await preview?.stop();
  await native?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

// A broken bridge shows as a hang: the time limit ends it.
describe('the page on vexlor-cmd', { timeout: 120_000 }, () => {
  test('the page gets the shell\'s own bridge object, and the app\'s start-up calls are answered from memory', async () => {
    const shape = await page.evaluate(() => ({
      keys: Object.keys(window.__VEXLOR__),
      frozen: Object.isFrozen(window.__VEXLOR__),
      label: window.__VEXLOR__.windowLabel,
    }));
    assert.deepEqual(shape, {
      keys: ['windowLabel', 'invoke', 'listen', 'emit', 'channel', '__receive'],
      frozen: true,
      label: 'main',
    });
    // The app's own invokeCommand: the start-up deep links and the stored session.
    const names = native.shell.calls.map((call) => call.cmd);
    assert.ok(names.includes('plugin:deep-link|get_current'), names.join(', '));
    assert.ok(names.includes('secret_store_get'), names.join(', '));
  });

  test('clone, write and sync reach the bare repository', async () => {
    const cloned = await invoke('clone_vault', { url: REPO_URL, name: VAULT, githubToken: null });
    assert.deepEqual(cloned, {
      ok: {
        name: VAULT,
        path: join(native.cmd.dataHome, 'com.vexlor.desktop/vaults', VAULT),
        branch: 'main',
        remoteUrl: REPO_URL,
        isDirty: false,
      },
    });
    assert.deepEqual(await invoke('list_vaults'), { ok: [cloned.ok] });
    const markdown = '# From the page\n\nWritten through the bridge.\n';
    assert.deepEqual(await invoke('write_document', { vaultName: VAULT, path: 'docs/bridge.md', markdown }), { ok: null });
    assert.deepEqual(await invoke('sync_vault', { vaultName: VAULT, message: 'Add the bridge note' }), {
      ok: { status: 'synced', pulled: false, message: null },
    });
    assert.equal(git(['--git-dir', bare, 'log', '-1', '--format=%s', 'main']), 'Add the bridge note');
    assert.equal(git(['--git-dir', bare, 'show', 'main:docs/bridge.md']) + '\n', markdown);
  });

  test('failing commands reject with the native text, as a plain string', async () => {
    const cases = [
      ['sync_vault', { vaultName: 'nope', message: 'x' }, 'vault not found: nope'],
      [
        'write_document',
        { vaultName: VAULT, path: 'docs/b.md' },
        'invalid args `markdown` for command `write_document`: command write_document missing required key markdown',
      ],
      ['List_Vaults', {}, 'Command List_Vaults not found'],
      ['plugin:fs|read_file', { path: '/etc/passwd' }, 'Command plugin:fs|read_file not allowed by ACL'],
    ];
    for (const [cmd, args, text] of cases) {
      const outcome = await page.evaluate(
        ([c, a]) => window.__VEXLOR__.invoke(c, a).then((ok) => ({ ok }), (err) => ({ err, type: typeof err })),
        [cmd, args],
      );
      assert.deepEqual(outcome, { err: text, type: 'string' }, cmd);
    }
  });

  test('an agent run streams its events on a channel, in order, to the end', async () => {
    const kinds = await page.evaluate(async (vaultName) => {
      const bridge = window.__VEXLOR__;
      const messages = [];
      let finished;
      const done = new Promise((resolve) => (finished = resolve));
      const onEvent = bridge.channel((message) => {
        messages.push(message);
        if (message.kind === 'exit') finished();
      });
      await bridge.invoke('start_agent_run', {
        runId: 'run-1',
        vaultName,
        extraVaultNames: [],
        prompt: 'Say hi',
        unattended: true,
        agent: 'codex',
        mcpEndpoint: 'https://cloud.example.com/functions/v1/mcp',
        mcpToken: 'vexlor_pat_0123456789abcdef',
        onEvent,
      });
      await done;
      return messages.map((m) => m.kind);
    }, VAULT);
    assert.equal(kinds[0], 'status');
    assert.ok(kinds.includes('session_update'), kinds.join(', '));
    assert.equal(kinds.at(-1), 'exit');
  });

  test('a native event reaches the page\'s listeners; a page\'s emit goes round', async () => {
    const received = await page.evaluate(async () => {
      const bridge = window.__VEXLOR__;
      const got = [];
      const seen = (name) => new Promise((resolve) => bridge.listen(name, (payload) => (got.push([name, payload]), resolve())));
      const accepted = seen('meeting-prompt:accepted');
      const pinged = seen('test:ping');
      const stop = await bridge.listen('test:ping', () => got.push(['stopped listener ran']));
      stop();
      await bridge.invoke('meeting_prompt_accept', { workspaceId: 'w1', projectId: 'p1' });
      await bridge.emit('test:ping', { n: 1 });
      await Promise.all([accepted, pinged]);
      return got;
    });
    assert.deepEqual(received.sort(), [
      ['meeting-prompt:accepted', { workspaceId: 'w1', projectId: 'p1' }],
      ['test:ping', { n: 1 }],
    ]);
    assert.deepEqual(native.shell.calls.at(-1), { cmd: 'plugin:event|emit', args: { event: 'test:ping', payload: { n: 1 } } });
  });

  test('the app takes a deep link the native side announces', async () => {
    native.emit('deep-link://new-url', ['vexlor://auth/callback?error=access_denied&error_description=Denied+by+the+user']);
    const error = page.locator('[data-slot="auth-error"]');
    await error.waitFor();
    assert.equal(await error.textContent(), 'Denied by the user');
  });

  test('protected storage is answered from memory', async () => {
    const outcome = await page.evaluate(async () => {
      const bridge = window.__VEXLOR__;
      await bridge.invoke('secret_store_set', { key: 'bridge-test', value: 's3cret' });
      const stored = await bridge.invoke('secret_store_get', { key: 'bridge-test' });
      await bridge.invoke('secret_store_delete', { key: 'bridge-test' });
      const gone = await bridge.invoke('secret_store_get', { key: 'bridge-test' });
      const refused = await bridge.invoke('secret_store_set', { key: 'bridge-test' }).catch((err) => err);
      return { stored, gone, refused };
    });
    assert.deepEqual(outcome, {
      stored: 's3cret',
      gone: null,
      refused: 'invalid args `value` for command `secret_store_set`: missing or not a string',
    });
    assert.equal(native.shell.secrets.has('bridge-test'), false);
    // The native process itself has no protected storage to answer from.
    assert.deepEqual(await native.cmd.send('secret_store_get', { key: 'bridge-test' }), {
      err: 'protected storage is unavailable',
    });
  });

  test('after a reload the same process serves the new document', async () => {
    await page.reload();
    await page.locator('[data-window="main"]').waitFor();
    const listed = await invoke('list_vaults');
    assert.deepEqual(listed.ok.map((vault) => vault.name), [VAULT]);
    // Events now go to the new document.
    await page.evaluate(() => {
      window.heard = new Promise((resolve) => window.__VEXLOR__.listen('test:after-reload', resolve));
    });
    native.emit('test:after-reload', { fresh: true });
    assert.deepEqual(await page.evaluate(() => window.heard), { fresh: true });
    assert.deepEqual(native.session.dropped, []);
    assert.deepEqual(native.cmd.unexpected, []);
    assert.deepEqual(consoleLines.filter((line) => line.type === 'pageerror'), []);
  });
});
