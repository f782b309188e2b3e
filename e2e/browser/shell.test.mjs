// The application shell in the built page against the local cloud's demo
// data, in Debian's Chromium: sign in, the workspace and its projects in rail
// and sidebar, switching project and workspace, each workspace's last path,
// and both locales (screenshots kept in test-artifacts/).
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { expectText, recordConsole, repoRoot, signInAsDemo as signIn, startCloudPage } from './harness.mjs';

const catalog = (locale) => JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/${locale}.json`, 'utf8'));
const en = catalog('en');
const ja = catalog('ja');
const DIST = `${repoRoot}/test-artifacts/shell-dist`;
const ARTIFACTS = `${repoRoot}/test-artifacts`;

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
});
