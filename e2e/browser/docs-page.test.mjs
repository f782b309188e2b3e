// The documents page in a real build, in Debian's Chromium against the local
// cloud's demo data, as a new member would use it: /docs opens a document and
// the tree, a nested route expands its folder, an unlisted document shows the
// missing-document view, search opens a hit, and "Edit" writes through to the
// cloud; a passage comment reaches a second member, who shows among the
// viewers; the tree is organised through its menus, by dragging rows and by
// dropping files; a project without a docs vault is offered one.
// Screenshots (English, Japanese, narrow) go to test-artifacts/docs-page/.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { createClient } from '@supabase/supabase-js';
import WebSocket from 'ws';
import JSZip from 'jszip';
import { buildDocx } from './docx-fixture.mjs';
import { recordConsole, repoRoot, startCloudPage, waitUntil } from './harness.mjs';
import { pptxPageScript } from './pptx-bundle.mjs';

const en = JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/en.json`, 'utf8'));
const ja = JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/ja.json`, 'utf8'));
const PUBLISHABLE_KEY = 'sb_publishable_LocalVexlorCloudDevKey_local001';
const shots = `${repoRoot}/test-artifacts/docs-page`;
let setup;
let demo;
let repo;

before(async () => {
  mkdirSync(shots, { recursive: true });
  setup = await startCloudPage(`${repoRoot}/test-artifacts/docs-page-dist`);
  demo = createClient(setup.cloud.url, PUBLISHABLE_KEY, { auth: { persistSession: false, autoRefreshToken: false }, realtime: { transport: WebSocket } });
  const { error: signInError } = await demo.auth.signInWithPassword({ email: 'demo@vexlor.local', password: 'vexlor-demo' });
  if (signInError) throw signInError;
  const { data, error } = await demo.from('repository').select('id').eq('name', 'demo-docs').single();
  if (error) throw error;
  repo = data.id;
  for (const [path, markdown] of [
    ['docs/guide/intro.md', '---\ntags: [onboarding]\n---\n# Intro\n\nWelcome aboard.\n\n## Setup\n\nInstall the tools.\n'],
    ['docs/guide/faq.md', '# FAQ\n\nQuestions and answers about zebras.\n'],
    ['docs/readme.md', '# Readme\n\nSee [[intro]] and [gone](guide/nowhere.md).\n'],
  ]) {
    const { error: writeError } = await demo.functions.invoke('document', { method: 'PUT', body: { repositoryId: repo, path, markdown } });
    if (writeError) throw new Error(`document write failed: ${writeError.message}`);
  }
});

after(async () => {
  await demo?.removeAllChannels();
  await setup?.stop();
});

async function currentText(path) {
  const { data, error } = await demo.functions.invoke(`document?repositoryId=${repo}&path=${encodeURIComponent(path)}`, { method: 'GET' });
  if (error) throw error;
  return data.document.markdown;
}


const tree = (page) => page.getByRole('navigation', { name: en.Docs.treeTitle });
const header = (page) => page.locator('[data-slot="doc-path"]');

async function signIn(page, catalog, email = 'demo@vexlor.local') {
  await page.goto(`${setup.preview.origin}/`);
  await page.locator('[data-slot="sign-in-screen"]').waitFor();
  await page.getByLabel(catalog.Auth.emailLabel).fill(email);
  await page.getByLabel(catalog.Auth.passwordLabel, { exact: true }).fill('vexlor-demo');
  await page.locator('form').getByRole('button', { name: catalog.Auth.signIn }).click();
  await page.locator('[data-slot="app-shell"]').waitFor();
}

/** Opens Docs of the demo project from the sidebar. */
async function openDocs(page, catalog) {
  await page.locator('[data-slot="sidebar"]').getByText(catalog.Shell.navDocs, { exact: true }).first().click();
  await tree(page).waitFor();
}

const headerIs = (page, text) => waitUntil(async () => (await header(page).innerText().catch(() => '')) === text, `the header "${text}"`);

async function openFromTree(page, folder, file) {
  const row = tree(page).getByRole('button', { name: file, exact: true });
  if (folder && !(await row.isVisible())) await tree(page).getByRole('button', { name: folder, exact: true }).click();
  await row.click();
}

