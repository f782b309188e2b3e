// The documents page on the desktop path, tried as a new member would: the
// built page's desktop bridge is a real vexlor-cmd whose git configuration is
// the local cloud's, so the docs vault clones from the cloud's git host, where
// a bare repository stands in for GitHub. The tree comes from the cloned vault,
// a rename made in the page reaches the bare repository as a sync commit, and
// a commit pushed there from elsewhere shows in the page after a window focus.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { recordConsole, repoRoot, startCloudPage, waitUntil } from './harness.mjs';
import { openNativeSandbox } from './native-sandbox.mjs';
import { pptxPageScript } from './pptx-bundle.mjs';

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
  // The demo vault has an image, a Word file, a workbook and a sheet; a PDF and a presentation join them.
  const deck = await fixtureDeck();
  pushElsewhere('files-clone', 'Add a PDF and a presentation', (clone) => {
    mkdirSync(join(clone, 'docs', 'files'), { recursive: true });
    writeFileSync(join(clone, 'docs', 'files', 'one-page.pdf'), onePagePdf());
    writeFileSync(join(clone, 'docs', 'files', 'talk.pptx'), deck);
  });
  // A page whose name turns around at a right-to-left override, so that it reads as a PDF.
  pushElsewhere('override-clone', 'Add a report', (clone) => {
    writeFileSync(join(clone, 'docs', 'files', OVERRIDE_NAME), '<!doctype html><h1>Quarterly figures</h1>');
  });
});

const OVERRIDE_NAME = 'Q3-report-\u202Efdp.html';
const OVERRIDE_SHOWN = 'Q3-report-[U+202E]fdp.html';

