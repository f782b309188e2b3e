// "Plans and billing" on the Agents page while a local agent run is live, with a
// real vexlor-cmd as the page's bridge and the fake ACP agent behind `npx`: an
// attended auto-run of a queued session waits on a permission question; the
// link opens the billing page inside the app (the window is not reloaded) and
// the run, whose handler lives in the window, still takes the answer and ends.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { recordConsole, repoRoot, startCloudPage, waitUntil } from './harness.mjs';
import { agentReceived, openNativeSandbox } from './native-sandbox.mjs';

const T = JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/en.json`, 'utf8'));
const D = JSON.parse(readFileSync(`${repoRoot}/web/i18n/desktop/en.json`, 'utf8'));
const ARTIFACTS = `${repoRoot}/test-artifacts`;
const PUBLISHABLE_KEY = 'sb_publishable_LocalVexlorCloudDevKey_local001';
const QUEUED_ID = '00000000-0000-4000-8007-000000000010';
// The labs workspace has spent this month's credits (demo data).
const LABS_PROJECT = '00000000-0000-4000-8000-0000000000c2';

const AGENT_SCRIPT = {
  turns: [
    {
      steps: [
        { chunks: 1, text: 'Reading the issue.' },
        {
          permission: {
            toolCall: { toolCallId: 't1', title: 'Edit README.md', kind: 'edit' },
            options: [
              { optionId: 'allow', name: 'Allow', kind: 'allow_once' },
              { optionId: 'reject', name: 'Reject', kind: 'reject_once' },
            ],
          },
        },
        { chunks: 1, text: 'README updated.' },
      ],
      stopReason: 'end_turn',
    },
  ],
};

let sandbox;
let setup;
let agentLog;

before(async () => {
  sandbox = openNativeSandbox('vexlor-agent-billing-link-');
  agentLog = join(sandbox.work, 'agent.log');
  sandbox.addFakeAgent(AGENT_SCRIPT, { env: { FAKE_ACP_LOG: agentLog } });
  sandbox.addClaudeStub();
  setup = await startCloudPage(`${ARTIFACTS}/agent-billing-link-dist`);
});

after(async () => {
  await setup?.stop();
  sandbox?.close();
});

/** Posts one action to the cloud's schedule function as the demo user. */
async function scheduleAction(body) {
  const signedIn = await fetch(`${setup.cloud.url}/auth/v1/token?grant_type=password`, {
    method: 'POST',
    headers: { apikey: PUBLISHABLE_KEY, 'content-type': 'application/json' },
    body: JSON.stringify({ email: 'demo@vexlor.local', password: 'vexlor-demo' }),
  });
  assert.equal(signedIn.status, 200);
  const { access_token: token } = await signedIn.json();
  return fetch(`${setup.cloud.url}/functions/v1/agent-schedule`, {
    method: 'POST',
    headers: { authorization: `Bearer ${token}`, apikey: PUBLISHABLE_KEY, 'content-type': 'application/json' },
    body: JSON.stringify(body),
  });
}

/** The permission answers the fake agent received. */
const answers = () => agentReceived(agentLog).filter((message) => message.id !== undefined && message.result?.outcome);

describe('"Plans and billing" on the Agents page', { timeout: 300_000 }, () => {
  test('opens the billing page inside the app; a live auto-run still takes its answer and finishes', async () => {
    // A managed schedule refused for credits is paused with the billing link on its row.
    const created = await scheduleAction({
      action: 'create_schedule',
      projectId: LABS_PROJECT,
      name: 'Release notes',
      instruction: 'Write the release notes.',
      executor: 'managed',
      model: 'sonnet',
      cronExpression: '0 9 * * 1',
      timezone: 'UTC',
    });
    assert.equal(created.status, 200);
    const { result } = await created.json();
    assert.equal((await scheduleAction({ action: 'run_schedule_now', scheduleId: result.scheduleId })).status, 402);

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

      // An attended auto-run of the demo project's queued session, stopped at its question.
      const openConnections = async () => {
        await page.getByRole('button', { name: T.Shell.accountMenu }).first().click();
        await page.getByRole('menuitem', { name: T.Shell.connectAgents }).click();
      };
      await openConnections();
      const row = page.locator(`[data-slot="local-agent-queue-row"][data-session-id="${QUEUED_ID}"]`);
      await row.getByRole('button', { name: D.LocalAgentQueue.auto }).click();
      const question = () => page.locator('[data-slot="auto-run-permission"]');
      await question().waitFor({ timeout: 120_000 });

      // A reload would drop this mark, and with it the run's handler.
      await page.evaluate(() => {
        window.__sameWindow = true;
      });
      await page.locator('[data-slot="workspace-rail"]').getByRole('button', { name: 'vexlor-labs' }).click();
      await page.locator('[data-slot="sidebar"] [data-slot="workspace-name"]').filter({ hasText: 'vexlor-labs' }).waitFor();
      await page.getByRole('link', { name: T.Shell.navAgents, exact: true }).first().click();
      await page
        .locator('[data-slot="schedule-row"]')
        .filter({ hasText: 'Release notes' })
        .getByRole('link', { name: T.AgentSchedule.plansAndBilling })
        .click();
      await page.locator('[data-slot="billing-page"]').waitFor();
      assert.equal(await page.evaluate(() => window.__sameWindow), true);
      assert.deepEqual(answers(), []);

      // Back on the connections page the run is still waiting; the answer reaches the agent and the run ends.
      await openConnections();
      await question().getByRole('button', { name: 'Allow' }).click();
      await waitUntil(() => answers().length === 1, 'the answer to reach the agent');
      assert.deepEqual(answers()[0].result.outcome, { outcome: 'selected', optionId: 'allow' });
      await page.locator('[data-slot="auto-run-view"][data-phase="done"]').waitFor();
      assert.equal(await page.evaluate(() => window.__sameWindow), true);
      await page.screenshot({ path: `${ARTIFACTS}/agent-billing-link-done.png` });
      assert.deepEqual(native.cmd.unexpected, []);
      assert.deepEqual(lines.filter((line) => line.type === 'pageerror'), []);
    } catch (error) {
      failed = true;
      await page.screenshot({ path: `${ARTIFACTS}/agent-billing-link-failure.png` }).catch(() => {});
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