test('open Docs, follow the tree, links and search, edit a document', async () => {
  const context = await setup.browser.newContext({ locale: 'en-US', viewport: { width: 1400, height: 900 } });
  const page = await context.newPage();
  const consoleLines = recordConsole(page);
  await signIn(page, en);
  await openDocs(page, en).catch(async (error) => {
    await page.screenshot({ path: `${shots}/failed-open.png` });
    throw error;
  });

  // Docs opens a document and shows the tree.
  await tree(page).getByText(en.Docs.treeTitle).waitFor();
  await header(page).waitFor().catch(async (error) => {
    await page.screenshot({ path: `${shots}/failed-header.png` });
    throw error;
  });
  assert.match(await header(page).innerText(), /\.md$/);
  await tree(page).getByRole('button', { name: 'readme.md', exact: true }).waitFor();

  // A nested document opens from the tree with its row active, its tags and its outline.
  await openFromTree(page, 'guide', 'intro.md');
  await headerIs(page, 'guide / intro.md');
  await page.locator('article').getByText('Welcome aboard.').waitFor();
  assert.equal(await tree(page).getByRole('treeitem', { selected: true }).innerText(), 'intro.md');
  await page.getByRole('button', { name: '#onboarding' }).waitFor();
  await page.locator('aside').getByText(en.Docs.outlineTitle).waitFor();
  await page.locator('aside').getByRole('link', { name: 'Setup' }).waitFor();
  await page.screenshot({ path: `${shots}/document-en.png` });

  // A canvas entry opens the canvas editor.
  await openFromTree(page, null, 'Old board.canvas');
  await page.locator('[data-slot="canvas-editor"][data-state="open"]').waitFor();

  // Search opens the hit.
  await page.getByLabel(en.DocSearch.placeholder, { exact: true }).fill('zebras');
  await tree(page).getByText('FAQ').first().click();
  await headerIs(page, 'guide / faq.md');
  await page.getByLabel(en.DocSearch.placeholder, { exact: true }).fill('');

  // A wiki link opens the document of that name; a link to a document that is not listed shows the missing view.
  await openFromTree(page, 'guide', 'readme.md');
  await headerIs(page, 'readme.md');
  await page.locator('article [data-slot="wikilink"]', { hasText: 'intro' }).click();
  await headerIs(page, 'guide / intro.md');
  // The local graph's node of a linked document opens it.
  await openFromTree(page, 'guide', 'readme.md');
  await headerIs(page, 'readme.md');
  await page.locator('aside [role="group"] [data-node="intro"] circle').click();
  await headerIs(page, 'guide / intro.md');
  await openFromTree(page, 'guide', 'readme.md');
  await headerIs(page, 'readme.md');
  await page.locator('article [data-slot="doc-link"]', { hasText: 'gone' }).click();
  await page.getByText(en.Docs.notFound).first().waitFor();
  await page.screenshot({ path: `${shots}/missing-en.png` });
  await openDocs(page, en);

  // "Edit" opens the editor; typed text reaches the cloud.
  await openFromTree(page, 'guide', 'faq.md');
  await headerIs(page, 'guide / faq.md');
  await page.getByRole('button', { name: en.Docs.edit }).click();
  const content = page.locator('.cm-content');
  await content.waitFor();
  await content.locator('.cm-line', { hasText: 'zebras' }).click();
  await page.keyboard.press('End');
  await page.keyboard.type(' Edited in the page.');
  await waitUntil(async () => (await currentText('docs/guide/faq.md')).includes('Edited in the page.'), 'the edit to be saved');

  // The history dialog lists the app's edits with their editor.
  await openFromTree(page, 'guide', 'intro.md');
  await headerIs(page, 'guide / intro.md');
  await openFromTree(page, 'guide', 'faq.md');
  await headerIs(page, 'guide / faq.md');
  await page.getByRole('button', { name: en.Docs.history }).click();
  const history = page.getByRole('dialog', { name: en.DocHistory.title });
  await history.locator('[data-slot="history-editor"]', { hasText: 'Demo User' }).first().waitFor();
  assert.ok((await history.locator('[data-slot="history-editor"]').count()) >= 2);
  await page.screenshot({ path: `${shots}/history-en.png` });
  await page.keyboard.press('Escape');

  const pageErrors = consoleLines.filter((line) => line.type === 'pageerror');
  assert.deepEqual(pageErrors, []);
  await context.close();
});

test('the page in Japanese and in a narrow window', async () => {
  const context = await setup.browser.newContext({ locale: 'ja-JP', viewport: { width: 1400, height: 900 } });
  const page = await context.newPage();
  await signIn(page, ja);
  await openDocs(page, ja);
  await openFromTree(page, 'guide', 'intro.md');
  await headerIs(page, 'guide / intro.md');
  await page.getByRole('button', { name: ja.Docs.edit }).waitFor();
  await page.screenshot({ path: `${shots}/document-ja.png` });
  await tree(page).getByRole('button', { name: 'guide', exact: true }).click({ button: 'right' });
  await page.getByRole('menuitem', { name: ja.DocOrganize.newSheet }).waitFor();
  await page.screenshot({ path: `${shots}/folder-menu-ja.png` });
  await page.keyboard.press('Escape');
  await page.setViewportSize({ width: 420, height: 800 });
  assert.equal(await tree(page).isVisible(), false);
  await page.locator('main').getByRole('button', { name: ja.Docs.treeTitle }).click();
  await tree(page).waitFor();
  const drawer = await tree(page).boundingBox();
  assert.ok(Math.abs(drawer.width - Math.min(0.85 * 420, 320)) < 1, `drawer width ${drawer.width}`);
  await page.screenshot({ path: `${shots}/drawer-narrow.png` });
  await tree(page).getByRole('button', { name: 'faq.md', exact: true }).click();
  await headerIs(page, 'guide / faq.md');
  assert.equal(await tree(page).isVisible(), false);
  await page.screenshot({ path: `${shots}/document-narrow.png` });
  await context.close();
});

/** Whether the `document` function finds a file now. */
async function exists(path) {
  const { error } = await demo.functions.invoke(`document?repositoryId=${repo}&path=${encodeURIComponent(path)}`, { method: 'GET' });
  if (!error) return true;
  if (error.context?.status === 404) return false;
  throw error;
}

/** Every path of the docs repository, folder markers included. */
async function listedPaths() {
  const { data, error } = await demo.from('document').select('path').eq('repository_id', repo);
  if (error) throw error;
  return data.map((row) => row.path).sort();
}

async function docSha(path) {
  const { data, error } = await demo.functions.invoke(`document?repositoryId=${repo}&path=${encodeURIComponent(path)}`, { method: 'GET' });
  if (error) throw error;
  return data.document.sha;
}

const existsSoon = (path) => waitUntil(() => exists(path), `${path} to exist`);
const goneSoon = (path) => waitUntil(async () => !(await exists(path)), `${path} to be gone`);
const fileRow = (page, name) => tree(page).getByRole('treeitem').filter({ has: page.getByRole('button', { name, exact: true }) });
/** Keeps the text of every notice the page shows, also of those another one replaced soon after. */
const recordToasts = (page) =>
  page.evaluate(() => {
    window.__toasts = [];
    const seen = new Set();
    const collect = () => {
      for (const el of document.querySelectorAll('[data-slot="toast"]')) {
        const key = `${el.getAttribute('role')}|${el.textContent}`;
        if (seen.has(key)) continue;
        seen.add(key);
        window.__toasts.push({ role: el.getAttribute('role'), text: el.textContent });
      }
    };
    new MutationObserver(collect).observe(document.body, { childList: true, subtree: true, characterData: true });
    collect();
  });
const toastShown = (page, text, role) =>
  waitUntil(
    () => page.evaluate(([t, r]) => window.__toasts.some((toast) => toast.text.includes(t) && (!r || toast.role === r)), [text, role]),
    `the notice "${text}"`,
  ).catch(async (error) => {
    console.log('notices shown:', await page.evaluate(() => window.__toasts));
    throw error;
  });

