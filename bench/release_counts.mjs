// The issue counts of the releases page: 200 releases over four repositories, 5,000 issues and
// 20,000 commits, against one pass that only groups those commits by issue, measured in the same
// run. Goal: <= 3x. The TypeScript sources are loaded through the local cloud's tsx.
const { tsImport } = await import(new URL('../local-cloud/node_modules/tsx/dist/esm/api/index.mjs', import.meta.url).href);
const { releaseIssueCounts } = await tsImport('../web/work/releases/rules.ts', import.meta.url);

const RELEASES = Number(process.env.BENCH_RELEASES || 200);
const ISSUES = Number(process.env.BENCH_ISSUES || 5_000);
const COMMITS = Number(process.env.BENCH_COMMITS || 20_000);
const RUNS = Number(process.env.BENCH_RUNS || 60);
const GOAL = 3;

const REPOS = ['repo-1', 'repo-2', 'repo-3', 'repo-4'];
const START = Date.UTC(2025, 0, 1);
const DAY = 86_400_000;
let seed = 12345;
const random = () => (seed = (seed * 48271) % 2147483647) / 2147483647;
const iso = (time) => new Date(time).toISOString();

const releases = Array.from({ length: RELEASES }, (_, n) => {
  const published = n % 10 !== 9;
  return {
    id: `release-${n}`,
    repositoryId: REPOS[n % REPOS.length],
    publishedAt: n % 20 === 19 ? null : iso(START + Math.floor(random() * 365) * DAY),
    isPublished: published,
  };
});
const issues = Array.from({ length: ISSUES }, (_, n) => ({ issueId: `issue-${n}`, repositoryId: n % 50 === 0 ? '' : REPOS[n % REPOS.length] }));
const commits = Array.from({ length: COMMITS }, (_, n) => ({
  issueId: `issue-${Math.floor(random() * ISSUES)}`,
  isClosing: n % 3 === 0,
  onDefaultBranch: n % 4 !== 0,
  committedAt: n % 97 === 0 ? null : iso(START + Math.floor(random() * 365 * 24) * 3_600_000),
}));

/** The baseline: one pass grouping the commits by issue. */
function groupByIssue() {
  const groups = new Map();
  for (const commit of commits) {
    const list = groups.get(commit.issueId);
    if (list) list.push(commit);
    else groups.set(commit.issueId, [commit]);
  }
  return groups;
}

const count = () => releaseIssueCounts(releases, issues, commits);

function median(samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function timed(work, into) {
  const t = performance.now();
  work();
  into.push(performance.now() - t);
}

for (let i = 0; i < 10; i++) {
  groupByIssue();
  count();
}
const counted = [...count().values()].reduce((sum, n) => sum + n, 0);
if (counted === 0) throw new Error('no issue was counted in any release: the data does not exercise the rule');

// Interleaved runs, alternating which side goes first.
const base = [];
const full = [];
for (let i = 0; i < RUNS; i++) {
  if (i % 2) {
    timed(groupByIssue, base);
    timed(count, full);
  } else {
    timed(count, full);
    timed(groupByIssue, base);
  }
}
const ratio = median(full) / median(base);
console.log(
  `release issue counts: ${RELEASES} releases, ${ISSUES} issues (${counted} shipped), ${COMMITS} commits: median ${median(full).toFixed(2)} ms | grouping the commits: median ${median(base).toFixed(2)} ms | ratio ${ratio.toFixed(2)}x (goal <= ${GOAL}x)`,
);
if (ratio > GOAL) process.exitCode = 1;
