#!/usr/bin/env node
// Local documents through build/vexlor-cmd, each figure against a baseline measured in the same run:
//  - listDocEntries of a 2,000-document vault through the local source vs. the bare list_doc_entries
//    round trip (goal <= 1.15x);
//  - 200 writes within 2 s to one vault: how many sync_vault calls follow the burst (goal: exactly 1);
//  - the first open of a 2,000-document repository (vault resolution with its clone, then the listing)
//    vs. a `git clone` of it by hand (goal <= 1.3x).
// The remote is a bare repository behind a GitHub address (an insteadOf rule of a private git
// configuration). The app's modules are loaded through Vite; the page's native bridge is played by
// this process, forwarding to vexlor-cmd. The vault resolution starts at the repository's owner and
// name (the repository metadata query against the cloud is left out).
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createServer } from 'vite';
import { isVexlorCmdBuilt, startVexlorCmd } from '../web/app/testing/vexlor-cmd.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const DOCS = 2000;
const ROUNDS = Number(process.env.BENCH_N || 20);
const CLONE_ROUNDS = Number(process.env.BENCH_CLONE_N || 5);
const WRITES = 200;
const BURST_MS = 2000;
const GOALS = { list: 1.15, clone: 1.3 };

if (!isVexlorCmdBuilt()) {
  console.log('docs_local: build/vexlor-cmd is not built; skipped');
  process.exit(0);
}

const work = mkdtempSync(join(tmpdir(), 'bench-docs-local-'));
const gitConfig = join(work, 'gitconfig');
writeFileSync(
  gitConfig,
  `[user]\n\tname = Bench\n\temail = bench@vexlor.invalid\n[init]\n\tdefaultBranch = main\n` +
    `[url "file://${work}/remote/"]\n\tinsteadOf = https://github.com/bench/\n`,
);
const gitEnv = {
  ...Object.fromEntries(Object.entries(process.env).filter(([key]) => !key.startsWith('GIT_'))),
  HOME: work,
  GIT_CONFIG_NOSYSTEM: '1',
  GIT_CONFIG_GLOBAL: gitConfig,
  GIT_ALLOW_PROTOCOL: 'https:ssh:file',
  GIT_TERMINAL_PROMPT: '0',
};
const git = (args, cwd) => execFileSync('git', args, { cwd, env: gitEnv, encoding: 'utf8', maxBuffer: 64 << 20 });

// The remote: 2,000 documents in 20 folders, one commit.
const seed = join(work, 'seed');
for (let i = 0; i < DOCS; i += 1) {
  const folder = join(seed, 'docs', `area-${i % 20}`);
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, `note-${String(i).padStart(4, '0')}.md`), `# Note ${i}\n\n${'Some text of the note. '.repeat(20)}\n`);
}
git(['init', '--quiet', seed]);
git(['add', '--all'], seed);
git(['commit', '--quiet', '--message', 'Seed'], seed);
git(['clone', '--quiet', '--bare', seed, join(work, 'remote', 'notes.git')]);

const cmd = await startVexlorCmd({ gitConfig, env: { GIT_ALLOW_PROTOCOL: 'https:ssh:file' } });
let syncCalls = 0;
const syncsRunning = new Set();
/** Resolves once no sync_vault call is running. */
const syncsSettled = async () => {
  while (syncsRunning.size > 0) await Promise.allSettled([...syncsRunning]);
};
globalThis.window = {
  __VEXLOR__: {
    windowLabel: 'main',
    invoke: (name, args) => {
      const reply = cmd.invoke(name, args);
      if (name === 'sync_vault') {
        syncCalls += 1;
        syncsRunning.add(reply);
        void reply.catch(() => {}).finally(() => syncsRunning.delete(reply));
      }
      return reply;
    },
    listen: async () => () => {},
    emit: async () => {},
    channel: () => ({ __channel__: 0 }),
  },
};

const vite = await createServer({
  root,
  configFile: false,
  logLevel: 'error',
  appType: 'custom',
  server: { middlewareMode: true, hmr: false, ws: false },
  define: { 'import.meta.env.NEXT_PUBLIC_LOG_LEVEL': JSON.stringify('silent') },
});
const load = (path) => vite.ssrLoadModule(path);
const { createLocalDocSource } = await load('/web/docs/desktop/local-source.ts');
const { createVaultSyncScheduler } = await load('/web/docs/desktop/sync-scheduler.ts');
const { syncVault } = await load('/web/app/vaults/commands.ts');
const { resolveVault, vaultStore } = await load('/web/app/vaults/store.ts');

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
function report(name, ours, baseName, base, goal) {
  const ratio = ours / base;
  console.log(
    `${name}: ${ours.toFixed(2)} ms | ${baseName}: ${base.toFixed(2)} ms | ${ratio.toFixed(2)}x of baseline (goal <= ${goal}x) ${ratio <= goal ? 'ok' : 'MISSED'}`,
  );
}
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

