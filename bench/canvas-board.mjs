// The canvas board in headless Chromium with 2,000 cards and 2,000 connections, against bare
// React Flow drawing the same nodes and edges (only visible elements), measured in the same run;
// typing into a card against a bare CodeMirror editor on the same page.
import { fileURLToPath } from 'node:url';
import { bundleBenchPage } from './page-bundle.mjs';
import { launchChromium } from '../e2e/browser/harness.mjs';

const RUNS = Number(process.env.BENCH_RUNS || 5);
const entry = fileURLToPath(new URL('./canvas-board/page.tsx', import.meta.url));
const code = await bundleBenchPage(entry, 'canvasBoardBench');
const css = await import('node:fs').then((fs) => fs.readFileSync(fileURLToPath(new URL('../node_modules/@xyflow/react/dist/style.css', import.meta.url)), 'utf8'));

const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.setContent('<!doctype html><html><body style="margin:0"></body></html>');
  await page.addStyleTag({ content: css });
  await page.addScriptTag({ content: code });
  if (errors.length) throw new Error(errors.join('\n'));
  const r = await page.evaluate((runs) => window.runBench(runs), RUNS);
  const f = (x) => x.toFixed(2);
  console.log(`idle page frame interval: ${f(r.idle)} ms`);
  console.log(`pan and zoom, median frame: ours ${f(r.ours.panMedian)} ms | ratio to idle ${f(r.ours.panMedian / r.idle)}x (goal <= 1.1x)`);
  console.log(`pan and zoom, p95 frame: ours ${f(r.ours.panP95)} ms | peer ${f(r.peer.panP95)} ms | ratio ${f(r.ours.panP95 / r.peer.panP95)}x (goal <= 1.5x)`);
  console.log(`first painted board: ours ${f(r.ours.mount)} ms | peer mount ${f(r.peer.mount)} ms | ratio ${f(r.ours.mount / r.peer.mount)}x (goal <= 1.5x)`);
  console.log(`dragging one card, p95 frame: ours ${f(r.ours.dragP95)} ms | peer ${f(r.peer.dragP95)} ms | ratio ${f(r.ours.dragP95 / r.peer.dragP95)}x (goal <= 1.5x)`);
  console.log(`typing in a card, key-to-paint p95: ours ${f(r.typing.ours)} ms | bare editor ${f(r.typing.bare)} ms | ratio ${f(r.typing.ours / r.typing.bare)}x (goal <= 2x)`);
} finally {
  await browser.close();
}
