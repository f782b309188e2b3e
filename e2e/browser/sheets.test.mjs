// Sheets and file previews in a real build, in Debian's Chromium against the
// local cloud's demo data, as a new member would use them: the demo CSV opens
// as an editable sheet whose edits reach the cloud (a new column widens every
// row, a change made elsewhere is merged, an overlapping one asks and "Keep
// both" writes a copy), the demo workbook shows a table per sheet read in a
// worker of its own, and the demo Word file shows its text. Screenshots
// (English, Japanese) go to test-artifacts/sheets/.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { createClient } from '@supabase/supabase-js';
import WebSocket from 'ws';
import { recordConsole, repoRoot, startCloudPage } from './harness.mjs';

const en = JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/en.json`, 'utf8'));
const ja = JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/ja.json`, 'utf8'));
const PUBLISHABLE_KEY = 'sb_publishable_LocalVexlorCloudDevKey_local001';
const CSV = 'docs/product/metrics.csv';
const shots = `${repoRoot}/test-artifacts/sheets`;
let setup;
/** The demo user's own client: what the cloud holds, and writes made "elsewhere". */
let demo;
let repo;

before(async () => {
  mkdirSync(shots, { recursive: true });
  setup = await startCloudPage(`${repoRoot}/test-artifacts/sheets-dist`);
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

/** The file as the cloud holds it now: its text and blob id (fails when there is none). */
async function stored(path) {
  const { data: row, error } = await demo.from('document').select('git_blob_sha').eq('repository_id', repo).eq('path', path).single();
  if (error) throw error;
  const { data: identity, error: identityError } = await demo.functions.invoke(
    `document?action=share_identity&repositoryId=${repo}&path=${encodeURIComponent(path)}`, { method: 'GET' });
  if (identityError) throw identityError;
  const { data: session } = await demo.auth.getSession();
  const response = await fetch(`${setup.cloud.url}/functions/v1/document?identityId=${identity.id}&download=1`, {
    headers: { authorization: `Bearer ${session.session.access_token}`, apikey: PUBLISHABLE_KEY },
  });
  if (!response.ok) throw new Error(`download of ${path} failed: ${response.status}`);
  return { text: await response.text(), sha: row.git_blob_sha };
}

/** Writes a text file as another session would. */
async function writeElsewhere(path, text, sha) {
  const { error } = await demo.functions.invoke('document', {
    method: 'PUT',
    body: { repositoryId: repo, path, contentBase64: Buffer.from(text).toString('base64'), sha },
  });
  if (error) throw new Error(`write failed: ${error.message}`);
}

async function waitUntil(check, what, timeoutMs = 30_000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 150));
  }
}

const tree = (page, catalog = en) => page.getByRole('navigation', { name: catalog.Docs.treeTitle });
const cell = (page, ref, catalog = en) => page.getByLabel(catalog.DocSheet.cell.replace('{ref}', ref), { exact: true });
const status = (page) => page.getByTestId('sheet-status');

async function signIn(page, catalog) {
  await page.goto(`${setup.preview.origin}/`);
  await page.locator('[data-slot="sign-in-screen"]').waitFor();
  await page.getByLabel(catalog.Auth.emailLabel).fill('demo@vexlor.local');
  await page.getByLabel(catalog.Auth.passwordLabel, { exact: true }).fill('vexlor-demo');
  await page.locator('form').getByRole('button', { name: catalog.Auth.signIn }).click();
  await page.locator('[data-slot="app-shell"]').waitFor();
  await page.locator('[data-slot="sidebar"]').getByText(catalog.Shell.navDocs, { exact: true }).first().click();
  await tree(page, catalog).waitFor();
}

async function openFromTree(page, folder, file, catalog = en) {
  const row = tree(page, catalog).getByRole('button', { name: file, exact: true });
  if (!(await row.isVisible())) await tree(page, catalog).getByRole('button', { name: folder, exact: true }).click();
  await row.click();
}

/** Replaces a cell's text as a person would: click, select all, type. */
async function typeInto(page, ref, text) {
  const input = cell(page, ref);
  await input.click();
  await input.press('ControlOrMeta+a');
  await input.pressSequentially(text);
}

async function savedAs(page, check, what) {
  let last = null;
  try {
    await waitUntil(async () => {
      last = { status: await status(page).innerText(), text: (await stored(CSV)).text };
      return last.status === en.DocSheet.saved && check(last.text);
    }, what);
  } catch (error) {
    await page.screenshot({ path: `${shots}/failed-save.png` });
    throw new Error(`${error.message}; last seen ${JSON.stringify(last)}`);
  }
}

