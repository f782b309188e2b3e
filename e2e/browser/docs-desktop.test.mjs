// The documents page on the desktop path, tried as a new member would: the
// built page's desktop bridge is a real vexlor-cmd whose git configuration is
// the local cloud's, so the docs vault clones from the cloud's git host, where
// a bare repository stands in for GitHub. The tree comes from the cloned vault,
// a rename made in the page reaches the bare repository as a sync commit, and
// a commit pushed there from elsewhere shows in the page after a window focus.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { recordConsole, repoRoot, startCloudPage } from './harness.mjs';
import { openNativeSandbox } from './native-sandbox.mjs';

const en = JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/en.json`, 'utf8'));
const shots = `${repoRoot}/test-artifacts/docs-desktop`;
const SYNC_MESSAGE = 'docs: sync from Vexlor desktop';

let sandbox;
let setup;

/** Git with none of the user's configuration and a fixed author of its own. */
function git(args, cwd) {
  return execFileSync('git', args, {
    cwd,
    encoding: 'utf8',
    env: {
      ...process.env,
      GIT_CONFIG_NOSYSTEM: '1',
      GIT_CONFIG_GLOBAL: '/dev/null',
      GIT_TERMINAL_PROMPT: '0',
      GIT_AUTHOR_NAME: 'Somebody Else',
      GIT_AUTHOR_EMAIL: 'else@example.test',
      GIT_COMMITTER_NAME: 'Somebody Else',
      GIT_COMMITTER_EMAIL: 'else@example.test',
    },
  }).trim();
}

const bare = () => join(sandbox.gitRoot, 'vexlor-demo', 'demo-docs.git');

/** Clones the bare repository, lets `change` edit the clone, commits and pushes it. */
function pushElsewhere(name, message, change) {
  const clone = join(sandbox.work, name);
  git(['clone', '--quiet', bare(), clone]);
  change(clone);
  git(['add', '-A'], clone);
  git(['commit', '--quiet', '-m', message], clone);
  git(['push', '--quiet', 'origin', 'HEAD'], clone);
  rmSync(clone, { recursive: true, force: true });
}

before(async () => {
  mkdirSync(shots, { recursive: true });
  sandbox = openNativeSandbox('vexlor-docs-desktop-');
  setup = await startCloudPage(`${repoRoot}/test-artifacts/docs-desktop-dist`);
  // A document only the git host has: the cloud's own document store never saw it.
  pushElsewhere('seed-clone', 'Add a vault-only note', (clone) => {
    mkdirSync(join(clone, 'docs', 'notes'), { recursive: true });
    writeFileSync(join(clone, 'docs', 'notes', 'vault-only.md'), '# Vault only\n\nWritten straight into the repository.\n');
  });
});

after(async () => {
  await setup?.stop();
  sandbox?.close();
});

async function waitUntil(check, what, timeoutMs = 30_000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`gave up waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 150));
  }
}

const tree = (page) => page.getByRole('navigation', { name: en.Docs.treeTitle });
const header = (page) => page.locator('[data-slot="doc-path"]');
const fileRow = (page, name) => tree(page).getByRole('treeitem').filter({ has: page.getByRole('button', { name, exact: true }) });
const headerIs = (page, text) => waitUntil(async () => (await header(page).innerText().catch(() => '')) === text, `the header "${text}"`);

async function openFromTree(page, folder, file) {
  const row = tree(page).getByRole('button', { name: file, exact: true });
  if (folder && !(await row.isVisible())) await tree(page).getByRole('button', { name: folder, exact: true }).click();
  await row.click();
}

/** Files of the bare repository's default branch under docs/. */
const remoteFiles = () => git(['ls-tree', '-r', '--name-only', 'HEAD', 'docs'], bare()).split('\n').filter(Boolean);

