// Projects, settings and billing, as people would do it: the demo owner
// creates a project from the sidebar's "+" (its documentation repository is
// linked and the issues open), meets the free plan's limit in the labs
// workspace, renames a project, flips a scrum switch, adds a status and
// deletes the project with its exact name only; changes a member's workspace
// role; upgrades the labs workspace inside a shell played by an injected
// bridge (the payment page goes to the opener, the window stays on
// "/billing", focusing it shows the paid plan) and in a plain browser (back
// with the success banner). Screenshots of billing (free, paid) and both
// settings pages in English and Japanese go to test-artifacts/.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { recordConsole, repoRoot, startCloudPage } from './harness.mjs';
import { installFakeShell } from './fake-shell.mjs';

const catalogs = {
  en: JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/en.json`, 'utf8')),
  ja: JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/ja.json`, 'utf8')),
};
const en = catalogs.en;
const ARTIFACTS = `${repoRoot}/test-artifacts`;

let setup;
before(async () => {
  setup = await startCloudPage(`${repoRoot}/test-artifacts/projects-dist`);
});
after(() => setup?.stop());

const sidebar = (page) => page.locator('[data-slot="sidebar"]');
const rail = (page) => page.locator('[data-slot="workspace-rail"]');
const toast = (page) => page.locator('[data-slot="toast"]');
const pageTitle = (page) => page.locator('[data-slot="page-title"]');

async function newPage(locale, { shell } = {}) {
  const context = await setup.browser.newContext({ locale: locale === 'ja' ? 'ja-JP' : 'en-US', viewport: { width: 1280, height: 900 } });
  await context.addInitScript((value) => localStorage.setItem('vexlor-desktop.locale', value), locale);
  const { opened } = shell ? await installFakeShell(context) : { opened: [] };
  const page = await context.newPage();
  const lines = recordConsole(page);
  return { context, page, lines, opened };
}

async function signIn(page, T, email = 'demo@vexlor.local') {
  await page.goto(`${setup.preview.origin}/`);
  await page.getByLabel(T.Auth.emailLabel).fill(email);
  await page.getByLabel(T.Auth.passwordLabel, { exact: true }).fill('vexlor-demo');
  await page.locator('form').getByRole('button', { name: T.Auth.signIn }).click();
  await page.locator('[data-slot="app-shell"]').waitFor();
}

async function openWorkspace(page, name) {
  await rail(page).getByRole('button', { name }).click();
  await sidebar(page).locator('[data-slot="workspace-name"]').filter({ hasText: name }).waitFor().catch(() => {});
}

const openBilling = (page, T) => sidebar(page).getByRole('link', { name: T.Shell.navBilling }).click();

