// Local agent chat, chunk to screen: the fake ACP agent streams 1,000 message chunks through the
// real command driver (build/vexlor-cmd behind the page's desktop bridge) into the agent drawer.
// For each chunk: the time from its leaving the agent (recorded by a pass-through between driver
// and agent) to its text in the drawer's DOM. Baseline, same page and run: the same 1,000 chunks of
// a second run to a bare channel listener. Goal: p95 to screen <= 2x the bare listener's p95.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { repoRoot, startCloudPage } from '../../e2e/browser/harness.mjs';
import { openNativeSandbox } from '../../e2e/browser/native-sandbox.mjs';

const CHUNKS = Number(process.env.BENCH_CHUNKS || 1000);
const GOAL_RATIO = 2;
const T = JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/en.json`, 'utf8'));

const marker = (i) => `«c${i}» `;
const steps = [];
for (let i = 0; i < CHUNKS; i++) {
  steps.push({ update: { sessionUpdate: 'agent_message_chunk', content: { type: 'text', text: marker(i) } } });
  steps.push({ sleep: 2 });
}

const sandbox = openNativeSandbox('vexlor-bench-agent-chat-');
const tapLog = join(sandbox.work, 'tap.log');
sandbox.addFakeAgent({ turns: [{ steps, stopReason: 'end_turn' }] }, { env: { TAP_LOG: tapLog }, wrapper: `${repoRoot}/bench/agent_chat/tap-agent.cjs` });
sandbox.addClaudeStub();

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};

const setup = await startCloudPage(`${repoRoot}/test-artifacts/agent-chat-bench-dist`);
let native;
let exitCode = 1;
try {
  const context = await setup.browser.newContext({ locale: 'en-US', viewport: { width: 1280, height: 860 } });
  const page = await context.newPage();
  native = await sandbox.attach(page, setup.preview.origin);
  await page.goto(`${setup.preview.origin}/`);
  await page.getByLabel(T.Auth.emailLabel).fill('demo@vexlor.local');
  await page.getByLabel(T.Auth.passwordLabel, { exact: true }).fill('vexlor-demo');
  await page.locator('form').getByRole('button', { name: T.Auth.signIn }).click();
  await page.locator('[data-slot="app-shell"]').waitFor({ timeout: 60_000 });
  await page.locator('[data-slot="page-header"]').getByRole('button', { name: T.Agent.title }).click();
  const drawer = page.locator('[data-slot="agent-drawer"]');
  await drawer.getByRole('combobox', { name: T.LocalAgentChat.agent }).selectOption('claude');
  await drawer.getByRole('textbox', { name: T.Agent.title }).fill('Stream');

  // The drawer: when each marker first appears in its text.
  await page.evaluate((count) => {
    const seen = [];
    window.__benchScreen = seen;
    const root = document.querySelector('[data-slot="agent-drawer"]');
    let next = 0;
    new MutationObserver(() => {
      const text = root.textContent ?? '';
      const now = performance.timeOrigin + performance.now();
      while (next < count && text.includes(`«c${next}»`)) seen[next++] = now;
    }).observe(root, { subtree: true, childList: true, characterData: true });
  }, CHUNKS);
  await drawer.getByRole('textbox', { name: T.Agent.title }).press('Enter');
  await page.waitForFunction((count) => window.__benchScreen.length === count && window.__benchScreen.every(Boolean), CHUNKS, { timeout: 180_000, polling: 200 });
  const screen = await page.evaluate(() => window.__benchScreen);

  // The bare listener: a second run of the same agent, its channel recording each chunk's arrival.
  const vaultName = (await page.evaluate(() => window.__VEXLOR__.invoke('list_vaults')))[0].name;
  const bare = await page.evaluate(
    async ({ vaultName, count }) => {
      const bridge = window.__VEXLOR__;
      const seen = [];
      let done;
      const finished = new Promise((resolve) => (done = resolve));
      const onEvent = bridge.channel((message) => {
        if (message.kind === 'session_update' && message.update?.sessionUpdate === 'agent_message_chunk') {
          const match = /«c(\d+)»/.exec(message.update.content.text);
          if (match) seen[Number(match[1])] = performance.timeOrigin + performance.now();
        }
        if (message.kind === 'exit') done();
      });
      await bridge.invoke('start_agent_run', {
        runId: 'bench-bare',
        vaultName,
        extraVaultNames: [],
        prompt: 'Stream',
        unattended: true,
        agent: 'codex',
        modelId: null,
        gitToken: null,
        mcpEndpoint: 'https://cloud.example.com/functions/v1/mcp',
        mcpToken: 'vexlor_pat_0123456789abcdef',
        onEvent,
      });
      await finished;
      return seen.slice(0, count);
    },
    { vaultName, count: CHUNKS },
  );

  // The pass-through's records: the chat's agent streamed first, the bare run's second.
  const taps = readFileSync(tapLog, 'utf8').trim().split('\n').map((line) => JSON.parse(line));
  const chatTaps = taps.slice(0, CHUNKS);
  const bareTaps = taps.slice(CHUNKS, 2 * CHUNKS);
  const latencies = (arrivals, left) => left.map((tap, i) => arrivals[i] - tap.at);
  const toScreen = latencies(screen, chatTaps);
  const toListener = latencies(bare, bareTaps);
  if (toScreen.some(Number.isNaN) || toListener.some(Number.isNaN)) throw new Error('a chunk was not matched');
  const p95Screen = percentile(toScreen, 95);
  const p95Listener = percentile(toListener, 95);
  const ratio = p95Screen / p95Listener;
  console.log(`${CHUNKS} chunks; p50 to screen ${percentile(toScreen, 50).toFixed(1)} ms, p50 to a bare listener ${percentile(toListener, 50).toFixed(1)} ms`);
  console.log(`p95 to screen ${p95Screen.toFixed(1)} ms, p95 to a bare listener ${p95Listener.toFixed(1)} ms`);
  console.log(`ratio ${ratio.toFixed(2)} (goal <= ${GOAL_RATIO}) ${ratio <= GOAL_RATIO ? 'ok' : 'MISSED'}`);
  exitCode = ratio <= GOAL_RATIO ? 0 : 1;
  // Another agent stops the chat's run, so the driver has no run left when its input ends.
  await drawer.getByRole('combobox', { name: T.LocalAgentChat.agent }).selectOption('vexlor');
  await page.waitForFunction(() => !document.querySelector('[data-slot="agent-drawer"]')?.textContent?.includes('«c0»'));
  await context.close();
} finally {
  await native?.close().catch((error) => console.error('closing vexlor-cmd:', error));
  await setup.stop();
  sandbox.close();
}
process.exit(exitCode);
