// Pages of shared items in a real build, in Debian's Chromium against the local cloud's demo data,
// as a member who received a link would use them: the demo canvas with a card position (picture,
// focused card, card list, into the editor and back), a Markdown document with a heading position
// and with one that is not there, a saved version that shows on focus, CSV attachments too large
// and cut to 100 rows, and a saved view of a project in another workspace that switches scope.
// Screenshots go to test-artifacts/shared-pages/.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { createClient } from '@supabase/supabase-js';
import WebSocket from 'ws';
import { deliverDeepLinks, installFakeShell } from './fake-shell.mjs';
import { expectText, recordConsole, repoRoot, signInAsDemo, startCloudPage, waitUntil } from './harness.mjs';

const en = JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/en.json`, 'utf8'));
const PUBLISHABLE_KEY = 'sb_publishable_LocalVexlorCloudDevKey_local001';
const shots = `${repoRoot}/test-artifacts/shared-pages`;
const DEMO_PROJECT = '00000000-0000-4000-8000-0000000000c0';
const LABS_PROJECT = '00000000-0000-4000-8000-0000000000c2';
const TENANT = '00000000-0000-4000-8000-0000000000a0';
const BOARD = 'docs/Demo board.canvas';
const T = en.ShareLink;

let setup;
let demo;
let repo;

before(async () => {
  mkdirSync(shots, { recursive: true });
  setup = await startCloudPage(`${repoRoot}/test-artifacts/shared-pages-dist`);
  demo = createClient(setup.cloud.url, PUBLISHABLE_KEY, { auth: { persistSession: false, autoRefreshToken: false }, realtime: { transport: WebSocket } });
  const { error: signInError } = await demo.auth.signInWithPassword({ email: 'demo@vexlor.local', password: 'vexlor-demo' });
  if (signInError) throw signInError;
  const { data, error } = await demo.from('repository').select('id').eq('name', 'demo-docs').single();
  if (error) throw error;
  repo = data.id;
});

after(async () => {
  await demo?.removeAllChannels();
  await setup?.stop();
});

async function identityOf(path) {
  const { data, error } = await demo.functions.invoke(`document?action=share_identity&repositoryId=${repo}&path=${encodeURIComponent(path)}`, { method: 'GET' });
  if (error) throw error;
  return data.id;
}

/** Saves a file through the documents function as another session would; answers its identity. */
async function save(path, body) {
  const { data, error } = await demo.functions.invoke('document', { method: 'PUT', body: { repositoryId: repo, path, ...body } });
  if (error) throw new Error(`saving ${path} failed: ${error.message}`);
  return data.result?.identityId ?? data.identityId;
}

const saveText = (path, text) => save(path, { contentBase64: Buffer.from(text).toString('base64') });

/**
 * A signed-in main window of the desktop shell; `open` hands it a link the way the program
 * receives one from the system.
 */
async function openPage() {
  const context = await setup.browser.newContext({ locale: 'en-US', viewport: { width: 1400, height: 900 } });
  await installFakeShell(context);
  const page = await context.newPage();
  const consoleLines = recordConsole(page);
  await page.goto(`${setup.preview.origin}/`);
  await signInAsDemo(page);
  const open = (link) => deliverDeepLinks(page, [link]);
  return { context, page, consoleLines, open };
}

const documentLink = (id, anchor) => `vexlor://open/document/${id}${anchor ? `?anchor=${encodeURIComponent(anchor)}` : ''}`;

const shared = (page) => page.locator('[data-slot="shared-document"]');
const errors = (lines) => lines.filter((line) => line.type === 'pageerror');

/** The natural size of a loaded image, or null while it has not decoded. */
const imageSize = (locator) =>
  locator.evaluate((img) => (img.complete && img.naturalWidth > 0 ? { width: img.naturalWidth, height: img.naturalHeight } : null));

