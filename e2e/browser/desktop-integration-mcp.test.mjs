// An agent opens a document in the app through the local MCP server, end to
// end: the built page's desktop bridge is a real build/vexlor-cmd (its local
// MCP endpoint included) with the local cloud's git host behind the demo
// repositories' addresses; the page registers the endpoint with Claude Code,
// whose stand-in on the driver's PATH records the address and bearer token it
// is handed; an MCP client then calls `open_in_app` with that address and
// token, and the page shows the document's route.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { recordConsole, repoRoot, signInAsDemo, startCloudPage, waitUntil } from './harness.mjs';
import { claudeRuns, openNativeSandbox } from './native-sandbox.mjs';

const shots = `${repoRoot}/test-artifacts/desktop-integration`;
const DOCS_VAULT = 'vexlor-demo__demo-docs';
const INTRO = '# Intro\n\nWelcome aboard, agent-opened.\n';

let sandbox;
let setup;
let claudeLog;

before(async () => {
  mkdirSync(shots, { recursive: true });
  sandbox = openNativeSandbox('vexlor-desktop-mcp-');
  claudeLog = join(sandbox.work, 'claude.log');
  sandbox.addRecordingClaude(claudeLog);
  setup = await startCloudPage(`${repoRoot}/test-artifacts/desktop-integration-mcp-dist`);
  // The hosted docs repository gets the document the agent will open.
  const clone = join(sandbox.work, 'seed-clone');
  const git = (...args) => execFileSync('git', args, { cwd: clone, env: { ...process.env, GIT_CONFIG_GLOBAL: '/dev/null' }, stdio: 'pipe' });
  execFileSync('git', ['clone', '-q', join(sandbox.gitRoot, 'vexlor-demo', 'demo-docs.git'), clone], { stdio: 'pipe' });
  mkdirSync(join(clone, 'docs', 'guide'), { recursive: true });
  writeFileSync(join(clone, 'docs', 'guide', 'intro.md'), INTRO);
  git('add', 'docs/guide/intro.md');
  git('-c', 'user.name=Seed', '-c', 'user.email=seed@vexlor.local', 'commit', '-q', '-m', 'Add the guide');
  git('push', '-q', 'origin', 'HEAD');
});

after(async () => {
  await setup?.stop();
  sandbox?.close();
});

function currentPath(page) {
  return page.evaluate(() => {
    const stored = JSON.parse(localStorage.getItem('vexlor:work-nav') ?? 'null')?.state;
    return stored?.lastPathnameByWorkspace?.[stored.workspaceId] ?? null;
  });
}

describe('open_in_app through the real command driver', { timeout: 300_000 }, () => {
  test('an MCP client with the registered address and token opens docs/guide/intro.md in the page', async () => {
    const context = await setup.browser.newContext({ locale: 'en-US', viewport: { width: 1280, height: 800 } });
    await context.addInitScript(() => localStorage.setItem('vexlor-desktop.locale', 'en'));
    const page = await context.newPage();
    const lines = recordConsole(page);
    const native = await sandbox.attach(page, setup.preview.origin);
    let client;
    let failed = true;
    try {
      await page.goto(`${setup.preview.origin}/`);
      await signInAsDemo(page);
      // The docs page of the demo project clones its vault from the git host.
      await page.getByRole('link', { name: 'Docs' }).first().click();
      await waitUntil(async () => {
        const vaults = await page.evaluate(() => window.__VEXLOR__.invoke('list_vaults'));
        return vaults.some((vault) => vault.name === DOCS_VAULT);
      }, 'the docs vault', 120_000);

      // The page registers the loopback endpoint with Claude Code; the stand-in sees where and with what.
      const output = await waitUntil(
        () => page.evaluate(() => window.__VEXLOR__.invoke('register_local_mcp').catch((error) => (String(error).includes('not ready') ? null : Promise.reject(error)))),
        'the local MCP endpoint',
        30_000,
      );
      assert.match(output, /Added HTTP MCP server/);
      const add = claudeRuns(claudeLog).find((args) => args[0] === 'mcp' && args[1] === 'add');
      assert.ok(add, `runs: ${JSON.stringify(claudeRuns(claudeLog).map((args) => args.slice(0, 2)))}`);
      assert.ok(add.includes('vexlor-local'));
      const address = add.find((arg) => /^http:\/\/127\.0\.0\.1:\d+\/mcp$/.test(arg));
      const header = add[add.indexOf('--header') + 1];
      const token = /^Authorization: Bearer ([0-9a-f]{64})$/.exec(header)?.[1];
      assert.ok(address && token, `address ${address}`);

      client = new Client({ name: 'desktop-integration-test', version: '1.0.0' });
      await client.connect(new StreamableHTTPClientTransport(new URL(address), { requestInit: { headers: { Authorization: `Bearer ${token}` } } }));
      const result = await client.callTool({ name: 'open_in_app', arguments: { vault: DOCS_VAULT, path: 'docs/guide/intro.md' } });
      assert.equal(result.isError ?? false, false, JSON.stringify(result));

      await waitUntil(async () => (await currentPath(page)) === '/docs/guide/intro', 'the document route', 30_000);
      await page.locator('[data-slot="docs-page"]').getByText('Welcome aboard, agent-opened.').waitFor();
      await page.screenshot({ path: `${shots}/open-in-app.png` });
      assert.deepEqual(lines.filter((l) => l.type === 'pageerror'), []);
      failed = false;
    } finally {
      await client?.close().catch(() => {});
      await context.close();
      await native.close().catch((error) => {
        if (!failed) throw error;
        console.error('closing vexlor-cmd after a failure:', error);
      });
    }
  });
});
