// Issues on screen against the local cloud's demo data, as a new user would
// try them: search by number and by title, the Filter count, Sort, a status
// filter kept on the board, a saved view stored and opened again, cards
// dragged within and across columns (the writes the cloud receives are
// watched), a sprint issue refused by the Backlog column, three quick-add
// titles typed in a row, and the new-issue dialog. Screenshots of the list
// and the board go to test-artifacts/.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { expectText, recordConsole, repoRoot, signInAsDemo, startCloudPage, waitUntil } from './harness.mjs';

const en = JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/en.json`, 'utf8'));
const ARTIFACTS = `${repoRoot}/test-artifacts`;

let setup;
before(async () => {
  setup = await startCloudPage(`${ARTIFACTS}/issues-dist`);
});
after(() => setup?.stop());

const sidebar = (page) => page.locator('[data-slot="sidebar"]');
const pageTitle = (page) => page.locator('[data-slot="page-title"]');
const toast = (page) => page.locator('[data-slot="toast"]');
const rows = (page) => page.locator('[data-slot="issue-row"]');
const refs = (page) => rows(page).locator('[data-slot="issue-ref"]').allTextContents();
const search = (page) => page.getByRole('searchbox', { name: en.IssueFilter.searchPlaceholder });
const column = (page, status) => page.locator(`[data-slot="board-column"][data-status="${status}"]`);
const cardTitles = (page, status) => column(page, status).locator('[data-slot="issue-card"] [data-slot="issue-title"]').allTextContents();

/** The work writes the page sends, in order: function name and body. */
function watchWrites(page) {
  const writes = [];
  page.on('request', (request) => {
    const match = /\/functions\/v1\/(work-item|scrum)$/.exec(request.url());
    if (match && request.method() === 'POST') writes.push({ fn: match[1], ...JSON.parse(request.postData() ?? '{}') });
  });
  return writes;
}


/** Drags one card onto a point of another element with the pointer, in small steps as a hand would. */
async function drag(page, card, target, { dy = 0 } = {}) {
  const from = await card.boundingBox();
  const to = await target.boundingBox();
  const start = { x: from.x + from.width / 2, y: from.y + 12 };
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  for (let step = 1; step <= 4; step++) await page.mouse.move(start.x, start.y + step * 3);
  const end = { x: to.x + to.width / 2, y: to.y + dy };
  for (let step = 1; step <= 12; step++) {
    await page.mouse.move(start.x + ((end.x - start.x) * step) / 12, start.y + ((end.y - start.y) * step) / 12);
  }
  await page.waitForTimeout(50);
  await page.mouse.up();
}

describe('issues on screen', () => {
  test('list, filters, saved views, board moves, quick add and the new-issue dialog', async () => {
    const context = await setup.browser.newContext({ locale: 'en-US', viewport: { width: 1400, height: 900 } });
    const page = await context.newPage();
    const lines = recordConsole(page);
    const writes = watchWrites(page);
    try {
      await page.goto(`${setup.preview.origin}/`);
      await signInAsDemo(page);
      await sidebar(page).locator('a[href="/issues"]').first().click();
      await expectText(pageTitle(page), en.Shell.navIssues);
      await rows(page).first().waitFor();
      // Every status group in the status list's order, each with its count.
      assert.deepEqual(await page.locator('[data-slot="status-group"]').evaluateAll((groups) => groups.map((g) => g.dataset.status)), [
        'backlog',
        'todo',
        'in-progress',
        'ready-for-agent',
        'in-review',
        'done',
      ]);
      await page.screenshot({ path: `${ARTIFACTS}/browser-issues-list.png` });

      // Search by "#" and a number, by the bare number, then by a title.
      await search(page).fill('#5');
      await waitUntil(async () => (await refs(page)).join() === '#5', 'issue 5 alone');
      await search(page).fill('17');
      await waitUntil(async () => (await refs(page)).join() === '#17', 'issue 17 alone');
      await search(page).fill('burndown');
      await waitUntil(async () => (await refs(page)).sort().join() === '#18,#6', 'the burndown issues');

      // Filter: two statuses and a priority make the count 3; the list keeps only those.
      await page.getByRole('button', { name: en.IssueFilter.clear }).click();
      await page.locator('[data-slot="filter-button"]').click();
      const popover = page.locator('[data-slot="filter-popover"]');
      await popover.getByRole('menuitemcheckbox', { name: 'In Review' }).click();
      await popover.getByRole('menuitemcheckbox', { name: 'Todo' }).click();
      await popover.getByRole('menuitemcheckbox', { name: en.common.priorityHigh }).click();
      await expectText(page.locator('[data-slot="filter-count"]'), '3');
      // Todo holds 2, 8, 14, 20 and In Review 5, 11, 17, 23: only 2 and 14 are of high priority.
      await waitUntil(async () => (await refs(page)).join() === '#2,#14', 'todo and in-review issues of high priority');
      await popover.getByRole('menuitemcheckbox', { name: 'In Review' }).click();
      await popover.getByRole('menuitemcheckbox', { name: en.common.priorityHigh }).click();
      await expectText(page.locator('[data-slot="filter-count"]'), '1');
      await page.keyboard.press('Escape');
      // Newest update first: the two todo drafts (no number), then 2, 8, 14, 20.
      const unsorted = ',,#2,#8,#14,#20';
      await waitUntil(async () => (await refs(page)).join() === unsorted, 'the todo issues');

      // Sort by priority (urgent draft, high 2 and 14, medium draft, low 8 and 20); choosing it again removes the sort.
      const sortButton = page.locator('[data-slot="sort-button"]');
      const sortEntry = page.locator('[data-slot="sort-popover"]').getByRole('menuitemcheckbox', { name: en.IssueFilter.sortPriority });
      await sortButton.click();
      await sortEntry.click();
      await expectText(sortButton, en.IssueFilter.sortPriority);
      await waitUntil(async () => (await refs(page)).join() === ',#2,#14,,#8,#20', 'priority order');
      await sortEntry.click();
      await expectText(sortButton, en.IssueFilter.sort);
      await waitUntil(async () => (await refs(page)).join() === unsorted, 'the list order again');
      await page.keyboard.press('Escape');

      // The status filter is still active on the board: only the Todo column holds cards.
      await sidebar(page).locator('a[href="/board"]').first().click();
      await expectText(pageTitle(page), en.Shell.navBoard);
      await page.locator('[data-slot="board-scope"]').getByRole('radio', { name: en.Issues.boardAll }).click();
      await waitUntil(async () => (await cardTitles(page, 'todo')).length > 0, 'todo cards');
      for (const status of ['backlog', 'in-progress', 'in-review', 'done']) assert.deepEqual(await cardTitles(page, status), [], status);
      assert.match(await page.locator('[data-slot="filter-count"]').textContent(), /^1$/);

      // Save the board as a view; it is listed on "/views" and opening it comes back to the board.
      await page.locator('[data-slot="save-view"]').click();
      const saveDialog = page.getByRole('dialog', { name: en.SavedViews.saveTitle });
      await saveDialog.getByLabel(en.SavedViews.nameLabel).fill('My todo board');
      await saveDialog.getByLabel(en.SavedViews.nameLabel).press('Enter');
      await toast(page).filter({ hasText: en.SavedViews.saved.replace('{name}', 'My todo board') }).waitFor();
      await page.getByRole('button', { name: en.IssueFilter.clear }).click();
      await sidebar(page).getByRole('link', { name: en.Shell.navSavedViews }).click();
      await expectText(pageTitle(page), en.Shell.crumbSavedViews);
      const card = page.locator('[data-slot="saved-view"]').filter({ hasText: 'My todo board' });
      await card.waitFor();
      assert.deepEqual(await page.locator('[data-slot="saved-view-name"]').allTextContents(), ['Urgent and high', 'Everything in review', 'My todo board']);
      await card.getByRole('button').first().click();
      await expectText(pageTitle(page), en.Shell.navBoard);
      await expectText(page.locator('[data-slot="filter-count"]'), '1');
      await page.getByRole('button', { name: en.IssueFilter.clear }).click();

      // Within a column: the last card dragged to the top writes one rank and no status.
      await page.locator('[data-slot="board-scope"]').getByRole('radio', { name: en.Issues.boardAll }).click();
      const todoBefore = await cardTitles(page, 'todo');
      assert.ok(todoBefore.length >= 4, `todo cards: ${todoBefore}`);
      const moving = todoBefore[todoBefore.length - 1];
      writes.length = 0;
      await drag(page, column(page, 'todo').locator('[data-slot="issue-card"]').last(), column(page, 'todo').locator('[data-slot="issue-card"]').first(), { dy: 4 });
      await waitUntil(() => writes.length > 0, 'a rank write');
      await waitUntil(async () => (await cardTitles(page, 'todo'))[0] === moving, 'the moved card on top');
      await page.waitForTimeout(300);
      assert.deepEqual(writes.map((write) => `${write.fn}:${write.action}`), ['scrum:set_backlog_rank']);

      // Across columns: the status change goes out before the rank.
      writes.length = 0;
      const crossing = (await cardTitles(page, 'todo'))[2];
      assert.notEqual(crossing, 'Drag cards between columns');
      await drag(page, column(page, 'todo').locator('[data-slot="issue-card"]').nth(2), column(page, 'in-progress').locator('[data-slot="issue-card"]').first(), { dy: 4 });
      await waitUntil(() => writes.length >= 2, 'status and rank writes');
      assert.deepEqual(writes.map((write) => `${write.fn}:${write.action}`), ['work-item:setStatus', 'scrum:set_backlog_rank']);
      assert.equal(writes[0].statusKey, 'in-progress');
      await waitUntil(async () => (await cardTitles(page, 'in-progress'))[0] === crossing, 'the crossed card on top of In Progress');

      // A sprint issue dropped into the Backlog column is refused with the rule's message; nothing is sent.
      writes.length = 0;
      const sprintCard = column(page, 'todo').locator('[data-slot="issue-card"]').filter({ hasText: 'Drag cards between columns' }).first();
      await drag(page, sprintCard, column(page, 'backlog'), { dy: 40 });
      await toast(page).filter({ hasText: en.common.backlogSprintConflict }).waitFor();
      await page.waitForTimeout(300);
      assert.deepEqual(writes, []);
      assert.ok((await cardTitles(page, 'todo')).includes('Drag cards between columns'));
      await page.screenshot({ path: `${ARTIFACTS}/browser-issues-board.png` });

      // Quick add: three titles with Enter make three drafts, newest first, and the field keeps the focus.
      const adder = column(page, 'todo').locator('[data-slot="quick-add"]');
      await adder.click();
      const field = column(page, 'todo').getByRole('textbox', { name: en.QuickAdd.placeholder });
      for (const title of ['Row draft one', 'Row draft two', 'Row draft three']) {
        await field.fill(title);
        await field.press('Enter');
        assert.equal(await field.inputValue(), '');
        assert.equal(await field.evaluate((node) => node === document.activeElement), true);
      }
      await waitUntil(() => writes.filter((write) => write.action === 'create').length === 3, 'three creates');
      assert.deepEqual(
        writes.filter((write) => write.action === 'create').map((write) => [write.title, write.statusKey, write.priorityKey, write.repositoryId]),
        [
          ['Row draft one', 'todo', 'medium', undefined],
          ['Row draft two', 'todo', 'medium', undefined],
          ['Row draft three', 'todo', 'medium', undefined],
        ],
      );
      await waitUntil(async () => (await cardTitles(page, 'todo')).slice(-3).join() === 'Row draft three,Row draft two,Row draft one', 'drafts newest first');
      await page.keyboard.press('Escape');
      await sidebar(page).locator('a[href="/issues"]').first().click();
      await search(page).fill('Row draft');
      await waitUntil(
        async () => (await rows(page).locator('[data-slot="issue-title"]').allTextContents()).join() === 'Row draft three,Row draft two,Row draft one',
        'the drafts newest first in the list',
      );
      await search(page).fill('');

      // The new-issue dialog creates an issue that gets the next number.
      await page.locator('[data-add-action="newIssue"]').first().click();
      const dialog = page.getByRole('dialog', { name: en.NewIssue.title });
      await dialog.getByRole('textbox', { name: en.NewIssue.titleLabel }).fill('Created from the dialog');
      await dialog.getByRole('button', { name: en.NewIssue.submit }).click();
      await dialog.waitFor({ state: 'detached' });
      await toast(page).filter({ hasText: en.NewIssue.created.replace('{title}', 'Created from the dialog') }).waitFor();
      const created = rows(page).filter({ hasText: 'Created from the dialog' });
      await waitUntil(async () => /^#\d+$/.test(((await created.locator('[data-slot="issue-ref"]').textContent()) ?? '').trim()), 'a number');
      assert.equal((await created.locator('[data-slot="issue-ref"]').textContent()).trim(), '#25');
      await page.screenshot({ path: `${ARTIFACTS}/browser-issues-list-after.png` });

      assert.deepEqual(lines.filter((line) => line.type === 'pageerror'), []);
    } finally {
      await context.close();
    }
  });
});