describe('documents page through the desktop bridge', { timeout: 300_000 }, () => {
  test('the tree comes from the cloned vault; a rename is pushed as a sync commit; a commit from elsewhere shows on focus', async () => {
    const context = await setup.browser.newContext({ locale: 'en-US', viewport: { width: 1400, height: 900 } });
    await context.addInitScript(() => localStorage.setItem('vexlor-desktop.locale', 'en'));
    const page = await context.newPage();
    const lines = recordConsole(page);
    const native = await sandbox.attach(page, setup.preview.origin);
    let failed = true;
    try {
      await page.goto(`${setup.preview.origin}/`);
      await page.locator('[data-slot="sign-in-screen"]').waitFor({ timeout: 60_000 });
      await page.getByLabel(en.Auth.emailLabel).fill('demo@vexlor.local');
      await page.getByLabel(en.Auth.passwordLabel, { exact: true }).fill('vexlor-demo');
      await page.locator('form').getByRole('button', { name: en.Auth.signIn }).click();
      await page.locator('[data-slot="app-shell"]').waitFor({ timeout: 60_000 });
      await page.locator('[data-slot="sidebar"]').getByText(en.Shell.navDocs, { exact: true }).first().click();
      await tree(page).waitFor();

      // The tree is the cloned vault's: the document only the git host has is listed and opens.
      await tree(page).getByRole('button', { name: 'notes', exact: true }).waitFor({ timeout: 120_000 });
      const vaults = await page.evaluate(() => window.__VEXLOR__.invoke('list_vaults'));
      assert.ok(vaults.some((vault) => vault.name === 'vexlor-demo__demo-docs'), JSON.stringify(vaults));
      await openFromTree(page, 'notes', 'vault-only.md');
      await headerIs(page, 'notes / vault-only.md');
      await page.locator('article').getByText('Written straight into the repository.').waitFor();
      await page.screenshot({ path: `${shots}/vault-tree.png` });

      // A rename in the page is committed with the sync message and pushed to the bare repository.
      const before = git(['rev-parse', 'HEAD'], bare());
      await fileRow(page, 'vault-only.md').first().click({ button: 'right' });
      const menu = page.getByRole('menu');
      await menu.getByRole('menuitem', { name: en.DocOrganize.rename, exact: true }).click();
      const renameDialog = page.getByRole('dialog', { name: en.DocOrganize.renameTitle });
      await renameDialog.getByLabel(en.DocOrganize.newName).fill('renamed-on-desktop');
      await renameDialog.getByRole('button', { name: en.DocOrganize.renameSubmit }).click();
      await headerIs(page, 'notes / renamed-on-desktop.md');
      await waitUntil(() => git(['rev-parse', 'HEAD'], bare()) !== before, 'a push to the bare repository');
      assert.equal(git(['log', '-1', '--format=%s'], bare()), SYNC_MESSAGE);
      const files = remoteFiles();
      assert.ok(files.includes('docs/notes/renamed-on-desktop.md'), files.join('\n'));
      assert.ok(!files.includes('docs/notes/vault-only.md'), files.join('\n'));
      assert.equal(
        git(['show', 'HEAD:docs/notes/renamed-on-desktop.md'], bare()),
        '# Vault only\n\nWritten straight into the repository.',
      );

      // A commit pushed from elsewhere shows after the window regains focus.
      pushElsewhere('other-clone', 'Add a note from another machine', (clone) => {
        writeFileSync(join(clone, 'docs', 'notes', 'from-elsewhere.md'), '# Elsewhere\n\nPushed by somebody else.\n');
      });
      // Nothing polls faster than every 30 s: without the focus the note would not show within the wait below.
      // A focus that comes while a synchronisation runs is dropped (the rename's may still be running), so
      // the window gains the focus again every 2 s, as a user switching back and forth would.
      const arrived = tree(page).getByRole('button', { name: 'from-elsewhere.md', exact: true });
      for (let tries = 0; !(await arrived.isVisible()); tries += 1) {
        assert.ok(tries < 10, 'the note pushed from elsewhere did not show within 20 s of focus gains');
        await page.evaluate(() => window.dispatchEvent(new Event('focus')));
        await arrived.waitFor({ timeout: 2_000 }).catch(() => {});
      }
      await openFromTree(page, 'notes', 'from-elsewhere.md');
      await page.locator('article').getByText('Pushed by somebody else.').waitFor();
      await page.screenshot({ path: `${shots}/pulled-on-focus.png` });
      assert.deepEqual(lines.filter((line) => line.type === 'pageerror'), []);
      failed = false;
    } finally {
      if (failed) await page.screenshot({ path: `${shots}/failed.png` }).catch(() => {});
      await context.close();
      await native.close().catch((error) => {
        if (!failed) throw error;
        console.error('closing vexlor-cmd after a failure:', error);
      });
    }
  });
});
