#!/usr/bin/env node
// Previews of hostile files on the documents page, in Debian's Chromium against the local cloud:
// the longest main-thread stall (the longest task the page reports) from the click on the file in
// the tree until what the preview settles on is painted, and the time to that paint. The files:
//   - a presentation whose presentation.xml is 500 MB of spaces (about half a megabyte packed);
//   - a Word file with three parts of 450 MB of spaces each;
//   - a workbook of 500 rows by 600 columns;
//   - a sheet of 100,000 rows, 5 MB, opened to its first visible rows (and watched until it can be
//     edited: its first rows are shown read-only while the rest is read);
// and, to show the parsing that follows the package check, the same presentation and Word file
// with parts just under the preview's per-part limit.
// Goals: no stall over 100 ms; the sheet's first rows within 1 s. Printed, never enforced as a test.
// VEXLOR_DIST_BUILT=1 uses the build in dist/ instead of building the page.
import { Buffer } from 'node:buffer';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { availableParallelism, loadavg } from 'node:os';
import { constants, crc32, deflateRawSync } from 'node:zlib';
import { createClient } from '@supabase/supabase-js';
import WebSocket from 'ws';
import { repoRoot, startCloudPage } from '../e2e/browser/harness.mjs';

const XLSX = createRequire(`${repoRoot}/package.json`)('xlsx');
const en = JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/en.json`, 'utf8'));
const PUBLISHABLE_KEY = 'sb_publishable_LocalVexlorCloudDevKey_local001';
const STALL_GOAL_MS = 100;
const FIRST_ROWS_GOAL_MS = 1000;
const FOLDER = 'stall-bench';
const MB = 1024 * 1024;

// ---------------------------------------------------------------------------
// Files

/**
 * A zip archive of `entries` ({name, text} or {name, spaces: byte count}), deflated; spaces are
 * packed a chunk at a time, so a part of hundreds of megabytes never sits in memory whole.
 */
function zipOf(entries) {
  const chunks = [];
  const central = [];
  let offset = 0;
  for (const entry of entries) {
    const name = Buffer.from(entry.name, 'utf8');
    let crc = 0;
    let size = 0;
    let packed;
    if (entry.text !== undefined) {
      const bytes = Buffer.from(entry.text, 'utf8');
      crc = crc32(bytes);
      size = bytes.length;
      packed = deflateRawSync(bytes);
    } else {
      const chunk = Buffer.alloc(16 * MB, 0x20);
      const pieces = [];
      for (let left = entry.spaces; left > 0; left -= chunk.length) {
        const part = left >= chunk.length ? chunk : chunk.subarray(0, left);
        crc = crc32(part, crc);
        size += part.length;
        pieces.push(part);
      }
      packed = packSpaces(pieces);
    }
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(0x0800, 6);
    local.writeUInt16LE(8, 8);
    local.writeUInt32LE(crc >>> 0, 14);
    local.writeUInt32LE(packed.length, 18);
    local.writeUInt32LE(size, 22);
    local.writeUInt16LE(name.length, 26);
    const head = Buffer.alloc(46);
    head.writeUInt32LE(0x02014b50, 0);
    head.writeUInt16LE(20, 4);
    head.writeUInt16LE(20, 6);
    head.writeUInt16LE(0x0800, 8);
    head.writeUInt16LE(8, 10);
    head.writeUInt32LE(crc >>> 0, 16);
    head.writeUInt32LE(packed.length, 20);
    head.writeUInt32LE(size, 24);
    head.writeUInt16LE(name.length, 28);
    head.writeUInt32LE(offset, 42);
    chunks.push(local, name, packed);
    central.push(head, name);
    offset += local.length + name.length + packed.length;
  }
  const directory = Buffer.concat(central);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...chunks, directory, end]);
}

/**
 * One deflate stream of the pieces: each packed on its own, ended by a sync flush (so on a byte
 * boundary, with no final block), side by side, then an empty stored block marked final. Pieces of
 * the same length are the same spaces and are packed once.
 */
function packSpaces(pieces) {
  const packed = new Map();
  const parts = pieces.map((piece) => {
    if (!packed.has(piece.length)) packed.set(piece.length, deflateRawSync(piece, { level: 9, finishFlush: constants.Z_SYNC_FLUSH }));
    return packed.get(piece.length);
  });
  return Buffer.concat([...parts, Buffer.from([0x01, 0x00, 0x00, 0xff, 0xff])]);
}

const CONTENT_TYPES = (overrides) =>
  `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>${overrides}</Types>`;
const RELS = (target) =>
  `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="${target}"/></Relationships>`;

/** A presentation whose presentation.xml is `spaces` bytes of spaces. */
const presentationOf = (spaces) =>
  zipOf([
    { name: '[Content_Types].xml', text: CONTENT_TYPES('<Override PartName="/ppt/presentation.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"/>') },
    { name: '_rels/.rels', text: RELS('ppt/presentation.xml') },
    { name: 'ppt/presentation.xml', spaces },
  ]);

/** A Word file whose document, styles and numbering parts are `spaces` bytes of spaces each. */
const wordOf = (spaces) =>
  zipOf([
    { name: '[Content_Types].xml', text: CONTENT_TYPES('<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>') },
    { name: '_rels/.rels', text: RELS('word/document.xml') },
    { name: 'word/document.xml', spaces },
    { name: 'word/styles.xml', spaces },
    { name: 'word/numbering.xml', spaces },
  ]);

/** A workbook of one sheet, `rows` by `columns` numbers. */
function workbookOf(rows, columns) {
  const data = Array.from({ length: rows }, (_, r) => Array.from({ length: columns }, (_, c) => r * columns + c));
  const book = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet(data), 'Wide');
  return XLSX.write(book, { type: 'buffer', bookType: 'xlsx', compression: true });
}

/** A sheet of `rows` lines of about `bytes` / `rows` bytes each. */
function sheetOf(rows, bytes) {
  const words = ['alpha', 'bravo', 'charlie', 'delta', 'echo', 'foxtrot', 'golf', 'hotel'];
  const lines = ['id,name,team,amount,note'];
  const width = Math.floor(bytes / rows);
  for (let r = 1; r < rows; r += 1) {
    const line = `${r},${words[r % 8]} ${r},${words[(r * 3) % 8]},${(r * 37) % 100_000},`;
    lines.push(line + 'n'.repeat(Math.max(1, width - line.length - 1)));
  }
  return Buffer.from(`${lines.join('\n')}\n`);
}

// ---------------------------------------------------------------------------
// The page

const tree = (page) => page.getByRole('navigation', { name: en.Docs.treeTitle });

/**
 * Clicks the file in the tree and waits, frame by frame, until it has `settled` (or shows its first
 * rows); answers the time to that frame and the longest task in between and in the half second after.
 */
async function measure(page, name, until) {
  // The row is found before the watch starts: the driver's own search of the page (its roles, over
  // a large table still on screen) is a long task of its own, not the preview's.
  const row = tree(page).getByRole('button', { name, exact: true });
  await row.scrollIntoViewIfNeeded();
  const box = await row.boundingBox();
  const start = await page.evaluate(() => {
    window.__tasks = [];
    window.__observer?.disconnect();
    window.__observer = new PerformanceObserver((list) => window.__tasks.push(...list.getEntries().map((entry) => entry.duration)));
    window.__observer.observe({ type: 'longtask' });
    return performance.now();
  });
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  const handle = await page.waitForFunction(settled, until, { polling: 'raf', timeout: 300_000 });
  const end = await handle.jsonValue();
  await handle.dispose();
  // Tasks that follow the paint (a table filled in after its first rows) still stall the page: a
  // workbook's table is watched until every row is there, a sheet until it can be edited.
  await page.waitForFunction(
    () => {
      const table = document.querySelector('[data-testid="xlsx-sheet"]');
      return !table || table.querySelectorAll('[role="row"]').length >= Number(table.getAttribute('aria-rowcount'));
    },
    null,
    { polling: 100, timeout: 120_000 },
  );
  const editable = await page.waitForFunction(
    () => {
      const grid = document.querySelector('[data-testid="sheet-grid"]');
      return !grid || (grid.getAttribute('aria-readonly') !== 'true' && performance.now());
    },
    null,
    { polling: 'raf', timeout: 120_000 },
  );
  const editableAt = await editable.jsonValue();
  await editable.dispose();
  await page.waitForTimeout(500);
  const tasks = await page.evaluate(() => {
    window.__observer.disconnect();
    return window.__tasks;
  });
  return { ms: end - start, editableMs: typeof editableAt === 'number' ? editableAt - start : null, stall: tasks.length ? Math.max(...tasks) : 0, tasks: tasks.length };
}

const T = en.DocFilePreview;

console.log('building the files…');
const files = [
  { label: 'PPTX, presentation.xml of 500 MB of spaces', name: 'spaces.pptx', bytes: presentationOf(500 * MB), until: 'settled' },
  { label: 'DOCX, three parts of 450 MB of spaces', name: 'spaces.docx', bytes: wordOf(450 * MB), until: 'settled' },
  { label: 'XLSX, 500 rows x 600 columns', name: 'wide.xlsx', bytes: workbookOf(500, 600), until: 'settled' },
  { label: 'CSV, 100,000 rows', name: 'long.csv', bytes: sheetOf(100_000, 5 * MB), until: 'rows' },
  { label: 'PPTX, presentation.xml of 15 MB of spaces (under the limit)', name: 'under.pptx', bytes: presentationOf(15 * MB), until: 'settled' },
  { label: 'DOCX, three parts of 15 MB of spaces (under the limit)', name: 'under.docx', bytes: wordOf(15 * MB), until: 'settled' },
];

/**
 * In the page: the time of the frame in which the preview has settled on something (a refusal, a
 * rendering or a failure), or the sheet shows its first rows; false before.
 */
function settled(until) {
  return isSettled() && performance.now();

  function isSettled() {
    if (until === 'rows') {
      // Read-only while the rest of the sheet is read, a text field once it can be edited.
      const cell = document.querySelector('[data-testid="sheet-grid"] [aria-label="Cell A2"]');
      return cell !== null && (cell instanceof HTMLInputElement ? cell.value : cell.textContent) === '1';
    }
    const preview = document.querySelector('[data-testid="doc-file-preview"]');
    if (!preview) return false;
    const text = preview.textContent ?? '';
    if (window.__texts.loading.some((loading) => text.includes(loading))) return false;
    if (window.__texts.outcomes.some((outcome) => text.includes(outcome))) return true;
    const pages = preview.querySelector('[data-slot="docx-pages"]');
    return (
      (pages !== null && ((pages.shadowRoot?.childElementCount ?? 0) > 0 || pages.childElementCount > 0)) ||
      preview.querySelector('[data-testid="xlsx-sheet"] [role="cell"], [data-testid="pptx-position"]') !== null
    );
  }
}

/** In the page: what the preview settled on. */
function outcomeOf() {
  const preview = document.querySelector('[data-testid="doc-file-preview"]');
  if (!preview) return 'the sheet editor';
  const text = preview.textContent ?? '';
  const outcome = window.__texts.outcomes.find((known) => text.includes(known));
  return outcome ? `"${outcome}"` : 'rendered';
}

console.log(`load average ${loadavg().map((value) => value.toFixed(2)).join(', ')} on ${availableParallelism()} cores`);
const setup = await startCloudPage(`${repoRoot}/test-artifacts/bench-preview-stall-dist`);
let allMet = true;
try {
  const demo = createClient(setup.cloud.url, PUBLISHABLE_KEY, { auth: { persistSession: false, autoRefreshToken: false }, realtime: { transport: WebSocket } });
  const { error: signInError } = await demo.auth.signInWithPassword({ email: 'demo@vexlor.local', password: 'vexlor-demo' });
  if (signInError) throw signInError;
  const { data: repo, error } = await demo.from('repository').select('id').eq('name', 'demo-docs').single();
  if (error) throw error;
  for (const file of files) {
    const { error: writeError } = await demo.functions.invoke('document', {
      method: 'PUT',
      body: { repositoryId: repo.id, path: `docs/${FOLDER}/${file.name}`, contentBase64: file.bytes.toString('base64') },
    });
    if (writeError) throw new Error(`writing ${file.name} failed: ${writeError.message}`);
  }
  await demo.removeAllChannels();

  const context = await setup.browser.newContext({ locale: 'en-US', viewport: { width: 1400, height: 900 } });
  const page = await context.newPage();
  page.on('crash', () => console.error('the page crashed'));
  await page.goto(`${setup.preview.origin}/`);
  await page.locator('[data-slot="sign-in-screen"]').waitFor();
  await page.getByLabel(en.Auth.emailLabel).fill('demo@vexlor.local');
  await page.getByLabel(en.Auth.passwordLabel, { exact: true }).fill('vexlor-demo');
  await page.locator('form').getByRole('button', { name: en.Auth.signIn }).click();
  await page.locator('[data-slot="app-shell"]').waitFor();
  await page.locator('[data-slot="sidebar"]').getByText(en.Shell.navDocs, { exact: true }).first().click();
  await tree(page).getByRole('button', { name: FOLDER, exact: true }).click();
  await page.evaluate((texts) => (window.__texts = texts), {
    loading: [T.loading, en.PptxPreview.rendering],
    outcomes: [T.tooLargeToPreview, T.renderFailed, en.PptxPreview.failed, T.loadFailed],
  });

  // The first round loads each preview's code on first use, as a first preview does; the second has it.
  for (const round of ['first open', 'again']) {
    for (const file of files) {
      const result = await measure(page, file.name, file.until);
      const outcome = await page.evaluate(outcomeOf);
      const stallMet = result.stall < STALL_GOAL_MS;
      const timeMet = file.until !== 'rows' || result.ms < FIRST_ROWS_GOAL_MS;
      allMet = allMet && stallMet && timeMet;
      console.log(
        `${file.label} (${(file.bytes.length / 1024).toFixed(0)} KB), ${round}: ${outcome} after ${result.ms.toFixed(0)} ms;` +
          (result.editableMs !== null ? ` editable after ${result.editableMs.toFixed(0)} ms;` : '') +
          ` longest task ${result.stall ? `${result.stall.toFixed(0)} ms` : 'none over 50 ms'} (${result.tasks} over 50 ms)` +
          ` | stall < ${STALL_GOAL_MS} ms ${stallMet ? 'MET' : 'NOT MET'}` +
          (file.until === 'rows' ? ` | first rows < ${FIRST_ROWS_GOAL_MS} ms ${timeMet ? 'MET' : 'NOT MET'}` : ''),
      );
    }
  }
  await context.close();
} finally {
  await setup.stop();
}
console.log(`load average ${loadavg().map((value) => value.toFixed(2)).join(', ')}`);
console.log(allMet ? 'all goals MET' : 'some goals NOT MET');
process.exit(allMet ? 0 : 1);
