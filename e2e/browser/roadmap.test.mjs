// The roadmap against the local cloud's demo data, as a new user would try it: the demo epics and
// their dependency arrow, a bar moved and resized by dragging, a new epic scheduled by drawing its
// bar, epics reordered, an issue moved to another epic, a dependency drawn from a bar's handle
// and removed again, and a milestone dragged along its row. The writes the cloud receives are
// watched; screenshots go to test-artifacts/.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { recordConsole, repoRoot, signInAsDemo, startCloudPage, waitUntil } from './harness.mjs';

const en = JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/en.json`, 'utf8'));
const t = en.Roadmap;
const ARTIFACTS = `${repoRoot}/test-artifacts`;
const DAY = 86_400_000;

let setup;
before(async () => {
  setup = await startCloudPage(`${ARTIFACTS}/roadmap-dist`);
});
after(() => setup?.stop());

function watchWrites(page) {
  const writes = [];
  page.on('request', (request) => {
    const match = /\/functions\/v1\/(scrum|work-item)$/.exec(request.url());
    if (match && request.method() === 'POST') writes.push({ fn: match[1], ...JSON.parse(request.postData() ?? '{}') });
  });
  return writes;
}


/** A pointer drag in small steps, from one point to another. */
async function dragBy(page, from, to, steps = 10, shot) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let step = 1; step <= steps; step++) await page.mouse.move(from.x + ((to.x - from.x) * step) / steps, from.y + ((to.y - from.y) * step) / steps);
  await page.waitForTimeout(50);
  if (shot) await page.screenshot({ path: shot });
  await page.mouse.up();
}

const row = (page, name) => page.locator('[data-slot="epic-row"]').filter({ has: page.locator('[data-slot="epic-label"]', { hasText: name }) });
const epicNames = (page) => page.locator('[data-slot="epic-name"]').allTextContents();

describe('roadmap', () => {
  test('bars, order, issues, dependencies and milestones', async () => {
    const context = await setup.browser.newContext({ locale: 'en-US', viewport: { width: 1400, height: 1000 } });
    const page = await context.newPage();
    const lines = recordConsole(page);
    const writes = watchWrites(page);
    try {
      await page.goto(`${setup.preview.origin}/`);
      await signInAsDemo(page);
      const link = page.locator('[data-slot="sidebar"] a[href="/roadmap"]').first();
      if (!(await link.isVisible())) await page.locator('[data-slot="sidebar"]').getByRole('button', { name: en.Shell.navSectionPlan }).first().click();
      await link.click();
      await page.locator('[data-slot="epic-bar"]').first().waitFor();
      assert.deepEqual(await epicNames(page), ['Task management core', 'Sprint planning', 'Roadmap']);
      // "Roadmap" waits for "Sprint planning": one arrow, not violated.
      await page.locator('[data-slot="dependency"]').first().waitFor();
      assert.equal(await page.locator('[data-slot="dependency"]').count(), 1);
      assert.equal(await page.locator('[data-slot="milestone"]').count(), 2);
      await page.locator('[data-slot="unscheduled-milestones"]').getByText('Long-term support').waitFor();
      await page.screenshot({ path: `${ARTIFACTS}/roadmap.png` });

      // Move the "Sprint planning" bar later by dragging its middle.
      const bar = row(page, 'Sprint planning').locator('[data-slot="epic-bar"]');
      let box = await bar.boundingBox();
      await dragBy(page, { x: box.x + box.width / 2, y: box.y + box.height / 2 }, { x: box.x + box.width / 2 + 60, y: box.y + box.height / 2 });
      const moved = await waitUntil(() => writes.find((w) => w.action === 'update_epic' && w.startDate), 'the moved epic written');
      assert.ok(Date.parse(moved.targetDate) - Date.parse(moved.startDate) === 56 * DAY, 'a move keeps the length');
      assert.ok(/T00:00:00\.000Z$/.test(moved.startDate));

      // Resize its right edge back.
      box = await bar.boundingBox();
      const before = writes.length;
      // The edge above the dependency handle, which sits at the bar's middle.
      await dragBy(page, { x: box.x + box.width - 3, y: box.y + 4 }, { x: box.x + box.width - 80, y: box.y + 4 });
      const resized = await waitUntil(() => writes.slice(before).find((w) => w.action === 'update_epic' && w.targetDate), 'the resized epic written');
      assert.equal(resized.startDate, moved.startDate);
      assert.ok(Date.parse(resized.targetDate) < Date.parse(moved.targetDate));

      // A new epic has no dates: draw its bar.
      await page.getByRole('button', { name: t.newEpic }).click();
      // Its empty Start field shows no date, not a stand-in that looks like one.
      const start = page.getByRole('dialog').getByLabel(en.NewEpic.start);
      assert.equal(await start.inputValue(), '');
      assert.equal(await start.evaluate((input) => getComputedStyle(input).color), 'rgba(0, 0, 0, 0)');
      await page.getByRole('dialog').getByLabel(en.NewEpic.name).fill('Mobile app');
      await page.getByRole('dialog').getByRole('button', { name: en.NewEpic.submit }).click();
      const draw = row(page, 'Mobile app').locator('[data-slot="epic-draw"]');
      await draw.getByText(t.dragToSchedule).waitFor();
      // The row can render again as the epic list is read afresh: its area is measured once it is there.
      box = await waitUntil(() => draw.boundingBox(), 'the new epic\'s drawing area laid out');
      const y = box.y + box.height / 2;
      const scroller = await page.locator('[data-slot="roadmap-scroller"]').boundingBox();
      await dragBy(page, { x: scroller.x + 700, y }, { x: scroller.x + 560, y });
      const drawn = await waitUntil(() => writes.find((w) => w.action === 'update_epic' && w.epicId !== moved.epicId && w.startDate), 'the drawn epic written');
      assert.ok(Date.parse(drawn.startDate) < Date.parse(drawn.targetDate));
      await row(page, 'Mobile app').locator('[data-slot="epic-bar"]').waitFor();

      // Reorder: drag "Mobile app" above "Task management core" by its label.
      const label = row(page, 'Mobile app').locator('[data-slot="epic-label"]');
      const first = await row(page, 'Task management core').locator('[data-slot="epic-label"]').boundingBox();
      box = await label.boundingBox();
      await dragBy(page, { x: box.x + 120, y: box.y + 20 }, { x: first.x + 120, y: first.y + 5 }, 16);
      await waitUntil(async () => (await epicNames(page))[0] === 'Mobile app', 'Mobile app first');
      assert.ok(writes.some((w) => w.action === 'update_epic' && typeof w.order === 'number'));

      // Expand "Task management core" and move one of its issues onto the "Roadmap" epic row.
      await page.getByRole('button', { name: t.toggleIssues.replace('{name}', 'Task management core'), exact: true }).click();
      // Rows scroll with the timeline; their titles stay in view: grab the status icon before the title.
      const issueTitle = page.locator('[data-slot="epic-issue"] a').first();
      await issueTitle.waitFor();
      const target = await row(page, 'Roadmap').locator('[data-slot="epic-label"]').boundingBox();
      box = await issueTitle.boundingBox();
      await dragBy(page, { x: box.x - 12, y: box.y + box.height / 2 }, { x: target.x + 150, y: target.y + 25 }, 16);
      await waitUntil(() => writes.some((w) => w.action === 'assign_epic_item' && w.epicId === '00000000-0000-4000-8000-0000000000f3'), 'issue assigned to Roadmap');
      assert.ok(writes.some((w) => w.action === 'remove_epic_item' && w.epicId === '00000000-0000-4000-8000-0000000000f1'));
      await page.getByRole('button', { name: t.toggleIssues.replace('{name}', 'Task management core'), exact: true }).click();

      // Draw a dependency from "Task management core" onto "Mobile app", then remove it.
      const handle = row(page, 'Task management core').locator('[data-slot="dependency-handle"]');
      box = await handle.boundingBox();
      const mobile = await row(page, 'Mobile app').locator('[data-slot="epic-bar"]').boundingBox();
      await dragBy(page, { x: box.x + 5, y: box.y + 5 }, { x: mobile.x + 10, y: mobile.y + 10 });
      await waitUntil(() => writes.some((w) => w.action === 'add_epic_dependency' && w.dependsOnEpicId === '00000000-0000-4000-8000-0000000000f1'), 'dependency written');
      await waitUntil(async () => (await page.locator('[data-slot="dependency"]').count()) === 2, 'two arrows');
      await page.screenshot({ path: `${ARTIFACTS}/roadmap-edited.png` });
      const removeName = t.removeDependency.replace('{label}', t.dependencyLabel.replace('{to}', 'Mobile app').replace('{from}', 'Task management core'));
      await page.getByRole('button', { name: removeName }).click();
      await waitUntil(async () => (await page.locator('[data-slot="dependency"]').count()) === 1, 'one arrow again');

      // Drag the "Planning review" milestone a little later.
      const diamond = page.locator('[data-slot="milestone"]').filter({ hasText: 'Planning review' }).getByRole('img');
      box = await diamond.boundingBox();
      await dragBy(page, { x: box.x + box.width / 2, y: box.y + box.height / 2 }, { x: box.x + box.width / 2 + 40, y: box.y + box.height / 2 });
      const due = await waitUntil(() => writes.find((w) => w.action === 'updateMilestone' && w.dueOn), 'milestone moved');
      assert.ok(/T00:00:00\.000Z$/.test(due.dueOn));

      // An epic with only a target date has no bar, and its row says which date is missing.
      await page.getByRole('button', { name: t.newEpic }).click();
      await page.getByRole('dialog').getByLabel(en.NewEpic.name).fill('Launch');
      await page.getByRole('dialog').getByLabel(en.NewEpic.target).fill('2026-09-30');
      await page.getByRole('dialog').getByRole('button', { name: en.NewEpic.submit }).click();
      const launch = row(page, 'Launch');
      await launch.locator('[data-slot="epic-draw"]').getByText(t.noStartDate).waitFor();
      assert.equal(await launch.locator('[data-slot="epic-bar"]').count(), 0);
      assert.deepEqual(lines.filter((line) => line.type === 'pageerror'), []);
    } catch (error) {
      await page.screenshot({ path: `${ARTIFACTS}/roadmap-failure.png` }).catch(() => {});
      throw error;
    } finally {
      await context.close();
    }
  });
});