test('a canvas link: the whole picture, the linked card, the card list, the editor and back', async () => {
  const board = JSON.parse(readFileSync(`${repoRoot}/local-cloud/seed-repos/vexlor-demo/demo-docs/${BOARD}`, 'utf8'));
  const id = await identityOf(BOARD);
  const { context, page, consoleLines, open } = await openPage();
  try {
    await open(documentLink(id, 'sticky-idea'));
    await expectText(shared(page).locator('h1'), 'Demo board.canvas');
    const whole = page.getByRole('img', { name: T.canvasPreview, exact: true });
    const focused = page.getByRole('img', { name: T.canvasPosition, exact: true });
    const wholeSize = await waitUntil(() => imageSize(whole), 'the canvas picture to load');
    const focusedSize = await waitUntil(() => imageSize(focused), 'the linked card picture to load');
    // The whole canvas is wider than the one card the second picture frames.
    assert.ok(wholeSize.width > focusedSize.width, `${JSON.stringify(wholeSize)} vs ${JSON.stringify(focusedSize)}`);
    const outline = page.getByRole('region', { name: T.canvasOutline });
    const labels = await outline.locator('li > span').allInnerTexts();
    assert.deepEqual(labels, ['Launch plan', '# Demo board', 'Ship the beta to ten teams', 'Ready?', 'draw-arrow', 'docs/README.md', 'https://example.com']);
    assert.equal(await outline.getByRole('button', { name: T.copyHeadingLink.replace('{heading}', 'Ready?') }).count(), 1);
    assert.equal(board.nodes.length, labels.length);
    assert.equal(await page.getByText(T.positionMissing).count(), 0);
    await page.screenshot({ path: `${shots}/canvas-shared-page.png`, fullPage: true });

    // A copied position is a link to the same identity at that card.
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await outline.getByRole('button', { name: T.copyHeadingLink.replace('{heading}', 'Ready?') }).click();
    await page.getByText(en.Messages.linkCopied).first().waitFor();
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    assert.equal(copied, `${setup.preview.origin}/l/document/${id}?anchor=shape-decision`);

    await page.getByRole('button', { name: T.editCanvas }).click();
    await page.locator('[data-slot="canvas-editor"][data-state="open"]').waitFor();
    await page.screenshot({ path: `${shots}/canvas-shared-editor.png` });
    await page.getByRole('button', { name: en.Canvas.closeEditor }).click();
    await waitUntil(() => imageSize(page.getByRole('img', { name: T.canvasPreview, exact: true })), 'the read-only view to come back');
    assert.equal(await page.locator('[data-slot="canvas-editor"]').count(), 0);

    // A card that is not on the canvas: the whole picture only, and the position is missing.
    await open(documentLink(id, 'no-such-card'));
    await page.getByText(T.positionMissing).waitFor();
    assert.equal(await page.getByRole('img', { name: T.canvasPosition, exact: true }).count(), 0);
    await waitUntil(() => imageSize(page.getByRole('img', { name: T.canvasPreview, exact: true })), 'the canvas picture to load');
    await page.screenshot({ path: `${shots}/canvas-position-missing.png` });
    assert.deepEqual(errors(consoleLines), []);
  } finally {
    await context.close();
  }
});

