// One more response chunk in the agent transcript, in headless Chromium: with 2,000 items in the
// conversation against 20 items, measured in the same run; p95 of BENCH_N chunks (default 200),
// goal ≤ 2× (printed, not enforced).
import { fileURLToPath } from 'node:url';
import { bundleBenchPage } from '../page-bundle.mjs';
import { launchChromium } from '../../e2e/browser/harness.mjs';

const N = Number(process.env.BENCH_N || 200);
const entry = fileURLToPath(new URL('./page.tsx', import.meta.url));

const code = await bundleBenchPage(entry, 'agentDrawerBench');

const p95 = (values) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * 0.95))];

const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.setContent('<!doctype html><html><body></body></html>');
  await page.addScriptTag({ content: code });
  if (errors.length) throw new Error(errors.join('\n'));
  const { small, large } = await page.evaluate((n) => window.runBench(n), N);
  const s = p95(small);
  const l = p95(large);
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  console.log(
    `agent transcript, one more response chunk, p95 of ${N}: 2,000 items ${l.toFixed(2)} ms | 20 items ${s.toFixed(2)} ms | ratio ${(l / s).toFixed(2)}x (goal <= 2x); medians ${median(large).toFixed(2)} ms and ${median(small).toFixed(2)} ms`,
  );
} finally {
  await browser.close();
}
