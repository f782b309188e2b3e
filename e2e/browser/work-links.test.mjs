// The releases and security pages and the links between entities against the local cloud's demo
// data, tried as a new user would: the pages opened from the sidebar list their rows in their
// orders with every chip, label and link; an issue whose description mentions another shows it
// under "Linked" as "References" and the other issue shows "Referenced by"; a mention written in a
// description appears there once saved; links of every kind on one issue, with outside addresses
// only for http(s) targets.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { expectText, recordConsole, repoRoot, signInAsDemo, startCloudPage, waitUntil } from './harness.mjs';

const en = JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/en.json`, 'utf8'));
const ARTIFACTS = `${repoRoot}/test-artifacts`;
const issueRowId = (n) => `00000000-0000-4000-8001-${n.toString(16).padStart(12, '0')}`;
const R = en.Releases;
const S = en.Security;
const L = en.EntityLinks;

let setup;
before(async () => {
  setup = await startCloudPage(`${ARTIFACTS}/work-links-dist`);
});
after(async () => {
  await setup?.stop();
});

const sidebar = (page) => page.locator('[data-slot="sidebar"]');

const SECTIONS = { '/releases': en.Shell.navSectionPlan, '/security': en.Shell.navSectionManage };

/** Follows a sidebar link, unfolding its section first when it is folded. */
async function openPage(page, href) {
  const link = sidebar(page).locator(`a[href="${href}"]`).first();
  if (SECTIONS[href]) {
    await sidebar(page).getByRole('button', { name: SECTIONS[href] }).first().waitFor();
    if (!(await link.isVisible())) await sidebar(page).getByRole('button', { name: SECTIONS[href] }).first().click();
  }
  await link.click();
}

/** Each row's slots in page order: "value|text" for chips carrying a value, else the text; null when absent. */
async function rows(page, rowSlot, slots) {
  return page.locator(`[data-slot="${rowSlot}"]`).evaluateAll(
    (elements, names) =>
      elements.map((element) =>
        Object.fromEntries(
          names.map((name) => {
            const found = element.querySelector(`[data-slot="${name}"]`);
            if (!found) return [name, null];
            const value = found.getAttribute('data-value');
            const text = found.textContent.trim();
            return [name, value === null ? text : `${value}|${text}`];
          }),
        ),
      ),
    slots,
  );
}

async function openIssue(page, n) {
  await openPage(page, '/issues');
  await page.locator(`[data-slot="issue-row"][data-issue="${issueRowId(n)}"] a`).first().click();
  await page.locator(`[data-slot="issue-page"][data-issue="${issueRowId(n)}"]`).waitFor();
}

const linked = (page) => page.locator('aside[data-slot="issue-side"]').getByRole('region', { name: L.title });

/** The Linked section's rows as "label → direction". */
async function linkedRows(page) {
  return linked(page)
    .locator('[data-slot="entity-link"]')
    .evaluateAll((items) =>
      items.map((item) => `${item.querySelector('[data-slot="entity-link-label"]').textContent.trim()} ${item.querySelector('[role="img"]').getAttribute('aria-label')}`),
    );
}

describe('releases, security and entity links', () => {
  test('the pages and the links as a new user meets them', async () => {
    const context = await setup.browser.newContext({ locale: 'en-US', viewport: { width: 1400, height: 900 } });
    const page = await context.newPage();
    const lines = recordConsole(page);
    try {
      await page.goto(`${setup.preview.origin}/`);
      await signInAsDemo(page);

      // Releases: not yet published first, then newest first; stage, state, counts, names and links.
      await openPage(page, '/releases');
      await page.locator('[data-slot="releases-page"] h1', { hasText: R.title }).waitFor();
      await page.locator('[data-slot="release-row"]').nth(6).waitFor();
      await waitUntil(async () => (await page.locator('[data-slot="release-issue-count"]', { hasText: '2 issues' }).count()) === 1, 'the issue counts');
      const releaseRows = await rows(page, 'release-row', ['release-tag', 'release-name', 'release-date', 'release-issue-count', 'release-stage', 'release-state']);
      const summary = releaseRows.map((row) => [row['release-tag'], row['release-name'], row['release-issue-count'], row['release-stage'], row['release-state']]);
      assert.deepEqual(summary, [
        ['v0.5.0', null, 'no issues', null, 'draft|Draft'],
        ['v0.4.1-rc.1', null, 'no issues', 'staging|Staging', 'prerelease|Pre-release'],
        ['v0.4.0', null, '2 issues', 'staging|Staging', 'published|Published'],
        ['v0.3.0', null, '1 issue', 'production|Production', 'published|Published'],
        ['v0.2.0', null, 'no issues', 'production|Production', 'published|Published'],
        ['handbook-2026.1', 'Handbook 2026.1', 'no issues', 'published|Published', 'published|Published'],
        ['v0.1.0', 'First preview', 'no issues', 'production|Production', 'published|Published'],
      ]);
      assert.equal(releaseRows[0]['release-date'], R.notPublished);
      assert.match(releaseRows[3]['release-date'], /^[A-Z][a-z]{2} \d{1,2}, \d{4}$/);
      const v030 = page.locator('[data-slot="release-row"]').nth(3);
      assert.equal(await v030.locator('[data-slot="release-stage"]').getAttribute('title'), 'Highest stage reached: Production');
      const v030Link = v030.getByRole('link', { name: 'View v0.3.0 on GitHub' });
      assert.equal(await v030Link.getAttribute('href'), 'https://github.com/vexlor-demo/demo-app/releases/tag/v0.3.0');
      assert.equal(await v030Link.getAttribute('target'), '_blank');
      assert.deepEqual(await page.locator('[data-slot="release-row"] [data-slot="repo-chip"]').evaluateAll((chips) => chips.map((chip) => chip.title)), [
        'demo-app', 'demo-app', 'demo-app', 'demo-app', 'demo-app', 'demo-docs', 'demo-app',
      ]);
      await page.screenshot({ path: `${ARTIFACTS}/browser-work-links-releases.png` });

      // Security: open first, then by severity, then newest; the unknown kind shows as Dependabot.
      await openPage(page, '/security');
      await page.locator('[data-slot="security-page"] h1', { hasText: S.title }).waitFor();
      await page.locator('[data-slot="alert-row"]').nth(7).waitFor();
      const alertRows = await rows(page, 'alert-row', ['alert-severity', 'alert-kind', 'alert-number', 'alert-state']);
      assert.deepEqual(
        alertRows.map((row) => [row['alert-number'], row['alert-severity'], row['alert-kind'], row['alert-state']]),
        [
          ['#11', 'critical|Critical', 'dependabot|Dependabot', 'open|Open'],
          ['#4', 'high|High', 'code_scanning|Code scanning', 'open|Open'],
          ['#2', 'medium|Medium', 'secret_scanning|Secret scanning', 'open|Open'],
          ['#9', 'low|Low', 'dependabot|Dependabot', 'open|Open'],
          ['#1', 'unknown|Unknown', 'dependabot|Dependabot', 'open|Open'],
          ['#7', 'critical|Critical', 'dependabot|Dependabot', 'fixed|Fixed'],
          ['#1', 'high|High', 'secret_scanning|Secret scanning', 'fixed|Fixed'],
          ['#3', 'medium|Medium', 'code_scanning|Code scanning', 'dismissed|Dismissed'],
        ],
      );
      const decoration = (n) =>
        page.locator('[data-slot="alert-row"]').nth(n).locator('[data-slot="alert-title"]').evaluate((element) => getComputedStyle(element).textDecorationLine);
      assert.equal(await decoration(0), 'none');
      assert.equal(await decoration(5), 'line-through');
      const alertLink = page.locator('[data-slot="alert-row"]').first().getByRole('link', { name: 'View alert #11 on GitHub' });
      assert.equal(await alertLink.getAttribute('href'), 'https://github.com/vexlor-demo/demo-app/security/dependabot/11');
      assert.equal(await page.locator('[data-slot="alert-row"] svg').first().isVisible(), true);
      await page.screenshot({ path: `${ARTIFACTS}/browser-work-links-security.png` });

      // Issue 2's description mentions issue 3: "References" there, "Referenced by" on issue 3.
      await openIssue(page, 2);
      await linked(page).waitFor();
      assert.deepEqual(await linkedRows(page), [`#3 Quick add on every column ${L.references}`]);
      assert.equal(await linked(page).getByRole('link', { name: '#3 Quick add on every column' }).getAttribute('href'), `/issues/${issueRowId(3)}`);
      await page.screenshot({ path: `${ARTIFACTS}/browser-work-links-issue-references.png` });
      await linked(page).getByRole('link', { name: '#3 Quick add on every column' }).click();
      await page.locator(`[data-slot="issue-page"][data-issue="${issueRowId(3)}"]`).waitFor();
      await linked(page).waitFor();
      assert.deepEqual(await linkedRows(page), [`#2 Drag cards between columns ${L.referencedBy}`]);
      await page.screenshot({ path: `${ARTIFACTS}/browser-work-links-issue-referenced-by.png` });

      // Writing a mention of issue 4 into issue 3's description links it once saved.
      await page.locator('[data-slot="issue-description"]').hover();
      await page.locator('[data-slot="issue-description"]').getByRole('button', { name: en.IssuePage.editDescription }).click();
      await page.getByRole('textbox', { name: en.IssuePage.description }).fill('Quick add needs the label filter of #4 first.');
      await page.locator('[data-slot="issue-description-editor"]').getByRole('button', { name: en.common.save }).click();
      await waitUntil(async () => (await linkedRows(page)).length === 2, 'the new mention under Linked');
      assert.deepEqual(await linkedRows(page), [`#2 Drag cards between columns ${L.referencedBy}`, `#4 Filter issues by label ${L.references}`]);

      // Issue 1 holds links of every kind; code, branch and commit open on GitHub in a new window.
      await openIssue(page, 1);
      await linked(page).locator('[data-slot="entity-link"]').nth(7).waitFor();
      const kinds = await linked(page).locator('[data-slot="entity-link"]').evaluateAll((items) => items.map((item) => `${item.dataset.kind} ${item.dataset.direction}`));
      assert.deepEqual(kinds, [
        'document incoming',
        'pull_request outgoing',
        'branch outgoing',
        'commit outgoing',
        'code outgoing',
        'milestone outgoing',
        'sprint incoming',
        'release incoming',
      ]);
      const code = linked(page).locator('[data-slot="entity-link"][data-kind="code"] a');
      assert.equal(await code.getAttribute('href'), 'https://github.com/vexlor-demo/demo-app/blob/main/src/board/columns.ts#L10-L20');
      assert.equal(await code.getAttribute('target'), '_blank');
      await expectText(code, 'demo-app/src/board/columns.ts#L10-L20');
      assert.equal(await linked(page).locator('[data-slot="entity-link"][data-kind="branch"] a').getAttribute('href'), 'https://github.com/vexlor-demo/demo-app/tree/1-board-columns');
      assert.equal(await linked(page).locator('[data-slot="entity-link"][data-kind="pull_request"] a').count(), 0);
      assert.equal(await linked(page).locator('[data-slot="entity-link"][data-kind="milestone"] a').getAttribute('href'), '/roadmap');
      await page.screenshot({ path: `${ARTIFACTS}/browser-work-links-issue-kinds.png` });

      // The documents' graphs: roadmap.md's local graph shows the milestone, release and issue linked
      // to it; the issue's node opens the issue; the global graph holds the code linked to another
      // document, and no document-to-document link as a reference.
      await sidebar(page).getByText(en.Shell.navDocs, { exact: true }).first().click();
      const tree = page.getByRole('navigation', { name: en.Docs.treeTitle });
      await tree.waitFor();
      const roadmap = tree.getByRole('button', { name: 'roadmap.md', exact: true });
      if (!(await roadmap.isVisible())) await tree.getByRole('button', { name: 'product', exact: true }).click();
      await roadmap.click();
      const localGraph = page.locator('aside [role="group"]');
      for (const id of ['milestone:00000000-0000-4000-8000-0000000000e1', 'release:00000000-0000-4000-8004-000000000001', `issue:${issueRowId(6)}`]) {
        await localGraph.locator(`[data-node="${id}"]`).waitFor();
      }
      await page.screenshot({ path: `${ARTIFACTS}/browser-work-links-doc-graph.png` });
      await localGraph.locator(`[data-node="issue:${issueRowId(6)}"] circle`).click();
      await page.locator(`[data-slot="issue-page"][data-issue="${issueRowId(6)}"]`).waitFor();
      await linked(page).waitFor();
      const docRow = linked(page).locator('[data-slot="entity-link"][data-kind="document"][data-direction="incoming"]');
      assert.equal(await docRow.locator('a').getAttribute('href'), '/docs/product/roadmap');
      assert.equal(await docRow.getByRole('img', { name: L.referencedBy }).count(), 1);
      await sidebar(page).getByText(en.Shell.navDocs, { exact: true }).first().click();
      await tree.waitFor();
      await page.getByRole('button', { name: en.Docs.graphGlobal, exact: true }).click();
      const dialog = page.getByRole('dialog', { name: en.Docs.graphGlobalTitle });
      const nodes = await dialog.locator('[data-node]').evaluateAll((items) => items.map((item) => item.getAttribute('data-node')));
      assert.ok(nodes.some((id) => id.startsWith('code:') && id.endsWith(':src/board/columns.ts')), `a code node among ${nodes.join(', ')}`);
      assert.ok(nodes.includes(`issue:${issueRowId(1)}`));
      assert.ok(!nodes.some((id) => id.startsWith('document:')));
      await page.keyboard.press('Escape');

      assert.deepEqual(lines.filter((line) => line.type === 'pageerror'), []);
    } finally {
      await context.close();
    }
  });
});
