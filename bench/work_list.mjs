// The issue list and the board in headless Chromium over a cache of generated issues of one project:
//   a keystroke in "Search issues…" to the painted list with 10,000 issues, p95 (goal < 50 ms) and
//   against the same with 1,000 issues measured in this run (goal ≤ 3×);
//   dragging one card over a column of 1,000: IssueCard renders per pointer move (goal ≤ 3) and the
//   frame interval p95 while dragging against the page's idle frame p95 (goal ≤ 2×).
// Goals are printed, not enforced. BENCH_N sets the number of keystrokes (default 150).
import { buildPage, launchChromium, repoRoot, startPreview } from '../e2e/browser/harness.mjs';

const N = Number(process.env.BENCH_N || 150);
const MOVES = 60;
const outDir = `${repoRoot}/test-artifacts/bench-work-list-dist`;
const p95 = (values) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * 0.95))];
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

await buildPage(outDir, {}, `${repoRoot}/bench/work-list/vite.config.ts`);
const preview = await startPreview({ outDir });
const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
  // React reports its commits to a development-tools hook when one is present before it loads.
  await page.addInitScript(() => {
    window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
      supportsFiber: true,
      renderers: new Map(),
      inject: () => 1,
      checkDCE() {},
      onCommitFiberRoot() {},
      onCommitFiberUnmount() {},
      onPostCommitFiberRoot() {},
      onScheduleFiberRoot() {},
    };
  });
  await page.goto(`${preview.origin}/`);
  await page.waitForFunction(() => document.documentElement.dataset.benchReady === 'yes');
  const run = (name, ...args) => page.evaluate(([n, a]) => window.bench[n](...a), [name, args]);

  // Warm-up, then both sizes.
  await run('typing', 1000, 20);
  const small = await run('typing', 1000, N);
  const large = await run('typing', 10000, N);
  if (process.env.BENCH_DEBUG) console.log(JSON.stringify((await page.evaluate(() => window.slow)).sort((a, b) => b[1] - a[1]).slice(0, 12)));
  console.log(`search keystroke to painted list, 10,000 issues: p95 ${p95(large).toFixed(1)} ms, median ${median(large).toFixed(1)} ms (goal p95 < 50 ms)`);
  console.log(`  1,000 issues: p95 ${p95(small).toFixed(1)} ms; ratio ${(p95(large) / p95(small)).toFixed(2)}x (goal ≤ 3x)`);

  const cards = await run('mountBoard', 1000);
  const idle = await run('idleFrames', 1500);
  const first = page.locator('[data-slot="board-card"]').first();
  const box = await first.boundingBox();
  const x = box.x + box.width / 2;
  let y = box.y + 10;
  await page.mouse.move(x, y);
  await page.mouse.down();
  for (let step = 0; step < 4; step++) await page.mouse.move(x, (y += 3));
  await page.waitForTimeout(100);
  if ((await page.locator('[data-slot="board-card"][data-dragging]').count()) !== 1) throw new Error('the drag did not start');
  await run('resetRenders');
  await run('startFrames');
  for (let step = 0; step < MOVES; step++) {
    await page.mouse.move(x, (y += 8));
    await page.waitForTimeout(16);
  }
  const frames = await run('stopFrames');
  const renders = await run('renders');
  await page.keyboard.press('Escape');
  await page.mouse.up();
  console.log(`drag over a column of ${cards.issues} issues (${cards.rendered} cards rendered until it scrolls): ${(renders / MOVES).toFixed(2)} card renders per pointer move (goal ≤ 3)`);
  console.log(
    `  frame p95 while dragging ${p95(frames).toFixed(1)} ms vs idle ${p95(idle).toFixed(1)} ms = ${(p95(frames) / p95(idle)).toFixed(2)}x (goal ≤ 2x)`,
  );
} finally {
  await browser.close();
  await preview.stop();
}
