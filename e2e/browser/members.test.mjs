// Members, invitations, setup and leaving, as people would do it: the demo
// owner invites a new address from the members page and copies the invite
// link; the invited person signs up, goes through welcome, name and
// workspace steps, accepts the invitation and lands in the shell as a guest;
// the owner changes a member's role; the teammate leaves the demo workspace
// from the sidebar's workspace menu. Screenshots of each setup step and of
// the members page in English and Japanese go to test-artifacts/.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { recordConsole, repoRoot, startCloudPage } from './harness.mjs';

const catalogs = {
  en: JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/en.json`, 'utf8')),
  ja: JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/ja.json`, 'utf8')),
};
const en = catalogs.en;
const ARTIFACTS = `${repoRoot}/test-artifacts`;
const PASSWORD = 'Newcomer-pass1';
const TEAMMATE = '00000000-0000-4000-8000-000000000002';

let setup;
before(async () => {
  setup = await startCloudPage(`${repoRoot}/test-artifacts/members-dist`);
});
after(() => setup?.stop());

async function newPage(locale) {
  const context = await setup.browser.newContext({ locale: locale === 'ja' ? 'ja-JP' : 'en-US', viewport: { width: 1280, height: 860 } });
  await context.addInitScript((value) => localStorage.setItem('vexlor-desktop.locale', value), locale);
  const page = await context.newPage();
  const lines = recordConsole(page);
  return { context, page, lines };
}

const sidebar = (page) => page.locator('[data-slot="sidebar"]');
const toast = (page) => page.locator('[data-slot="toast"]');
const kicker = (page) => page.locator('[data-slot="onboarding-kicker"]');

async function signIn(page, email, T) {
  await page.goto(`${setup.preview.origin}/`);
  await page.getByLabel(T.Auth.emailLabel).fill(email);
  await page.getByLabel(T.Auth.passwordLabel, { exact: true }).fill('vexlor-demo');
  await page.locator('form').getByRole('button', { name: T.Auth.signIn }).click();
  await page.locator('[data-slot="app-shell"]').waitFor();
}

async function openMembers(page, T) {
  const manage = sidebar(page).getByRole('button', { name: T.Shell.navSectionManage });
  if ((await manage.getAttribute('aria-expanded')) !== 'true') await manage.click();
  await sidebar(page).getByRole('link', { name: T.Shell.navMembers }).click();
  await page.locator('[data-slot="members-page"]').waitFor();
}

/** The owner invites an address from the members page; answers the token the mail carried. */
async function inviteByEmail(page, T, email) {
  await page.locator('[data-slot="page-header"]').getByRole('button', { name: T.Shell.toolbarInviteMember }).click();
  const dialog = page.getByRole('dialog', { name: T.Invite.title });
  await dialog.getByLabel(T.Invite.userLabel).fill(email);
  await dialog.getByText(T.Invite.emailInviteNote).waitFor();
  await dialog.getByRole('radio', { name: T.Members.roleDeveloper }).click();
  await dialog.getByRole('button', { name: T.Invite.submit }).click();
  await dialog.waitFor({ state: 'detached' });
  const escaped = email.replace(/[.@]/g, '\\$&');
  const [, token] = await setup.cloud.waitForLine(new RegExp(`mail to ${escaped}: invitation link \\S+/invite/(\\S+)`));
  await page.locator('[data-slot="invitation-list"]').getByText(email).waitFor();
  return decodeURIComponent(token);
}

