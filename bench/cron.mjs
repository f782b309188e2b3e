// The next-run search of agent schedules at its longest: "0 0 30 2 *" is never due, so
// `nextCronRun` walks its whole five-year limit. Baseline, in the same run: 20,000
// `formatToParts` calls on one prebuilt formatter (the search's step limit).
// Goal: the full search <= 1.5x the baseline.
import { readFileSync } from 'node:fs';
import ts from 'typescript';
import { repoRoot } from '../e2e/browser/harness.mjs';

const RUNS = Number(process.env.BENCH_RUNS || 31);
const GOAL_RATIO = 1.5;

// The cron module as the app runs it (it imports nothing).
const source = readFileSync(`${repoRoot}/web/agents/cron/cron.ts`, 'utf8');
const { outputText } = ts.transpileModule(source, { compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 } });
const { nextCronRun } = await import(`data:text/javascript;base64,${Buffer.from(outputText).toString('base64')}`);

const formatter = new Intl.DateTimeFormat('en-US', {
  timeZone: 'America/New_York',
  hour12: false,
  year: 'numeric',
  month: '2-digit',
  day: '2-digit',
  hour: '2-digit',
  minute: '2-digit',
  weekday: 'short',
});
const start = Date.parse('2026-03-02T10:00:00Z');

function baseline() {
  let sink = 0;
  for (let i = 0; i < 20_000; i++) sink += formatter.formatToParts(start + i * 60_000).length;
  return sink;
}
function search() {
  const result = nextCronRun('0 0 30 2 *', 'America/New_York', new Date(start));
  if (result !== null) throw new Error('"0 0 30 2 *" came due');
}

function median(fn) {
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    const t0 = performance.now();
    fn();
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

// Warm both paths before measuring.
baseline();
search();
const base = median(baseline);
const full = median(search);
const ratio = full / base;
console.log(`20,000 formatToParts: ${base.toFixed(2)} ms (median of ${RUNS})`);
console.log(`nextCronRun("0 0 30 2 *"), full search: ${full.toFixed(2)} ms`);
console.log(`ratio ${ratio.toFixed(2)} (goal <= ${GOAL_RATIO}) ${ratio <= GOAL_RATIO ? 'ok' : 'MISSED'}`);
process.exitCode = ratio <= GOAL_RATIO ? 0 : 1;
