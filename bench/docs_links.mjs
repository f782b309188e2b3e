// Document search, backlinks, the graph view and the comment layer in headless Chromium over
// 5,000 generated documents of 4 KB, each against a bare baseline measured in the same run.
import { fileURLToPath } from 'node:url';
import { bundleBenchPage } from './page-bundle.mjs';
import { launchChromium } from '../e2e/browser/harness.mjs';

const ROUNDS = Number(process.env.BENCH_ROUNDS || 15);
const entry = fileURLToPath(new URL('./docs_links/page.tsx', import.meta.url));

const code = await bundleBenchPage(entry, 'docsLinksBench');

const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.setContent('<!doctype html><html><body></body></html>');
  await page.addScriptTag({ content: code });
  if (errors.length) throw new Error(errors.join('\n'));
  const r = await page.evaluate((rounds) => window.runBench(rounds), ROUNDS);
  const f = (x) => x.toFixed(2);
  console.log(`search keystroke (5,000 x 4 KB): median ${f(r.ours)} ms (goal <= 25) | bare lower-case indexOf scan: ${f(r.bare)} ms | ratio ${f(r.ours / r.bare)}x (goal <= 3x)`);
  console.log(`backlinksOf one document: median ${f(r.backlinks)} ms | one regular-expression pass over all bodies: ${f(r.regexPass)} ms | ratio ${f(r.backlinks / r.regexPass)}x (goal <= 3x)`);
  console.log(`DocGraphView 400 nodes / 800 edges while simulating: ${r.fps.toFixed(1)} frames per second (goal >= 30)`);
  console.log(`comment layer, 200 anchored comments on ~50 pages: median ${f(r.layer.ms)} ms for ${r.layer.markers} markers (goal <= 16)`);
} finally {
  await browser.close();
}
