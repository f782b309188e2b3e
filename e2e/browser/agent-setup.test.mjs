// Cloud agent setup in the project settings, as a new user would try it: the
// demo owner opens the settings of the demo project, finds "Agent
// integrations" under the repositories, opens Claude Code for demo-app and
// presses Set up (the local cloud stands in for the git host: a pull request
// is recorded, its link shows the page saying that none was opened), presses
// it again and sees the pull request reused; a connector answers where to
// connect. The Japanese page shows the same after a reload. Screenshots go to
// test-artifacts/.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { recordConsole, repoRoot, startCloudPage } from './harness.mjs';

const catalogs = {
  en: JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/en.json`, 'utf8')),
  ja: JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/ja.json`, 'utf8')),
};
const ARTIFACTS = `${repoRoot}/test-artifacts`;

let setup;
before(async () => {
  setup = await startCloudPage(`${repoRoot}/test-artifacts/agent-setup-dist`);
});
after(() => setup?.stop());

const sidebar = (page) => page.locator('[data-slot="sidebar"]');

async function newPage(locale) {
  const context = await setup.browser.newContext({ locale: locale === 'ja' ? 'ja-JP' : 'en-US', viewport: { width: 1280, height: 900 } });
  await context.addInitScript((value) => localStorage.setItem('vexlor-desktop.locale', value), locale);
  const page = await context.newPage();
  const lines = recordConsole(page);
  return { context, page, lines };
}

async function signIn(page, T) {
  await page.goto(`${setup.preview.origin}/`);
  await page.getByLabel(T.Auth.emailLabel).fill('demo@vexlor.local');
  await page.getByLabel(T.Auth.passwordLabel, { exact: true }).fill('vexlor-demo');
  await page.locator('form').getByRole('button', { name: T.Auth.signIn }).click();
  await page.locator('[data-slot="app-shell"]').waitFor();
}

async function openSection(page, T) {
  await sidebar(page).getByRole('link', { name: T.Shell.navSettings, exact: true }).click();
  const settings = page.locator('[data-slot="project-settings-page"]');
  await settings.waitFor();
  await settings.getByText('Demo project').first().waitFor();
  const section = settings.locator('[data-slot="agent-setup-section"]');
  await section.getByText(T.AgentSetup.title).waitFor();
  return { settings, section };
}

const item = (card, agent) => card.locator(`[data-slot="accordion-item"][data-agent="${agent}"]`);

describe('agent setup', () => {
  test('sets Claude Code up on demo-app: opened, then reused; a connector answers where to connect (English)', async () => {
    const T = catalogs.en;
    const { context, page, lines } = await newPage('en');
    try {
      await signIn(page, T);
      const { settings, section } = await openSection(page, T);

      // The section stands after the repositories and lists only the code repository.
      const order = await settings.evaluate((root) => {
        const repos = root.querySelector('[data-slot="project-repos"]');
        const agents = root.querySelector('[data-slot="agent-setup-section"]');
        return Boolean(repos.compareDocumentPosition(agents) & Node.DOCUMENT_POSITION_FOLLOWING);
      });
      assert.equal(order, true);
      const cards = section.locator('[data-slot="agent-repo-setup-card"]');
      assert.deepEqual(await cards.evaluateAll((nodes) => nodes.map((node) => node.dataset.repository)), ['demo-app']);
      const card = cards.first();
      await card.getByText('vexlor-demo/demo-app').waitFor();

      // Claude Code: three steps, the last one the secret of this repository.
      const claude = item(card, 'claude');
      await claude.getByRole('button', { name: /Claude Code/ }).click();
      const steps = claude.locator('[data-slot="agent-setup-steps"] > li');
      await steps.first().waitFor();
      assert.equal(await steps.count(), 3);
      assert.match(await steps.nth(2).textContent(), /Add the ANTHROPIC_API_KEY repository secret/);
      assert.equal(
        await steps.nth(2).locator('a').getAttribute('href'),
        'https://github.com/vexlor-demo/demo-app/settings/secrets/actions/new',
      );
      await claude.getByText('Adds file: .github/workflows/claude.yml').waitFor();

      const setUp = claude.getByRole('button', { name: T.AgentSetup.setUp });
      await setUp.click();
      await claude.getByText(T.AgentSetup.prOpened).waitFor();
      const prLink = claude.locator('[data-slot="agent-setup-result"] a');
      const prText = (await prLink.textContent()).trim();
      assert.match(prText, /^PR #\d+$/);
      await page.screenshot({ path: `${ARTIFACTS}/browser-agent-setup-opened-en.png`, fullPage: true });

      // The link opens the stand-in's page in a new window.
      const [prPage] = await Promise.all([context.waitForEvent('page'), prLink.click()]);
      await prPage.waitForLoadState();
      await prPage.getByText('No pull request was opened').waitFor();
      await prPage.close();

      await setUp.click();
      await claude.getByText(T.AgentSetup.prReused).waitFor();
      assert.equal(await claude.getByText(T.AgentSetup.prOpened).count(), 0);
      assert.equal((await prLink.textContent()).trim(), prText);

      // A connector answers where to connect.
      const devin = item(card, 'devin');
      await devin.getByRole('button', { name: /Devin/ }).click();
      await devin.getByRole('button', { name: T.AgentSetup.howToConnect }).click();
      await devin.getByText(T.AgentSetup.connectEnabled).waitFor();
      assert.match(await devin.getByRole('link', { name: T.AgentSetup.openConnection }).getAttribute('href'), /\/agent-setup\/v1\/connect\?agent=devin/);
      // Both items stay open.
      assert.equal(await claude.getAttribute('data-state'), 'open');
      await page.screenshot({ path: `${ARTIFACTS}/browser-agent-setup-en.png`, fullPage: true });

      assert.deepEqual(lines.filter((line) => line.type === 'pageerror'), []);
    } finally {
      await context.close();
    }
  });

  test('a later visit asks the cloud again and is told the pull request is reused (Japanese)', async () => {
    const T = catalogs.ja;
    const { context, page, lines } = await newPage('ja');
    try {
      await signIn(page, T);
      const { section } = await openSection(page, T);
      const card = section.locator('[data-slot="agent-repo-setup-card"]').first();
      const claude = item(card, 'claude');
      await claude.getByRole('button', { name: /Claude Code/ }).click();
      // Nothing is remembered across visits: no answer until the button is pressed.
      await claude.getByRole('button', { name: T.AgentSetup.setUp }).waitFor();
      assert.equal(await claude.locator('[data-slot="agent-setup-result"]').count(), 0);
      await claude.getByRole('button', { name: T.AgentSetup.setUp }).click();
      await claude.getByText(T.AgentSetup.prReused).waitFor();
      await page.screenshot({ path: `${ARTIFACTS}/browser-agent-setup-ja.png`, fullPage: true });
      assert.deepEqual(lines.filter((line) => line.type === 'pageerror'), []);
    } finally {
      await context.close();
    }
  });
});
