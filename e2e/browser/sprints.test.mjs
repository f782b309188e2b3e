// The sprints page against the local cloud's demo data, as a new user would try it: the running
// sprint's figures, planning by "Move to" (none offered to a Backlog-status issue), a sprint created with a
// blank name, completing the running sprint with unfinished work rolled into the next one, starting
// that one, and the report of a sprint completed earlier with what it carried over. Every write the
// cloud receives is watched; screenshots go to test-artifacts/.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { recordConsole, repoRoot, signInAsDemo, startCloudPage, waitUntil } from './harness.mjs';

const en = JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/en.json`, 'utf8'));
const t = en.Sprints;
const ARTIFACTS = `${repoRoot}/test-artifacts`;

let setup;
before(async () => {
  setup = await startCloudPage(`${ARTIFACTS}/sprints-dist`);
});
after(() => setup?.stop());

const toast = (page) => page.locator('[data-slot="toast"]');
const lane = (page, slot) => page.locator(`[data-slot="planning-lane"][data-lane="${slot}"]`);
const laneTitles = (page, slot) => lane(page, slot).locator('[data-slot="planning-row"] .truncate').allTextContents();

function watchWrites(page) {
  const writes = [];
  page.on('request', (request) => {
    if (/\/functions\/v1\/scrum$/.test(request.url()) && request.method() === 'POST') writes.push(JSON.parse(request.postData() ?? '{}'));
  });
  return writes;
}


async function moveTo(page, title, target) {
  const row = page.locator('[data-slot="planning-row"]').filter({ hasText: title }).first();
  await row.getByRole('button', { name: t.moveTo }).click();
  await page.getByRole('menuitem', { name: target, exact: true }).click();
}

describe('sprints', () => {
  test('plan, create, complete with rollover, start, and read a report', async () => {
    const context = await setup.browser.newContext({ locale: 'en-US', viewport: { width: 1400, height: 1000 } });
    const page = await context.newPage();
    const lines = recordConsole(page);
    const writes = watchWrites(page);
    try {
      await page.goto(`${setup.preview.origin}/`);
      await signInAsDemo(page);
      const sprintsLink = page.locator('[data-slot="sidebar"] a[href="/sprints"]').first();
      if (!(await sprintsLink.isVisible())) await page.locator('[data-slot="sidebar"]').getByRole('button', { name: en.Shell.navSectionPlan }).first().click();
      await sprintsLink.click();
      await page.locator('[data-slot="sprint-header"]').waitFor();
      assert.equal((await page.locator('[data-slot="sprint-picker"]').textContent())?.trim(), 'Sprint 1');
      await page.getByText(t.active, { exact: true }).waitFor();
      // Three demo sprints delivered 15, 21 and 18 points.
      await page.locator('[data-slot="sprint-stats"]').getByText('18 pt', { exact: true }).waitFor();
      await page.screenshot({ path: `${ARTIFACTS}/sprints-execute.png` });

      await page.getByRole('radio', { name: t.planning }).click();
      await lane(page, 'backlog').waitFor();
      // Issue 1 has a Backlog status and sits in no sprint: it is offered no move.
      const backlogRow = page.locator('[data-slot="planning-row"]').filter({ hasText: 'Board columns follow the project statuses' }).first();
      await backlogRow.waitFor();
      assert.equal(await backlogRow.getByRole('button', { name: t.moveTo }).count(), 0);
      // Issue 20, a Todo issue in no sprint, joins Sprint 2.
      await moveTo(page, 'Mirror labels from the git host (follow-up)', 'Sprint 2');
      await toast(page).filter({ hasText: 'Moved #20 to Sprint 2' }).waitFor();
      await waitUntil(async () => (await laneTitles(page, 'next')).includes('Mirror labels from the git host (follow-up)'), 'the moved issue in Sprint 2');
      await page.locator('[data-slot="burndown"]').waitFor();
      await page.screenshot({ path: `${ARTIFACTS}/sprints-planning.png` });

      // A blank name takes the placeholder: two open sprints, so "Sprint 3".
      await page.locator('[data-slot="sprint-picker"]').click();
      await page.getByRole('menuitem', { name: t.newSprintOption }).click();
      await page.getByRole('button', { name: t.createSprint }).click();
      await toast(page).filter({ hasText: 'Created sprint "Sprint 3"' }).waitFor();
      assert.ok(writes.some((w) => w.action === 'create_sprint' && w.name === 'Sprint 3' && /T00:00:00\.000Z$/.test(w.startDate)));

      // Complete Sprint 1: rollover is on, so unfinished work moves to Sprint 2 first.
      await page.getByRole('button', { name: t.completeSprint }).click();
      const dialog = page.getByRole('dialog');
      await dialog.getByText(t.moveUnfinished).waitFor();
      assert.equal(await dialog.getByRole('radio', { name: t.nextSprint }).isChecked(), true);
      await page.screenshot({ path: `${ARTIFACTS}/sprints-complete.png` });
      await dialog.getByRole('button', { name: t.completeNow }).click();
      await toast(page).filter({ hasText: 'Sprint 1 completed' }).waitFor();
      const moves = writes.filter((w) => w.action === 'assign_sprint_item' && w.sprintId === '00000000-0000-4000-8000-0000000000d2');
      assert.ok(moves.length >= 2, `unfinished issues rolled over: ${JSON.stringify(moves)}`);
      const transition = writes.findIndex((w) => w.action === 'transition_sprint');
      assert.ok(transition > writes.lastIndexOf(moves.at(-1)), 'moves go before the transition');

      // Sprint 2 is now the page's sprint; start it.
      await waitUntil(async () => (await page.locator('[data-slot="sprint-picker"]').textContent())?.trim() === 'Sprint 2', 'Sprint 2 selected');
      await page.getByRole('button', { name: t.startSprint }).click();
      await page.getByRole('dialog').getByRole('button', { name: t.startNow }).click();
      await toast(page).filter({ hasText: 'Sprint 2 started' }).waitFor();
      await page.getByText(t.active, { exact: true }).waitFor();

      // The report of Sprint 1: delivered and carried-over issues.
      await page.locator('[data-slot="sprint-picker"]').click();
      await page.getByRole('menuitem').filter({ hasText: 'Sprint 1' }).click();
      await page.locator('[data-slot="sprint-report"]').waitFor();
      await waitUntil(async () => (await page.locator('[data-slot="report-carried"] [data-slot="issue-row"]').count()) > 0, 'carried-over issues');
      await page.screenshot({ path: `${ARTIFACTS}/sprints-report.png` });

      // Hardening, completed before, carried issue 3 over.
      await page.locator('[data-slot="sprint-picker"]').click();
      await page.getByRole('menuitem').filter({ hasText: 'Hardening' }).click();
      await page.locator('[data-slot="report-carried"]').getByText('Quick add on every column').waitFor();
      assert.deepEqual(lines.filter((line) => line.type === 'pageerror'), []);
    } catch (error) {
      await page.screenshot({ path: `${ARTIFACTS}/sprints-failure.png` }).catch(() => {});
      throw error;
    } finally {
      await context.close();
    }
  });
});
