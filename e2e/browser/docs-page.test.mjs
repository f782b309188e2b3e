// The documents page in a real build, in Debian's Chromium against the local
// cloud's demo data, as a new member would use it: /docs opens a document and
// the tree, a nested route expands its folder, an unlisted document shows the
// missing-document view, search opens a hit, and "Edit" writes through to the
// cloud. Screenshots (English, Japanese, narrow) go to test-artifacts/docs-page/.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { createClient } from '@supabase/supabase-js';
import WebSocket from 'ws';
import { recordConsole, repoRoot, startCloudPage } from './harness.mjs';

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

async function waitUntil(check, what, timeoutMs = 20_000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 150));
  }
}

const tree = (page) => page.getByRole('navigation', { name: en.Docs.treeTitle });
const header = (page) => page.locator('[data-slot="doc-path"]');

async function signIn(page, catalog) {
  await page.goto(`${setup.preview.origin}/`);
  await page.locator('[data-slot="sign-in-screen"]').waitFor();
  await page.getByLabel(catalog.Auth.emailLabel).fill('demo@vexlor.local');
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
  await header(page).waitFor({ timeout: 10_000 }).catch(async (error) => {
    await page.screenshot({ path: `${shots}/failed-header.png` });
    throw error;
  });
  assert.match(await header(page).innerText(), /\.md$/);
  await tree(page).getByRole('button', { name: 'readme.md' }).waitFor();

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
