// The registry between web/app and the feature areas, in a real build: a
// composition root registers pages, an effect and a start-up hook, and the
// signed-in shell shows them in Debian's Chromium.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { recordConsole, repoRoot, startCloudPage } from './harness.mjs';

const en = JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/en.json`, 'utf8'));
let setup;

before(async () => {
  setup = await startCloudPage(`${repoRoot}/test-artifacts/composition-dist`, {
    configFile: `${repoRoot}/e2e/browser/fixtures/compose.vite.config.ts`,
  });
});

after(() => setup?.stop());

test('pages registered by an area are shown by the route outlet', async () => {
  const context = await setup.browser.newContext({ locale: 'en-US', viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const consoleLines = recordConsole(page);
  try {
    await page.goto(`${setup.preview.origin}/`);
    await page.locator('[data-slot="sign-in-screen"]').waitFor();
    await page.getByLabel(en.Auth.emailLabel).fill('demo@vexlor.local');
    await page.getByLabel(en.Auth.passwordLabel, { exact: true }).fill('vexlor-demo');
    await page.locator('form').getByRole('button', { name: en.Auth.signIn }).click();

    const outlet = page.locator('[data-slot="route-outlet"]');
    await outlet.locator('[data-fixture="my-work"]').waitFor();
    const sidebar = page.locator('[data-slot="sidebar"]');
    await sidebar.getByRole('button', { name: en.Shell.navSectionPlan }).click();
    await sidebar.getByRole('link', { name: en.Shell.navRoadmap }).click();
    await outlet.locator('[data-fixture="roadmap"]').waitFor();
    // What no area registered keeps the shell's own empty state.
    await sidebar.getByRole('link', { name: en.Shell.navReleases }).click();
    await outlet.locator('[data-slot="empty-route"][data-page="releases"]').waitFor();

    const marks = await page.evaluate(() => ({ ...document.documentElement.dataset }));
    assert.equal(marks.fixtureStartup, 'ran');
    assert.equal(marks.fixtureEffect, 'mounted');
    assert.deepEqual(consoleLines.filter((line) => line.type === 'pageerror'), []);
  } finally {
    await context.close();
  }
});