/** A page life: a resolver that starts at owner and name, and a scheduler of its own. */
function newPage() {
  vaultStore.setState({ vaults: [], isLoading: false, hasLoaded: false, error: null });
  const memo = new Map();
  const vault = () => {
    if (!memo.has('v')) memo.set('v', resolveVault('bench', 'notes', 'main', null));
    return memo.get('v');
  };
  const resolver = {
    vaultForRepository: vault,
    docsVaultForProject: async () => ({ repositoryId: 'r', vaultName: await vault() }),
  };
  const scheduler = createVaultSyncScheduler(syncVault, { focusTarget: new EventTarget() });
  return { scheduler, source: createLocalDocSource(resolver, scheduler) };
}

const pages = [];
try {
  // 1. The first open against a clone by hand, interleaved; each open starts without a vault.
  const opened = [];
  const byHand = [];
  for (let i = 0; i < CLONE_ROUNDS + 1; i += 1) {
    const target = join(work, `by-hand-${i}`);
    let t0 = performance.now();
    git(['clone', '--quiet', 'https://github.com/bench/notes.git', target]);
    if (i > 0) byHand.push(performance.now() - t0);
    rmSync(target, { recursive: true, force: true });

    const page = newPage();
    t0 = performance.now();
    const entries = await page.source.listDocEntries('p');
    if (i > 0) opened.push(performance.now() - t0);
    if (entries.length !== DOCS) throw new Error(`listed ${entries.length} entries`);
    page.scheduler.stop();
    await syncsSettled();
    const [vault] = await cmd.invoke('list_vaults');
    rmSync(vault.path, { recursive: true, force: true });
  }
  report(`first open (${DOCS} documents)`, median(opened), 'git clone by hand', median(byHand), GOALS.clone);

  // 2. Listing an opened vault.
  const page = newPage();
  pages.push(page);
  const name = (await page.source.listDocEntries('p')) && (await cmd.invoke('list_vaults'))[0].name;
  const bare = [];
  const listed = [];
  for (let i = 0; i < ROUNDS + 3; i += 1) {
    let t0 = performance.now();
    const raw = await cmd.invoke('list_doc_entries', { vaultName: name });
    if (i >= 3) bare.push(performance.now() - t0);
    t0 = performance.now();
    const entries = await page.source.listDocEntries('p');
    if (i >= 3) listed.push(performance.now() - t0);
    if (raw.length !== DOCS || entries.length !== DOCS) throw new Error('short listing');
  }
  report(`listDocEntries (${DOCS} documents)`, median(listed), 'bare list_doc_entries', median(bare), GOALS.list);

  // 3. A burst of writes: the syncs that follow it.
  await syncsSettled(); // the first-use sync of step 2
  const before = syncCalls;
  const start = performance.now();
  for (let i = 0; i < WRITES; i += 1) {
    await page.source.putDocument({ repositoryId: 'r', path: `docs/burst/w-${i % 10}.md`, markdown: `# Write ${i}\n` });
    const due = start + ((i + 1) * BURST_MS) / WRITES;
    const wait = due - performance.now();
    if (wait > 0) await sleep(wait);
  }
  const burstMs = performance.now() - start;
  await sleep(4000);
  const syncs = syncCalls - before;
  console.log(`${WRITES} writes in ${burstMs.toFixed(0)} ms: ${syncs} sync_vault call(s) after the burst (goal: exactly 1) ${syncs === 1 ? 'ok' : 'MISSED'}`);
  const remote = git(['--git-dir', join(work, 'remote', 'notes.git'), 'log', '-1', '--format=%s', 'main']).trim();
  if (remote !== 'docs: sync from Vexlor desktop') throw new Error(`the burst did not reach the remote: ${remote}`);
} finally {
  for (const page of pages) page.scheduler.stop();
  await cmd.close();
  await vite.close();
  rmSync(work, { recursive: true, force: true });
}
// Figures are reported, not enforced: a missed goal reads MISSED above.
process.exit(0);
