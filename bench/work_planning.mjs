// Planning screens in headless Chromium over caches of generated records:
//   dragging an epic bar on a roadmap of 200 epics with 2,000 issues expanded: frame interval p95
//   while dragging against the page's idle frame p95 (goal ≤ 2×);
//   dragging a row of a 1,000-issue backlog lane: planning-row renders per pointer move (goal ≤ 3).
// Goals are printed, not enforced.
import { buildPage, launchChromium, repoRoot, startPreview } from '../e2e/browser/harness.mjs';

const MOVES = 60;
const outDir = `${repoRoot}/test-artifacts/bench-work-planning-dist`;
const p95 = (values) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * 0.95))];

await buildPage(outDir, {}, `${repoRoot}/bench/work-planning/vite.config.ts`);
const preview = await startPreview({ outDir });
const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
  await page.addInitScript(() => {
    window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
      supportsFiber: true, renderers: new Map(), inject: () => 1, checkDCE() {},
      onCommitFiberRoot() {}, onCommitFiberUnmount() {}, onPostCommitFiberRoot() {}, onScheduleFiberRoot() {},
    };
  });
  await page.goto(`${preview.origin}/`);
  await page.waitForFunction(() => document.documentElement.dataset.benchReady === 'yes');
  const run = (name, ...args) => page.evaluate(([n, a]) => window.bench[n](...a), [name, args]);

  // Roadmap: drag the first visible bar sideways.
  const shown = await run('mountRoadmap', 200, 2000, !process.env.BENCH_COLLAPSED);
  const idle = await run('idleFrames', 1500);
  const bar = page.locator('[data-slot="epic-bar"]').first();
  const box = await bar.boundingBox();
  let x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await run('resetRenders', 'EpicRowView');
  await run('startFrames');
  for (let step = 0; step < MOVES; step++) {
    await page.mouse.move((x += 4), y);
    await page.waitForTimeout(16);
  }
  const frames = await run('stopFrames');
  const epicRenders = await run('renders');
  await page.keyboard.press('Escape');
  await page.mouse.up();
  console.log(`roadmap of ${shown.epics} epics with ${shown.issues} issues expanded: bar drag frame p95 ${p95(frames).toFixed(1)} ms vs idle ${p95(idle).toFixed(1)} ms = ${(p95(frames) / p95(idle)).toFixed(2)}x (goal ≤ 2x)`);
  console.log(`  epic rows rendered per pointer move: ${(epicRenders / MOVES).toFixed(2)}`);

  // Planning lanes: drag the first backlog row down the lane.
  const rows = await run('mountLanes', 1000);
  const first = page.locator('[data-slot="planning-row"]').first();
  const rowBox = await first.boundingBox();
  const rx = rowBox.x + rowBox.width / 2;
  let ry = rowBox.y + rowBox.height / 2;
  await page.mouse.move(rx, ry);
  await page.mouse.down();
  for (let step = 0; step < 4; step++) await page.mouse.move(rx, (ry += 3));
  await page.waitForTimeout(100);
  await run('resetRenders');
  for (let step = 0; step < MOVES; step++) {
    await page.mouse.move(rx, (ry += 8));
    await page.waitForTimeout(16);
  }
  const renders = await run('renders');
  await page.keyboard.press('Escape');
  await page.mouse.up();
  console.log(`drag in a backlog lane of 1,000 issues (${rows} rows rendered): ${(renders / MOVES).toFixed(2)} row renders per pointer move (goal ≤ 3)`);
} finally {
  await browser.close();
  await preview.stop();
}
