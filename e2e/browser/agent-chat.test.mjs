// The local agent chat in the built page, tried as a new user would: the
// page's desktop bridge is a real vexlor-cmd whose PATH holds the fake ACP
// agent behind `npx` (and a stub `claude`), and whose git configuration is the
// local cloud's, so the demo repositories clone from its git host.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { recordConsole, repoRoot, startCloudPage, waitUntil } from './harness.mjs';
import { agentReceived, openNativeSandbox } from './native-sandbox.mjs';

const T = JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/en.json`, 'utf8'));
const ARTIFACTS = `${repoRoot}/test-artifacts`;
const PUBLISHABLE_KEY = 'sb_publishable_LocalVexlorCloudDevKey_local001';
const TOKEN_NAME = 'Local agent chat (Desktop)';

const MODEL_OPTIONS = [
  {
    id: 'model',
    name: 'Model',
    type: 'select',
    currentValue: 'fake-small',
    options: [
      { value: 'fake-small', name: 'Fake small' },
      { value: 'fake-large', name: 'Fake large' },
    ],
  },
];
// One turn per prompt: a streamed reply around a permission question, then one that waits to be stopped.
const AGENT_SCRIPT = {
  configOptions: MODEL_OPTIONS,
  turns: [
    {
      steps: [
        { chunks: 4, text: 'Looking. ' },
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
    { steps: [{ chunks: 1, text: 'Working on it' }, { waitCancel: true }], stopReason: 'end_turn' },
  ],
};

let sandbox;
let agentLog;
let setup;

before(async () => {
  sandbox = openNativeSandbox('vexlor-agent-chat-');
  agentLog = join(sandbox.work, 'agent.log');
  sandbox.addFakeAgent(AGENT_SCRIPT, { env: { FAKE_ACP_LOG: agentLog } });
  sandbox.addClaudeStub();
  setup = await startCloudPage(`${ARTIFACTS}/agent-chat-dist`);
});

after(async () => {
  await setup?.stop();
  sandbox?.close();
});

/** A page whose bridge is a fresh vexlor-cmd; the caller closes both. */
async function desktopPage() {
  const context = await setup.browser.newContext({ locale: 'en-US', viewport: { width: 1280, height: 860 } });
  await context.addInitScript(() => localStorage.setItem('vexlor-desktop.locale', 'en'));
  const page = await context.newPage();
  const lines = recordConsole(page);
  const native = await sandbox.attach(page, setup.preview.origin);
  return {
    page,
    lines,
    native,
    /** Closes the page and the driver; a failure of the test itself is not hidden by one of the driver's. */
    close: async (failed) => {
      await context.close();
      await native.close().catch((error) => {
        if (!failed) throw error;
        console.error('closing vexlor-cmd after a failure:', error);
      });
    },
  };
}

async function signIn(page, email) {
  await page.goto(`${setup.preview.origin}/`);
  await page.getByLabel(T.Auth.emailLabel).fill(email);
  await page.getByLabel(T.Auth.passwordLabel, { exact: true }).fill('vexlor-demo');
  await page.locator('form').getByRole('button', { name: T.Auth.signIn }).click();
  await page.locator('[data-slot="app-shell"]').waitFor();
}

/** The chat tokens of a user, listed by the cloud's token service. */
async function chatTokens(email) {
  const signedIn = await fetch(`${setup.cloud.url}/auth/v1/token?grant_type=password`, {
    method: 'POST',
    headers: { apikey: PUBLISHABLE_KEY, 'content-type': 'application/json' },
    body: JSON.stringify({ email, password: 'vexlor-demo' }),
  });
  assert.equal(signedIn.status, 200);
  const { access_token: accessToken } = await signedIn.json();
  const response = await fetch(`${setup.cloud.url}/functions/v1/mcp-oauth/pat`, {
    headers: { authorization: `Bearer ${accessToken}`, apikey: PUBLISHABLE_KEY },
  });
  assert.equal(response.status, 200);
  const { result } = await response.json();
  return result.filter((token) => token.name === TOKEN_NAME);
}


const drawer = (page) => page.locator('[data-slot="agent-drawer"]');
const agentChoice = (page) => drawer(page).getByRole('combobox', { name: T.LocalAgentChat.agent });
const modelChoice = (page) => drawer(page).getByRole('combobox', { name: T.LocalAgentChat.model });
const composer = (page) => drawer(page).getByRole('textbox', { name: T.Agent.title });

async function openDrawer(page) {
  await page.locator('[data-slot="page-header"]').getByRole('button', { name: T.Agent.title }).click();
  await drawer(page).and(page.locator('[data-state="open"]')).waitFor();
}

describe('local agent chat through the desktop bridge', { timeout: 240_000 }, () => {
  test('Claude Code: prepared session, streamed reply, permission, model, Stop; Codex supersedes it', async () => {
    const { page, lines, native, close } = await desktopPage();
    let failed = false;
    try {
      await signIn(page, 'demo@vexlor.local');
      await openDrawer(page);
      await agentChoice(page).selectOption('claude');
      // The prepared session: the demo repositories are cloned and the agent reports its models before any instruction.
      await page.waitForFunction(
        () => [...document.querySelectorAll('[data-slot="agent-drawer"] select option')].some((option) => option.value === 'fake-large'),
        null,
        { timeout: 120_000 },
      );
      assert.equal(await modelChoice(page).inputValue(), 'fake-small');
      const vaults = await page.evaluate(() => window.__VEXLOR__.invoke('list_vaults'));
      assert.deepEqual(vaults.map((vault) => vault.name).sort(), ['vexlor-demo__demo-app', 'vexlor-demo__demo-docs']);
      assert.equal((await chatTokens('demo@vexlor.local')).length, 1);
      assert.equal(agentReceived(agentLog).filter((message) => message.method === 'session/prompt').length, 0);

      // The first instruction: the reply streams, and stops at the permission question.
      await composer(page).fill('Tidy the README');
      await composer(page).press('Enter');
      const prompt = drawer(page).locator('[data-slot="permission-prompt"]');
      await prompt.waitFor();
      await drawer(page).getByText('Looking. Looking. Looking. Looking.').waitFor();
      await page.screenshot({ path: `${ARTIFACTS}/agent-chat-permission.png` });
      await prompt.getByRole('button', { name: 'Allow' }).click();
      await drawer(page).getByText(/README updated\./).waitFor();
      const [firstPrompt] = agentReceived(agentLog).filter((message) => message.method === 'session/prompt');
      assert.match(JSON.stringify(firstPrompt.params.prompt), /Tidy the README/);
      const answer = agentReceived(agentLog).find((message) => message.id !== undefined && message.result?.outcome);
      assert.deepEqual(answer.result.outcome, { outcome: 'selected', optionId: 'allow' });

      // Between turns the model can be changed on the running session.
      await modelChoice(page).selectOption('fake-large');
      await waitUntil(
        () => agentReceived(agentLog).some((message) => message.method === 'session/set_config_option' && message.params.value === 'fake-large'),
        'the model change to reach the agent',
      );
      await page.waitForFunction(() => document.querySelector('[data-slot="agent-drawer"] select[aria-label="Model"]')?.value === 'fake-large');

      // A turn that runs until stopped: Stop interrupts it.
      await composer(page).fill('Now refactor everything');
      await composer(page).press('Enter');
      await drawer(page).getByText('Working on it').waitFor();
      await drawer(page).getByRole('button', { name: T.Agent.stop }).click();
      await waitUntil(() => agentReceived(agentLog).some((message) => message.method === 'session/cancel'), 'the cancel to reach the agent');
      await agentChoice(page).waitFor();
      await page.screenshot({ path: `${ARTIFACTS}/agent-chat-stopped.png` });

      // Switching to Codex stops the Claude Code run; its token goes with it.
      await agentChoice(page).selectOption('codex');
      await waitUntil(async () => (await chatTokens('demo@vexlor.local')).length === 0, 'the chat token to be revoked');
      assert.deepEqual(native.cmd.unexpected, []);
      assert.equal(await drawer(page).getByText('Tidy the README').count(), 0);
      assert.equal(await modelChoice(page).inputValue(), '');
      await page.screenshot({ path: `${ARTIFACTS}/agent-chat-codex.png` });
      assert.deepEqual(lines.filter((line) => line.type === 'pageerror'), []);
    } catch (error) {
      failed = true;
      throw error;
    } finally {
      await close(failed);
    }
  });

  test('the demo teammate, a workspace member, is told that cloning needs the Developer role', async () => {
    const { page, lines, close } = await desktopPage();
    let failed = false;
    try {
      await signIn(page, 'teammate@vexlor.local');
      await openDrawer(page);
      await agentChoice(page).selectOption('codex');
      await composer(page).fill('Fix the build');
      await composer(page).press('Enter');
      await drawer(page).getByText(T.LocalAgentChat.repoCloneForbidden).waitFor();
      await page.screenshot({ path: `${ARTIFACTS}/agent-chat-developer-role.png` });
      assert.deepEqual(await chatTokens('teammate@vexlor.local'), []);
      assert.deepEqual(lines.filter((line) => line.type === 'pageerror'), []);
    } catch (error) {
      failed = true;
      throw error;
    } finally {
      await close(failed);
    }
  });
});
