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
// with parts just under the package check's per-part limit (a Word file is also held to what its
// renderer is given, half a megabyte of XML: that one is refused from its zip directory), and a Word
// report just within that budget of the renderer's own.
// Goals: no stall over 100 ms; the sheet's first rows within 1 s. Printed, never enforced as a test.
// VEXLOR_DIST_BUILT=1 uses the build in dist/ instead of building the page.
import { Buffer } from 'node:buffer';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { availableParallelism, loadavg } from 'node:os';
import { randomFillSync } from 'node:crypto';
import { constants, crc32, deflateRawSync, deflateSync } from 'node:zlib';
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
 * A zip archive of `entries` ({name, text}, {name, bytes} or {name, spaces: byte count}), deflated;
 * spaces are packed a chunk at a time, so a part of hundreds of megabytes never sits in memory whole.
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
    if (entry.text !== undefined || entry.bytes !== undefined) {
      const bytes = entry.bytes ?? Buffer.from(entry.text, 'utf8');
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

/** A PNG picture of random pixels, about `bytes` large (random pixels do not pack). */
function pictureOf(bytes) {
  const side = Math.ceil(Math.sqrt(bytes / 3));
  const rows = Buffer.alloc((side * 3 + 1) * side);
  randomFillSync(rows);
  for (let y = 0; y < side; y += 1) rows[y * (side * 3 + 1)] = 0;
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'latin1');
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])) >>> 0, 0);
    return Buffer.concat([head, data, tail]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(side, 0);
  header.writeUInt32BE(side, 4);
  header[8] = 8;
  header[9] = 2;
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header), chunk('IDAT', deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
}

/**
 * A Word report of about `xmlBytes` of body XML (paragraphs of several runs, a heading every 40,
 * a table every 25) and one picture of about `pictureBytes`.
 */
function reportOf(xmlBytes, pictureBytes) {
  const words = 'lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore et dolore magna aliqua'.split(' ');
  const say = (seed, count) => Array.from({ length: count }, (_, i) => words[(seed * 7 + i * 13) % words.length]).join(' ');
  const blocks = [];
  for (let i = 0, size = 0; size < xmlBytes; i += 1) {
    let block;
    if (i % 40 === 0) block = `<w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr><w:r><w:t>Section ${i / 40 + 1}</w:t></w:r></w:p>`;
    else if (i % 25 === 0) {
      const cells = (r) => [0, 1, 2, 3].map((c) => `<w:tc><w:tcPr><w:tcW w:w="2000" w:type="dxa"/></w:tcPr><w:p><w:r><w:t>${say(i + r + c, 3)}</w:t></w:r></w:p></w:tc>`).join('');
      block = `<w:tbl><w:tblPr><w:tblW w:w="0" w:type="auto"/></w:tblPr><w:tblGrid>${'<w:gridCol w:w="2000"/>'.repeat(4)}</w:tblGrid>${[0, 1, 2, 3, 4, 5].map((r) => `<w:tr>${cells(r)}</w:tr>`).join('')}</w:tbl>`;
    } else {
      block = `<w:p><w:pPr><w:spacing w:after="120"/></w:pPr><w:r><w:t xml:space="preserve">${say(i, 12)} </w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t xml:space="preserve">${say(i + 1, 3)} </w:t></w:r><w:r><w:rPr><w:i/></w:rPr><w:t>${say(i + 2, 10)}</w:t></w:r></w:p>`;
    }
    blocks.push(block);
    size += block.length;
  }
  const picture = `<w:p><w:r><w:drawing><wp:inline><wp:extent cx="3000000" cy="3000000"/><wp:docPr id="1" name="P"/><a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:pic><pic:nvPicPr><pic:cNvPr id="1" name="p.png"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed="rIdP"/></pic:blipFill><pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="3000000" cy="3000000"/></a:xfrm></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>`;
  const ns = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"';
  return zipOf([
    { name: '[Content_Types].xml', text: CONTENT_TYPES('<Default Extension="png" ContentType="image/png"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>') },
    { name: '_rels/.rels', text: RELS('word/document.xml') },
    { name: 'word/_rels/document.xml.rels', text: '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rIdP" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/p.png"/></Relationships>' },
    { name: 'word/document.xml', text: `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document ${ns}><w:body>${blocks.join('')}${picture}<w:sectPr/></w:body></w:document>` },
    { name: 'word/media/p.png', bytes: pictureOf(pictureBytes) },
  ]);
}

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
  { label: "DOCX, a report just within the renderer's own budget (460 KB of body XML, a 1.5 MB picture)", name: 'report.docx', bytes: reportOf(460 * 1024, 1.5 * MB), until: 'settled' },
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
