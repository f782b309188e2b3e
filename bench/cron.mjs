// The next run of agent schedules against croner, the well-kept cron library, in the same run: 10,000
// expressions (the due cases of the cron tests over and over, each with its zone and start), each
// parsed and searched once by both. Goal: ours <= 1.5x croner.
import { readFileSync } from 'node:fs';
import ts from 'typescript';
import { Cron } from 'croner';
import { repoRoot } from '../e2e/browser/harness.mjs';

const COUNT = Number(process.env.BENCH_EXPRESSIONS || 10_000);
const RUNS = Number(process.env.BENCH_RUNS || 15);
const GOAL = 1.5;

// The cron module as the app runs it (it imports nothing).
const source = readFileSync(`${repoRoot}/web/agents/cron/cron.ts`, 'utf8');
const { outputText } = ts.transpileModule(source, { compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 } });
const { nextCronRun } = await import(`data:text/javascript;base64,${Buffer.from(outputText).toString('base64')}`);

// The due cases of web/agents/cron/cron.test.ts: expression, zone, start.
const CASES = [
  ['0 9 1,15 * 1', 'UTC', '2026-03-02T10:00:00Z'],
  ['0 9 * * *', 'UTC', '2026-03-02T09:00:00Z'],
  ['0 9 * * *', 'UTC', '2026-03-02T08:59:30Z'],
  ['0 9 * * 7', 'UTC', '2026-03-02T10:00:00Z'],
  ['0 9 * * 1-5', 'Asia/Tokyo', '2026-03-07T03:00:00Z'],
  ['0 0 29 2 *', 'UTC', '2026-03-01T00:00:00Z'],
  ['30 2 * * *', 'America/New_York', '2026-03-07T08:00:00Z'],
  ['30 0 * * 1', 'America/New_York', '2026-03-08T06:00:00Z'],
  ['30 0 * * 1', 'America/New_York', '2026-11-01T05:00:00Z'],
  ['30 1 * * *', 'America/New_York', '2026-11-01T04:00:00Z'],
  ['30 1 * * *', 'America/New_York', '2026-11-01T05:30:00Z'],
  ['30 1 * * *', 'America/New_York', '2026-11-01T06:00:00Z'],
  ['15 2 * * *', 'Europe/Berlin', '2026-10-25T00:15:00Z'],
  ['45 1 * * *', 'Australia/Lord_Howe', '2026-04-04T14:45:00Z'],
  ['50 3 * * *', 'Pacific/Chatham', '2026-09-26T11:00:00Z'],
  ['30 3 * * *', 'Pacific/Chatham', '2026-09-26T11:00:00Z'],
  ['30 2 * * *', 'Europe/Berlin', '2026-03-28T12:00:00Z'],
  ['0 3 * * *', 'Europe/Berlin', '2026-03-28T12:00:00Z'],
  ['30 0 * * *', 'America/Havana', '2026-03-07T12:00:00Z'],
  ['30 1 * * *', 'America/Havana', '2026-03-07T12:00:00Z'],
];
const work = Array.from({ length: COUNT }, (_, i) => {
  const [expression, zone, start] = CASES[i % CASES.length];
  return { expression, zone, start: new Date(start) };
});

let found = 0;
const ours = () => {
  for (const { expression, zone, start } of work) if (nextCronRun(expression, zone, start)) found += 1;
};
const theirs = () => {
  for (const { expression, zone, start } of work) if (new Cron(expression, { timezone: zone }).nextRun(start)) found += 1;
};
const time = (fn) => {
  const t0 = performance.now();
  fn();
  return performance.now() - t0;
};
// Warm both, then alternate so both see the same load.
ours();
theirs();
const a = [];
const b = [];
for (let i = 0; i < RUNS; i++) {
  a.push(time(ours));
  b.push(time(theirs));
}
if (found !== 2 * COUNT * (RUNS + 1)) throw new Error('a search found no run');
const median = (xs) => [...xs].sort((x, y) => x - y)[Math.floor(xs.length / 2)];
const ratio = median(a) / median(b);
console.log(`next run of ${COUNT} expressions: nextCronRun ${median(a).toFixed(1)} ms; croner ${median(b).toFixed(1)} ms (median of ${RUNS})`);
console.log(`ratio ${ratio.toFixed(2)} (goal <= ${GOAL}) ${ratio <= GOAL ? 'MET' : 'NOT MET'}`);
process.exitCode = ratio <= GOAL ? 0 : 1;
