// An issue's development panel against the local cloud's demo data, as a new
// user would try it: open issue 9 from the list, link an open pull request
// from the picker (it stays after a reload), then review another one: unfold a
// changed file to its patch, find "Request changes" blocked until a comment is
// written, send it and see the decision change; then a shipped issue shows its
// release and deployments, and a finished one what resolved it. Screenshots go
// to test-artifacts/.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { expectText, recordConsole, repoRoot, signInAsDemo, startCloudPage } from './harness.mjs';

const en = JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/en.json`, 'utf8'));
const T = en.IssueDevelopment;
const ARTIFACTS = `${repoRoot}/test-artifacts`;

let setup;
before(async () => {
  setup = await startCloudPage(`${ARTIFACTS}/issue-dev-dist`);
});
after(() => setup?.stop());

const toast = (page) => page.locator('[data-slot="toast"]');
const panel = (page) => page.locator('[data-slot="issue-side"] [data-slot="issue-development"]');
const prRow = (page, number) => panel(page).locator(`[data-slot="dev-pr"][data-pr="${number}"]`);

/** The pull-request writes the page sends, in order: function name and body. */
function watchWrites(page) {
  const writes = [];
  page.on('request', (request) => {
    const match = /\/functions\/v1\/(work-item|manage)$/.exec(request.url());
    if (!match || request.method() !== 'POST') return;
    const body = JSON.parse(request.postData() ?? '{}');
    if (['linkPullRequest', 'unlinkPullRequest', 'submit_review'].includes(body.action)) writes.push({ fn: match[1], ...body });
  });
  return writes;
}

async function openIssue(page, number) {
  await page.locator('[data-slot="sidebar"]').locator('a[href="/issues"]').first().click();
  const row = page.locator('[data-slot="issue-row"]').filter({ has: page.locator('[data-slot="issue-ref"]', { hasText: new RegExp(`^#${number}$`) }) });
  await row.first().waitFor();
  await row.first().locator('[data-slot="issue-title"]').click();
  await panel(page).waitFor();
}

describe('issue development', () => {
  test('link a pull request, submit a review', async () => {
    const context = await setup.browser.newContext({ locale: 'en-US', viewport: { width: 1400, height: 1000 } });
    const page = await context.newPage();
    const lines = recordConsole(page);
    const writes = watchWrites(page);
    try {
      await page.goto(`${setup.preview.origin}/`);
      await signInAsDemo(page);
      await openIssue(page, 9);
      const issueId = await page.locator('[data-slot="issue-page"]').getAttribute('data-issue');

      // The linked pull request with its chips; only the https preview link is live.
      const reactions = prRow(page, 36);
      await reactions.waitFor();
      await expectText(reactions.locator('[data-slot="review"]'), en.IssuePage.review_review_requested);
      const previews = await reactions.locator('[data-slot="preview-link"]').evaluateAll((chips) => chips.map((chip) => [chip.tagName, chip.getAttribute('href')]));
      assert.deepEqual(previews, [
        ['A', 'https://pr-36.preview.vexlor.local/'],
        ['SPAN', null],
        ['SPAN', null],
      ]);

      // Link an open pull request from the picker.
      await panel(page).getByRole('button', { name: T.linkPr }).click();
      await page.getByText(T.linkPrHeading).waitFor();
      await page.getByRole('option', { name: /#37\s*Share link dialog/ }).click();
      await prRow(page, 37).waitFor();
      await expectText(toast(page), T.linkedPr.replace('{number}', '37'));
      await page.reload();
      await prRow(page, 37).waitFor();

      // Review #36: a changed file unfolds to its patch; Request changes needs a comment.
      await prRow(page, 36).getByRole('tab', { name: T.tabReview }).click();
      const review = prRow(page, 36).locator('[data-slot="pr-review"]');
      await review.getByRole('button', { name: /web\/issues\/comment\.tsx/ }).click();
      await review.locator('[data-slot="pr-patch"] [data-line="added"]').first().waitFor();
      await page.screenshot({ path: `${ARTIFACTS}/browser-issue-dev-review.png` });
      const requestChanges = review.getByRole('button', { name: T.requestChanges });
      assert.equal(await requestChanges.isDisabled(), true);
      assert.equal(await requestChanges.getAttribute('title'), T.commentRequired);
      const field = review.getByRole('textbox');
      await field.fill('Please split the reaction list out.');
      await requestChanges.click();
      assert.equal(await field.inputValue(), '');
      await expectText(toast(page), T.reviewSubmitted.replace('{number}', '36'));
      await expectText(prRow(page, 36).locator('[data-slot="review"]'), en.IssuePage.review_changes_requested);

      // Approve needs no comment and sends none.
      await review.getByRole('button', { name: T.approve }).click();
      await expectText(prRow(page, 36).locator('[data-slot="review"]'), en.IssuePage.review_approved);
      await page.screenshot({ path: `${ARTIFACTS}/browser-issue-dev.png`, fullPage: true });

      // Issue 1 shipped in the first release after its closing commit, and was deployed.
      await openIssue(page, 1);
      await expectText(panel(page).locator('[data-slot="release-chip"]'), T.releasedIn.replace('{tag}', 'v0.3.0'));
      const deployments = await panel(page)
        .locator('[data-slot="deployment"]')
        .evaluateAll((rows) => rows.map((row) => `${row.dataset.environment} ${row.dataset.state}`));
      assert.deepEqual(deployments, ['production success', 'staging success']);
      await page.locator('[data-slot="issue-side"]').screenshot({ path: `${ARTIFACTS}/browser-issue-dev-shipped.png` });

      // Issue 12 is done: its own pull request and its sub-issue's resolved it.
      await openIssue(page, 12);
      const summary = page.locator('[data-slot="issue-fix-summary"]');
      await expectText(summary.locator('h2'), 'This issue was resolved by 2 PRs');
      await summary.locator('[data-slot="fix-pr"][data-pr="39"] button').click();
      await summary.locator('[data-slot="pr-changed-file"]', { hasText: 'web/sprints/burndown.tsx' }).waitFor();
      await page.screenshot({ path: `${ARTIFACTS}/browser-issue-dev-fixed.png` });

      assert.deepEqual(writes, [
        { fn: 'manage', action: 'linkPullRequest', issueId, pullRequestId: '00000000-0000-4000-8003-000000000037' },
        {
          fn: 'work-item',
          action: 'submit_review',
          pullRequestId: '00000000-0000-4000-8003-000000000036',
          event: 'request_changes',
          body: 'Please split the reaction list out.',
        },
        { fn: 'work-item', action: 'submit_review', pullRequestId: '00000000-0000-4000-8003-000000000036', event: 'approve' },
      ]);
      assert.deepEqual(lines.filter((line) => line.type === 'pageerror'), []);
    } finally {
      await context.close();
    }
  });
});
