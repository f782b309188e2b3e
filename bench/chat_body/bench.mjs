// 200 seeded message bodies rendered in headless Chromium through MessageBody, against bare
// react-markdown with remark-gfm on the same texts in the same page.
import { fileURLToPath } from 'node:url';
import { bundleBenchPage } from '../page-bundle.mjs';
import { launchChromium } from '../../e2e/browser/harness.mjs';

const ROUNDS = Number(process.env.BENCH_ROUNDS || 21);
const entry = fileURLToPath(new URL('./page.tsx', import.meta.url));

const code = await bundleBenchPage(entry, 'chatBodyBench');

const browser = await launchChromium();
try {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.setContent('<!doctype html><html><body></body></html>');
  await page.addScriptTag({ content: code });
  if (errors.length) throw new Error(errors.join('\n'));
  const { ours, bare } = await page.evaluate((rounds) => window.runBench(rounds), ROUNDS);
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const o = median(ours);
  const b = median(bare);
  console.log(
    `MessageBody, 200 bodies: median ${o.toFixed(1)} ms | bare react-markdown + remark-gfm: median ${b.toFixed(1)} ms | ratio ${(o / b).toFixed(2)}x (goal <= 1.5x)`,
  );
} finally {
  await browser.close();
}