test('a Markdown link scrolls to its heading, says when a position is missing, and shows a newer saved version on focus', async () => {
  const filler = Array.from({ length: 80 }, (_, i) => `Paragraph ${i + 1} of the introduction.`).join('\n\n');
  const path = 'docs/shared-pages/guide.md';
  const id = await save(path, { markdown: `---\nowner: demo\n---\n# Guide\n\n${filler}\n\n## Rollout steps\n\n${filler.replaceAll('introduction', 'rollout')}\n` });
  const { context, page, consoleLines, open } = await openPage();
  try {
    await open(documentLink(id, 'rollout-steps'));
    const heading = page.getByRole('heading', { name: 'Rollout steps' });
    await heading.waitFor();
    try {
      await waitUntil(async () => {
        const box = await heading.boundingBox();
        return box && box.y >= 0 && box.y < 200;
      }, 'the anchored heading at the top');
    } catch (error) {
      await page.screenshot({ path: `${shots}/failed-markdown-anchor.png` });
      throw new Error(`${error.message}: ${JSON.stringify(await heading.boundingBox())} ${await page.getByText(T.positionMissing).count()}`);
    }
    assert.equal(await page.getByText(T.positionMissing).count(), 0);
    assert.equal(await page.getByText('owner: demo').count(), 0);
    await page.screenshot({ path: `${shots}/markdown-anchor.png` });

    await open(documentLink(id, 'not-here'));
    await page.getByText(T.positionMissing).waitFor();
    const top = await page.locator('#guide').boundingBox();
    assert.ok(top && top.y >= 0 && top.y < 300, `the start of the document is in view: ${JSON.stringify(top)}`);
    await page.screenshot({ path: `${shots}/markdown-position-missing.png` });

    // Saved elsewhere meanwhile: coming back to the window shows it without a reload.
    await save(path, { markdown: '# Guide, second edition\n\nNew text.\n', identityId: id });
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await page.locator('#guide-second-edition').waitFor();

    assert.deepEqual(errors(consoleLines), []);
  } finally {
    await context.close();
  }
});

test('CSV attachments: a 2 MiB file is too large to preview, 120 rows are cut to 100 with a note', async () => {
  const big = await saveText('docs/shared-pages/big.csv', `${'x,'.repeat(1024 * 1024)}\n`);
  const rows = Array.from({ length: 120 }, (_, i) => `row ${i + 1},${i * 2}`).join('\n');
  const long = await saveText('docs/shared-pages/long.csv', `name,value\n${rows}\n`);
  const { context, page, consoleLines, open } = await openPage();
  try {
    await open(documentLink(big));
    await page.getByRole('button', { name: T.download }).waitFor();
    await page.getByRole('button', { name: T.sheetPreview }).click();
    await page.getByText(T.sheetTooLarge).waitFor();
    await page.screenshot({ path: `${shots}/csv-too-large.png` });

    await open(documentLink(long));
    await page.getByRole('button', { name: T.sheetPreview }).click();
    await page.getByText(T.sheetTruncated).waitFor();
    const table = shared(page).locator('table');
    assert.equal(await table.locator('tr').count(), 100);
    assert.deepEqual(await table.locator('tr').first().locator('td').allInnerTexts(), ['name', 'value']);
    assert.deepEqual(await table.locator('tr').last().locator('td').allInnerTexts(), ['row 99', '196']);
    await page.screenshot({ path: `${shots}/csv-truncated.png` });

    const download = page.waitForEvent('download');
    await page.getByRole('button', { name: T.download }).click();
    assert.equal((await download).suggestedFilename(), 'long.csv');
    assert.deepEqual(errors(consoleLines), []);
  } finally {
    await context.close();
  }
});

test('a saved view of a project in another workspace switches to it and applies the view', async () => {
  const { data, error } = await demo
    .from('saved_view')
    .insert({
      tenant_id: TENANT,
      owner_id: (await demo.auth.getUser()).data.user.id,
      name: 'Labs, urgent first',
      layout: 'list',
      scope: { projects: [LABS_PROJECT] },
      filter: { priority: ['urgent'] },
      sort: [{ field: 'priority', dir: 'desc' }],
    })
    .select('id')
    .single();
  if (error) throw error;
  const { context, page, consoleLines, open } = await openPage();
  try {
    const sidebar = page.locator('[data-slot="sidebar"]');
    await sidebar.locator(`[data-project-id="${DEMO_PROJECT}"][data-selected]`).waitFor();
    await open(`vexlor://open/view/${data.id}`);
    await sidebar.locator(`[data-project-id="${LABS_PROJECT}"][data-selected]`).waitFor();
    await expectText(sidebar.locator('[data-slot="workspace-name"]'), 'vexlor-labs');
    await expectText(page.locator('[data-slot="page-title"]'), en.Shell.navIssues);
    await page.screenshot({ path: `${shots}/shared-view-labs.png` });

    assert.deepEqual(errors(consoleLines), []);
  } finally {
    await context.close();
  }
});
