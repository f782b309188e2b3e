// The connections page tried as a new user would. In a plain browser only the
// MCP section shows: generate a token, copy its secret, revoke it. In the
// desktop shell (a real vexlor-cmd as the page's bridge, with Claude Code, a
// terminal emulator and the fake ACP agent behind `npx` as stand-ins on its
// PATH): Connect registers the cloud MCP with Claude Code; the queued local
// session's Run opens the terminal with the session's prompt; Auto runs the
// agent to its end with a permission answered and leaves no run token behind;
// after Run, an MCP client of the test's own does what the prompt asks with a
// token generated on the page: it claims the session through the cloud's MCP
// endpoint, and the session's row leaves the queue without a reload.
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { recordConsole, repoRoot, startCloudPage, waitUntil } from './harness.mjs';
import { agentReceived, claudeRuns, openNativeSandbox } from './native-sandbox.mjs';

const T = JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/en.json`, 'utf8'));
const D = JSON.parse(readFileSync(`${repoRoot}/web/i18n/desktop/en.json`, 'utf8'));
const ARTIFACTS = `${repoRoot}/test-artifacts/connections`;
const PUBLISHABLE_KEY = 'sb_publishable_LocalVexlorCloudDevKey_local001';
const QUEUED_ID = '00000000-0000-4000-8007-000000000010';
const QUEUED_TITLE = '#16 Filter issues by label (follow-up)';
const PROMPT =
  `Use the vexlor MCP tools to work on issue #16 in vexlor-demo/demo-app. Call start_work with sessionId ${QUEUED_ID} to claim this queued session, ` +
  'implement the change on a branch, open a pull request that references the issue, and finish by calling complete_work with the same sessionId and the pull request URL.';

// One turn: a streamed reply around a permission question.
const AGENT_SCRIPT = {
  turns: [
    {
      steps: [
        { chunks: 3, text: 'Reading the filter. ' },
        {
          permission: {
            toolCall: { toolCallId: 't1', title: 'Edit src/filter.ts', kind: 'edit' },
            options: [
              { optionId: 'allow', name: 'Allow', kind: 'allow_once' },
              { optionId: 'reject', name: 'Reject', kind: 'reject_once' },
            ],
          },
        },
        { chunks: 1, text: 'Filter updated.' },
      ],
      stopReason: 'end_turn',
    },
  ],
};

let sandbox;
let setup;
let agentLog;
let claudeLog;
let terminalLog;

before(async () => {
  mkdirSync(ARTIFACTS, { recursive: true });
  sandbox = openNativeSandbox('vexlor-connections-');
  agentLog = join(sandbox.work, 'agent.log');
  claudeLog = join(sandbox.work, 'claude.log');
  terminalLog = join(sandbox.work, 'terminal.json');
  sandbox.addFakeAgent(AGENT_SCRIPT, { env: { FAKE_ACP_LOG: agentLog } });
  sandbox.addRecordingClaude(claudeLog);
  // The terminal emulator's stand-in records how it was started and closes at once.
  sandbox.addProgram(
    'x-terminal-emulator',
    `#!/bin/sh\nexec '${process.execPath}' -e 'require("fs").writeFileSync(process.argv[1], JSON.stringify({ argv: process.argv.slice(2), cwd: process.cwd() }))' '${terminalLog}' "$@"\n`,
  );
  setup = await startCloudPage(`${repoRoot}/test-artifacts/connections-dist`);
});

after(async () => {
  await setup?.stop();
  sandbox?.close();
});

async function signIn(page, email) {
  await page.goto(`${setup.preview.origin}/`);
  await page.getByLabel(T.Auth.emailLabel).fill(email);
  await page.getByLabel(T.Auth.passwordLabel, { exact: true }).fill('vexlor-demo');
  await page.locator('form').getByRole('button', { name: T.Auth.signIn }).click();
  await page.locator('[data-slot="app-shell"]').waitFor();
}

async function openConnections(page) {
  await page.getByRole('button', { name: T.Shell.accountMenu }).first().click();
  await page.getByRole('menuitem', { name: T.Shell.connectAgents }).click();
  await page.getByRole('heading', { name: T.McpConnect.title }).waitFor();
}

