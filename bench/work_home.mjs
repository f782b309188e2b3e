// My Work in headless Chromium: the time from mounting the page to the frame that paints the
// greeting, the agents' feed and the assigned issues, with 10,000 cached issues over five projects
// and 100 feed comments, against the same page over a workspace of 100 issues measured in this
// run (goal ≤ 1.5×). Goals are printed, not enforced. BENCH_N sets the mounts per size (default 15).
import { buildPage, launchChromium, repoRoot, startPreview } from '../e2e/browser/harness.mjs';

const N = Number(process.env.BENCH_N || 15);
const outDir = `${repoRoot}/test-artifacts/bench-work-home-dist`;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

await buildPage(outDir, {}, `${repoRoot}/bench/work-home/vite.config.ts`);
const preview = await startPreview({ outDir });
const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
  await page.goto(`${preview.origin}/`);
  await page.waitForFunction(() => document.documentElement.dataset.benchReady === 'yes');
  const mount = (count) => page.evaluate((n) => window.bench.mount(n), count);

  // Warm-up of both sizes, then alternating mounts so that drift hits both alike.
  for (let i = 0; i < 3; i++) {
    await mount(100);
    await mount(10_000);
  }
  const small = [];
  const large = [];
  let rows = { small: 0, large: 0 };
  for (let i = 0; i < N; i++) {
    const a = await mount(100);
    const b = await mount(10_000);
    small.push(a.ms);
    large.push(b.ms);
    rows = { small: a.rows, large: b.rows };
  }
  const ratio = median(large) / median(small);
  console.log(`My Work to first paint, 10,000 issues over five projects, 100 feed comments: median ${median(large).toFixed(1)} ms (${rows.large} assigned rows painted first)`);
  console.log(`  100 issues: median ${median(small).toFixed(1)} ms (${rows.small} assigned rows); ratio ${ratio.toFixed(2)}x (goal ≤ 1.5x)`);
} finally {
  await browser.close();
  await preview.stop();
}
