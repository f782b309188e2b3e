// `create_project`'s insert with the plan's project limit checked in the same statement against a
// plain insert of the same project row, each in a transaction that is rolled back, alternating in
// the same run on the same database (a Pro workspace near its limit, beside 2,000 other projects).
// Goal: <= 1.5x.
import { openDatabase } from '../src/database.js';
import { insertProjectWithinLimit } from '../src/functions/projects.js';

const RUNS = Number(process.env.BENCH_RUNS || 301);
const OTHERS = Number(process.env.BENCH_PROJECTS || 2_000);
const GOAL = 1.5;
const WORKSPACE = '00000000-0000-4000-8000-0000000000b0';

const db = await openDatabase({ seed: true });
// Other workspaces' projects, so the count reads among many rows.
await db.query(`insert into public.workspace (id, name, plan) values ('00000000-0000-4000-8000-00000000bb01', 'bench', 'business')`);
await db.query(
  `insert into public.project (workspace_id, name, key) select '00000000-0000-4000-8000-00000000bb01', 'P' || n, 'P' || n from generate_series(1, $1::int) n`,
  [OTHERS],
);
// Seven projects of the demo workspace's ten.
await db.query(`insert into public.project (workspace_id, name, key) select $1, 'Own ' || n, 'OWN' || n from generate_series(1, 5) n`, [WORKSPACE]);
const row = { workspaceId: WORKSPACE, name: 'Bench', key: 'BENCH', description: '', color: '#5ed0b0', mode: 'kanban' };

async function timed(fn: (tx: Parameters<Parameters<typeof db.transaction>[0]>[0]) => Promise<unknown>): Promise<number> {
  const t = performance.now();
  await db.transaction(async (tx) => {
    const id = await fn(tx);
    if (!id) throw new Error('no project inserted');
    await tx.rollback();
  });
  return performance.now() - t;
}

const limited = () => timed((tx) => insertProjectWithinLimit(tx, row));
const plain = () =>
  timed(async (tx) => (await tx.query<{ id: string }>(
    `insert into public.project (workspace_id, name, key, description, color, mode) values ($1, $2, $3, $4, $5, $6) returning id`,
    [row.workspaceId, row.name, row.key, row.description, row.color, row.mode])).rows[0]?.id);

for (let i = 0; i < 20; i++) {
  await limited();
  await plain();
}
const a: number[] = [];
const b: number[] = [];
for (let i = 0; i < RUNS; i++) {
  a.push(await limited());
  b.push(await plain());
}
const median = (xs: number[]) => [...xs].sort((x, y) => x - y)[Math.floor(xs.length / 2)];
const ratio = median(a) / median(b);
console.log(`create_project insert with limit: median ${median(a).toFixed(3)} ms; plain insert: ${median(b).toFixed(3)} ms; ratio ${ratio.toFixed(2)} (goal <= ${GOAL}) ${ratio <= GOAL ? 'MET' : 'NOT MET'}`);
await db.close();
process.exitCode = ratio <= GOAL ? 0 : 1;
