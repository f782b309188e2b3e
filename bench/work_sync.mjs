// Applying logged issue changes to cached lists against reading from the local cloud, in the same
// run, over 10,000 cached issues:
// - one catch-up page of 500 issue UPDATEs applied to the cache against reading that page from the
//   cloud's change log; goal <= 0.5x;
// - one issue UPDATE applied to the cache against reading the issue list again; goal <= 0.05x.
// The page's TypeScript (which reads Vite's build settings) is loaded through a Vite server.
import { createServer } from 'vite';

const N = Number(process.env.BENCH_ISSUES || 10_000);
const PAGE = 500;
const RUNS = Number(process.env.BENCH_RUNS || 15);
const PAGE_GOAL = 0.5;
const ONE_GOAL = 1 / 20;
const PROJECT = '00000000-0000-4000-8000-0000000000c0';

const vite = await createServer({
  configFile: false,
  root: new URL('..', import.meta.url).pathname,
  logLevel: 'error',
  server: { middlewareMode: true, hmr: false, ws: false },
  appType: 'custom',
});
const load = (path) => vite.ssrLoadModule(path);
const { QueryClient, QueryObserver } = await import('@tanstack/react-query');
const { openDatabase } = await load('/local-cloud/src/database.ts');
const { LocalCloud } = await load('/local-cloud/src/handler.ts');
const { localCloudClient, DEMO_USERS, DEMO_PASSWORD } = await load('/web/app/testing/local-cloud.ts');
const { loadIssues } = await load('/web/app/work/issue-fetchers.ts');
const { workKeys } = await load('/web/app/work/keys.ts');
const { applyIssueSyncEvent, applyIssueSyncEvents } = await load('/web/app/realtime/issue-sync.ts');
const { syncLogEvent } = await load('/web/app/realtime/sync-events.ts');

// 10,000 issues of the demo project, and one statement that changes 500 of them: 500 logged UPDATEs.
const db = await openDatabase({ seed: true });
const { rows: counted } = await db.query('select count(*)::int as n from public.issue');
await db.query(
  `insert into public.issue (project_id, repository_id, external_id, number, title, status_label, priority_label, labels, assignees)
   select $1, r.id, 'I_bench_' || n, 1000 + n, 'Bench issue ' || n, 'todo', 'medium', '["bug"]', '[{"externalId": "1001", "login": "demo"}]'
   from generate_series(1, $2::int) n, public.repository r where r.name = 'demo-app'`,
  [PROJECT, N - counted[0].n],
);
const { rows: heads } = await db.query('select max(id)::int as id from public.sync_log');
const cursor = heads[0].id;
await db.query(
  `update public.issue set title = title || ' (edited)', priority_label = 'high'
   where id in (select id from public.issue where external_id like 'I_bench_%' order by number limit $1)`,
  [PAGE],
);
const cloud = await LocalCloud.create({ db });
const client = localCloudClient(cloud);
const { error } = await client.auth.signInWithPassword({ email: DEMO_USERS.a.email, password: DEMO_PASSWORD });
if (error) throw error;

async function readPage() {
  const { data, error: readError } = await client
    .from('sync_log')
    .select('id, table_name, row_id, op, row')
    .gt('id', cursor)
    .order('id', { ascending: true })
    .limit(PAGE);
  if (readError) throw new Error(readError.message);
  if (data.length !== PAGE) throw new Error(`read ${data.length} log rows, expected ${PAGE}`);
  return data;
}

async function readList() {
  const issues = await loadIssues(client);
  if (issues.length !== N) throw new Error(`read ${issues.length} issues, expected ${N}`);
  return issues;
}

// The cache as a screen holds it: the issue list of every project and the project's own, observed.
const issues = await readList();
const page = await readPage();
const events = page.map((row) => syncLogEvent(row));
const queryClient = new QueryClient({ defaultOptions: { queries: { staleTime: Infinity, enabled: false } } });
const observers = [workKeys.issues(), workKeys.issues(PROJECT)].map((queryKey) =>
  new QueryObserver(queryClient, { queryKey, queryFn: () => issues, enabled: false }).subscribe(() => {}),
);
const resetCache = () => {
  queryClient.setQueryData(workKeys.issues(), issues);
  queryClient.setQueryData(workKeys.issues(PROJECT), issues);
};

// What the catch-up does with a page it has read: the page's events applied in one call.
function applyPage() {
  resetCache();
  const t = performance.now();
  const applied = applyIssueSyncEvents(queryClient, events);
  const took = performance.now() - t;
  if (!applied.every(Boolean)) throw new Error('an update was not applied');
  return took;
}

function applyOne(i) {
  resetCache();
  const t = performance.now();
  if (!applyIssueSyncEvent(queryClient, events[i % events.length])) throw new Error('the update was not applied');
  return performance.now() - t;
}

async function timed(work) {
  const t = performance.now();
  await work();
  return performance.now() - t;
}

const median = (samples) => [...samples].sort((a, b) => a - b)[Math.floor(samples.length / 2)];

// Each comparison on its own: warm-up, then interleaved runs alternating which side goes first, so
// both sides see the same machine state and the same share of the collector's work.
async function compare(cached, cloudSide) {
  const local = [];
  const remote = [];
  for (let i = 0; i < 3; i++) {
    cached(i);
    await cloudSide();
  }
  for (let i = 0; i < RUNS; i++) {
    if (i % 2) {
      remote.push(await timed(cloudSide));
      local.push(cached(i));
    } else {
      local.push(cached(i));
      remote.push(await timed(cloudSide));
    }
  }
  return [local, remote];
}
const [pageApplies, pageReads] = await compare(applyPage, readPage);
const [oneApplies, listReads] = await compare(applyOne, readList);
const pageRatio = median(pageApplies) / median(pageReads);
const oneRatio = median(oneApplies) / median(listReads);
console.log(
  `work sync: ${PAGE} issue updates applied to ${N} cached issues: median ${median(pageApplies).toFixed(2)} ms | reading the page: median ${median(pageReads).toFixed(2)} ms | ratio ${pageRatio.toFixed(3)}x (goal <= ${PAGE_GOAL}x)`,
);
console.log(
  `work sync: one issue update applied: median ${median(oneApplies).toFixed(3)} ms | refetching the issue list: median ${median(listReads).toFixed(1)} ms | ratio ${oneRatio.toFixed(4)}x (goal <= ${ONE_GOAL}x)`,
);
for (const stop of observers) stop();
queryClient.clear();
await client.removeAllChannels();
await cloud.close();
await db.close();
await vite.close();
if (pageRatio > PAGE_GOAL || oneRatio > ONE_GOAL) process.exitCode = 1;
