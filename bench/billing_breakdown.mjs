// The billing page's usage breakdown: grouping 50,000 usage rows by member and by purpose against the
// least pass any grouping by member makes over the same rows, in the same run: summing the credits and
// telling each row's member id from the one before. Goal: <= 3x.
//
// The floor reads the member id because the grouping cannot do without it: on rows as the page gets
// them (parsed from the answer's JSON, so each id is its own 36-character string), comparing the id
// with the row before costs about four times a pass that only sums the credits (profiled: 0.52 ms
// against 0.12 ms for 50,000 rows), so the bare sum is no floor a grouping can come within 3x of.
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
const built = Array.from({ length: ROWS }, (_, n) => {
  const member = Math.floor((n * 200) / ROWS);
  const userId = member === 0 ? null : `00000000-0000-4000-8000-${String(member).padStart(12, '0')}`;
  return { userId, displayName: userId && `Member ${member}`, accountName: userId && `m${member}`, avatarUrl: null, feature: FEATURES[n % 3], credits: (n * 37) % 101 };
});

// As the page gets them: parsed from the action's answer.
const rows = JSON.parse(JSON.stringify(built));

let sink = 0;
const floor = () => {
  let total = 0;
  let runs = 0;
  let previous;
  for (let i = 0; i < rows.length; i++) {
    const row = rows[i];
    total += row.credits;
    if (row.userId !== previous) {
      previous = row.userId;
      runs += 1;
    }
  }
  sink += total + runs;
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
  floor();
  group();
}
const grouped = [];
const summed = [];
for (let i = 0; i < RUNS; i++) {
  grouped.push(time(group));
  summed.push(time(floor));
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ratio = median(grouped) / median(summed);
if (sink <= 0) throw new Error('the passes summed nothing');
console.log(`breakdown of ${ROWS} rows by member and purpose: median ${median(grouped).toFixed(3)} ms; summing and telling members apart: ${median(summed).toFixed(3)} ms; ratio ${ratio.toFixed(2)} (goal <= ${GOAL}) ${ratio <= GOAL ? 'MET' : 'NOT MET'}`);
process.exitCode = ratio <= GOAL ? 0 : 1;
