// Creating a workspace from a git hosting account, as a user would: the
// rail's "+" opens the new-workspace dialog; GitHub scans the App's
// installations through the provider stand-in's consent page in a popup and
// sets one up; GitLab (offered because this build has a client id) is
// authorised in a new window, then a group and two repositories are chosen.
// The built page runs against the local cloud in Debian's Chromium; the
// stand-in's return pages are served beside the built page, on its origin,
// as the product's web origin serves them. Screenshots of each step go to
// test-artifacts/.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { buildPage, launchChromium, recordConsole, repoRoot, signInAsDemo, startCloud, startPreview } from './harness.mjs';

const en = JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/en.json`, 'utf8'));
const DIST = `${repoRoot}/test-artifacts/providers-dist`;
const ARTIFACTS = `${repoRoot}/test-artifacts`;
const RETURN_PATHS = ['/connect/callback', '/github/installations/callback'];

const setup = {};

before(async () => {
  try {
    setup.cloud = await startCloud();
    await buildPage(DIST, { VITE_SUPABASE_URL: setup.cloud.url, NEXT_PUBLIC_GITLAB_CLIENT_ID: 'local-gitlab-client' });
    // The return pages of the product's web origin: the local cloud's stand-in pages, served beside
    // the built page so that they share its origin.
    for (const path of RETURN_PATHS) {
      const response = await fetch(`${setup.cloud.url}${path}`);
      assert.equal(response.status, 200);
      // `vite preview` answers "/a/b" with "a/b.html" when there is one.
      mkdirSync(dirname(`${DIST}${path}`), { recursive: true });
      writeFileSync(`${DIST}${path}.html`, await response.text());
    }
    setup.preview = await startPreview({ outDir: DIST });
    setup.browser = await launchChromium();
  } catch (error) {
    await stop();
    throw error;
  }
});

async function stop() {
  await setup.browser?.close();
  await setup.preview?.stop();
  await setup.cloud?.stop();
}

after(stop);

async function newContext() {
  return setup.browser.newContext({ locale: 'en-US', viewport: { width: 1280, height: 800 } });
}

async function signIn(page) {
  await page.goto(`${setup.preview.origin}/`);
  await signInAsDemo(page);
}

const rail = (page) => page.locator('[data-slot="workspace-rail"]');
const dialog = (page) => page.getByRole('dialog', { name: en.NewWorkspace.title });

async function openNewWorkspaceDialog(page) {
  await rail(page).getByRole('button', { name: en.Shell.railAdd }).click();
  await page.getByRole('button', { name: en.Shell.railCreateWorkspace }).click();
  await dialog(page).waitFor();
}

async function expectWorkspaceOpen(page, name) {
  await dialog(page).waitFor({ state: 'detached' });
  await page.locator('[data-slot="sidebar"] [data-slot="workspace-name"]').filter({ hasText: name }).waitFor();
  await rail(page).locator(`button[aria-label="${name}"][aria-current="true"]`).waitFor();
}

describe('provider connections', () => {
  test('GitHub: scan in a popup, approve, set up the personal account', async () => {
    const context = await newContext();
    const page = await context.newPage();
    const lines = recordConsole(page);
    try {
      await signIn(page);
      await openNewWorkspaceDialog(page);
      // Two providers in this build: the choice is shown, GitHub first and chosen.
      await dialog(page).getByRole('radio', { name: /GitHub/ }).and(page.locator('[aria-checked="true"]')).waitFor();
      await page.screenshot({ path: `${ARTIFACTS}/browser-providers-1-dialog.png` });

      const popupOpened = page.waitForEvent('popup');
      await dialog(page).getByRole('button', { name: en.GithubInstallations.scan }).click();
      const popup = await popupOpened;
      await popup.getByRole('button', { name: 'Approve' }).waitFor();
      assert.match(popup.url(), /\/providers\/v1\/authorize\?state=/);
      await dialog(page).getByText(en.GithubInstallations.waitingTitle).waitFor();
      await popup.screenshot({ path: `${ARTIFACTS}/browser-providers-2-github-consent.png` });
      await page.screenshot({ path: `${ARTIFACTS}/browser-providers-3-github-waiting.png` });

      // Approving ends on the return page, which tells the app and closes itself.
      const popupClosed = popup.waitForEvent('close');
      await popup.getByRole('button', { name: 'Approve' }).click();
      await popupClosed;
      const list = dialog(page).locator('[data-slot="github-installation-list"]');
      await list.waitFor();
      const row = (login) => list.locator(`[data-installation="${login}"]`);
      assert.equal(await row('vexlor-demo').getByRole('button').textContent(), en.GithubInstallations.open);
      assert.equal(await row('vexlor-guests').getByRole('button').textContent(), en.GithubInstallations.join);
      assert.equal(await row('demo').getByRole('button').textContent(), en.GithubInstallations.setUp);
      assert.equal(await row('frozen-org').getByRole('button').isDisabled(), true);
      await page.screenshot({ path: `${ARTIFACTS}/browser-providers-4-github-list.png` });

      await row('demo').getByRole('button', { name: en.GithubInstallations.setUp }).click();
      await expectWorkspaceOpen(page, 'demo');
      assert.equal(await page.locator('[data-slot="toast"]').textContent(), 'Workspace demo is ready');
      assert.equal(new URL(page.url()).pathname, '/');
      await page.screenshot({ path: `${ARTIFACTS}/browser-providers-5-github-workspace.png` });

      // Its settings call it what the GitHub account is: a personal one.
      await page.locator('[data-slot="sidebar"]').getByRole('link', { name: en.Shell.navWorkspaceSettings }).click();
      const settings = page.locator('[data-slot="workspace-settings-page"]');
      await settings.locator('[data-slot="github-status"]').waitFor();
      await settings.getByText(en.WorkspaceSettings.kindPersonal, { exact: true }).waitFor();
      assert.equal(await settings.getByText(en.WorkspaceSettings.kindOrg, { exact: true }).count(), 0);
      assert.deepEqual(lines.filter((line) => line.type === 'pageerror'), []);
    } finally {
      await context.close();
    }
  });

  test('GitLab: authorise in a new window, pick the group, connect two repositories', async () => {
    const context = await newContext();
    const page = await context.newPage();
    const lines = recordConsole(page);
    try {
      await signIn(page);
      await openNewWorkspaceDialog(page);
      await dialog(page).getByRole('radio', { name: /GitLab/ }).click();
      const connect = dialog(page).getByRole('link', { name: 'Connect your GitLab account' });
      await connect.waitFor();
      await page.screenshot({ path: `${ARTIFACTS}/browser-providers-6-gitlab-connect.png` });

      const opened = context.waitForEvent('page');
      await connect.click();
      const consent = await opened;
      await consent.getByRole('button', { name: 'Approve' }).waitFor();
      await dialog(page).getByText(en.ProviderConnect.waitingTitle).waitFor();
      await consent.screenshot({ path: `${ARTIFACTS}/browser-providers-7-gitlab-consent.png` });
      // The return page has no opener to tell (the link opened it without one) and closes itself.
      const landed = [];
      consent.on('framenavigated', (frame) => frame === consent.mainFrame() && landed.push(frame.url()));
      const closed = consent.waitForEvent('close');
      await consent.getByRole('button', { name: 'Approve' }).click();
      await closed;
      assert.deepEqual(landed, [`${setup.preview.origin}/connect/callback?status=success`]);

      // The app notices the new connection on its own (it reads the connections every 3 s).
      await dialog(page).getByText('Connected to GitLab as @demo').waitFor();
      await page.screenshot({ path: `${ARTIFACTS}/browser-providers-8-gitlab-groups.png` });
      await dialog(page).locator('[data-org="demo-group"]').click();

      const repo = (name) => dialog(page).locator(`[data-repo="${name}"]`);
      await repo('web').waitFor();
      assert.equal(await repo('handbook').isDisabled(), true);
      assert.match(await repo('handbook').textContent(), /Connected/);
      assert.match(await repo('api').textContent(), /Issue tracker is disabled/);
      await repo('web').click();
      await repo('api').click();
      const submit = dialog(page).getByRole('button', { name: 'Connect 2 repositories' });
      await submit.waitFor();
      await page.screenshot({ path: `${ARTIFACTS}/browser-providers-9-gitlab-repos.png` });
      await submit.click();

      await expectWorkspaceOpen(page, 'demo-group');
      assert.equal(await page.locator('[data-slot="toast"]').textContent(), 'Workspace demo-group is connected to GitLab');
      await page.screenshot({ path: `${ARTIFACTS}/browser-providers-10-gitlab-workspace.png` });

      // Its settings list the two repositories with no GitHub links, and claim no kind it does not know.
      await page.locator('[data-slot="sidebar"]').getByRole('link', { name: en.Shell.navWorkspaceSettings }).click();
      const repos = page.locator('[data-slot="workspace-repos"] > div');
      await repos.nth(1).waitFor();
      assert.equal(await page.locator('[data-slot="workspace-settings-page"]').getByRole('link', { name: en.WorkspaceSettings.openGithub }).count(), 0);
      assert.equal(await page.locator('[data-slot="workspace-settings-page"]').getByText(en.WorkspaceSettings.kindOrg, { exact: true }).count(), 0);
      assert.deepEqual(lines.filter((line) => line.type === 'pageerror'), []);
    } finally {
      await context.close();
    }
  });
});