async function rowMenu(page, name) {
  await fileRow(page, name).first().click({ button: 'right' });
  await page.getByRole('menu').waitFor();
}

/** Drags a tree row onto another with the mouse, in steps, as a hand would. */
async function dragRow(page, fromName, toName) {
  const from = await tree(page).getByRole('button', { name: fromName, exact: true }).boundingBox();
  const to = await tree(page).getByRole('button', { name: toName, exact: true }).boundingBox();
  await page.mouse.move(from.x + 20, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(from.x + 30, from.y + from.height / 2, { steps: 4 });
  await page.mouse.move(to.x + 30, to.y + to.height / 2, { steps: 12 });
  await page.mouse.move(to.x + 32, to.y + to.height / 2, { steps: 2 });
  await page.mouse.up();
}

/** Drops files from outside the page onto the tree panel. */
async function dropFiles(page, files) {
  const transfer = await page.evaluateHandle((list) => {
    const data = new DataTransfer();
    for (const { name, text, type } of list) data.items.add(new File([text], name, { type }));
    return data;
  }, files);
  const nav = tree(page);
  await nav.dispatchEvent('dragenter', { dataTransfer: transfer });
  await nav.dispatchEvent('dragover', { dataTransfer: transfer });
  await nav.dispatchEvent('drop', { dataTransfer: transfer });
}

const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==', 'base64');

test('a file whose name holds a right-to-left override is refused by the cloud, and the notice shows the control', async () => {
  const context = await setup.browser.newContext({ locale: 'en-US', viewport: { width: 1400, height: 900 } });
  const page = await context.newPage();
  const consoleLines = recordConsole(page);
  try {
    await signIn(page, en);
    await openDocs(page, en);
    await recordToasts(page);
    await dropFiles(page, [{ name: 'Q3-report-\u202Efdp.html', text: '<h1>Quarterly</h1>', type: 'text/html' }]);
    await toastShown(page, en.DocFileUpload.failed.replace('{name}', 'Q3-report-[U+202E]fdp.html'), 'alert');
    assert.deepEqual((await listedPaths()).filter((path) => path.includes('Q3-report')), []);
    assert.deepEqual(consoleLines.filter((line) => line.type === 'pageerror'), []);
  } finally {
    await context.close();
  }
});

test('a passage comment and presence with a second member; tag chip and global graph', async () => {
  const open = async (email) => {
    const context = await setup.browser.newContext({ locale: 'en-US', viewport: { width: 1400, height: 900 } });
    const page = await context.newPage();
    const lines = recordConsole(page);
    await signIn(page, en, email);
    await openDocs(page, en);
    await openFromTree(page, 'guide', 'intro.md');
    await headerIs(page, 'guide / intro.md');
    await page.locator('article').getByText('Welcome aboard.').waitFor();
    return { context, page, lines };
  };
  const demoUser = await open('demo@vexlor.local');
  const mate = await open('teammate@vexlor.local');
  const page = demoUser.page;

  // Each sees the other among the viewers of the document.
  await page.locator('[data-slot="doc-presence"] li[title="Team Mate"]').waitFor().catch(async (error) => {
    await page.screenshot({ path: `${shots}/failed-presence.png` });
    console.log('demo console:', demoUser.lines.filter((l) => l.type !== 'log').slice(-20));
    console.log('mate console:', mate.lines.filter((l) => l.type !== 'log').slice(-20));
    throw error;
  });
  await mate.page.locator('[data-slot="doc-presence"] li[title="Demo User"]').waitFor();
  assert.equal(await page.locator('[data-slot="doc-presence"] li').innerText(), 'T');

  // A comment on a selected passage is highlighted, and the other member sees it appear.
  await page.evaluate(() => {
    const paragraph = [...document.querySelectorAll('article p')].find((p) => p.textContent === 'Welcome aboard.');
    const range = document.createRange();
    range.setStart(paragraph.firstChild, 0);
    range.setEnd(paragraph.firstChild, 'Welcome'.length);
    const selection = window.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
    paragraph.dispatchEvent(new MouseEvent('mouseup', { bubbles: true }));
  });
  const composer = page.getByLabel(en.DocComments.placeholder, { exact: true }).first();
  await composer.fill('Friendlier, please.');
  await page.getByRole('button', { name: en.DocComments.post, exact: true }).click();
  const highlighted = (p) => p.waitForFunction(() => CSS.highlights.get('doc-comment')?.size === 1, null);
  await highlighted(page);
  await mate.page.getByRole('tab', { name: en.Docs.comments }).click();
  await mate.page.locator('aside').getByText('Friendlier, please.').waitFor().catch(async (error) => {
    await mate.page.screenshot({ path: `${shots}/failed-mate-comments.png` });
    console.log('mate console:', mate.lines.slice(-30));
    throw error;
  });
  await highlighted(mate.page);
  await mate.page.locator('aside').getByRole('button', { name: 'Welcome' }).waitFor();
  await page.screenshot({ path: `${shots}/comment-en.png` });

  // A tag chip lists the documents of that tag.
  await page.getByRole('button', { name: '#onboarding' }).click();
  await tree(page).getByText('Intro').first().waitFor();

  // The global graph lists every document; choosing one opens it and closes the dialog.
  await page.getByRole('button', { name: en.Docs.graphGlobal, exact: true }).click();
  const dialog = page.getByRole('dialog', { name: en.Docs.graphGlobalTitle });
  await dialog.getByRole('group', { name: 'Global document graph' }).waitFor();
  await page.screenshot({ path: `${shots}/global-graph-en.png` });
  await dialog.getByRole('button', { name: 'faq', exact: true }).click();
  await headerIs(page, 'guide / faq.md');
  assert.equal(await dialog.count(), 0);

  for (const who of [demoUser, mate]) {
    assert.deepEqual(who.lines.filter((line) => line.type === 'pageerror'), []);
    await who.context.close();
  }
});

test('organise the tree: folders, uploads by button and by dropping, rename, copy, move, delete, drag of a file and a folder', async () => {
  const context = await setup.browser.newContext({ locale: 'en-US', viewport: { width: 1400, height: 900 } });
  const page = await context.newPage();
  const consoleLines = recordConsole(page);
  await signIn(page, en);
  await openDocs(page, en);
  await recordToasts(page);
  await openFromTree(page, 'guide', 'readme.md');
  await headerIs(page, 'readme.md');

  // A new folder at the top level is a folder marker in the repository.
  await tree(page).getByRole('button', { name: en.Docs.newFolder }).click();
  await tree(page).getByLabel(en.DocOrganize.folderName).fill('archive');
  await tree(page).getByLabel(en.DocOrganize.folderName).press('Enter');
  await tree(page).getByRole('button', { name: 'archive', exact: true }).waitFor();
  await waitUntil(async () => (await listedPaths()).includes('docs/archive/.gitkeep'), 'the folder marker');

  // An empty folder offers "Delete folder"; a file is uploaded into it from its menu.
  await tree(page).getByRole('button', { name: 'archive', exact: true }).click({ button: 'right' });
  const menu = page.getByRole('menu');
  await menu.getByRole('menuitem', { name: en.DocOrganize.deleteFolder }).waitFor();
  const chooser = page.waitForEvent('filechooser');
  await menu.getByRole('menuitem', { name: en.DocOrganize.uploadHere }).click();
  await (await chooser).setFiles({ name: 'diagram.png', mimeType: 'image/png', buffer: PNG });
  await toastShown(page, en.DocFileUpload.toastUploaded.replace('{name}', 'diagram.png'), 'status');
  await existsSoon('docs/archive/diagram.png');
  // Holding a file, the folder can no longer be deleted from its menu.
  await tree(page).getByRole('button', { name: 'archive', exact: true }).click({ button: 'right' });
  await menu.getByRole('menuitem', { name: en.DocOrganize.renameFolder }).waitFor();
  assert.equal(await menu.getByRole('menuitem', { name: en.DocOrganize.deleteFolder }).count(), 0);
  await page.keyboard.press('Escape');

  // The toolbar's upload button and files dropped from the desktop land at the top level.
  const toolbarChooser = page.waitForEvent('filechooser');
  await tree(page).getByRole('button', { name: en.DocFileUpload.upload, exact: true }).first().click();
  await (await toolbarChooser).setFiles({ name: 'shot.png', mimeType: 'image/png', buffer: PNG });
  await existsSoon('docs/shot.png');
  await dropFiles(page, [
    { name: 'dropped.csv', text: 'a,b\n1,2\n', type: 'text/csv' },
    { name: 'README', text: 'no kind', type: 'text/plain' },
  ]);
  await existsSoon('docs/dropped.csv');
  await toastShown(page, en.DocFileUpload.rejectedUnsupported.replace('{name}', 'README'), 'alert');
  assert.equal((await listedPaths()).filter((path) => path.toLowerCase().includes('readme') && !path.endsWith('.md')).length, 0);
  await tree(page).getByRole('button', { name: 'dropped.csv', exact: true }).waitFor();

  // Rename the open document: the page follows it.
  await rowMenu(page, 'readme.md');
  await menu.getByRole('menuitem', { name: en.DocOrganize.rename, exact: true }).click();
  const renameDialog = page.getByRole('dialog', { name: en.DocOrganize.renameTitle });
  await renameDialog.getByLabel(en.DocOrganize.newName).fill('start');
  await renameDialog.getByRole('button', { name: en.DocOrganize.renameSubmit }).click();
  await headerIs(page, 'start.md');
  await toastShown(page, en.DocOrganize.renamed.replace('{name}', 'start.md'), 'status');
  await existsSoon('docs/start.md');
  await goneSoon('docs/readme.md');

  // Make a copy, then move the copy into the folder.
  await rowMenu(page, 'start.md');
  await menu.getByRole('menuitem', { name: en.DocOrganize.makeCopy }).click();
  await existsSoon('docs/start-copy.md');
  await tree(page).getByRole('button', { name: 'start-copy.md', exact: true }).waitFor();
  await rowMenu(page, 'start-copy.md');
  await menu.getByRole('menuitem', { name: en.DocOrganize.moveFile }).click();
  await page.getByRole('dialog', { name: en.DocOrganize.moveTitle }).getByRole('button', { name: 'archive' }).click();
  await toastShown(page, en.DocOrganize.moved.replace('{path}', 'archive/start-copy.md'), 'status');
  await existsSoon('docs/archive/start-copy.md');
  await goneSoon('docs/start-copy.md');

  // Delete an attachment.
  await rowMenu(page, 'shot.png');
  await menu.getByRole('menuitem', { name: en.DocOrganize.delete, exact: true }).click();
  await page.getByRole('dialog', { name: en.DocOrganize.deleteTitle }).getByRole('button', { name: en.DocOrganize.delete, exact: true }).click();
  await goneSoon('docs/shot.png');

  // Drag a file onto a folder, then the folder into another one.
  if (!(await tree(page).getByRole('button', { name: 'faq.md', exact: true }).isVisible())) await tree(page).getByRole('button', { name: 'guide', exact: true }).click();
  await dragRow(page, 'faq.md', 'archive');
  await existsSoon('docs/archive/faq.md');
  await goneSoon('docs/guide/faq.md');
  await page.screenshot({ path: `${shots}/organised-en.png` });
  await dragRow(page, 'archive', 'guide');
  for (const path of ['docs/guide/archive/faq.md', 'docs/guide/archive/diagram.png', 'docs/guide/archive/start-copy.md']) await existsSoon(path);
  await waitUntil(async () => {
    const paths = await listedPaths();
    return !paths.some((path) => path.startsWith('docs/archive/')) && paths.includes('docs/guide/archive/.gitkeep');
  }, 'the folder to have moved');

  // An empty folder is deleted from its menu.
  await tree(page).getByRole('button', { name: en.Docs.newFolder }).click();
  await tree(page).getByLabel(en.DocOrganize.folderName).fill('scratch');
  await tree(page).getByLabel(en.DocOrganize.folderName).press('Enter');
  await waitUntil(async () => (await listedPaths()).includes('docs/scratch/.gitkeep'), 'the second folder marker');
  await tree(page).getByRole('button', { name: 'scratch', exact: true }).click({ button: 'right' });
  await menu.getByRole('menuitem', { name: en.DocOrganize.deleteFolder }).click();
  await waitUntil(async () => !(await listedPaths()).includes('docs/scratch/.gitkeep'), 'the folder marker to be gone');
  await tree(page).getByRole('button', { name: 'scratch', exact: true }).waitFor({ state: 'detached' });

  // A CSV opens in the sheet editor; a changed cell is saved as a new version of the file.
  const csvBefore = await docSha('docs/dropped.csv');
  await tree(page).getByRole('button', { name: 'dropped.csv', exact: true }).click();
  const cell = (ref) => page.getByLabel(en.DocSheet.cell.replace('{ref}', ref), { exact: true });
  await cell('A2').waitFor();
  assert.equal(await cell('A2').inputValue(), '1');
  await cell('A2').fill('7');
  await waitUntil(async () => (await docSha('docs/dropped.csv')) !== csvBefore, 'the sheet to be saved');

  // "New sheet" from a folder's menu: the first cell written creates the file in that folder.
  await tree(page).getByRole('button', { name: 'guide', exact: true }).click({ button: 'right' });
  await menu.getByRole('menuitem', { name: en.DocOrganize.newSheet }).click();
  await cell('A1').fill('hello');
  await existsSoon('docs/guide/Untitled.csv');

  // "New canvas" from a folder's menu: the form makes the name file-safe and the new canvas opens.
  await tree(page).getByRole('button', { name: 'guide', exact: true }).click({ button: 'right' });
  await menu.getByRole('menuitem', { name: en.DocOrganize.newCanvas }).click();
  const canvasForm = page.getByRole('form', { name: en.Canvas.create });
  await canvasForm.getByLabel(en.Canvas.name).fill('Plan: Q3?');
  await canvasForm.getByRole('button', { name: en.Canvas.create }).click();
  await page.locator('[data-slot="canvas-editor"][data-state="open"]').getByText('docs/guide/Plan Q3.canvas', { exact: true }).waitFor();

  // A template from the toolbar's menu opens the composer with its text.
  await tree(page).getByRole('button', { name: en.Docs.newFromTemplate }).click();
  await page.getByRole('menuitem', { name: 'Meeting notes' }).click();
  await page.locator('.cm-content .cm-line', { hasText: 'Agenda' }).first().waitFor();
  await page.screenshot({ path: `${shots}/template-en.png` });

  assert.deepEqual(consoleLines.filter((line) => line.type === 'pageerror'), []);
  await context.close();
});

/** The fixture presentation (three slides) as base64, written by the page's own presentation code. */
async function fixtureDeckBase64() {
  const buildDir = join(tmpdir(), `docs-page-deck-${process.pid}`);
  try {
    const script = await pptxPageScript(buildDir);
    const page = await setup.browser.newPage();
    try {
      await page.setContent('<!doctype html><html><body></body></html>');
      await page.addScriptTag({ content: script });
      return await page.evaluate(() => {
        const bytes = window.pptxPage.buildDeck();
        let binary = '';
        for (const byte of bytes) binary += String.fromCharCode(byte);
        return btoa(binary);
      });
    } finally {
      await page.close();
    }
  } finally {
    rmSync(buildDir, { recursive: true, force: true });
  }
}

test('a presentation opened from the tree shows its slides', async () => {
  const contentBase64 = await fixtureDeckBase64();
  const { error: writeError } = await demo.functions.invoke('document', {
    method: 'PUT',
    body: { repositoryId: repo, path: 'docs/talks/kickoff.pptx', contentBase64 },
  });
  if (writeError) throw new Error(`presentation write failed: ${writeError.message}`);

  const context = await setup.browser.newContext({ locale: 'en-US', viewport: { width: 1400, height: 900 } });
  const page = await context.newPage();
  const consoleLines = recordConsole(page);
  await signIn(page, en);
  await openDocs(page, en);
  await openFromTree(page, 'talks', 'kickoff.pptx');
  // The attachment's path heads the main area, the presentation view under it.
  await headerIs(page, 'talks / kickoff.pptx');
  assert.ok((await header(page).boundingBox()).height > 0, 'the path is shown, not squeezed away');
  const preview = page.getByTestId('pptx-preview');
  await preview.waitFor();
  const position = (current) => en.PptxPreview.position.replace('{current}', String(current)).replace('{total}', '3');
  await waitUntil(async () => (await preview.getByTestId('pptx-position').innerText()) === position(1), 'the first slide');
  // Three thumbnails, and the stage shows a rendered slide image.
  const thumbnails = preview.getByRole('list', { name: en.PptxPreview.slides }).getByRole('button');
  assert.equal(await thumbnails.count(), 3);
  await waitUntil(
    () => preview.locator('img').evaluateAll((images) => images.some((image) => image.complete && image.naturalWidth > 0)),
    'a slide image that loaded',
  );
  assert.ok((await header(page).boundingBox()).height > 0, 'the path stays shown beside the loaded preview');
  await page.screenshot({ path: `${shots}/presentation-en.png` });
  // Another slide is chosen from its thumbnail.
  await thumbnails.nth(2).click();
  await waitUntil(async () => (await preview.getByTestId('pptx-position').innerText()) === position(3), 'the third slide');
  // The header's share controls act on the open file, and on an open canvas.
  const shareControls = page.locator('[data-slot="doc-share-controls"]');
  await shareControls.getByRole('button', { name: en.Messages.copyLinkAction }).waitFor();
  assert.equal(await shareControls.getAttribute('data-path'), 'docs/talks/kickoff.pptx');
  await shareControls.getByRole('button', { name: en.ShareLink.shareUsingDevice }).waitFor();
  await openFromTree(page, null, 'Old board.canvas');
  await page.locator('[data-slot="canvas-editor"][data-state="open"]').waitFor();
  await waitUntil(async () => (await shareControls.getAttribute('data-path')) === 'docs/Old board.canvas', 'the canvas share controls');
  await shareControls.getByRole('button', { name: en.Messages.copyLinkAction }).waitFor();
  await page.screenshot({ path: `${shots}/canvas-share-en.png` });

  assert.deepEqual(consoleLines.filter((line) => line.type === 'pageerror'), []);
  await context.close();
});

test('a presentation that inflates to 40 MB, opened again after a Word file that was fine, is never parsed on the page', async () => {
  const contentBase64 = await fixtureDeckBase64();
  const bomb = new JSZip();
  bomb.file('[Content_Types].xml', '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>');
  bomb.file('ppt/presentation.xml', ' '.repeat(40 * 1024 * 1024));
  const files = [
    ['docs/bombs/deck.pptx', contentBase64],
    ['docs/bombs/brief.docx', Buffer.from(await buildDocx({ paragraphs: ['Brief text'] })).toString('base64')],
    ['docs/bombs/spaces.pptx', Buffer.from(await bomb.generateAsync({ type: 'uint8array', compression: 'DEFLATE' })).toString('base64')],
  ];
  for (const [path, base64] of files) {
    const { error } = await demo.functions.invoke('document', { method: 'PUT', body: { repositoryId: repo, path, contentBase64: base64 } });
    if (error) throw new Error(`writing ${path} failed: ${error.message}`);
  }
  const context = await setup.browser.newContext({ locale: 'en-US', viewport: { width: 1400, height: 900 } });
  const page = await context.newPage();
  const consoleLines = recordConsole(page);
  try {
    await signIn(page, en);
    await openDocs(page, en);
    // The presentation code is loaded by a deck that is fine and the bomb's bytes are at hand (it
    // was refused once), then a Word file passes its check.
    await openFromTree(page, 'bombs', 'deck.pptx');
    await page.getByTestId('pptx-preview').getByTestId('pptx-position').waitFor();
    await openFromTree(page, 'bombs', 'spaces.pptx');
    await page.getByTestId('doc-file-preview').getByText(en.DocFilePreview.tooLargeToPreview).waitFor();
    await openFromTree(page, 'bombs', 'brief.docx');
    await page.locator('[data-slot="docx-pages"]').getByText('Brief text', { exact: true }).waitFor();
    // From here on, any presentation view put on the page is recorded.
    await page.evaluate((rendering) => {
      window.__presentationShown = false;
      new MutationObserver(() => {
        if (document.querySelector('[data-testid="pptx-preview"]') || document.body.textContent.includes(rendering)) window.__presentationShown = true;
      }).observe(document.body, { childList: true, subtree: true, characterData: true });
    }, en.PptxPreview.rendering);
    await openFromTree(page, 'bombs', 'spaces.pptx');
    await page.getByTestId('doc-file-preview').getByText(en.DocFilePreview.tooLargeToPreview).waitFor();
    assert.equal(await page.evaluate(() => window.__presentationShown), false, 'the presentation view never opened the bomb');
    assert.deepEqual(consoleLines.filter((line) => line.type === 'pageerror'), []);
  } finally {
    await context.close();
  }
});

test('a project without a docs vault is offered one; a workspace without GitHub is told why not', async () => {
  const context = await setup.browser.newContext({ locale: 'en-US', viewport: { width: 1400, height: 900 } });
  const page = await context.newPage();
  const consoleLines = recordConsole(page);
  await signIn(page, en);
  await recordToasts(page);
  await page.locator('[data-slot="sidebar"]').getByRole('button', { name: 'Website WEB' }).click();
  await page.locator('[data-slot="sidebar"]').getByText(en.Shell.navDocs, { exact: true }).first().click();
  await page.getByText(en.Docs.noVaultHint).waitFor();
  assert.equal(await tree(page).count(), 0);
  await page.screenshot({ path: `${shots}/vault-offer-en.png` });

  // The request waits until the button has shown that it runs.
  let release;
  const held = new Promise((resolve) => (release = resolve));
  await page.route('**/functions/v1/work-item', async (route) => {
    await held;
    await route.continue();
  });
  await page.getByRole('button', { name: en.CreateDocsVault.cta }).click();
  await page.getByText(en.Docs.vaultProvisioning).waitFor();
  release();
  await toastShown(page, 'Created docs vault "', 'status').catch(async (error) => {
    await page.screenshot({ path: `${shots}/failed-vault.png` });
    throw error;
  });
  await page.getByRole('button', { name: en.Docs.newDoc }).first().waitFor();
  await page.getByText(en.Docs.empty).waitFor();
  await page.unroute('**/functions/v1/work-item');
  await page.screenshot({ path: `${shots}/vault-created-en.png` });

  await page.getByRole('button', { name: 'vexlor-labs' }).click();
  await page.locator('[data-slot="sidebar"]').getByText(en.Shell.navDocs, { exact: true }).first().click();
  await page.getByRole('button', { name: en.CreateDocsVault.cta }).click();
  await toastShown(page, en.CreateDocsVault.githubNotConnected, 'alert');
  await page.getByText(en.Docs.noVaultHint).waitFor();

  assert.deepEqual(consoleLines.filter((line) => line.type === 'pageerror'), []);
  await context.close();
});

test('a folder of 200 files: the tree renders the rows in view, scrolls, follows the keyboard and still drags; a long document keeps its anchors, also from a link in another document', async () => {
  const names = Array.from({ length: 200 }, (_, i) => `file-${String(i).padStart(3, '0')}.md`);
  const writes = [['docs/many/sub/inside.md', '# Inside\n'], ['docs/jump.md', '# Jump\n\nGo to [chapter 58](long-read.md#chapter-58).\n'], ...names.map((name) => [`docs/many/${name}`, `# ${name}\n\nOne of many.\n`])];
  for (let i = 0; i < writes.length; i += 20) {
    await Promise.all(
      writes.slice(i, i + 20).map(async ([path, markdown]) => {
        const { error } = await demo.functions.invoke('document', { method: 'PUT', body: { repositoryId: repo, path, markdown } });
        if (error) throw new Error(`writing ${path} failed: ${error.message}`);
      }),
    );
  }
  // A long document whose last heading is far below the first screenful.
  let long = '# Long read\n\n';
  for (let i = 0; i < 60; i += 1) long += `## Chapter ${i}\n\n${'Words that fill a long chapter of ordinary prose. '.repeat(30)}\n\n`;
  const { error: longError } = await demo.functions.invoke('document', { method: 'PUT', body: { repositoryId: repo, path: 'docs/long-read.md', markdown: long } });
  if (longError) throw longError;

  const context = await setup.browser.newContext({ locale: 'en-US', viewport: { width: 1400, height: 900 } });
  const page = await context.newPage();
  const consoleLines = recordConsole(page);
  await signIn(page, en);
  await openDocs(page, en);
  await tree(page).getByRole('button', { name: 'many', exact: true }).click();
  await tree(page).getByRole('button', { name: 'file-000.md', exact: true }).waitFor();
  const list = tree(page).getByRole('tree');
  const listed = Number(await list.getAttribute('data-rows'));
  const rendered = await tree(page).getByRole('treeitem').count();
  assert.ok(listed > 200, `rows listed: ${listed}`);
  assert.ok(rendered < listed / 2, `rows rendered: ${rendered} of ${listed}`);
  assert.equal(await tree(page).getByRole('button', { name: 'file-199.md', exact: true }).count(), 0);
  await page.screenshot({ path: `${shots}/long-tree-en.png` });

  // Scrolling the panel to the end brings the last rows in; the last file opens.
  const scroller = page.locator('[data-slot="docs-tree-scroll"]');
  await scroller.evaluate((element) => {
    element.scrollTop = element.scrollHeight;
  });
  await tree(page).getByRole('button', { name: 'file-199.md', exact: true }).click();
  await headerIs(page, 'many / file-199.md');
  assert.equal(await tree(page).getByRole('treeitem', { selected: true }).innerText(), 'file-199.md');
  assert.equal(await tree(page).getByRole('button', { name: 'file-000.md', exact: true }).count(), 0);

  // Opened from a search hit, a file far down the folder is scrolled into view, highlighted.
  await scroller.evaluate((element) => {
    element.scrollTop = 0;
  });
  await page.getByLabel(en.DocSearch.placeholder, { exact: true }).fill('file-120');
  await tree(page).getByRole('button', { name: /many\/file-120\.md/ }).click();
  await headerIs(page, 'many / file-120.md');
  await page.getByLabel(en.DocSearch.placeholder, { exact: true }).fill('');
  const activeRow = tree(page).getByRole('treeitem', { selected: true });
  await activeRow.waitFor();
  assert.equal(await activeRow.innerText(), 'file-120.md');
  await waitUntil(
    () => activeRow.evaluate((row) => {
      const panel = row.closest('[data-slot="docs-tree-scroll"]').getBoundingClientRect();
      const box = row.getBoundingClientRect();
      return box.top >= panel.top && box.bottom <= panel.bottom;
    }),
    'the active row in view',
  );

  // The keyboard walks the rows past the first rendered ones: the window follows the focus.
  await scroller.evaluate((element) => {
    element.scrollTop = 0;
  });
  await tree(page).getByRole('button', { name: 'file-000.md', exact: true }).focus();
  const focusedRow = () => page.evaluate(() => document.activeElement?.closest('[role="treeitem"]')?.textContent ?? null);
  let reached = null;
  for (let presses = 0; presses < 400 && reached !== 'file-090.md'; presses += 1) {
    await page.keyboard.press('Tab');
    reached = await focusedRow();
    assert.ok(reached !== null, `the focus left the tree after ${presses + 1} presses`);
  }
  assert.equal(reached, 'file-090.md');
  await page.keyboard.press('Enter');
  await headerIs(page, 'many / file-090.md');

  // Dragging a row of the long folder onto a folder moves the file.
  // (The folder "sub" sorts after the 200 files: both rows come into the window at the end.)
  await scroller.evaluate((element) => {
    element.scrollTop = element.scrollHeight;
  });
  await tree(page).getByRole('button', { name: 'sub', exact: true }).waitFor();
  await dragRow(page, 'file-195.md', 'sub');
  await existsSoon('docs/many/sub/file-195.md');
  await goneSoon('docs/many/file-195.md');

  // A heading far down a long document opens from the outline: the rest of the document is rendered for it.
  await scroller.evaluate((element) => {
    element.scrollTop = 0;
  });
  await tree(page).getByRole('button', { name: 'many', exact: true }).click();
  await tree(page).getByRole('button', { name: 'long-read.md', exact: true }).click();
  await headerIs(page, 'long-read.md');
  await page.locator('aside').getByRole('link', { name: 'Chapter 59', exact: true }).click();
  await page.locator('article h2#chapter-59').waitFor();
  await waitUntil(() => page.locator('article h2#chapter-59').evaluate((heading) => heading.getBoundingClientRect().top < window.innerHeight), 'the heading in view');
  assert.equal(await page.locator('article h2').count(), 60);
  // A link to a heading of another long document opens that document at the heading.
  await tree(page).getByRole('button', { name: 'jump.md', exact: true }).click();
  await headerIs(page, 'jump.md');
  await page.locator('article [data-slot="doc-link"]', { hasText: 'chapter 58' }).click();
  await headerIs(page, 'long-read.md');
  await page.locator('article h2#chapter-58').waitFor();
  await waitUntil(
    () => page.locator('article h2#chapter-58').evaluate((heading) => heading.getBoundingClientRect().top < window.innerHeight && heading.getBoundingClientRect().bottom > 0),
    'the linked heading in view',
  );

  assert.deepEqual(consoleLines.filter((line) => line.type === 'pageerror'), []);
  await context.close();
});

test('a new document keeps its editor open after its first save, and later text reaches the same file', async () => {
  const context = await setup.browser.newContext({ locale: 'en-US', viewport: { width: 1400, height: 900 } });
  const page = await context.newPage();
  const consoleLines = recordConsole(page);
  try {
    await signIn(page, en);
    await openDocs(page, en);
    await tree(page).getByRole('button', { name: en.Docs.newDoc }).first().click();
    const editor = page.getByRole('textbox', { name: en.DocEditor.editorLabel });
    await editor.waitFor();
    await editor.click();
    const title = `Second page ${Date.now()}`;
    await page.keyboard.type(`# ${title}\n`);
    await waitUntil(async () => (await currentText(`docs/${title}.md`).catch(() => '')).startsWith(`# ${title}`), 'the first save').catch(async (error) => {
      await page.screenshot({ path: `${shots}/failed-new-doc.png` });
      throw error;
    });
    // The route follows the new file: its tree row is the active one.
    await waitUntil(async () => (await tree(page).getByRole('treeitem', { selected: true }).innerText().catch(() => '')) === `${title}.md`, 'the new document\'s row to be active');
    // The editor is still the one typed into: later text goes to the saved file.
    await page.keyboard.type('Written after the first save.');
    await waitUntil(async () => (await currentText(`docs/${title}.md`)).includes('Written after the first save.'), 'the later save');
    assert.equal(await editor.isVisible(), true);
    assert.deepEqual(consoleLines.filter((line) => line.type === 'pageerror'), []);
  } finally {
    await context.close();
  }
});

test('the comment layer sits with the article; search and tags replace each other; a folder write that fails says so', async () => {
  const context = await setup.browser.newContext({ locale: 'en-US', viewport: { width: 1400, height: 900 } });
  const page = await context.newPage();
  const consoleLines = recordConsole(page);
  try {
    await signIn(page, en);
    await openDocs(page, en);
    await recordToasts(page);
    await openFromTree(page, 'guide', 'intro.md');
    await headerIs(page, 'guide / intro.md');
    await page.locator('article').getByText('Install the tools.').waitFor();
    // Both open timings of a document opened from the tree were started and end (an end is marked only after a start).
    for (const name of ['docs.open.first_paint', 'docs.open.interactive']) {
      await waitUntil(
        () => page.evaluate((mark) => performance.getEntriesByName(mark).length > 0, `${name}:docs/guide/intro.md:end`),
        `the end of the ${name} timing`,
      );
    }

    // The "comment on selection" box opens at the selected words, and the marker stays in the window.
    const selected = await page.evaluate(() => {
      const paragraph = [...document.querySelectorAll('article p')].find((p) => p.textContent === 'Install the tools.');
      const range = document.createRange();
      range.setStart(paragraph.firstChild, 0);
      range.setEnd(paragraph.firstChild, 'Install'.length);
      const selection = window.getSelection();
      selection.removeAllRanges();
      selection.addRange(range);
      paragraph.dispatchEvent(new MouseEvent('mouseup', { bubbles: true }));
      const rect = range.getBoundingClientRect();
      return { top: rect.top, bottom: rect.bottom, left: rect.left };
    });
    const field = page.getByLabel(en.DocComments.placeholder, { exact: true }).first();
    await field.waitFor();
    const box = await field.boundingBox();
    assert.ok(box.y > selected.top - 10 && box.y < selected.bottom + 120, `the comment box (${JSON.stringify(box)}) opens by the selection (${JSON.stringify(selected)})`);
    assert.ok(Math.abs(box.x - selected.left) < 400, `the comment box (${JSON.stringify(box)}) opens beside the selection (${JSON.stringify(selected)})`);
    await field.fill('Which tools?');
    await page.getByRole('button', { name: en.DocComments.post, exact: true }).click();
    // Earlier comments on this document have markers of their own: the new one is the one level
    // with the passage, compared where both are now (the page may still settle).
    const markers = page.locator('[data-slot="doc-comment-gutter"] button');
    const passageTop = () => page.evaluate(() =>
      [...document.querySelectorAll('article p')].find((p) => p.textContent === 'Install the tools.').getBoundingClientRect().top);
    let boxes = [];
    let top = null;
    const markerBox = await waitUntil(async () => {
      boxes = (await Promise.all((await markers.all()).map((marker) => marker.boundingBox()))).filter(Boolean);
      top = await passageTop();
      return boxes.find((box) => Math.abs(box.y - top) < 40);
    }, () => `a marker level with the passage (markers ${JSON.stringify(boxes)}, passage at ${top})`);
    assert.ok(markerBox.x + markerBox.width <= 1400, `the marker (${JSON.stringify(markerBox)}) is inside the window`);

    // A tag, then a search: the search replaces the tag list; choosing the tag again empties the search.
    const search = page.getByLabel(en.DocSearch.placeholder, { exact: true });
    await page.getByRole('button', { name: '#onboarding' }).click();
    await tree(page).getByRole('button', { name: en.Docs.tagClear, exact: true }).waitFor();
    await search.fill('zebras');
    await tree(page).getByText('FAQ').first().waitFor();
    assert.equal(await tree(page).getByRole('button', { name: en.Docs.tagClear, exact: true }).count(), 0);
    await page.getByRole('button', { name: '#onboarding' }).click();
    await tree(page).getByRole('button', { name: en.Docs.tagClear, exact: true }).waitFor();
    assert.equal(await search.inputValue(), '');
    // Opening a tagged document clears the tag: the tree is back.
    await tree(page).getByRole('button', { name: 'Intro' }).click();
    await tree(page).getByRole('button', { name: 'guide', exact: true }).waitFor();
    // Opening a hit clears the search.
    await search.fill('zebras');
    await tree(page).getByText('FAQ').first().click();
    // An earlier test of this file may have moved it to another folder.
    await waitUntil(async () => /(^| \/ )faq\.md$/.test(await header(page).innerText().catch(() => '')), 'the header of faq.md');
    assert.equal(await search.inputValue(), '');

    // A folder the cloud refuses to create is reported, not dropped.
    await page.route('**/functions/v1/document**', (route) =>
      route.request().method() === 'PUT' && (route.request().postData() ?? '').includes('refused-folder')
        ? route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify({ error: 'storage is full' }) })
        : route.fallback(),
    );
    await tree(page).getByRole('button', { name: en.Docs.newFolder }).click();
    await tree(page).getByLabel(en.DocOrganize.folderName).fill('refused-folder');
    await tree(page).getByLabel(en.DocOrganize.folderName).press('Enter');
    await toastShown(page, en.common.actionFailed.replace('{message}', ''), 'alert');
    assert.deepEqual(consoleLines.filter((line) => line.type === 'pageerror'), []);
  } finally {
    await context.close();
  }
});