/** A PDF of one page saying "Vault PDF", with a correct cross-reference table. */
function onePagePdf() {
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 144] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>',
    '<< /Length 44 >>\nstream\nBT /F1 24 Tf 40 60 Td (Vault PDF) Tj ET\nendstream',
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
  ];
  let text = '%PDF-1.4\n';
  const offsets = objects.map((body, index) => {
    const offset = text.length;
    text += `${index + 1} 0 obj\n${body}\nendobj\n`;
    return offset;
  });
  const xref = text.length;
  text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n${offsets.map((offset) => `${String(offset).padStart(10, '0')} 00000 n \n`).join('')}`;
  text += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(text, 'latin1');
}

/** The presentation of the slide tests (three slides), built in a blank page. */
async function fixtureDeck() {
  const buildDir = join(tmpdir(), `docs-desktop-deck-${process.pid}`);
  try {
    const script = await pptxPageScript(buildDir);
    const page = await setup.browser.newPage();
    try {
      await page.setContent('<!doctype html><html><body></body></html>');
      await page.addScriptTag({ content: script });
      return Buffer.from(await page.evaluate(() => Array.from(window.pptxPage.buildDeck())));
    } finally {
      await page.close();
    }
  } finally {
    rmSync(buildDir, { recursive: true, force: true });
  }
}

after(async () => {
  await setup?.stop();
  sandbox?.close();
});


const tree = (page) => page.getByRole('navigation', { name: en.Docs.treeTitle });
const header = (page) => page.locator('[data-slot="doc-path"]');
const fileRow = (page, name) => tree(page).getByRole('treeitem').filter({ has: page.getByRole('button', { name, exact: true }) });
/** The enabled device-share button of the open document: its share link is prepared. */
const deviceShare = (page) =>
  page.locator('[data-slot="doc-share-controls"]').getByRole('button', { name: en.ShareLink.shareUsingDevice, exact: true, disabled: false });
const headerIs = (page, text) => waitUntil(async () => (await header(page).innerText().catch(() => '')) === text, `the header "${text}"`);

async function openFromTree(page, folder, file) {
  const row = tree(page).getByRole('button', { name: file, exact: true });
  if (folder && !(await row.isVisible())) await tree(page).getByRole('button', { name: folder, exact: true }).click();
  await row.click();
}

/** Opens the page signed in as the demo user, with the real command driver behind its bridge. */
async function openDesktopPage() {
  const context = await setup.browser.newContext({ locale: 'en-US', viewport: { width: 1400, height: 900 } });
  // Only the page's own frame: previews show files in frames without storage of their own.
  await context.addInitScript(() => {
    if (window.top === window) localStorage.setItem('vexlor-desktop.locale', 'en');
  });
  const page = await context.newPage();
  const lines = recordConsole(page);
  const native = await sandbox.attach(page, setup.preview.origin);
  await page.goto(`${setup.preview.origin}/`);
  await page.locator('[data-slot="sign-in-screen"]').waitFor();
  await page.getByLabel(en.Auth.emailLabel).fill('demo@vexlor.local');
  await page.getByLabel(en.Auth.passwordLabel, { exact: true }).fill('vexlor-demo');
  await page.locator('form').getByRole('button', { name: en.Auth.signIn }).click();
  await page.locator('[data-slot="app-shell"]').waitFor();
  await page.locator('[data-slot="sidebar"]').getByText(en.Shell.navDocs, { exact: true }).first().click();
  await tree(page).waitFor();
  return { context, page, lines, native };
}

/** Files of the bare repository's default branch under docs/. */
const remoteFiles = () => git(['ls-tree', '-r', '--name-only', 'HEAD', 'docs'], bare()).split('\n').filter(Boolean);

describe('documents page through the desktop bridge', { timeout: 300_000 }, () => {
  test('the tree comes from the cloned vault; a rename is pushed as a sync commit; a commit from elsewhere shows on focus', async () => {
    const { context, page, lines, native } = await openDesktopPage();
    let failed = true;
    try {
      // The tree is the cloned vault's: the document only the git host has is listed and opens.
      await tree(page).getByRole('button', { name: 'notes', exact: true }).waitFor({ timeout: 120_000 });
      const vaults = await page.evaluate(() => window.__VEXLOR__.invoke('list_vaults'));
      assert.ok(vaults.some((vault) => vault.name === 'vexlor-demo__demo-docs'), JSON.stringify(vaults));
      await openFromTree(page, 'notes', 'vault-only.md');
      await headerIs(page, 'notes / vault-only.md');
      await page.locator('article').getByText('Written straight into the repository.').waitFor();
      // The cloud has never stored it, yet its share link is prepared: the device-share control shows.
      await deviceShare(page).waitFor({ timeout: 60_000 });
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
      // The new name reached the git host only with the push: the share link asked for before it
      // failed, and "Retry" prepares it now.
      const retry = page.locator('[data-slot="doc-share-controls"]').getByRole('button', { name: en.ShareLink.retryPreparingShare });
      await waitUntil(async () => (await retry.isVisible()) || (await deviceShare(page).isVisible()), 'the share control after the rename');
      if (await retry.isVisible()) await retry.click();
      await deviceShare(page).waitFor({ timeout: 60_000 });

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
        await arrived.waitFor().catch(() => {});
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

  test('every file kind of the cloned vault opens; a CSV is edited and its save reaches the bare repository', async () => {
    const { context, page, lines, native } = await openDesktopPage();
    let failed = true;
    try {
      await tree(page).getByRole('button', { name: 'files', exact: true }).waitFor({ timeout: 120_000 });
      const preview = page.getByTestId('doc-file-preview');
      const notFound = page.getByText(en.DocFilePreview.notFound);

      await openFromTree(page, 'assets', 'architecture-overview.png');
      await waitUntil(() => preview.locator('img').evaluateAll((images) => images.some((image) => image.complete && image.naturalWidth > 0)), 'the image');

      await openFromTree(page, 'files', 'one-page.pdf');
      await waitUntil(async () => ((await preview.locator('iframe').getAttribute('src').catch(() => null)) ?? '').length > 0, 'the PDF frame');
      // Documents, media and office files may be opened in the system's application.
      await preview.getByRole('button', { name: en.DocFilePreview.openInApp }).waitFor();

      await openFromTree(page, 'product', 'launch-brief.docx');
      // The Word file's pages sit in a shadow root of their own, which the locator reaches into.
      await page.locator('[data-slot="docx-pages"]').getByText('Launch brief', { exact: true }).waitFor();

      await openFromTree(page, 'product', 'budget.xlsx');
      await page.getByTestId('xlsx-sheet').getByText('Engineering').waitFor();

      await openFromTree(page, 'files', 'talk.pptx');
      const slides = page.getByTestId('pptx-preview');
      await slides.waitFor();
      await slides.getByRole('list', { name: en.PptxPreview.slides }).getByRole('button').nth(2).waitFor();
      assert.equal(await notFound.count(), 0);

      // The sheet opens from the vault, and an edited cell is committed and pushed.
      await openFromTree(page, 'product', 'metrics.csv');
      const cell = page.getByLabel(en.DocSheet.cell.replace('{ref}', 'B2'), { exact: true });
      await cell.waitFor();
      assert.equal(await cell.inputValue(), '42');
      await cell.click();
      await cell.press('ControlOrMeta+a');
      await cell.pressSequentially('4242');
      await cell.press('Enter');
      await waitUntil(
        () => git(['show', 'HEAD:docs/product/metrics.csv'], bare()).split('\n')[1] === '2026-01-05,4242,12,88',
        'the edited sheet in the bare repository',
        60_000,
      );
      await page.getByText(en.DocSheet.loadFailed).waitFor({ state: 'detached' });
      await page.screenshot({ path: `${shots}/vault-sheet.png` });
      assert.deepEqual(lines.filter((line) => line.type === 'pageerror'), []);
      failed = false;
    } finally {
      if (failed) await page.screenshot({ path: `${shots}/failed-files.png` }).catch(() => {});
      await context.close();
      await native.close().catch((error) => {
        if (!failed) throw error;
        console.error('closing vexlor-cmd after a failure:', error);
      });
    }
  });

  test('a name with a right-to-left override shows the control in the tree and the headers; a new one is refused', async () => {
    const { context, page, lines, native } = await openDesktopPage();
    let failed = true;
    try {
      await tree(page).getByRole('button', { name: 'files', exact: true }).waitFor({ timeout: 120_000 });
      await openFromTree(page, 'files', OVERRIDE_SHOWN);
      const row = fileRow(page, OVERRIDE_SHOWN).first();
      // What the reader sees is the control's code point: no text of the page is turned around.
      assert.equal((await row.innerText()).trim(), OVERRIDE_SHOWN);
      await headerIs(page, `files / ${OVERRIDE_SHOWN}`);
      const preview = page.getByTestId('doc-file-preview');
      assert.equal(await preview.getByRole('heading', { name: OVERRIDE_SHOWN, exact: true }).innerText(), OVERRIDE_SHOWN);
      const shown = await page.evaluate(() => document.body.innerText);
      assert.ok(!shown.includes('\u202E'), 'no override reaches the page text');
      // It is still the page it is: previewed as HTML, not as a PDF.
      await preview.getByRole('button', { name: en.DocFilePreview.htmlSource }).click();
      await preview.getByText('<h1>Quarterly figures</h1>').waitFor();
      await page.screenshot({ path: `${shots}/override-name.png` });
      // A teammate's page is never handed to the system's default application: no button, and the
      // native command refuses it when asked directly.
      await preview.getByRole('button', { name: en.DocFilePreview.download }).waitFor();
      assert.equal(await preview.getByRole('button', { name: en.DocFilePreview.openInApp }).count(), 0);
      const refused = await page.evaluate(
        (path) => window.__VEXLOR__.invoke('open_vault_file', { vaultName: 'vexlor-demo__demo-docs', path }).then(() => 'opened', (error) => String(error?.message ?? error)),
        `docs/files/${OVERRIDE_NAME}`,
      );
      assert.match(refused, /unsupported file extension/);

      // A file of such a name is not written into the vault, and the notice shows the control too.
      await page.evaluate(() => {
        window.__toasts = [];
        new MutationObserver(() => {
          for (const el of document.querySelectorAll('[data-slot="toast"]')) window.__toasts.push(el.textContent);
        }).observe(document.body, { childList: true, subtree: true, characterData: true });
      });
      const chooser = page.waitForEvent('filechooser');
      await tree(page).getByRole('button', { name: en.DocFileUpload.upload, exact: true }).first().click();
      await (await chooser).setFiles({ name: `new-${OVERRIDE_NAME}`, mimeType: 'text/html', buffer: Buffer.from('<p>new</p>') });
      const failure = en.DocFileUpload.failed.replace('{name}', `new-${OVERRIDE_SHOWN}`);
      await waitUntil(() => page.evaluate((text) => window.__toasts.some((toast) => toast.includes(text)), failure), `the notice "${failure}"`);
      const listed = await page.evaluate(() => window.__VEXLOR__.invoke('list_doc_entries', { vaultName: 'vexlor-demo__demo-docs' }));
      const paths = listed.map((entry) => entry.path);
      assert.ok(paths.includes(`docs/files/${OVERRIDE_NAME}`), paths.join('\n'));
      assert.ok(!paths.some((path) => path.includes('new-')), 'the refused file is not in the vault');
      assert.deepEqual(lines.filter((line) => line.type === 'pageerror'), []);
      failed = false;
    } finally {
      if (failed) await page.screenshot({ path: `${shots}/failed-override.png` }).catch(() => {});
      await context.close();
      await native.close().catch((error) => {
        if (!failed) throw error;
        console.error('closing vexlor-cmd after a failure:', error);
      });
    }
  });
});