/** A fresh account through the setup steps, accepting the owner's invitation at the end. */
async function joinAsNewUser(locale, email, name) {
  const T = catalogs[locale];
  const { context, page, lines } = await newPage(locale);
  try {
    await page.goto(`${setup.preview.origin}/`);
    await page.getByRole('button', { name: T.Auth.signUp }).click();
    await page.getByLabel(T.Auth.emailLabel).fill(email);
    await page.getByLabel(T.Auth.passwordLabel, { exact: true }).fill(PASSWORD);
    await page.locator('form').getByRole('button', { name: T.Auth.signUp }).click();

    // Welcome: the kicker alone.
    await page.locator('[data-step="welcome"]').waitFor();
    assert.equal(await kicker(page).textContent(), T.Onboarding.kicker);
    await page.screenshot({ path: `${ARTIFACTS}/browser-members-onboarding-1-welcome-${locale}.png` });
    await page.getByRole('button', { name: T.Onboarding.welcomeCta }).click();

    // Name: at most 80 characters go in; blanks keep the button disabled.
    await page.locator('[data-step="profile"]').waitFor();
    assert.match(await kicker(page).textContent(), / · /);
    const field = page.getByLabel(T.Onboarding.profileNameLabel);
    const submit = page.getByRole('button', { name: T.Onboarding.profileSubmit });
    await field.pressSequentially('x'.repeat(81));
    assert.equal((await field.inputValue()).length, 80);
    await field.fill('   ');
    assert.equal(await submit.isDisabled(), true);
    await field.fill(name);
    await page.screenshot({ path: `${ARTIFACTS}/browser-members-onboarding-2-name-${locale}.png` });
    await submit.click();

    // Workspace: the owner's invitation, naming the inviter and the project.
    await page.locator('[data-step="workspace"]').waitFor();
    const invitation = page.locator('[data-slot="pending-invitations"] [data-invitation-id]');
    await invitation.waitFor();
    const line = T.Invitations.bannerLineProject.replace('{inviter}', 'Demo User').replace('{name}', 'Demo project');
    await invitation.getByText(line).waitFor();
    await page.screenshot({ path: `${ARTIFACTS}/browser-members-onboarding-3-workspace-${locale}.png` });
    await invitation.getByRole('button', { name: T.Invitations.bannerAccept }).click();

    // In the shell as a guest of the owner's workspace.
    await page.locator('[data-slot="app-shell"]').waitFor();
    await sidebar(page).getByText(T.Shell.guestBadge, { exact: true }).waitFor();
    await sidebar(page).getByText('Demo project').waitFor();
    await page.screenshot({ path: `${ARTIFACTS}/browser-members-onboarding-4-joined-${locale}.png` });
    assert.deepEqual(lines.filter((entry) => entry.type === 'pageerror'), []);
  } finally {
    await context.close();
  }
}

describe('members and invitations', () => {
  test('the owner invites by e-mail, copies the link and changes a role; the invitee joins through setup', async () => {
    for (const locale of ['en', 'ja']) {
      const T = catalogs[locale];
      const email = `newcomer-${locale}@example.test`;
      const { context, page, lines } = await newPage(locale);
      try {
        await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: setup.preview.origin });
        await signIn(page, 'demo@vexlor.local', T);
        await openMembers(page, T);
        const token = await inviteByEmail(page, T, email);
        assert.match(token, /^[A-Za-z0-9_-]{43}$/);

        // The copied link is on this page's origin.
        const row = page.locator('[data-slot="invitation-list"] li').filter({ hasText: email });
        await row.getByRole('button', { name: T.Invitations.copyLinkLabel }).click();
        await toast(page).filter({ hasText: T.Invitations.linkCopied }).waitFor();
        assert.equal(await page.evaluate(() => navigator.clipboard.readText()), `${setup.preview.origin}/invite/${token}`);

        if (locale === 'en') {
          // The teammate, a developer of the project, becomes an admin; the choice survives a reload.
          const member = page.locator(`[data-member-user-id="${TEAMMATE}"]`);
          await member.locator('[data-slot="role-menu"]').click();
          await page.getByRole('menuitem', { name: T.Members.roleAdmin }).click();
          await member.locator('[data-slot="role-menu"]').filter({ hasText: T.Members.roleAdmin }).waitFor();
          await page.reload();
          await page.locator('[data-slot="members-page"]').waitFor();
          await member.locator('[data-slot="role-menu"]').filter({ hasText: T.Members.roleAdmin }).waitFor();
        }
        await page.screenshot({ path: `${ARTIFACTS}/browser-members-page-${locale}.png` });
        assert.deepEqual(lines.filter((entry) => entry.type === 'pageerror'), []);
      } finally {
        await context.close();
      }
      await joinAsNewUser(locale, email, locale === 'en' ? 'Nia Newcomer' : '新井 花子');
    }
  });

  test('a member leaves a workspace from the sidebar', async () => {
    const { context, page, lines } = await newPage('en');
    try {
      await signIn(page, 'teammate@vexlor.local', en);
      await sidebar(page).locator('[data-slot="workspace-name"]').filter({ hasText: 'vexlor-demo' }).waitFor();
      await sidebar(page).getByRole('button', { name: en.Shell.workspaceMenu }).click();
      await page.getByRole('menuitem', { name: en.Shell.leaveWorkspace }).click();
      const dialog = page.getByRole('dialog', { name: en.LeaveWorkspace.confirmTitle.replace('{name}', 'vexlor-demo') });
      await dialog.waitFor();
      await page.screenshot({ path: `${ARTIFACTS}/browser-members-leave-en.png` });
      await dialog.getByRole('button', { name: en.LeaveWorkspace.cta }).click();
      await toast(page).filter({ hasText: en.LeaveWorkspace.toastLeft.replace('{name}', 'vexlor-demo') }).waitFor();
      await sidebar(page).locator('[data-slot="workspace-name"]').filter({ hasText: 'vexlor-guests' }).waitFor();
      assert.equal(await page.locator('[data-slot="workspace-rail"] button[aria-label="vexlor-demo"]').count(), 0);
      assert.deepEqual(lines.filter((entry) => entry.type === 'pageerror'), []);
    } finally {
      await context.close();
    }
  });
});