describe('projects, settings and billing', () => {
  test('create, limit, rename, settings, status, delete, member role', async () => {
    const T = en;
    const { context, page, lines } = await newPage('en');
    try {
      await signIn(page, T);

      // Create a project from the sidebar's "+": key derived, documentation repository linked, issues open.
      await sidebar(page).locator('[data-slot="new-project"]').click();
      const dialog = page.getByRole('dialog', { name: T.NewProject.title });
      await dialog.getByLabel(T.NewProject.nameLabel).fill('Growth Experiments');
      assert.equal(await dialog.getByLabel(T.NewProject.keyLabel).inputValue(), 'GROW');
      await dialog.getByText(T.NewProject.vaultSub.replace('{slug}', 'growth-experiments')).waitFor();
      await dialog.getByRole('button', { name: T.NewProject.submit }).click();
      await dialog.waitFor({ state: 'detached' });
      await pageTitle(page).filter({ hasText: T.Shell.navIssues }).waitFor();
      await sidebar(page).getByText('Growth Experiments').first().waitFor();

      // Its settings: the documentation repository is linked.
      await sidebar(page).getByRole('link', { name: T.Shell.navSettings, exact: true }).click();
      const settings = page.locator('[data-slot="project-settings-page"]');
      await settings.waitFor();
      await settings.locator('[data-slot="project-repos"]').getByText('growth-experiments-docs').waitFor();

      // Rename.
      const name = settings.getByLabel(T.ProjectSettings.nameLabel, { exact: true });
      await name.fill('Growth Lab');
      await settings.getByRole('button', { name: T.ProjectSettings.save }).click();
      await toast(page).filter({ hasText: T.ProjectSettings.toastRenamed }).waitFor();
      await sidebar(page).getByText('Growth Lab').first().waitFor();

      // A scrum switch survives a reload.
      const rollover = settings.getByRole('switch', { name: T.ProjectSettings.rollover });
      assert.equal(await rollover.getAttribute('aria-checked'), 'true');
      await rollover.click();
      await page.waitForFunction(() => document.querySelector('[role="switch"][aria-checked="false"]') !== null);
      await page.reload();
      await settings.waitFor();
      await page.waitForFunction(
        (label) => [...document.querySelectorAll('[role="switch"]')].some((s) => s.getAttribute('aria-label') === label && s.getAttribute('aria-checked') === 'false'),
        T.ProjectSettings.rollover,
      );

      // A status of its own, listed before Done.
      await settings.getByRole('button', { name: T.ProjectSettings.addStatus }).click();
      const statusDialog = page.getByRole('dialog', { name: T.NewStatus.title });
      await statusDialog.getByLabel(T.NewStatus.nameLabel).fill('In QA');
      await statusDialog.getByRole('button', { name: T.NewStatus.submit }).click();
      await toast(page).filter({ hasText: T.NewStatus.toastAdded.replace('{key}', 'in-qa') }).waitFor();
      await settings.locator('[data-slot="status-row"]').filter({ hasText: 'status:in-qa' }).waitFor();
      await page.screenshot({ path: `${ARTIFACTS}/browser-projects-settings-en.png`, fullPage: true });

      // Delete: only the exact name enables the button.
      await settings.getByRole('button', { name: T.ProjectSettings.deleteProject }).click();
      const confirm = page.getByRole('dialog', { name: T.ProjectSettings.deleteConfirmTitle });
      const cta = confirm.getByRole('button', { name: T.ProjectSettings.deleteConfirmCta });
      await confirm.getByLabel(T.ProjectSettings.deleteConfirmMatch.replace('{name}', 'Growth Lab')).fill('Growth Lab ');
      assert.equal(await cta.isDisabled(), true);
      await confirm.getByLabel(T.ProjectSettings.deleteConfirmMatch.replace('{name}', 'Growth Lab')).fill('Growth Lab');
      await cta.click();
      await toast(page).filter({ hasText: T.ProjectSettings.toastDeleted }).waitFor();
      await sidebar(page).getByText('Growth Lab').waitFor({ state: 'detached' });

      // Workspace settings: the teammate becomes an admin.
      await sidebar(page).getByRole('link', { name: T.Shell.navWorkspaceSettings }).click();
      const ws = page.locator('[data-slot="workspace-settings-page"]');
      await ws.locator('[data-slot="github-status"][data-level="ok"]').waitFor();
      const mate = ws.locator('[data-member-user-id="00000000-0000-4000-8000-000000000002"]');
      await mate.getByRole('combobox', { name: T.WorkspaceSettings.membersRoleSelectLabel }).click();
      await page.getByRole('option', { name: T.WorkspaceSettings.role_admin }).click();
      await toast(page).filter({ hasText: T.WorkspaceSettings.membersRoleUpdated }).waitFor();
      // The owner's own row has no controls.
      assert.equal(await ws.locator('[data-member-user-id="00000000-0000-4000-8000-000000000001"] [role="combobox"]').count(), 0);
      await page.screenshot({ path: `${ARTIFACTS}/browser-projects-workspace-settings-en.png`, fullPage: true });

      // The free labs workspace at its limit of three: the dialog warns and refuses.
      await openWorkspace(page, 'vexlor-labs');
      for (const project of ['Labs Two', 'Labs Three']) {
        await sidebar(page).locator('[data-slot="new-project"]').click();
        const d = page.getByRole('dialog', { name: T.NewProject.title });
        await d.getByLabel(T.NewProject.nameLabel).fill(project);
        await d.getByRole('switch', { name: T.NewProject.vaultTitle }).click();
        await d.getByRole('button', { name: T.NewProject.submit }).click();
        await d.waitFor({ state: 'detached' });
        await sidebar(page).getByText(project).first().waitFor();
      }
      await sidebar(page).locator('[data-slot="new-project"]').click();
      const limited = page.getByRole('dialog', { name: T.NewProject.title });
      await limited.locator('[data-slot="project-limit"]').getByText(T.NewProject.limitTitle).waitFor();
      await limited.getByLabel(T.NewProject.nameLabel).fill('Fourth');
      assert.equal(await limited.getByRole('button', { name: T.NewProject.submit }).isDisabled(), true);
      await page.screenshot({ path: `${ARTIFACTS}/browser-projects-limit-en.png` });
      await limited.getByRole('link', { name: T.NewProject.limitUpgrade }).click();
      await page.locator('[data-slot="billing-page"]').waitFor();
      assert.deepEqual(lines.filter((entry) => entry.type === 'pageerror'), []);
    } finally {
      await context.close();
    }
  });

  test('screenshots in Japanese', async () => {
    const T = catalogs.ja;
    const { context, page, lines } = await newPage('ja');
    try {
      await signIn(page, T);
      await sidebar(page).getByRole('link', { name: T.Shell.navSettings, exact: true }).click();
      await page.locator('[data-slot="project-settings-page"]').getByText(T.ProjectSettings.scrumSection).waitFor();
      await page.screenshot({ path: `${ARTIFACTS}/browser-projects-settings-ja.png`, fullPage: true });
      await sidebar(page).getByRole('link', { name: T.Shell.navWorkspaceSettings }).click();
      await page.locator('[data-slot="github-status"]').waitFor();
      await page.screenshot({ path: `${ARTIFACTS}/browser-projects-workspace-settings-ja.png`, fullPage: true });
      await openBilling(page, T);
      await page.locator('[data-slot="credits"]').waitFor();
      await page.screenshot({ path: `${ARTIFACTS}/browser-projects-billing-paid-ja.png`, fullPage: true });
      // The labs workspace is still on the free plan here.
      await openWorkspace(page, 'vexlor-labs');
      await openBilling(page, T);
      await page.locator('[data-slot="plan-name"]').filter({ hasText: 'Free' }).waitFor();
      await page.screenshot({ path: `${ARTIFACTS}/browser-projects-billing-free-ja.png`, fullPage: true });
      assert.deepEqual(lines.filter((entry) => entry.type === 'pageerror'), []);
    } finally {
      await context.close();
    }
  });

  test('upgrade inside the desktop shell: the payment page goes to the opener, focus shows the paid plan', async () => {
    const T = en;
    const { context, page, opened, lines } = await newPage('en', { shell: true });
    try {
      await signIn(page, T);
      await openWorkspace(page, 'vexlor-labs');
      await openBilling(page, T);
      const billing = page.locator('[data-slot="billing-page"]');
      await billing.locator('[data-slot="plan-name"]').filter({ hasText: 'Free' }).waitFor();
      await page.screenshot({ path: `${ARTIFACTS}/browser-projects-billing-free-en.png`, fullPage: true });
      await billing.locator('[data-plan="pro"]').getByRole('button', { name: T.Billing.upgradeCtaTrial }).click();
      await page.waitForFunction(() => true);
      const deadline = Date.now() + 10_000;
      while (!opened.length && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
      assert.equal(opened.length, 1);
      assert.match(opened[0], /^http:\/\/127\.0\.0\.1:\d+\/payments\/v1\/checkout\?session=/);
      // The window stayed on the billing page.
      await billing.waitFor();

      // Pay in "the system browser".
      const browserTab = await context.newPage();
      await browserTab.goto(opened[0]);
      await browserTab.getByText('vexlor-labs').waitFor();
      await browserTab.getByRole('button', { name: 'Pay' }).click();
      await browserTab.waitForURL(/billing=success/);
      await browserTab.close();

      // Back in the app: focusing it re-reads the status.
      await page.evaluate(() => window.dispatchEvent(new Event('focus')));
      await billing.locator('[data-slot="plan-name"]').filter({ hasText: 'Pro' }).waitFor();
      await billing.locator('[data-slot="subscription-status"]').filter({ hasText: T.Billing.status_trialing }).waitFor();
      await page.screenshot({ path: `${ARTIFACTS}/browser-projects-billing-paid-en.png`, fullPage: true });
      assert.deepEqual(lines.filter((entry) => entry.type === 'pageerror'), []);
    } finally {
      await context.close();
    }
  });

  test('in a plain browser the checkout comes back with the success banner', async () => {
    const T = en;
    const { context, page } = await newPage('en');
    try {
      // The teammate owns the guests workspace, on the free plan.
      await signIn(page, T, 'teammate@vexlor.local');
      await openWorkspace(page, 'vexlor-guests');
      await openBilling(page, T);
      const billing = page.locator('[data-slot="billing-page"]');
      await billing.locator('[data-plan="business"]').getByRole('button', { name: T.Billing.upgradeCtaTrial }).click();
      await page.waitForURL(/\/payments\/v1\/checkout\?session=/);
      await page.getByRole('button', { name: 'Pay' }).click();
      await page.waitForURL(/\/billing\?billing=success$/);
      await page.locator('[data-slot="billing-banner"][data-tone="success"]').getByText(T.Billing.checkoutSuccess).waitFor();
      await page.locator('[data-slot="plan-name"]').filter({ hasText: 'Business' }).waitFor();
    } finally {
      await context.close();
    }
  });
});
