// The Agents page against the demo data, tried as a new user would: the
// schedules listed and grouped, a weekly schedule created, paused and resumed,
// "Run now" on a managed schedule and its run's pane; then, with the page's
// desktop bridge a real vexlor-cmd and the fake ACP agent behind `npx`, "Run
// now" on a local schedule, which this device claims, runs and settles.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { recordConsole, repoRoot, startCloudPage, waitUntil } from './harness.mjs';
import { openNativeSandbox } from './native-sandbox.mjs';

const T = JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/en.json`, 'utf8'));
const S = T.AgentSchedule;
const ARTIFACTS = `${repoRoot}/test-artifacts`;
const PUBLISHABLE_KEY = 'sb_publishable_LocalVexlorCloudDevKey_local001';
const ZONE = 'Asia/Tokyo';
const REPLY = 'Checked the dependencies; two updates listed.';

let sandbox;
let setup;
let page;
let context;
let native;
let lines;

before(async () => {
  sandbox = openNativeSandbox('vexlor-agent-schedules-');
  sandbox.addFakeAgent({ turns: [{ steps: [{ chunks: 1, text: `  ${REPLY}  ` }], stopReason: 'end_turn' }] });
  sandbox.addClaudeStub();
  setup = await startCloudPage(`${ARTIFACTS}/agent-schedules-dist`);
  context = await setup.browser.newContext({ locale: 'en-US', timezoneId: ZONE, viewport: { width: 1400, height: 900 } });
  await context.addInitScript(() => localStorage.setItem('vexlor-desktop.locale', 'en'));
  page = await context.newPage();
  lines = recordConsole(page);
  native = await sandbox.attach(page, setup.preview.origin);
  await page.goto(`${setup.preview.origin}/`);
  await page.getByLabel(T.Auth.emailLabel).fill('demo@vexlor.local');
  await page.getByLabel(T.Auth.passwordLabel, { exact: true }).fill('vexlor-demo');
  await page.locator('form').getByRole('button', { name: T.Auth.signIn }).click();
  await page.locator('[data-slot="app-shell"]').waitFor();
});

after(async () => {
  await context?.close();
  await native?.close().catch((error) => console.error('closing vexlor-cmd:', error));
  await setup?.stop();
  sandbox?.close();
});

/** Rows of `agent_session` as the demo user reads them through the cloud's REST interface. */
async function sessions(query) {
  const signedIn = await fetch(`${setup.cloud.url}/auth/v1/token?grant_type=password`, {
    method: 'POST',
    headers: { apikey: PUBLISHABLE_KEY, 'content-type': 'application/json' },
    body: JSON.stringify({ email: 'demo@vexlor.local', password: 'vexlor-demo' }),
  });
  const { access_token: token } = await signedIn.json();
  const response = await fetch(`${setup.cloud.url}/rest/v1/agent_session?${query}`, { headers: { apikey: PUBLISHABLE_KEY, authorization: `Bearer ${token}` } });
  assert.equal(response.status, 200);
  return response.json();
}


const agentsPage = () => page.locator('[data-slot="agent-runs-page"]');
const row = (name) => agentsPage().locator('[data-slot="schedule-row"]').filter({ hasText: name });
const toast = () => page.locator('[data-slot="toast"]');

async function openAgents() {
  await page.getByRole('link', { name: T.Shell?.navAgents ?? 'Agents', exact: true }).first().click();
  await agentsPage().waitFor();
}

describe('the Agents page', { timeout: 240_000 }, () => {
  test('lists and groups the demo schedules, with this device\'s panel on top', async () => {
    await openAgents();
    const sections = agentsPage().locator('[data-slot="schedule-section"]');
    await sections.first().waitFor();
    assert.deepEqual(
      (await sections.allTextContents()).map((text) => text.split('·')[0].trim()),
      [S.needsAttention, S.schedulesSection].map((name) => name),
    );
    await sections.nth(0).getByText(`${S.needsAttention} · 1`).waitFor();
    await sections.nth(0).getByText(S.pausedPlanLimit).waitFor();
    await sections.nth(1).getByText(`${S.schedulesSection} · 3`).waitFor();
    await row('Morning digest').getByText('Weekdays at 09:00 · Asia/Tokyo').waitFor();
    // The teammate's local schedule: the switch is disabled and the menu holds only the note.
    assert.equal(await row('Issue triage').getByRole('switch').isDisabled(), true);
    await row('Issue triage').getByRole('button', { name: 'Issue triage' }).click();
    await page.getByText(S.ownerOnly).waitFor();
    await page.keyboard.press('Escape');
    await page.locator('[data-slot="schedule-runner-panel"]').getByText(T.ScheduleRunner.cardTitle).waitFor();
    await page.screenshot({ path: `${ARTIFACTS}/agent-schedules-list.png` });
  });

  test('creates a weekly schedule, pauses and resumes it', async () => {
    await agentsPage().getByRole('button', { name: S.newSchedule }).first().click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText(S.newSubtitle).waitFor();
    assert.equal(await dialog.getByRole('button', { name: S.save }).isDisabled(), true);
    await dialog.getByLabel(S.name, { exact: true }).fill('Design review');
    await dialog.getByLabel(S.instruction, { exact: true }).fill('Review the open design issues.');
    await dialog.getByRole('button', { name: S.presetWeekly, exact: true }).click();
    await dialog.getByRole('button', { name: S.dayWed, exact: true }).click();
    await dialog.locator('[data-slot="recurrence-preview"]').getByText('0 9 * * 1,3').waitFor();
    await page.screenshot({ path: `${ARTIFACTS}/agent-schedules-editor.png` });
    await dialog.getByRole('button', { name: S.save }).click();
    await dialog.waitFor({ state: 'detached' });
    const created = row('Design review');
    await created.getByText(`Every Mon・Wed at 09:00 · ${ZONE}`).waitFor();

    const toggle = created.getByRole('switch', { name: `Enable Design review` });
    assert.equal(await toggle.getAttribute('aria-checked'), 'true');
    await toggle.click();
    await waitUntil(async () => (await toggle.getAttribute('aria-checked')) === 'false' && (await created.getByText(S.paused, { exact: true }).count()) > 0, 'the paused row');
    await waitUntil(async () => !(await toggle.isDisabled()), 'the status write to settle');
    await toggle.click();
    await waitUntil(async () => (await toggle.getAttribute('aria-checked')) === 'true' && (await created.getByText(S.paused, { exact: true }).count()) === 0, 'the resumed row');
  });

  test('"Run now" on a managed schedule starts a run whose pane shows its timeline', async () => {
    // The demo data holds earlier digest runs: the new one is told apart by the count, as the
    // list on screen may still be the one read before the run started.
    const digestRuns = () => agentsPage().locator('[data-slot="schedule-run-row"]').filter({ hasText: 'Morning digest' });
    await agentsPage().getByRole('button', { name: S.runsTab, exact: true }).first().click();
    await digestRuns().first().waitFor();
    const earlier = await digestRuns().count();
    await agentsPage().getByRole('button', { name: S.schedulesTab, exact: true }).click();
    await row('Morning digest').getByRole('button', { name: 'Morning digest' }).click();
    await page.getByRole('menuitem', { name: S.runNow }).click();
    await toast().getByText(S.runStarted).waitFor();
    await agentsPage().getByRole('button', { name: S.runsTab, exact: true }).first().click();
    await waitUntil(async () => (await digestRuns().count()) > earlier, 'the new run in the list');
    await digestRuns().first().click();
    const pane = page.locator('[data-slot="schedule-run-detail"]');
    await pane.locator('[data-slot="run-status-chip"]').getByText(S.statusDone).waitFor();
    await pane.locator('[data-slot="run-timeline"] li').nth(3).waitFor();
    assert.match(await pane.locator('[data-slot="run-timeline"]').textContent(), /list_work_items/);
    await page.screenshot({ path: `${ARTIFACTS}/agent-schedules-run-pane.png` });
    await pane.getByRole('button', { name: S.runsTab }).click();
    await pane.waitFor({ state: 'detached' });
  });

  test('"Run now" on a local schedule is claimed, run by the agent on this device and settled done with its reply', async () => {
    await agentsPage().getByRole('button', { name: S.schedulesTab, exact: true }).click();
    await row('Dependency check').getByRole('button', { name: 'Dependency check' }).click();
    await page.getByRole('menuitem', { name: S.runNow }).click();
    await toast().getByText(S.runStarted).waitFor();
    // The panel's runner takes it: the demo repositories are cloned through the bridge and the agent runs.
    const [settled] = await waitUntil(async () => {
      const rows = await sessions('select=id,status,summary,title&trigger=eq.schedule&title=eq.Dependency%20check&status=in.(done,failed)');
      return rows.length > 0 ? rows : null;
    }, 'the local run to be settled', 120_000);
    assert.deepEqual({ status: settled.status, summary: settled.summary }, { status: 'done', summary: REPLY });
    const vaults = await page.evaluate(() => window.__VEXLOR__.invoke('list_vaults'));
    assert.deepEqual(vaults.map((vault) => vault.name).sort(), ['vexlor-demo__demo-app', 'vexlor-demo__demo-docs']);
    await page.locator('[data-slot="schedule-runner-status"]').getByText('0 run(s) waiting').waitFor();
    assert.equal(await page.locator('[data-slot="schedule-runner-error"]').count(), 0);

    // The page's run list shows the end without a reload.
    await agentsPage().getByRole('button', { name: S.runsTab, exact: true }).first().click();
    const run = agentsPage().locator('[data-slot="schedule-run-row"]').filter({ hasText: 'Dependency check' }).first();
    await run.getByText(REPLY).waitFor();
    await run.getByText(S.statusDone).waitFor();
    await page.screenshot({ path: `${ARTIFACTS}/agent-schedules-local-run.png` });
    assert.deepEqual(lines.filter((line) => line.type === 'pageerror'), []);
  });
});
