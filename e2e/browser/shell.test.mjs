// The application shell in the built page against the local cloud's demo
// data, in Debian's Chromium: sign in, the workspace and its projects in rail
// and sidebar, switching project and workspace, each workspace's last path,
// quick open's issues and documents, and both locales (screenshots kept in
// test-artifacts/).
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { expectText, recordConsole, repoRoot, signInAsDemo as signIn, startCloudPage } from './harness.mjs';

const catalog = (locale) => JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/${locale}.json`, 'utf8'));
const en = catalog('en');
const ja = catalog('ja');
const DIST = `${repoRoot}/test-artifacts/shell-dist`;
const ARTIFACTS = `${repoRoot}/test-artifacts`;
const DEMO_ISSUE_1 = '00000000-0000-4000-8001-000000000001';

let preview;
let browser;
let setup;

before(async () => {
  setup = await startCloudPage(DIST);
  ({ preview, browser } = setup);
});

after(() => setup?.stop());

const rail = (page) => page.locator('[data-slot="workspace-rail"]');
const sidebar = (page) => page.locator('[data-slot="sidebar"]');
const pageTitle = (page) => page.locator('[data-slot="page-title"]');

const selectedProject = (page) => sidebar(page).locator('[data-project-id][data-selected] button').nth(1);

describe('application shell', () => {
  test('sign in, switch project and workspace, last path per workspace, both locales', async () => {
    const context = await browser.newContext({ locale: 'en-US', viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    const consoleLines = recordConsole(page);
    try {
      await page.goto(`${preview.origin}/`);
      await signIn(page);

      // The demo workspace, selected first, with its two projects; the first one selected.
      await expectText(sidebar(page).locator('[data-slot="workspace-name"]'), 'vexlor-demo');
      assert.deepEqual(await rail(page).getByRole('button').evaluateAll((buttons) => buttons.map((b) => b.getAttribute('aria-label'))), [
        'vexlor-demo',
        'vexlor-labs',
        en.Shell.railAdd,
      ]);
      await selectedProject(page).filter({ hasText: 'Demo project' }).waitFor();
      assert.deepEqual(await sidebar(page).locator('[data-project-id] button:nth-child(2) .font-medium').allTextContents(), ['Demo project', 'Website']);
      await expectText(pageTitle(page), en.Shell.crumbMyWork);

      // Another project, then its board.
      await sidebar(page).getByRole('button', { name: 'Website WEB' }).click();
      await expectText(pageTitle(page), en.Shell.navProjectHome);
      await sidebar(page).getByRole('link', { name: en.Shell.navBoard }).click();
      await expectText(pageTitle(page), en.Shell.navBoard);
      await page.locator('[data-slot="board-page"]').waitFor();
      assert.match((await page.locator('[data-slot="page-header"]').textContent()) ?? '', /Website/);

      // The second workspace starts at My Work with its own project.
      await rail(page).getByRole('button', { name: 'vexlor-labs' }).click();
      await expectText(sidebar(page).locator('[data-slot="workspace-name"]'), 'vexlor-labs');
      await selectedProject(page).filter({ hasText: 'Labs' }).waitFor();
      await expectText(pageTitle(page), en.Shell.crumbMyWork);
      await sidebar(page).getByRole('link', { name: en.Shell.navSavedViews }).click();
      await expectText(pageTitle(page), en.Shell.crumbSavedViews);

      // Back in the demo workspace: its board and its project come back.
      await rail(page).getByRole('button', { name: 'vexlor-demo' }).click();
      await expectText(pageTitle(page), en.Shell.navBoard);
      await selectedProject(page).filter({ hasText: 'Website' }).waitFor();

      // After a reload the session, the selection and the last path are restored.
      await page.reload();
      await page.locator('[data-slot="app-shell"]').waitFor();
      await expectText(pageTitle(page), en.Shell.navBoard);
      await expectText(sidebar(page).locator('[data-slot="workspace-name"]'), 'vexlor-demo');
      await page.screenshot({ path: `${ARTIFACTS}/browser-shell-en.png` });

      // Japanese.
      await page.evaluate(() => localStorage.setItem('vexlor-desktop.locale', 'ja'));
      await page.reload();
      await expectText(pageTitle(page), ja.Shell.navBoard);
      await sidebar(page).getByRole('link', { name: ja.Shell.navMyWork }).waitFor();
      await page.locator('[data-slot="board-page"]').getByText(ja.IssueFilter.filter).waitFor();
      await page.screenshot({ path: `${ARTIFACTS}/browser-shell-ja.png` });

      // A narrow window: the workspace header and the bottom tab bar in place of rail and sidebar.
      await page.setViewportSize({ width: 420, height: 800 });
      await page.locator('[data-slot="mobile-tab-bar"]').waitFor();
      assert.equal(await rail(page).isVisible(), false);
      await page.getByRole('button', { name: ja.Shell.openWorkspaceSwitcher }).click();
      await page.getByRole('dialog').getByText('vexlor-labs').click();
      await page.locator('[data-slot="workspace-header"]').getByText('vexlor-labs').waitFor();
      await page.screenshot({ path: `${ARTIFACTS}/browser-shell-narrow-ja.png` });

      assert.deepEqual(consoleLines.filter((line) => line.type === 'pageerror'), []);
    } finally {
      await context.close();
    }
  });

  test('quick open lists each issue once and the documents, and opens both', async () => {
    const context = await browser.newContext({ locale: 'en-US', viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    const consoleLines = recordConsole(page);
    try {
      await page.goto(`${preview.origin}/`);
      await signIn(page);
      await expectText(pageTitle(page), en.Shell.crumbMyWork);
      await selectedProject(page).filter({ hasText: 'Demo project' }).waitFor();
      const dialog = page.locator('[data-slot="quick-open"]');
      const options = dialog.locator('[role="option"]');

      // One entry per issue (#13 is its follow-up); choosing one opens its page.
      await page.keyboard.press('Control+k');
      await dialog.waitFor();
      await page.keyboard.type('Board columns follow');
      await options.filter({ hasText: '#1 Board columns follow the project statuses' }).waitFor();
      assert.deepEqual(await options.evaluateAll((items) => items.map((item) => item.getAttribute('data-id')).filter((id) => id.startsWith('issue:'))), [
        'issue:github:I_demo_1',
        'issue:github:I_demo_13',
      ]);
      await page.keyboard.press('Enter');
      await page.locator(`[data-slot="issue-page"][data-issue="${DEMO_ISSUE_1}"]`).waitFor();
      await expectText(page.locator('[data-slot="issue-title"]'), 'Board columns follow the project statuses');

      // The project's documents: the title, the path inside the docs folder as hint; choosing opens it.
      await page.keyboard.press('Control+k');
      await dialog.waitFor();
      await page.keyboard.type('welcome');
      const doc = options.filter({ has: page.locator('text=welcome.md') });
      await doc.first().waitFor();
      assert.equal(await doc.first().getAttribute('data-id'), 'doc:docs/welcome.md');
      assert.equal(await doc.count(), 1);
      await doc.first().click();
      await dialog.waitFor({ state: 'detached' });
      await expectText(page.locator('[data-slot="doc-path"]'), 'welcome.md');
      assert.deepEqual(consoleLines.filter((line) => line.type === 'error' || line.type === 'pageerror'), []);
    } finally {
      await context.close();
    }
  });

  test('lists show a loading state, never their empty state, until their data is read', async () => {
    const context = await browser.newContext({ locale: 'en-US', viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    const consoleLines = recordConsole(page);
    // Reads of one table are held back until released.
    const held = new Map();
    const hold = async (table) => {
      const routes = [];
      held.set(table, routes);
      await page.route((url) => url.pathname === `/rest/v1/${table}`, (route) => (held.has(table) ? routes.push(route) : route.continue()));
    };
    const release = async (table) => {
      const routes = held.get(table);
      held.delete(table);
      await Promise.all(routes.map((route) => route.continue()));
    };
    try {
      await hold('project');
      await page.goto(`${preview.origin}/`);
      await signIn(page);
      const projectsState = sidebar(page).getByText(en.common.loading).first();
      await projectsState.waitFor();
      assert.equal(await sidebar(page).getByText(en.Shell.projectsEmpty).count(), 0);
      await release('project');
      await selectedProject(page).filter({ hasText: 'Demo project' }).waitFor();
      assert.equal(await sidebar(page).getByText(en.Shell.projectsEmpty).count(), 0);

      // Documents.
      await hold('document');
      await sidebar(page).getByRole('link', { name: en.Shell.navDocs }).click();
      await page.locator('[data-slot="docs-page"]').getByText(en.Docs.loadingDoc).waitFor();
      assert.equal(await page.getByText(en.Docs.empty, { exact: true }).count(), 0);
      await release('document');
      await page.locator('[data-slot="doc-path"]').first().waitFor();

      // A channel's messages.
      await hold('message');
      await sidebar(page).getByRole('link', { name: en.Shell.navMessages }).click();
      const list = page.locator('[data-slot="message-list"]');
      await list.getByText(en.Messages.loading).waitFor();
      assert.equal(await list.getByText(en.Messages.noMessages).count(), 0);
      await release('message');
      await list.locator('[data-message-id], [data-slot="message"]').first().waitFor();
      assert.deepEqual(consoleLines.filter((line) => line.type === 'pageerror'), []);
    } finally {
      await context.close();
    }
  });
});
