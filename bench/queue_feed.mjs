// The local agent queue's live refresh under a burst: 200 changes of `agent_session` made in the
// in-process local cloud reach the queue through the real realtime channel of
// `useLocalAgentQueue`. Goal: at most 2 refetches of the queue (its invalidations are batched).
// Baseline printed beside it, same run: the refetches one invalidation per change would cause.
// The page's TypeScript (which reads Vite's build settings) is loaded through a Vite server.
import { createElement } from 'react';
import { createServer } from 'vite';

const CHANGES = Number(process.env.BENCH_CHANGES || 200);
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
const { QueryClient, QueryClientProvider } = await import('@tanstack/react-query');
const { renderHook } = await import('@testing-library/react');
const { LocalCloud } = await load('/local-cloud/src/handler.ts');
const { signedInClient, DEMO_USERS } = await load('/web/app/testing/local-cloud.ts');
const { setSupabaseClientForTests } = await load('/web/app/cloud/client.ts');
const { useLocalAgentQueue } = await load('/web/agents/queue/queue-data.ts');
const { queuedLocalSessionKey } = await load('/web/agents/queue/queue-model.ts');

const cloud = await LocalCloud.create({ seed: true });
const client = await signedInClient(cloud, DEMO_USERS.a.email);
setSupabaseClientForTests(client);

const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
let fetches = 0;
const key = JSON.stringify(queuedLocalSessionKey);
queryClient.getQueryCache().subscribe((event) => {
  if (event.type === 'updated' && event.action.type === 'fetch' && JSON.stringify(event.query.queryKey) === key) fetches += 1;
});
const wrapper = ({ children }) => createElement(QueryClientProvider, { client: queryClient }, children);
const view = renderHook(() => useLocalAgentQueue(), { wrapper });

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const settle = async () => {
  while (queryClient.isFetching() > 0) await sleep(10);
};

// The channel is up once a single change reaches the queue.
const sessionId = '00000000-0000-4000-8007-000000000010';
const touch = () => cloud.db.query(`update public.agent_session set updated_at = clock_timestamp() where id = $1`, [sessionId]);
await settle();
for (let tries = 0; ; tries++) {
  const before = fetches;
  await touch();
  await sleep(400);
  await settle();
  if (fetches > before) break;
  if (tries > 50) throw new Error('the live channel never refreshed the queue');
}

// The burst: CHANGES row changes as fast as the database takes them, ten rows a statement.
const PER_STATEMENT = 10;
const { rows: made } = await cloud.db.query(
  `insert into public.agent_session (project_id, title, status, agent_kind)
   select '00000000-0000-4000-8000-0000000000c0', 'Bench ' || n, 'done', 'local' from generate_series(1, $1::int) n returning id`,
  [PER_STATEMENT],
);
const ids = made.map((row) => row.id);
await sleep(400);
await settle();
const before = fetches;
const started = performance.now();
for (let i = 0; i < Math.ceil(CHANGES / PER_STATEMENT); i++) {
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
setSupabaseClientForTests(null);
await client.removeAllChannels();
await cloud.close();
await vite.close();

console.log(`${CHANGES} agent_session changes in ${burstMs.toFixed(0)} ms`);
const met = refetches <= GOAL;
console.log(`refetches of the local agent queue: ${refetches} (one per change would be ${CHANGES}; goal <= ${GOAL}) ${met ? 'ok' : 'MISSED'}`);
process.exit(met ? 0 : 1);