/** The user's tokens as the cloud's token service lists them. */
async function tokens(email) {
  const signedIn = await fetch(`${setup.cloud.url}/auth/v1/token?grant_type=password`, {
    method: 'POST',
    headers: { apikey: PUBLISHABLE_KEY, 'content-type': 'application/json' },
    body: JSON.stringify({ email, password: 'vexlor-demo' }),
  });
  assert.equal(signedIn.status, 200);
  const { access_token: accessToken } = await signedIn.json();
  const response = await fetch(`${setup.cloud.url}/functions/v1/mcp-oauth/pat`, { headers: { authorization: `Bearer ${accessToken}`, apikey: PUBLISHABLE_KEY } });
  assert.equal(response.status, 200);
  return (await response.json()).result;
}

describe('connections page', { timeout: 300_000 }, () => {
  test('outside the desktop: only the MCP section; generate, copy and revoke a token', async () => {
    const context = await setup.browser.newContext({ locale: 'en-US', viewport: { width: 1280, height: 900 } });
    await context.addInitScript(() => localStorage.setItem('vexlor-desktop.locale', 'en'));
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: setup.preview.origin });
    const page = await context.newPage();
    const lines = recordConsole(page);
    try {
      await signIn(page, 'demo@vexlor.local');
      await openConnections(page);
      assert.equal(await page.locator('[data-slot="claude-code-panel"]').count(), 0);
      assert.equal(await page.locator('[data-slot="local-agent-queue"]').count(), 0);
      await page.getByText(T.McpConnect.noTokens).waitFor();

      await page.getByRole('textbox', { name: T.McpConnect.tokenName }).fill('Claude Code — laptop');
      await page.getByRole('button', { name: T.McpConnect.generate }).click();
      const created = page.locator('[data-slot="mcp-token-created"]');
      await created.waitFor();
      const secret = (await created.locator('code').textContent()).trim();
      assert.match(secret, /^vexlor_pat_[0-9a-f]{40}$/);
      const listed = await tokens('demo@vexlor.local');
      assert.deepEqual(listed.map((token) => [token.name, token.scopes]), [['Claude Code — laptop', ['mcp:read', 'mcp:write']]]);
      await page.locator('[data-slot="mcp-token-row"]').filter({ hasText: `${listed[0].tokenPrefix}\u2026 \u00b7 mcp:read mcp:write` }).waitFor();

      await created.getByRole('button', { name: T.common.copy }).click();
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), secret);
      await page.screenshot({ path: `${ARTIFACTS}/browser-token-created.png` });

      await page.locator('[data-slot="mcp-token-row"]').getByRole('button', { name: T.McpConnect.revoke }).click();
      await page.getByText(T.McpConnect.noTokens).waitFor();
      assert.deepEqual(await tokens('demo@vexlor.local'), []);
      // The secret stays on screen until the page is left.
      assert.equal((await created.locator('code').textContent()).trim(), secret);
      await page.screenshot({ path: `${ARTIFACTS}/browser-token-revoked.png` });
      assert.deepEqual(lines.filter((line) => line.type === 'pageerror'), []);
    } finally {
      await context.close();
    }
  });

  test('in the desktop: Connect, Run in a terminal, Auto to the end with a permission answered', async () => {
    const context = await setup.browser.newContext({ locale: 'en-US', viewport: { width: 1280, height: 1000 } });
    await context.addInitScript(() => localStorage.setItem('vexlor-desktop.locale', 'en'));
    const page = await context.newPage();
    const lines = recordConsole(page);
    const native = await sandbox.attach(page, setup.preview.origin, { env: { DISPLAY: ':99' } });
    let failed = false;
    try {
      await signIn(page, 'demo@vexlor.local');
      await openConnections(page);

      // Claude Code: detected, then connected with a token of its own.
      const claude = page.locator('[data-slot="claude-code-panel"]');
      await claude.getByText(D.ClaudeCode.detected.replace('{version}', '0.0.0 (stand-in)')).waitFor();
      await claude.getByRole('button', { name: D.ClaudeCode.connect }).click();
      await claude.getByText(/^Connected\./).waitFor();
      const registration = (await tokens('demo@vexlor.local')).filter((token) => token.name === 'Claude Code (Desktop)');
      assert.equal(registration.length, 1);
      const add = claudeRuns(claudeLog).find((args) => args[0] === 'mcp' && args[1] === 'add' && args.includes('vexlor'));
      assert.ok(add, `claude runs: ${JSON.stringify(claudeRuns(claudeLog))}`);
      assert.ok(add.includes(`${setup.cloud.url}/functions/v1/mcp`));
      assert.ok(add.some((arg) => arg.startsWith(`Authorization: Bearer ${registration[0].tokenPrefix}`)));
      // The token list below shows the registration's token without a reload.
      await page.locator('[data-slot="mcp-token-row"]').filter({ hasText: 'Claude Code (Desktop)' }).waitFor();
      await page.screenshot({ path: `${ARTIFACTS}/desktop-connected.png` });

      // The queue lists the local session only.
      const queue = page.locator('[data-slot="local-agent-queue"]');
      const row = queue.locator(`[data-slot="local-agent-queue-row"][data-session-id="${QUEUED_ID}"]`);
      await row.getByText(QUEUED_TITLE).waitFor();
      assert.equal(await queue.getByText('Share link to an issue (follow-up)').count(), 0);

      // Run: the working copy is cloned and the terminal opens Claude Code in it with the prompt.
      await row.getByRole('button', { name: D.LocalAgentQueue.run }).click();
      await row.getByRole('button', { name: D.LocalAgentQueue.launched }).waitFor({ timeout: 120_000 });
      assert.equal(await row.getByRole('button', { name: D.LocalAgentQueue.launched }).isDisabled(), true);
      const terminal = JSON.parse(readFileSync(terminalLog, 'utf8'));
      assert.equal(terminal.argv[0], '-e');
      assert.equal(terminal.argv.at(-1), PROMPT);
      assert.ok(terminal.argv.some((arg) => arg.endsWith('/claude')));
      assert.match(terminal.cwd, /vexlor-demo__demo-app$/);
      assert.equal((await tokens('demo@vexlor.local')).length, 1);
      await page.screenshot({ path: `${ARTIFACTS}/desktop-launched.png` });

      // Auto: the fake agent asks once, is allowed, and finishes; its run token is gone afterwards.
      await row.getByRole('button', { name: D.LocalAgentQueue.auto }).click();
      const view = row.locator('[data-slot="auto-run-view"]');
      await view.getByText(D.LocalAgentQueue.permissionRequested.replace('{title}', 'Edit src/filter.ts')).waitFor({ timeout: 120_000 });
      assert.equal((await tokens('demo@vexlor.local')).filter((token) => token.name === 'Claude Code (Desktop auto-run)').length, 1);
      assert.equal(await row.getByRole('button', { name: D.LocalAgentQueue.auto }).isDisabled(), true);
      const tokenRows = page.locator('[data-slot="mcp-token-row"]');
      await tokenRows.filter({ hasText: 'Claude Code (Desktop auto-run)' }).waitFor();
      await page.screenshot({ path: `${ARTIFACTS}/desktop-auto-permission.png` });
      await view.getByRole('button', { name: 'Allow' }).click();
      await view.getByText(D.LocalAgentQueue.phaseDone).waitFor();
      await view.getByText(/Reading the filter\. Reading the filter\. Reading the filter\. Filter updated\./).waitFor();
      const prompt = agentReceived(agentLog).find((message) => message.method === 'session/prompt');
      assert.match(JSON.stringify(prompt.params.prompt), new RegExp(`sessionId ${QUEUED_ID}`));
      const answer = agentReceived(agentLog).find((message) => message.id !== undefined && message.result?.outcome);
      assert.deepEqual(answer.result.outcome, { outcome: 'selected', optionId: 'allow' });
      await waitUntil(
        async () => (await tokens('demo@vexlor.local')).every((token) => token.name !== 'Claude Code (Desktop auto-run)'),
        'the auto-run token to be revoked',
        30_000,
      );
      await page.waitForFunction(() => ![...document.querySelectorAll('[data-slot="mcp-token-row"]')].some((node) => node.textContent.includes('auto-run')));
      await page.screenshot({ path: `${ARTIFACTS}/desktop-auto-finished.png` });
      assert.deepEqual(native.cmd.unexpected, []);
      assert.deepEqual(lines.filter((line) => line.type === 'pageerror'), []);
    } catch (error) {
      failed = true;
      await page.screenshot({ path: `${ARTIFACTS}/desktop-failure.png` }).catch(() => {});
      throw error;
    } finally {
      await context.close();
      await native.close().catch((error) => {
        if (!failed) throw error;
        console.error('closing vexlor-cmd after a failure:', error);
      });
    }
  });

  test('in the desktop: Run, then an MCP client claiming the session as the prompt asks, with a token from the page, takes its row out live', async () => {
    const context = await setup.browser.newContext({ locale: 'en-US', viewport: { width: 1280, height: 1000 } });
    await context.addInitScript(() => localStorage.setItem('vexlor-desktop.locale', 'en'));
    const page = await context.newPage();
    const lines = recordConsole(page);
    const native = await sandbox.attach(page, setup.preview.origin, { env: { DISPLAY: ':99' } });
    const client = new Client({ name: 'connections-e2e', version: '1.0.0' });
    let failed = false;
    try {
      await signIn(page, 'demo@vexlor.local');
      await openConnections(page);
      const queue = page.locator('[data-slot="local-agent-queue"]');
      const row = queue.locator(`[data-slot="local-agent-queue-row"][data-session-id="${QUEUED_ID}"]`);
      await row.getByText(QUEUED_TITLE).waitFor();

      // A token that may write, generated on the page; its secret is read off the screen.
      const panel = page.locator('[data-slot="mcp-connect-panel"]');
      await panel.getByRole('textbox', { name: T.McpConnect.tokenName }).fill('MCP SDK client');
      await panel.getByRole('checkbox', { name: T.McpConnect.allowWrites }).check();
      await panel.getByRole('button', { name: T.McpConnect.generate }).click();
      const secret = (await panel.locator('[data-slot="mcp-token-created"] code').textContent()).trim();
      assert.match(secret, /^vexlor_pat_[0-9a-f]{40}$/);
      const issued = (await tokens('demo@vexlor.local')).find((token) => token.name === 'MCP SDK client');
      assert.deepEqual(issued?.scopes, ['mcp:read', 'mcp:write']);

      // A page that reloaded would lose this mark: the row has to go without one.
      await page.evaluate(() => {
        window.__connectionsMark = 'kept';
      });

      await client.connect(
        new StreamableHTTPClientTransport(new URL(`${setup.cloud.url}/functions/v1/mcp`), {
          requestInit: { headers: { authorization: `Bearer ${secret}` } },
        }),
      );
      const listed = await client.callTool({ name: 'list_queued_work', arguments: {} });
      assert.ok(
        listed.structuredContent.sessions.some((session) => session.sessionId === QUEUED_ID),
        `queued work: ${JSON.stringify(listed.structuredContent)}`,
      );
      // Run opens Claude Code with the session's prompt; the client does what the prompt asks.
      rmSync(terminalLog, { force: true });
      await row.getByRole('button', { name: D.LocalAgentQueue.run }).click();
      await row.getByRole('button', { name: D.LocalAgentQueue.launched }).waitFor({ timeout: 120_000 });
      const prompt = JSON.parse(readFileSync(terminalLog, 'utf8')).argv.at(-1);
      const sessionId = /Call start_work with sessionId (\S+) to claim/.exec(prompt)?.[1];
      assert.equal(sessionId, QUEUED_ID, prompt);
      const started = await client.callTool({ name: 'start_work', arguments: { sessionId } });
      assert.equal(started.isError, undefined, JSON.stringify(started));
      assert.match(started.content[0].text, new RegExp(`^Started work on agent session ${QUEUED_ID}`));

      await row.waitFor({ state: 'detached' });
      await queue.locator('[data-slot="local-agent-queue-empty"]').waitFor();
      assert.equal(await page.evaluate(() => window.__connectionsMark), 'kept');
      // The claim is the cloud's: a second one is refused.
      const again = await client.callTool({ name: 'start_work', arguments: { sessionId: QUEUED_ID } });
      assert.equal(again.isError, true);
      assert.match(again.content[0].text, /is not queued \(it is working\)/);
      await page.screenshot({ path: `${ARTIFACTS}/desktop-claimed-by-mcp-client.png` });
      assert.deepEqual(native.cmd.unexpected, []);
      assert.deepEqual(lines.filter((line) => line.type === 'pageerror'), []);
    } catch (error) {
      failed = true;
      await page.screenshot({ path: `${ARTIFACTS}/desktop-mcp-failure.png` }).catch(() => {});
      throw error;
    } finally {
      await client.close().catch(() => {});
      await context.close();
      await native.close().catch((error) => {
        if (!failed) throw error;
        console.error('closing vexlor-cmd after a failure:', error);
      });
    }
  });
});
