// Two accounts on one device, tried as a new user would, in the built page
// against the local cloud's loopback server with Debian's Chromium. The
// desktop shell is played by a bridge object injected before the page's
// scripts; its protected storage lives in this process and survives the
// page's reloads, as the operating system's would.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { recordConsole, repoRoot, startCloudPage } from './harness.mjs';
import { installFakeShell, webStorageDump } from './fake-shell.mjs';

const en = JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/en.json`, 'utf8'));
const DIST = `${repoRoot}/test-artifacts/accounts-dist`;
const ARTIFACTS = `${repoRoot}/test-artifacts`;
const PASSWORD = 'vexlor-demo';
// The demo users: the teammate is a member of vexlor-demo and owns
// vexlor-guests; the demo user is a member of vexlor-demo and owns vexlor-labs.
const MATE = 'teammate@vexlor.local';
const DEMO = 'demo@vexlor.local';

let setup;
before(async () => {
  setup = await startCloudPage(DIST);
});
after(() => setup?.stop());

test('sign in, add a second account, switch, open the other account workspace, remove the inactive account', async () => {
  // Every token protected storage ever held: none may show up in web storage.
  const tokens = new Set();
  const remember = (value) => {
    try {
      const parsed = JSON.parse(value);
      for (const key of ['access_token', 'refresh_token', 'accessToken', 'refreshToken']) {
        if (typeof parsed?.[key] === 'string') tokens.add(parsed[key]);
      }
    } catch {
      // not JSON: a code verifier
    }
  };
  const context = await setup.browser.newContext({ locale: 'en-US', viewport: { width: 1280, height: 800 } });
  const { secrets } = await installFakeShell(context, { onSecretSet: remember });
  const page = await context.newPage();
  const consoleLines = recordConsole(page);
  const sidebar = page.locator('[data-slot="sidebar"]');
  const rail = page.locator('[data-slot="workspace-rail"]');
  const memberEmail = sidebar.locator('[data-slot="member-email"]');
  const workspaceName = sidebar.locator('[data-slot="workspace-name"]');

  const expectSignedInAs = async (email) => {
    await memberEmail.filter({ hasText: email }).waitFor();
    assert.equal((await memberEmail.textContent()).trim(), email);
  };
  const expectNoTokensInWebStorage = async (step) => {
    assert.ok(tokens.size > 0, 'protected storage held tokens');
    const dump = await webStorageDump(page);
    for (const token of tokens) assert.equal(dump.includes(token), false, `a token reached web storage after: ${step}`);
  };
  const stashCount = () => [...secrets.keys()].filter((key) => key.startsWith('vexlor-account-session.')).length;
  const openAccountMenu = async () => {
    await sidebar.getByRole('button', { name: en.Shell.accountMenu }).click();
    const menu = page.locator('[data-slot="account-menu"]');
    await menu.waitFor();
    return menu;
  };
  const accountRow = (menu, email) => menu.getByRole('menuitem').filter({ hasText: email });

  try {
    await page.goto(`${setup.preview.origin}/`);

    // 1. Sign in.
    await page.getByLabel(en.Auth.emailLabel).fill(MATE);
    await page.getByLabel(en.Auth.passwordLabel, { exact: true }).fill(PASSWORD);
    await page.locator('form').getByRole('button', { name: en.Auth.signIn }).click();
    await expectSignedInAs(MATE);
    await rail.locator('[data-workspace-id]').first().waitFor();
    assert.deepEqual(await rail.locator('[data-workspace-id]').evaluateAll((tiles) => tiles.map((tile) => tile.getAttribute('aria-label'))), ['vexlor-demo', 'vexlor-guests']);
    await expectNoTokensInWebStorage('sign-in');

    // 2. Add the second account through the rail's "+" and the add-account page.
    await rail.getByRole('button', { name: en.Shell.railAdd }).click();
    await page.getByRole('button', { name: en.Shell.railAddAccount }).click();
    const addView = page.locator('[data-slot="add-account"]');
    await addView.getByRole('heading', { name: en.AddAccount.title }).waitFor();
    await addView.getByLabel(en.AddAccount.emailLabel).fill(DEMO);
    await addView.getByLabel(en.AddAccount.passwordLabel).fill('Wrong-password1');
    await addView.getByRole('button', { name: en.AddAccount.addAccount }).click();
    await addView.locator('[data-slot="add-account-error"]').waitFor();
    await expectSignedInAs(MATE);
    await addView.getByLabel(en.AddAccount.passwordLabel).fill(PASSWORD);
    await addView.getByRole('button', { name: en.AddAccount.addAccount }).click();
    await expectSignedInAs(DEMO);
    assert.equal(stashCount(), 1, "the first account's session is stashed");
    await expectNoTokensInWebStorage('adding an account');

    // 3. Switch back from the account menu: no password asked.
    let menu = await openAccountMenu();
    assert.deepEqual(
      await menu.locator('[data-slot="account-email"]').allTextContents(),
      [MATE, DEMO],
    );
    await accountRow(menu, MATE).click();
    await expectSignedInAs(MATE);
    await expectNoTokensInWebStorage('switching from the account menu');

    // The other account's own workspace is on the rail, marked as foreign; the shared one is listed once.
    // Until the live account's own list has loaded, its workspaces show as the other account's.
    const expectedTiles = ['vexlor-demo', 'vexlor-guests', `vexlor-labs — ${DEMO}`];
    await page.waitForFunction(
      (expected) =>
        JSON.stringify([...document.querySelectorAll('[data-slot="workspace-rail"] [data-workspace-id]')].map((tile) => tile.getAttribute('aria-label'))) ===
        JSON.stringify(expected),
      expectedTiles,
    );
    const labs = rail.locator('[data-foreign]');
    assert.equal(await labs.count(), 1);
    assert.equal(await labs.getAttribute('title'), `vexlor-labs — ${DEMO} (Ctrl+3)`);
    assert.equal(await rail.locator('[data-slot="foreign-account-badge"]').textContent(), 'D');
    await rail.screenshot({ path: `${ARTIFACTS}/browser-accounts-rail.png` });

    menu = await openAccountMenu();
    await accountRow(menu, MATE).getByLabel(en.Account.active).waitFor();
    await page.locator('[data-slot="dropdown-menu-content"]').screenshot({ path: `${ARTIFACTS}/browser-accounts-menu.png` });
    await page.keyboard.press('Escape');

    // 4. Open the other account's workspace from the rail: it opens under that account after the reload.
    await labs.click();
    await expectSignedInAs(DEMO);
    await workspaceName.filter({ hasText: 'vexlor-labs' }).waitFor();
    assert.equal(await rail.locator('[aria-current="true"]').getAttribute('aria-label'), 'vexlor-labs');
    // Now the teammate's own workspace is the foreign one.
    await page.waitForFunction(
      (expected) =>
        JSON.stringify([...document.querySelectorAll('[data-slot="workspace-rail"] [data-foreign]')].map((tile) => tile.getAttribute('aria-label'))) ===
        JSON.stringify(expected),
      [`vexlor-guests — ${MATE}`],
    );
    await expectNoTokensInWebStorage('opening the other account workspace');

    // 5. Remove the inactive account: the live one stays, its stash goes.
    menu = await openAccountMenu();
    await accountRow(menu, MATE).getByRole('button', { name: en.Account.remove }).click();
    await accountRow(menu, MATE).waitFor({ state: 'detached' });
    assert.deepEqual(await menu.locator('[data-slot="account-email"]').allTextContents(), [DEMO]);
    await page.keyboard.press('Escape');
    await expectSignedInAs(DEMO);
    assert.equal(stashCount(), 0);
    await page.reload();
    await expectSignedInAs(DEMO);
    await expectNoTokensInWebStorage('removing the inactive account');

    assert.deepEqual(
      consoleLines.filter((line) => line.type === 'pageerror'),
      [],
    );
  } finally {
    await context.close();
  }
});
