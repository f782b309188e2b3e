// Folding one more agent message chunk into an automatic run's view: with 1,000 items in the
// timeline against a 10-item timeline, measured in the same run. Goal: at most 2x.
// The page's TypeScript is loaded through a Vite server.
import { createServer } from 'vite';

const GOAL = 2;
const ROUNDS = Number(process.env.BENCH_N || 20000);

const vite = await createServer({
  configFile: false,
  root: new URL('..', import.meta.url).pathname,
  logLevel: 'error',
  server: { middlewareMode: true, hmr: false, ws: false },
  appType: 'custom',
});
const { autoRunReducer, initialAutoRunState } = await vite.ssrLoadModule('/web/agents/queue/auto-run-model.ts');
await vite.close();

const chunk = (text) => ({ kind: 'session_update', update: { sessionUpdate: 'agent_message_chunk', content: { type: 'text', text } } });
const tool = (i) => ({ kind: 'session_update', update: { sessionUpdate: 'tool_call', toolCallId: `t${i}`, title: `Read file ${i}`, kind: 'read', status: 'completed', locations: [{ path: `/w/f${i}.ts` }] } });

/** A state whose timeline holds `items` items, alternating tool calls and messages, ending with a message. */
function stateWith(items) {
  let state = initialAutoRunState();
  for (let i = 0; i < items; i++) state = autoRunReducer(state, i % 2 === items % 2 ? tool(i) : chunk(`message ${i} `));
  if (state.timeline.length !== items) throw new Error(`built ${state.timeline.length} items, wanted ${items}`);
  return state;
}

/** Nanoseconds per fold of one chunk into the given state (each fold starts from that state). */
function measure(state) {
  const event = chunk('more text ');
  let sink = 0;
  for (let i = 0; i < ROUNDS / 10; i++) sink += autoRunReducer(state, event).timeline.length;
  const started = process.hrtime.bigint();
  for (let i = 0; i < ROUNDS; i++) sink += autoRunReducer(state, event).timeline.length;
  const ns = Number(process.hrtime.bigint() - started) / ROUNDS;
  if (sink === 0) throw new Error('nothing folded');
  return ns;
}

const small = stateWith(10);
const large = stateWith(1000);
// Alternate the two, and take the best of five rounds each, so a pause of the machine hits both.
const smallRuns = [];
const largeRuns = [];
for (let round = 0; round < 5; round++) {
  smallRuns.push(measure(small));
  largeRuns.push(measure(large));
}
const smallNs = Math.min(...smallRuns);
const largeNs = Math.min(...largeRuns);
const ratio = largeNs / smallNs;
console.log(`one message chunk folded: ${largeNs.toFixed(0)} ns into 1,000 items, ${smallNs.toFixed(0)} ns into 10 items`);
console.log(`ratio ${ratio.toFixed(2)} (goal <= ${GOAL}) ${ratio <= GOAL ? 'ok' : 'MISSED'}`);
process.exit(ratio <= GOAL ? 0 : 1);
