// Mapping 10,000 issue rows to records and laying the work outbox over them: with 500 queued
// patches against the same work with an empty outbox, measured in the same run. Goal: <= 1.5x.
// The TypeScript sources are loaded through the local cloud's tsx.
const { tsImport } = await import(new URL('../local-cloud/node_modules/tsx/dist/esm/api/index.mjs', import.meta.url).href);
const { issueFromRow } = await tsImport('../web/app/work/issues.ts', import.meta.url);
const { overlayPendingPatches } = await tsImport('../web/app/outbox/overlay.ts', import.meta.url);

const ROWS = Number(process.env.BENCH_ROWS || 10_000);
const QUEUED = Number(process.env.BENCH_QUEUED || 500);
const RUNS = Number(process.env.BENCH_RUNS || 60);
const GOAL = 1.5;

const rowId = (n) => `00000000-0000-4000-8001-${n.toString(16).padStart(12, '0')}`;
const rows = Array.from({ length: ROWS }, (_, n) => ({
  id: rowId(n),
  repository_id: 'repo-1',
  project_id: 'project-1',
  provider: 'github',
  external_id: n % 10 === 0 ? null : `I_${n}`,
  number: n,
  sync_state: 'synced',
  title: `Issue ${n}`,
  state: n % 6 === 5 ? 'closed' : 'open',
  status_label: ['backlog', 'todo', 'in-progress', 'ready-for-agent', 'in-review', 'done'][n % 6],
  priority_label: ['urgent', 'high', 'medium', 'low'][n % 4],
  assignees: n % 3 === 0 ? [{ externalId: '1001', login: 'demo' }] : [],
  labels: n % 5 === 0 ? ['bug', 'agent:claude'] : ['enhancement'],
  milestone_id: null,
  author_external_id: '1001',
  author_login: 'demo',
  created_by: null,
  story_points: [1, 2, 3, 5, 8, 13, null][n % 7],
  backlog_rank: n.toString(36),
  assignee_user_id: null,
  source_updated_at: new Date(Date.UTC(2026, 0, 1) + n * 60_000).toISOString(),
  source_created_at: '2025-12-01T00:00:00.000Z',
  repository: { name: 'app', project_id: 'project-1' },
  sprint_item: n % 4 === 0 ? [{ sprint: { id: 'sprint-1', state: 'active' } }] : [],
}));
const queued = Array.from({ length: QUEUED }, (_, i) => ({
  issueId: rowId((i * 7919) % ROWS),
  patch: i % 2 ? { statusKey: 'done', state: 'closed' } : { priorityKey: 'urgent' },
}));

function load(outbox) {
  const now = Date.now();
  return overlayPendingPatches(rows.map((row) => issueFromRow(row, now)), outbox);
}

function median(samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function timed(outbox, into) {
  const t = performance.now();
  load(outbox);
  into.push(performance.now() - t);
}

// Interleaved runs, alternating which side goes first, so both see the same machine state and
// the same share of the collector's work.
for (let i = 0; i < 10; i++) {
  load([]);
  load(queued);
}
const empty = [];
const full = [];
for (let i = 0; i < RUNS; i++) {
  if (i % 2) {
    timed([], empty);
    timed(queued, full);
  } else {
    timed(queued, full);
    timed([], empty);
  }
}
const ratio = median(full) / median(empty);
console.log(
  `work records: ${ROWS} rows, ${QUEUED} queued patches: median ${median(full).toFixed(2)} ms | empty outbox: median ${median(empty).toFixed(2)} ms | ratio ${ratio.toFixed(2)}x (goal <= ${GOAL}x)`,
);
if (ratio > GOAL) process.exitCode = 1;
