// Sign-in in the built page against the local cloud's loopback server, with
// Debian's Chromium. The desktop shell is played by a bridge object injected
// before the page's scripts: its protected storage lives in this process, its
// system browser is a second page, and the test hands over the deep links.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { recordConsole, repoRoot, startCloudPage } from './harness.mjs';
import { deliverDeepLinks, installFakeShell, webStorageDump } from './fake-shell.mjs';

const en = JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/en.json`, 'utf8'));
const T = en.Auth;
const PASSWORD = 'Signin-test1';
const NEW_PASSWORD = 'Recovered-pass2';
const EMAIL = `signin-${process.pid}-${Date.now()}@example.test`;
// The consent page signs in only identities of its provider: a fresh one, not the password account above.
const OAUTH_EMAIL = `oauth-${process.pid}-${Date.now()}@example.test`;
const DIST = `${repoRoot}/test-artifacts/signin-dist`;

let cloud;
let preview;
let browser;
let setup;

before(async () => {
  setup = await startCloudPage(DIST);
  ({ cloud, preview, browser } = setup);
});

after(() => setup?.stop());

/** A window of the desktop shell: protected storage, opened URLs and deep links under the test's control. */
async function openDesktopWindow() {
  const context = await browser.newContext({ locale: 'en-US' });
  const { secrets, opened } = await installFakeShell(context);
  const page = await context.newPage();
  const consoleLines = recordConsole(page);
  const codeExchanges = [];
  page.on('request', (request) => {
    if (request.url().includes('/auth/v1/token?grant_type=pkce')) codeExchanges.push(request.url());
  });
  await page.goto(`${preview.origin}/`);
  return {
    page,
    context,
    secrets,
    opened,
    consoleLines,
    codeExchanges,
    deliverDeepLinks: (urls) => deliverDeepLinks(page, urls),
  };
}

const welcome = (page) => page.locator('[data-slot="sign-in-screen"]');
// The application shell shows the signed-in account in its sidebar footer; a new account's setup
// screen in its footer line.
const signedInEmail = (page) => page.locator('[data-slot="sidebar"] [data-slot="member-email"], [data-slot="onboarding-signed-in"]');

async function expectSignedInAs(page, email) {
  await signedInEmail(page).filter({ hasText: email }).waitFor();
  assert.ok((await signedInEmail(page).textContent()).includes(email));
}

async function signOut(page) {
  const setup = page.locator('[data-slot="onboarding-flow"]');
  if (await setup.isVisible()) {
    await setup.getByRole('button', { name: en.Onboarding.signOut }).click();
  } else {
    await page.locator('[data-slot="sidebar"]').getByRole('button', { name: en.Shell.accountMenu }).click();
    await page.getByRole('menuitem', { name: T.signOut }).click();
  }
  await welcome(page).waitFor();
}

async function submitEmailForm(page, email, password, button = T.signIn) {
  await page.getByLabel(T.emailLabel).fill(email);
  if (password !== undefined) await page.getByLabel(T.passwordLabel, { exact: true }).fill(password);
  await page.locator('form').getByRole('button', { name: button }).click();
}

function storedSession(secrets) {
  const sessions = [...secrets.entries()].filter(([key]) => key.endsWith('-auth-token'));
  assert.equal(sessions.length, 1, 'exactly one session in protected storage');
  return JSON.parse(sessions[0][1]);
}

function pageErrors(consoleLines) {
  return consoleLines.filter((line) => line.type === 'pageerror');
}

describe('sign-in in the desktop shell', () => {
  test('sign up, sign out, a wrong password, sign in; the tokens stay out of web storage', async () => {
    const { page, context, secrets, consoleLines } = await openDesktopWindow();
    try {
      await welcome(page).waitFor();
      await page.getByRole('button', { name: T.signUp }).click();
      // The input rule refuses a weak password before any request.
      await submitEmailForm(page, EMAIL, 'weakpass', T.signUp);
      assert.equal(await page.getByLabel(T.passwordLabel, { exact: true }).evaluate((input) => input.validity.patternMismatch), true);
      await submitEmailForm(page, EMAIL, PASSWORD, T.signUp);
      await expectSignedInAs(page, EMAIL);

      await signOut(page);
      assert.equal([...secrets.keys()].some((key) => key.endsWith('-auth-token')), false);

      await submitEmailForm(page, EMAIL, 'Wrong-password1');
      await page.locator('[data-slot="auth-form-error"]').waitFor();
      assert.equal(await page.locator('[data-slot="auth-form-error"]').textContent(), 'Invalid login credentials');

      await submitEmailForm(page, EMAIL, PASSWORD);
      await expectSignedInAs(page, EMAIL);
      const session = storedSession(secrets);
      assert.ok(session.access_token && session.refresh_token);
      const dump = await webStorageDump(page);
      for (const token of [session.access_token, session.refresh_token]) {
        assert.equal(dump.includes(token), false, 'a token reached web storage');
      }

      // A reload finds the session in protected storage.
      await page.reload();
      await expectSignedInAs(page, EMAIL);
      await page.screenshot({ path: `${repoRoot}/test-artifacts/browser-signed-in.png` });
      assert.deepEqual(pageErrors(consoleLines), []);
    } finally {
      await context.close();
    }
  });

  test('OAuth through the system browser and the consent page, one exchange per code', async () => {
    const { page, context, opened, codeExchanges, deliverDeepLinks } = await openDesktopWindow();
    try {
      await welcome(page).waitFor();
      await page.getByRole('button', { name: T.continueWithGithub }).click();
      await page.getByRole('button', { name: T.continueWithGithub }).waitFor();
      assert.equal(opened.length, 1);
      const authorize = new URL(opened[0]);
      assert.equal(authorize.searchParams.get('redirect_to'), 'vexlor://auth/callback');
      assert.equal(authorize.searchParams.get('code_challenge_method'), 's256');

      // The system browser: the cloud's consent page, whose answer leads to the deep link.
      const systemBrowser = await browser.newContext();
      const consentPage = await systemBrowser.newPage();
      let callback = null;
      await consentPage.route('**/auth/v1/authorize/consent', async (route) => {
        const answer = await route.fetch({ maxRedirects: 0 });
        callback = answer.headers().location;
        await route.fulfill({ status: 200, contentType: 'text/html', body: 'Return to the app' });
      });
      await consentPage.goto(opened[0]);
      await consentPage.getByLabel('E-mail').fill(OAUTH_EMAIL);
      await consentPage.getByRole('button', { name: 'Allow' }).click();
      await consentPage.getByText('Return to the app').waitFor();
      await systemBrowser.close();
      assert.match(callback, /^vexlor:\/\/auth\/callback\?code=/);

      await deliverDeepLinks(['vexlor://open/issue/not-an-auth-link', callback]);
      await expectSignedInAs(page, OAUTH_EMAIL);
      await deliverDeepLinks([callback]);
      await page.waitForTimeout(200);
      assert.equal(codeExchanges.length, 1);
    } finally {
      await context.close();
    }
  });

  test('a denied consent shows its description under the buttons', async () => {
    const { page, context, deliverDeepLinks } = await openDesktopWindow();
    try {
      await welcome(page).waitFor();
      await deliverDeepLinks(['vexlor://auth/callback?error=access_denied&error_description=The+user+denied+the+request']);
      const error = page.locator('[data-slot="auth-error"]');
      await error.waitFor();
      assert.equal(await error.textContent(), 'The user denied the request');
    } finally {
      await context.close();
    }
  });

  test('password recovery through the mailed link and the recovery deep link', async () => {
    const { page, context, deliverDeepLinks } = await openDesktopWindow();
    try {
      await welcome(page).waitFor();
      await page.getByRole('button', { name: T.forgotPassword }).click();
      await submitEmailForm(page, EMAIL, undefined, T.sendResetLink);
      await page.getByText(T.resetLinkSentDescription.replace('{email}', EMAIL)).waitFor();

      const escaped = EMAIL.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
      const [, link] = await cloud.waitForLine(new RegExp(`mail to ${escaped}: password recovery link (\\S+)`));
      const verified = await fetch(link, { redirect: 'manual' });
      const recovery = verified.headers.get('location');
      assert.match(recovery, /^vexlor:\/\/auth\/recovery\?code=/);

      await deliverDeepLinks([recovery]);
      const dialog = page.getByRole('dialog', { name: T.newPasswordTitle });
      await dialog.waitFor();
      await dialog.getByLabel(T.newPasswordLabel).fill(NEW_PASSWORD);
      await dialog.getByLabel(T.confirmPasswordLabel).fill(`${NEW_PASSWORD}x`);
      await dialog.getByRole('button', { name: T.updatePassword }).click();
      await dialog.getByText(T.passwordMismatch).waitFor();
      await dialog.getByLabel(T.confirmPasswordLabel).fill(NEW_PASSWORD);
      await dialog.getByRole('button', { name: T.updatePassword }).click();
      await dialog.waitFor({ state: 'detached' });
      await expectSignedInAs(page, EMAIL);

      await signOut(page);
      await submitEmailForm(page, EMAIL, NEW_PASSWORD);
      await expectSignedInAs(page, EMAIL);
    } finally {
      await context.close();
    }
  });
});

test('in a plain browser the session stays in local storage and the page says it is a browser', async () => {
  const context = await browser.newContext({ locale: 'en-US' });
  try {
    const page = await context.newPage();
    await page.goto(`${preview.origin}/`);
    await welcome(page).waitFor();
    await page.locator('[data-slot="browser-warning"]').waitFor();
    assert.equal(await page.locator('[data-slot="oauth-buttons"]').count(), 0);
    await submitEmailForm(page, EMAIL, NEW_PASSWORD);
    await expectSignedInAs(page, EMAIL);
    const stored = await page.evaluate(() => Object.keys(localStorage).filter((key) => key.endsWith('-auth-token')));
    assert.equal(stored.length, 1);
  } finally {
    await context.close();
  }
});
