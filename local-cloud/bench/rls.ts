// A page's worth of reads through the row-level policies: the demo user's reads as the app asks for
// them (the issue list, the board's statuses and sprints, a channel's messages, the documents list),
// turned into SQL by the REST layer, each timed as the demo user against the same SQL as the service
// role, alternating in the same run on the seeded database. Goal: <= 1.5x per read and for the page.
// BENCH_EXPLAIN=1 prints each read's EXPLAIN ANALYZE as the user.
import { openDatabase } from '../src/database.js';
import { asCaller, callerFromClaims, SERVICE, type Caller, type Db, type Tx } from '../src/db.js';
import { Catalog } from '../src/catalog.js';
import { RestApi } from '../src/rest.js';

const RUNS = Number(process.env.BENCH_RUNS || 301);
const WARMUP = 30;
const GOAL = 1.5;
const DEMO_USER = '00000000-0000-4000-8000-000000000001';
const DEMO_PROJECT = '00000000-0000-4000-8000-0000000000c0';
const GENERAL_CHANNEL = '00000000-0000-4000-8000-0000000000d0';

// The front end's column lists (web/app/work/issues.ts, web/app/work/issue-fetchers.ts,
// web/app/chat/records.ts, web/docs/source/cloud-source.ts).
const ISSUE_COLUMNS =
  'id, repository_id, project_id, provider, external_id, number, sync_state, title, state, status_label, priority_label, ' +
  'assignees, labels, milestone_id, author_external_id, author_login, created_by, story_points, backlog_rank, ' +
  'assignee_user_id, source_updated_at, source_created_at, repository(name, project_id), sprint_item(sprint(id, state))';
const SPRINT_COLUMNS =
  'id, project_id, name, goal, state, start_date, end_date, committed_points, completed_points, sprint_snapshot(snapshot_on, remaining_points)';
const MESSAGE_COLUMNS =
  'id, channel_id, author_id, body, thread_root_id, also_sent_to_channel, edited_at, created_at, updated_at, ' +
  'author:users(id, display_name, account_name, avatar_url), ' +
  'attachments:message_attachment(id, path, file_name, mime_type, size_bytes), share_reference';
const ENTRY_COLUMNS = 'repository_id, path, title, source_updated_at, git_blob_sha, last_commit_message, last_commit_author';

const READS: { name: string; table: string; params: Record<string, string> }[] = [
  { name: 'issue list', table: 'issue', params: { select: ISSUE_COLUMNS, order: 'source_updated_at.desc' } },
  { name: 'board statuses', table: 'status_option', params: { select: 'key, display_name, color, category', order: 'order.asc' } },
  { name: 'board sprints', table: 'sprint', params: { select: SPRINT_COLUMNS, state: 'in.(active,planned)', order: 'created_at.asc' } },
  {
    name: 'channel messages',
    table: 'message',
    params: { select: MESSAGE_COLUMNS, channel_id: `eq.${GENERAL_CHANNEL}`, order: 'created_at.desc', limit: '200' },
  },
  { name: 'documents list', table: 'document', params: { select: ENTRY_COLUMNS, project_id: `eq.${DEMO_PROJECT}`, order: 'path' } },
];

const db = await openDatabase({ seed: true });
const catalog = await Catalog.load(db);
// The demo user's claims as a signed-in session carries them.
const now = Math.floor(Date.now() / 1000);
const demo: Caller = callerFromClaims({
  iss: 'http://127.0.0.1:54321/auth/v1', aud: 'authenticated', sub: DEMO_USER, exp: now + 3600, iat: now,
  email: 'demo@vexlor.local', phone: '', app_metadata: { provider: 'email', providers: ['email'] }, user_metadata: {},
  role: 'authenticated', aal: 'aal1', amr: [{ method: 'password', timestamp: now }], session_id: crypto.randomUUID(), is_anonymous: false,
});

/** The SQL the REST layer runs for a read: its handler answers through a database that keeps the statement. */
async function sqlOf(table: string, params: Record<string, string>): Promise<{ text: string; params: unknown[] }> {
  let kept: { text: string; params: unknown[] } | null = null;
  const recording = {
    transaction: <T>(fn: (tx: Tx) => Promise<T>) =>
      db.transaction((tx) => fn(new Proxy(tx, {
        get: (target, key) => key === 'query'
          ? (text: string, values: unknown[] = []) => {
              if (!text.includes('set_config')) kept = { text, params: values };
              return target.query(text, values);
            }
          : Reflect.get(target, key),
      }))),
  } as unknown as Db;
  const reply = await new RestApi(recording, () => catalog).handle(
    { method: 'GET', path: table, params: new URLSearchParams(params), headers: new Headers(), body: undefined },
    demo,
  );
  if (reply.status !== 200 || !kept) throw new Error(`${table}: HTTP ${reply.status} ${JSON.stringify(reply.body)}`);
  return kept;
}

const reads = await Promise.all(READS.map(async (r) => ({ ...r, sql: await sqlOf(r.table, r.params) })));

async function run(caller: Caller, sql: { text: string; params: unknown[] }): Promise<{ ms: number; rows: number }> {
  const t = performance.now();
  const rows = await asCaller(db, caller, async (tx) => (await tx.query(sql.text, sql.params)).rows.length);
  return { ms: performance.now() - t, rows };
}

if (process.env.BENCH_EXPLAIN) {
  for (const r of reads) {
    const plan = await asCaller(db, demo, (tx) => tx.query<{ 'QUERY PLAN': string }>(`explain (analyze, costs off) ${r.sql.text}`, r.sql.params));
    console.log(`--- ${r.name}\n${plan.rows.map((row) => row['QUERY PLAN']).join('\n')}`);
  }
}

const median = (samples: number[]) => [...samples].sort((a, b) => a - b)[Math.floor(samples.length / 2)];
const asUser = reads.map(() => [] as number[]);
const asService = reads.map(() => [] as number[]);
for (let i = 0; i < WARMUP + RUNS; i++) {
  for (const [k, r] of reads.entries()) {
    // Alternate which runs first, so neither side always meets a warmer cache.
    const order = i % 2 ? [demo, SERVICE] : [SERVICE, demo];
    const counts: number[] = [];
    for (const caller of order) {
      const { ms, rows } = await run(caller, r.sql);
      counts.push(rows);
      if (i >= WARMUP) (caller === demo ? asUser : asService)[k].push(ms);
    }
    // The same read: the demo user sees every row of the seeded data these reads ask for.
    if (counts[0] === 0 || counts[0] !== counts[1]) throw new Error(`${r.name}: ${counts.join(' and ')} rows`);
  }
}

let worst = 0;
for (const [k, r] of reads.entries()) {
  const ratio = median(asUser[k]) / median(asService[k]);
  worst = Math.max(worst, ratio);
  console.log(
    `${r.name.padEnd(18)} user ${median(asUser[k]).toFixed(2)} ms | service role ${median(asService[k]).toFixed(2)} ms | ratio ${ratio.toFixed(2)}x`,
  );
}
const pageUser = asUser.reduce((sum, samples) => sum + median(samples), 0);
const pageService = asService.reduce((sum, samples) => sum + median(samples), 0);
const page = pageUser / pageService;
const met = page <= GOAL && worst <= GOAL;
console.log(
  `page (${reads.length} reads)     user ${pageUser.toFixed(2)} ms | service role ${pageService.toFixed(2)} ms | ratio ${page.toFixed(2)}x, worst read ${worst.toFixed(2)}x ` +
    `(goal <= ${GOAL}x): ${met ? 'MET' : 'NOT MET'}`,
);
await db.close();
if (!met) process.exitCode = 1;
