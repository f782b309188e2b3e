// A queued local session run unattended from the connections page, with a real
// vexlor-cmd as the page's bridge and the fake ACP agent behind `npx`: the
// agent does what the session's prompt asks through the local cloud's MCP
// endpoint. It claims the session with `start_work` and finishes it with
// `complete_work` without a question to anyone, is refused `start_work` for
// another session, and the session ends in review with its pull request.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { recordConsole, repoRoot, startCloudPage, waitUntil } from './harness.mjs';
import { agentLog as readAgentLog, openNativeSandbox } from './native-sandbox.mjs';

const T = JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/en.json`, 'utf8'));
const D = JSON.parse(readFileSync(`${repoRoot}/web/i18n/desktop/en.json`, 'utf8'));
const ARTIFACTS = `${repoRoot}/test-artifacts`;
const PUBLISHABLE_KEY = 'sb_publishable_LocalVexlorCloudDevKey_local001';
const QUEUED_ID = '00000000-0000-4000-8007-000000000010';
const OTHER_ID = '00000000-0000-4000-8007-000000000011';
const PR_URL = 'https://github.com/vexlor-demo/demo-app/pull/99';

const tool = (name, args) => ({ mcpTool: { server: 'vexlor', name, arguments: args, call: true } });
const AGENT_SCRIPT = {
  turns: [
    {
      steps: [
        tool('list_queued_work', {}),
        tool('start_work', { sessionId: '$promptSessionId' }),
        tool('start_work', { sessionId: OTHER_ID }),
        tool('complete_work', { sessionId: '$promptSessionId', prUrl: PR_URL }),
        { chunks: 1, text: 'Opened the pull request.' },
      ],
      stopReason: 'end_turn',
    },
  ],
};

let sandbox;
let setup;
let agentLog;

before(async () => {
  sandbox = openNativeSandbox('vexlor-queued-auto-run-');
  agentLog = join(sandbox.work, 'agent.log');
  sandbox.addFakeAgent(AGENT_SCRIPT, { env: { FAKE_ACP_LOG: agentLog } });
  sandbox.addClaudeStub();
  setup = await startCloudPage(`${ARTIFACTS}/queued-auto-run-dist`);
});

after(async () => {
  await setup?.stop();
  sandbox?.close();
});

/** The demo user's access token from the cloud's sign-in. */
async function accessToken() {
  const signedIn = await fetch(`${setup.cloud.url}/auth/v1/token?grant_type=password`, {
    method: 'POST',
    headers: { apikey: PUBLISHABLE_KEY, 'content-type': 'application/json' },
    body: JSON.stringify({ email: 'demo@vexlor.local', password: 'vexlor-demo' }),
  });
  assert.equal(signedIn.status, 200);
  return (await signedIn.json()).access_token;
}

/** A session row as the demo user reads it through the cloud's REST interface. */
async function session(id) {
  const response = await fetch(`${setup.cloud.url}/rest/v1/agent_session?select=id,status,pr_url&id=eq.${id}`, {
    headers: { apikey: PUBLISHABLE_KEY, authorization: `Bearer ${await accessToken()}` },
  });
  assert.equal(response.status, 200);
  return (await response.json())[0];
}

/** What the fake agent logged of its MCP tool uses. */
function toolUses() {
  return readAgentLog(agentLog)
    .filter((entry) => entry.mcpTool)
    .map((entry) => entry.mcpTool);
}

describe('an unattended auto-run of a queued session', { timeout: 300_000 }, () => {
  test('claims and completes its own session through the cloud, and is refused another', async () => {
    const context = await setup.browser.newContext({ locale: 'en-US', viewport: { width: 1280, height: 1000 } });
    await context.addInitScript(() => localStorage.setItem('vexlor-desktop.locale', 'en'));
    const page = await context.newPage();
    const lines = recordConsole(page);
    const native = await sandbox.attach(page, setup.preview.origin);
    let failed = false;
    try {
      await page.goto(`${setup.preview.origin}/`);
      await page.getByLabel(T.Auth.emailLabel).fill('demo@vexlor.local');
      await page.getByLabel(T.Auth.passwordLabel, { exact: true }).fill('vexlor-demo');
      await page.locator('form').getByRole('button', { name: T.Auth.signIn }).click();
      await page.locator('[data-slot="app-shell"]').waitFor();
      await page.getByRole('button', { name: T.Shell.accountMenu }).first().click();
      await page.getByRole('menuitem', { name: T.Shell.connectAgents }).click();

      const queue = page.locator('[data-slot="local-agent-queue"]');
      const row = queue.locator(`[data-slot="local-agent-queue-row"][data-session-id="${QUEUED_ID}"]`);
      await row.waitFor();
      assert.equal((await session(QUEUED_ID)).status, 'queued');
      await queue.getByRole('switch', { name: D.LocalAgentQueue.unattended }).click();
      await row.getByRole('button', { name: D.LocalAgentQueue.auto }).click();

      // Nobody is asked; the session leaves the queue and ends in review with the pull request.
      await waitUntil(async () => (await session(QUEUED_ID)).status === 'in_review', 'the session in review', 120_000);
      assert.deepEqual(await session(QUEUED_ID), { id: QUEUED_ID, status: 'in_review', pr_url: PR_URL });
      assert.equal((await session(OTHER_ID)).status, 'queued');
      await waitUntil(() => toolUses().length === 4, 'the four tool uses', 60_000);
      const uses = toolUses();
      assert.deepEqual(
        uses.map((use) => [use.name, use.arguments.sessionId ?? null, use.allowed]),
        [
          ['list_queued_work', null, true],
          ['start_work', QUEUED_ID, true],
          ['start_work', OTHER_ID, false],
          ['complete_work', QUEUED_ID, true],
        ],
      );
      assert.match(uses[1].result.content[0].text, new RegExp(`^Started work on agent session ${QUEUED_ID}`));
      assert.equal(uses[3].result.isError, undefined, JSON.stringify(uses[3].result));
      assert.equal(await page.locator('[data-slot="auto-run-view"]').getByText(/permission/i).count(), 0);
      await row.locator('[data-slot="auto-run-view"]').getByText(D.LocalAgentQueue.phaseDone).waitFor();
      await page.screenshot({ path: `${ARTIFACTS}/queued-auto-run-done.png` });
      assert.deepEqual(native.cmd.unexpected, []);
      assert.deepEqual(lines.filter((line) => line.type === 'pageerror'), []);
    } catch (error) {
      failed = true;
      await page.screenshot({ path: `${ARTIFACTS}/queued-auto-run-failure.png` }).catch(() => {});
      throw error;
    } finally {
      await context.close();
      await native.close().catch((error) => {
        if (!failed) throw error;
        console.error('closing vexlor-cmd after a failure:', error);
      });
    }
  });
});
