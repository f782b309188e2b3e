#!/usr/bin/env node
// Sheets in headless Chromium, each figure against a baseline of the same run:
//  - typing a character into a cell of a 200 × 30 sheet in the editor's grid: keystroke to the
//    next painted frame, p95 (goal: one frame, 16 ms), beside the same keystrokes in a bare input;
//  - a 5 MB workbook: the preview's first table on screen (its worker reading the workbook, the
//    cells sent back and shown) vs. SheetJS alone reading the same bytes, medians (goal: 1.5x).
// BENCH_N sets the keystrokes (default 120), BENCH_ROUNDS the workbook rounds (default 5).
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { bundleBenchPage } from './page-bundle.mjs';
import { launchChromium, repoRoot } from '../e2e/browser/harness.mjs';

const N = Number(process.env.BENCH_N || 120);
const ROUNDS = Number(process.env.BENCH_ROUNDS || 5);
const WARMUP = 10;
// Typed by input events in the page, as a key press would change the field.
const XLSX = createRequire(`${repoRoot}/package.json`)('xlsx');

const pct = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor((values.length * p) / 100))];
let ok = true;

/** About 5 MB of workbook: a large sheet of numbers, dates and words, and two small ones. */
function workbookOf(targetBytes) {
  const words = ['alpha', 'bravo', 'charlie', 'delta', 'echo', 'foxtrot', 'golf', 'hotel', 'india', 'juliet'];
  let rows = 20_000;
  for (;;) {
    const book = XLSX.utils.book_new();
    const data = [['id', 'name', 'team', 'amount', 'ratio', 'day', 'note', 'code']];
    for (let r = 1; r <= rows; r += 1) {
      data.push([r, `${words[r % 10]} ${r}`, words[(r * 7) % 10], (r * 37) % 100_000, ((r * 13) % 1000) / 7, new Date(Date.UTC(2026, 0, 1 + (r % 365))), `${words[(r * 3) % 10]}-${r % 977}-${words[(r * 5) % 10]}`, `C${(r * 7919) % 1_000_003}`]);
    }
    XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet(data), 'Data');
    XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet([['team', 'lead'], ...words.map((w, i) => [w, `Lead ${i}`])]), 'Teams');
    XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet([['note'], ['generated for the bench']]), 'About');
    const bytes = XLSX.write(book, { type: 'buffer', bookType: 'xlsx', compression: true });
    if (bytes.length >= targetBytes) return bytes;
    rows = Math.ceil((rows * targetBytes * 1.02) / bytes.length);
  }
}

const page = await bundleBenchPage(fileURLToPath(new URL('./sheets_browser/page.tsx', import.meta.url)), 'sheetsBench');
const worker = await bundleBenchPage(`${repoRoot}/web/docs/preview/xlsx-worker.ts`, 'xlsxWorker');
const browser = await launchChromium();
try {
  const tab = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  const errors = [];
  tab.on('pageerror', (error) => errors.push(String(error)));
  tab.on('crash', () => console.error('the bench page crashed'));
  await tab.setContent('<!doctype html><html><body style="margin:0"></body></html>');
  await tab.addScriptTag({ content: page });
  if (errors.length) throw new Error(errors.join('\n'));

  // Keystroke to paint: a cell in the middle of the sheet, then a bare input.
  await tab.evaluate((rows) => window.sheetsBench.mountGrid(rows, 30), Number(process.env.GRID_ROWS || 200));
  await tab.evaluate(() => window.sheetsBench.scrollToRow(100));
  const cells = await tab.locator('input').count();
  const grid = (await tab.evaluate((n) => window.sheetsBench.type('Cell C100', n), N + WARMUP)).slice(WARMUP);
  await tab.evaluate(() => window.sheetsBench.mountBare());
  const bare = (await tab.evaluate((n) => window.sheetsBench.type('bare', n), N + WARMUP)).slice(WARMUP);
  const gridP95 = pct(grid, 95);
  console.log(`typing into a 200 x 30 sheet (${cells} cells rendered), keystroke to paint p95: ${gridP95.toFixed(1)} ms | bare input p95: ${pct(bare, 95).toFixed(1)} ms | goal <= 16 ms ${gridP95 <= 16 ? 'MET' : 'NOT MET'}`);
  ok = gridP95 <= 16 && ok;

  // The 5 MB workbook, the two taking turns.
  const book = workbookOf(5 * 1024 * 1024);
  await tab.evaluate(([b64, source]) => window.sheetsBench.setWorkbook(b64, source), [book.toString('base64'), worker]);
  await tab.evaluate(() => window.sheetsBench.readAlone());
  const alone = [];
  const ours = [];
  for (let i = 0; i < ROUNDS; i += 1) {
    alone.push(await tab.evaluate(() => window.sheetsBench.readAlone()));
    ours.push(await tab.evaluate(() => window.sheetsBench.previewFirstTable()));
  }
  const a = pct(alone, 50);
  const o = pct(ours, 50);
  const ratio = o / a;
  console.log(`workbook of ${(book.length / 1024 / 1024).toFixed(1)} MB, first table shown median: ${o.toFixed(0)} ms | SheetJS reading it alone: ${a.toFixed(0)} ms | ${ratio.toFixed(2)}x (goal <= 1.5x) ${ratio <= 1.5 ? 'MET' : 'NOT MET'}`);
  ok = ratio <= 1.5 && ok;
  if (errors.length) throw new Error(errors.join('\n'));
} finally {
  await browser.close();
}
process.exit(ok ? 0 : 1);
