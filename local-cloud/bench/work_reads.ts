// Reading 10,000 issues as the issue list does (with its two embeds: the repository and the
// sprints through sprint_item) against the same select without embeds, in the same run. Goal: <= 3x.
import { createClient } from '@supabase/supabase-js';
import WebSocket from 'ws';
import { openDatabase } from '../src/database.js';
import { LocalCloud } from '../src/handler.js';

const N = Number(process.env.BENCH_ISSUES || 10_000);
const RUNS = Number(process.env.BENCH_RUNS || 15);
const GOAL = 3;
const PROJECT = '00000000-0000-4000-8000-0000000000c0';
const COLUMNS =
  'id, repository_id, project_id, provider, external_id, number, sync_state, title, state, status_label, priority_label, ' +
  'assignees, labels, milestone_id, author_external_id, author_login, created_by, story_points, backlog_rank, ' +
  'assignee_user_id, source_updated_at, source_created_at';
const EMBEDS = ', repository(name, project_id), sprint_item(sprint(id, state))';

const db = await openDatabase({ seed: true });
await db.query(
  `insert into public.issue (project_id, repository_id, external_id, number, title, status_label, priority_label, labels, assignees)
   select $1, r.id, 'I_bench_' || n, 1000 + n, 'Bench issue ' || n, 'todo', 'medium', '["bug"]', '[{"externalId": "1001", "login": "demo"}]'
   from generate_series(1, $2::int) n, public.repository r where r.name = 'demo-app'`,
  [PROJECT, N - 30],
);
await db.query(
  `insert into public.sprint_item (sprint_id, issue_id)
   select s.id, i.id from public.sprint s, public.issue i
   where s.name = 'Sprint 1' and i.number % 4 = 0 and i.external_id like 'I_bench_%'`,
);
const cloud = await LocalCloud.create({ db });
const client = createClient('http://127.0.0.1:54321', cloud.settings.publishableKey, {
  global: { fetch: cloud.fetch },
  auth: { persistSession: false, autoRefreshToken: false },
  realtime: { transport: WebSocket as never },
});
const { error } = await client.auth.signInWithPassword({ email: 'demo@vexlor.local', password: 'vexlor-demo' });
if (error) throw error;

async function read(columns: string): Promise<number> {
  const t = performance.now();
  const { data, error: readError } = await client.from('issue').select(columns).order('source_updated_at', { ascending: false });
  if (readError) throw new Error(readError.message);
  if (data.length !== N) throw new Error(`read ${data.length} issues, expected ${N}`);
  return performance.now() - t;
}

const median = (samples: number[]) => [...samples].sort((a, b) => a - b)[Math.floor(samples.length / 2)];
await read(COLUMNS);
await read(COLUMNS + EMBEDS);
const plain: number[] = [];
const embedded: number[] = [];
for (let i = 0; i < RUNS; i++) {
  if (i % 2) {
    plain.push(await read(COLUMNS));
    embedded.push(await read(COLUMNS + EMBEDS));
  } else {
    embedded.push(await read(COLUMNS + EMBEDS));
    plain.push(await read(COLUMNS));
  }
}
const ratio = median(embedded) / median(plain);
console.log(
  `issue list: ${N} issues with both embeds: median ${median(embedded).toFixed(1)} ms | without embeds: median ${median(plain).toFixed(1)} ms | ratio ${ratio.toFixed(2)}x (goal <= ${GOAL}x)`,
);
await cloud.close();
await db.close();
if (ratio > GOAL) process.exitCode = 1;