test('the demo CSV opens as a sheet; edits, a new column, a merge and a conflict reach the cloud', async () => {
  const context = await setup.browser.newContext({ locale: 'en-US', viewport: { width: 1400, height: 900 } });
  const page = await context.newPage();
  const consoleLines = recordConsole(page);
  await signIn(page, en);
  await openFromTree(page, 'product', 'metrics.csv');
  await cell(page, 'A1').waitFor();
  assert.equal(await cell(page, 'A1').inputValue(), 'week');
  assert.equal(await cell(page, 'D5').inputValue(), '163');
  // Always one empty row and column to type into.
  assert.equal(await cell(page, 'E1').inputValue(), '');
  assert.equal(await cell(page, 'A6').inputValue(), '');
  await page.screenshot({ path: `${shots}/sheet-en.png` });

  await typeInto(page, 'B2', '99');
  await savedAs(page, (text) => text.split('\n')[1] === '2026-01-05,99,12,88', 'the edited cell to be saved');

  // Typing into the empty column widens every row of the written text.
  await typeInto(page, 'E1', 'notes');
  await savedAs(page, (text) => text.includes('docs_created,notes'), 'the new column to be saved');
  const widened = (await stored(CSV)).text.split(/\r?\n/).filter(Boolean);
  assert.equal(widened.length, 5);
  for (const line of widened) assert.equal(line.split(',').length, 5, line);
  await cell(page, 'F1').waitFor();

  // Changed elsewhere in another row: the next save merges, and the grid shows the merged text.
  const before = await stored(CSV);
  await writeElsewhere(CSV, before.text.replace('2026-01-26,71,', '2026-01-26,75,'), before.sha);
  await typeInto(page, 'E3', 'launch week');
  await savedAs(page, (text) => text.includes('2026-01-26,75,') && text.includes('launch week'), 'the merged text');
  await waitUntil(async () => (await cell(page, 'B5').inputValue()) === '75', 'the merged cell in the grid');

  // Changed elsewhere in the same cell: the conflict panel; "Keep both" keeps the cloud's text
  // and writes this version as a copy beside it.
  const base = await stored(CSV);
  const theirs = base.text.replace('2026-01-05,99,', '2026-01-05,100,');
  await writeElsewhere(CSV, theirs, base.sha);
  await typeInto(page, 'B2', '101');
  await page.getByText(en.DocSheet.conflictTitle).waitFor();
  await page.screenshot({ path: `${shots}/conflict-en.png` });
  await page.getByRole('button', { name: en.DocSheet.keepBoth }).click();
  await waitUntil(async () => (await cell(page, 'B2').inputValue()) === '100', "the cloud's version in the grid");
  assert.equal((await stored(CSV)).text, theirs);
  const copy = await waitUntil(() => stored('docs/product/metrics-conflict-copy.csv').catch(() => null), 'the conflict copy');
  assert.equal(copy.text.split(/\r?\n/)[1].split(',')[1], '101');
  await tree(page).getByRole('button', { name: 'metrics-conflict-copy.csv', exact: true }).waitFor();

  assert.deepEqual(consoleLines.filter((line) => line.type === 'pageerror'), []);
  await context.close();
});

test('the demo workbook shows a table per sheet from its worker; the Word file shows its text', async () => {
  const context = await setup.browser.newContext({ locale: 'en-US', viewport: { width: 1400, height: 900 }, acceptDownloads: true });
  const page = await context.newPage();
  const consoleLines = recordConsole(page);
  const workers = [];
  page.on('worker', (worker) => workers.push(worker.url()));
  await signIn(page, en);

  await openFromTree(page, 'product', 'budget.xlsx');
  const sheet = page.getByTestId('xlsx-sheet');
  await sheet.getByText('Engineering').waitFor();
  assert.match(await sheet.innerText(), /48000/);
  assert.equal(await page.getByRole('button', { name: 'Q1', exact: true }).getAttribute('aria-pressed'), 'true');
  assert.ok(workers.some((url) => /xlsx-worker/.test(url)), `a workbook worker was started: ${workers.join(', ')}`);
  await page.screenshot({ path: `${shots}/workbook-en.png` });
  await page.getByRole('button', { name: 'Q2', exact: true }).click();
  await sheet.getByText('21800').waitFor();
  assert.doesNotMatch(await sheet.innerText(), /48000/);

  const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: en.DocFilePreview.download }).click()]);
  assert.equal(download.suggestedFilename(), 'budget.xlsx');

  await openFromTree(page, 'product', 'launch-brief.docx');
  await page.getByText('Goal: every new team creates its first document within a day.').waitFor();
  await page.screenshot({ path: `${shots}/word-en.png` });

  assert.deepEqual(consoleLines.filter((line) => line.type === 'pageerror'), []);
  await context.close();
});

test('the sheet and the workbook in Japanese', async () => {
  const context = await setup.browser.newContext({ locale: 'ja-JP', viewport: { width: 1400, height: 900 } });
  const page = await context.newPage();
  await signIn(page, ja);
  await openFromTree(page, 'product', 'budget.xlsx', ja);
  await page.getByTestId('xlsx-sheet').getByText('Engineering').waitFor();
  await page.getByRole('button', { name: ja.DocFilePreview.download }).waitFor();
  await page.screenshot({ path: `${shots}/workbook-ja.png` });
  await openFromTree(page, 'product', 'metrics.csv', ja);
  await cell(page, 'A1', ja).waitFor();
  assert.equal(await cell(page, 'A1', ja).inputValue(), 'week');
  await page.screenshot({ path: `${shots}/sheet-ja.png` });
  await context.close();
});
