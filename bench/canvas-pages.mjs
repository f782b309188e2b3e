// The canvas pages in headless Chromium, measured against a plain baseline in the same run:
// a 1,000,000-byte file chosen for import until its review dialog is painted, against JSON.parse
// of the same file plus the review's text shown in a plain text area.
import { fileURLToPath } from 'node:url';
import { bundleBenchPage } from './page-bundle.mjs';
import { launchChromium } from '../e2e/browser/harness.mjs';

const RUNS = Number(process.env.BENCH_RUNS || 7);
const entry = fileURLToPath(new URL('./canvas-pages/import-page.tsx', import.meta.url));
const code = await bundleBenchPage(entry, 'canvasImportBench');

const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.setContent('<!doctype html><html><body style="margin:0"></body></html>');
  // The page carries no style sheet: the review's text area gets what the app's styles give it in the
  // 720-pixel dialog (full width, 12-pixel monospace), the same as the plain one below.
  await page.addStyleTag({ content: '[data-slot="canvas-import-preview"] { width: 680px; font: 12px monospace; }' });
  await page.addScriptTag({ content: code });
  if (errors.length) throw new Error(errors.join('\n'));
  const r = await page.evaluate((runs) => window.runBench(runs), RUNS);
  if (errors.length) throw new Error(errors.join('\n'));
  const f = (x) => x.toFixed(1);
  console.log(`import review of a ${r.bytes}-byte file (${r.shownChars} characters shown), median of ${RUNS}: ours ${f(r.ours)} ms | JSON.parse + plain text area ${f(r.bare)} ms | ratio ${(r.ours / r.bare).toFixed(2)}x (goal <= 1.5x)`);
} finally {
  await browser.close();
}
