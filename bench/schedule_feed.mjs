// The schedule runner's live feed under a burst: 500 changes of `agent_session` within one second,
// made in the in-process local cloud, reach the runner's list through the real realtime channel of
// `useScheduleRunFeed`. Goal: at most 2 refetches of the list (its invalidations are batched).
// Baseline printed beside it, same run: the refetches one invalidation per change would cause.
// The page's TypeScript (which reads Vite's build settings) is loaded through a Vite server.
import { createElement } from 'react';
import { createServer } from 'vite';

const CHANGES = Number(process.env.BENCH_CHANGES || 500);
const WINDOW_MS = 1000;
const GOAL = 2;

const vite = await createServer({
  configFile: false,
  root: new URL('..', import.meta.url).pathname,
  logLevel: 'error',
  server: { middlewareMode: true, hmr: false, ws: false },
  appType: 'custom',
});
const load = (path) => vite.ssrLoadModule(path);
await load('/web/app/testing/dom-in-node.ts');
const { QueryClient, QueryClientProvider, QueryObserver } = await import('@tanstack/react-query');
const { renderHook } = await import('@testing-library/react');
const { LocalCloud } = await load('/local-cloud/src/handler.ts');
const { signedInClient, DEMO_USERS } = await load('/web/app/testing/local-cloud.ts');
const { setSupabaseClientForTests } = await load('/web/app/cloud/client.ts');
const { authStore } = await load('/web/app/auth/auth-store.ts');
const { fetchLocalScheduleRuns, scheduleRunKeys, useScheduleRunFeed } = await load('/web/agents/runner/local-runs.ts');

const cloud = await LocalCloud.create({ seed: true });
const client = await signedInClient(cloud, DEMO_USERS.a.email);
setSupabaseClientForTests(client);
authStore.getState().setAuth((await client.auth.getSession()).data.session);

const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
let fetches = 0;
const observer = new QueryObserver(queryClient, {
  queryKey: scheduleRunKeys.local,
  queryFn: () => {
    fetches += 1;
    return fetchLocalScheduleRuns();
  },
});
const unsubscribe = observer.subscribe(() => {});
const wrapper = ({ children }) => createElement(QueryClientProvider, { client: queryClient }, children);
const view = renderHook(() => useScheduleRunFeed(), { wrapper });

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const settle = async () => {
  while (queryClient.isFetching() > 0) await sleep(10);
};

// The feed's channel is up once a single change reaches the list.
const { rows } = await cloud.db.query(`select id from public.agent_session where schedule_id is not null order by id limit 1`);
const runId = rows[0].id;
const touch = () => cloud.db.query(`update public.agent_session set updated_at = clock_timestamp() where id = $1`, [runId]);
await settle();
for (let tries = 0; ; tries++) {
  const before = fetches;
  await touch();
  await sleep(400);
  await settle();
  if (fetches > before) break;
  if (tries > 50) throw new Error('the feed never refreshed the list');
}

// The burst: CHANGES row changes as fast as the database takes them (ten rows a statement); the
// goal holds only if they all fall within one second. BENCH_SPREAD=1 spreads them evenly over the
// second instead, the harder case for a fixed batching delay (printed, same goal).
const PER_STATEMENT = 10;
const STATEMENT_MARGIN_MS = 100;
const { rows: made } = await cloud.db.query(
  `insert into public.agent_session (project_id, title, status, trigger)
   select '00000000-0000-4000-8000-0000000000c0', 'Bench ' || n, 'done', 'schedule' from generate_series(1, $1::int) n returning id`,
  [PER_STATEMENT],
);
const ids = made.map((row) => row.id);
await sleep(400);
await settle();
const statements = Math.ceil(CHANGES / PER_STATEMENT);
const before = fetches;
const started = performance.now();
for (let i = 0; i < statements; i++) {
  if (process.env.BENCH_SPREAD === '1') {
    // Statement i at i/statements of the window less the time one statement may take, so that the
    // last change still lands inside the window.
    const wait = started + (i * (WINDOW_MS - STATEMENT_MARGIN_MS)) / statements - performance.now();
    if (wait > 0) await sleep(wait);
  }
  await cloud.db.query(`update public.agent_session set updated_at = clock_timestamp() where id = any($1::uuid[])`, [ids]);
}
const burstMs = performance.now() - started;
// Until the feed has been quiet for two seconds: every change delivered and its refetch done.
for (let last = -1; last !== fetches; ) {
  last = fetches;
  await sleep(2000);
  await settle();
}
const refetches = fetches - before;

view.unmount();
unsubscribe();
setSupabaseClientForTests(null);
await client.removeAllChannels();
await cloud.close();
await vite.close();

console.log(`${CHANGES} agent_session changes in ${burstMs.toFixed(0)} ms`);
const met = refetches <= GOAL && burstMs <= WINDOW_MS;
console.log(`refetches of the runner's list: ${refetches} (one per change would be ${CHANGES}; goal <= ${GOAL}) ${met ? 'ok' : 'MISSED'}`);
process.exit(met ? 0 : 1);
