// The billing page's usage breakdown: grouping 50,000 usage rows by member and by purpose against one
// summing pass over the same rows (the total both breakdowns share), in the same run. Goal: <= 3x.
import { readFileSync } from 'node:fs';
import ts from 'typescript';
import { repoRoot } from '../e2e/browser/harness.mjs';

const ROWS = Number(process.env.BENCH_ROWS || 50_000);
const RUNS = Number(process.env.BENCH_RUNS || 41);
const GOAL = 3;

// The figures module as the page runs it (it imports nothing at run time).
const source = readFileSync(`${repoRoot}/web/app/billing/figures.ts`, 'utf8');
const { outputText } = ts.transpileModule(source, { compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 } });
const { usageBreakdown } = await import(`data:text/javascript;base64,${Buffer.from(outputText).toString('base64')}`);

const FEATURES = ['agent', 'meeting_stt', 'meeting_minutes'];
// 200 members (one of them deleted) in the order the usage-breakdown action answers (by member, then purpose).
const rows = Array.from({ length: ROWS }, (_, n) => {
  const member = Math.floor((n * 200) / ROWS);
  const userId = member === 0 ? null : `00000000-0000-4000-8000-${String(member).padStart(12, '0')}`;
  return { userId, displayName: userId && `Member ${member}`, accountName: userId && `m${member}`, avatarUrl: null, feature: FEATURES[n % 3], credits: (n * 37) % 101 };
});

let sink = 0;
const sum = () => {
  let total = 0;
  for (const row of rows) total += row.credits;
  sink += total;
};
const group = () => {
  const { byMember, byFeature } = usageBreakdown(rows);
  sink += byMember.length + byFeature.length;
};
const time = (fn) => {
  const start = performance.now();
  fn();
  return performance.now() - start;
};
for (let i = 0; i < 10; i++) {
  sum();
  group();
}
const grouped = [];
const summed = [];
for (let i = 0; i < RUNS; i++) {
  grouped.push(time(group));
  summed.push(time(sum));
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ratio = median(grouped) / median(summed);
console.log(`breakdown of ${ROWS} rows by member and purpose: median ${median(grouped).toFixed(3)} ms; one summing pass: ${median(summed).toFixed(3)} ms; ratio ${ratio.toFixed(2)} (goal <= ${GOAL}) [${sink > 0 ? 'ok' : ''}]`);
process.exitCode = ratio <= GOAL ? 0 : 1;
