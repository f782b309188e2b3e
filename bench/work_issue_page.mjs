// The issue page's activity:
//   opening an issue with 300 comments, 200 commits and 50 pull requests to its painted activity in
//   headless Chromium, against opening an issue with none in the same run (goal ≤ 2×, medians);
//   `buildIssueActivity` over 10,000 items in Node against a bare sort of the same items
//   (goal ≤ 2×, medians).
// Goals are printed, not enforced. BENCH_N sets the number of openings of each issue (default 20).
import { build } from 'vite';
import { buildPage, launchChromium, repoRoot, startPreview } from '../e2e/browser/harness.mjs';

const N = Number(process.env.BENCH_N || 20);
const outDir = `${repoRoot}/test-artifacts/bench-work-issue-page-dist`;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// ---- the page ----
await buildPage(outDir, {}, `${repoRoot}/bench/work-issue-page/vite.config.ts`);
const preview = await startPreview({ outDir });
const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await page.goto(`${preview.origin}/`);
  await page.waitForFunction(() => document.documentElement.dataset.benchReady === 'yes');
  const open = (which) => page.evaluate((w) => window.bench.open(w), which);
  for (let i = 0; i < 3; i++) {
    await open('quiet');
    await open('busy');
  }
  const quiet = [];
  const busy = [];
  const busyAll = [];
  let items = 0;
  for (let i = 0; i < N; i++) {
    quiet.push((await open('quiet')).ms);
    const run = await open('busy');
    busy.push(run.ms);
    busyAll.push(run.allMs);
    items = run.items;
  }
  console.log(
    `open the issue page to its painted activity: ${items} items ${median(busy).toFixed(1)} ms vs none ${median(quiet).toFixed(1)} ms = ${(median(busy) / median(quiet)).toFixed(2)}x (goal ≤ 2x, medians of ${N})`,
  );
  console.log(`  every one of the ${items} items rendered and painted: ${median(busyAll).toFixed(1)} ms (${(median(busyAll) / median(quiet)).toFixed(2)}x the empty issue; not a goal)`);
} finally {
  await browser.close();
  await preview.stop();
}

// ---- the activity list in Node ----
const bundle = await build({
  configFile: false,
  logLevel: 'error',
  build: { write: false, minify: false, ssr: true, lib: { entry: `${repoRoot}/web/work/issue-page/rules.ts`, formats: ['es'], fileName: 'rules' } },
});
const code = [bundle].flat()[0].output.find((file) => file.type === 'chunk').code;
const { buildIssueActivity } = await import(`data:text/javascript;base64,${Buffer.from(code).toString('base64')}`);

const NOW = Date.parse('2026-05-01T12:00:00Z');
const iso = (minutes) => new Date(NOW - minutes * 60_000).toISOString();
// 10,000 items: 4,000 comments, 4,000 commits in runs by three authors, 1,250 branches, 500 pull requests (half merged: 750 events).
let seed = 7;
const random = () => ((seed = (seed * 48271) % 2147483647) / 2147483647);
const sources = {
  timeline: Array.from({ length: 4000 }, (_, i) => ({ commentId: `c${i}`, authorId: 'a', authorLogin: 'a', agoMinutes: Math.floor(random() * 100_000), text: '', bot: false })),
  commits: Array.from({ length: 4000 }, (_, i) => ({ headline: `h${i}`, authorLogin: `dev${Math.floor(i / 3) % 3}`, agoMinutes: Math.floor(random() * 100_000) })),
  branches: Array.from({ length: 1250 }, (_, i) => ({ name: `b${i}`, createdAt: iso(Math.floor(random() * 100_000)) })),
  pullRequests: Array.from({ length: 500 }, (_, i) => ({ number: i, title: `t${i}`, createdAt: iso(Math.floor(random() * 100_000)), mergedAt: i % 2 ? iso(Math.floor(random() * 1000)) : null })),
  now: NOW,
};
// The baseline: the same 10,000 items, already made, sorted oldest first once.
const flat = [
  ...sources.timeline.map((entry) => ({ agoMinutes: entry.agoMinutes })),
  ...sources.commits.map((commit) => ({ agoMinutes: commit.agoMinutes })),
  ...sources.branches.map((branch) => ({ agoMinutes: Math.floor((NOW - Date.parse(branch.createdAt)) / 60_000) })),
  ...sources.pullRequests.flatMap((pr) => [{ agoMinutes: 1 }, ...(pr.mergedAt ? [{ agoMinutes: 2 }] : [])]),
].slice(0, 10_000);
const time = (fn) => {
  const start = process.hrtime.bigint();
  fn();
  return Number(process.hrtime.bigint() - start) / 1e6;
};
let sink = 0;
const built = [];
const sorted = [];
for (let i = 0; i < 60; i++) {
  const b = time(() => (sink += buildIssueActivity(sources).length));
  const s = time(() => (sink += [...flat].sort((x, y) => y.agoMinutes - x.agoMinutes).length));
  if (i >= 10) {
    built.push(b);
    sorted.push(s);
  }
}
console.log(
  `buildIssueActivity over ${flat.length} items: ${median(built).toFixed(2)} ms vs a bare sort ${median(sorted).toFixed(2)} ms = ${(median(built) / median(sorted)).toFixed(2)}x (goal ≤ 2x, medians of 50; ${sink > 0 ? 'ok' : ''})`,
);
