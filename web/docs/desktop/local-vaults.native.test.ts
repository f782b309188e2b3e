// Local documents end to end: the local and desktop sources, the resolver and
// the sync scheduler calling build/vexlor-cmd for real, with the local
// cloud's git host stand-in (bare repositories behind the GitHub addresses)
// as the remote and the in-process local cloud for repository metadata.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { QueryClient } from '@tanstack/react-query';
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { GitHost, seededRepositories } from '../../../local-cloud/src/standins/git-host';
import { setSupabaseClientForTests } from '../../app/cloud/client';
import { invokeCommand } from '../../app/desktop/bridge';
import type { DocSource } from '../../app/docs/source';
import { DEMO_PASSWORD, DEMO_USERS, localCloudClient, startLocalCloud, type LocalCloud } from '../../app/testing/local-cloud';
import { NATIVE_CMD_SKIP_REASON, installNativeCmd, isVexlorCmdBuilt, type NativeCmd } from '../../app/testing/native-cmd';
import { syncVault } from '../../app/vaults/commands';
import type { LocalVault } from '../../app/vaults/records';
import { vaultStore } from '../../app/vaults/store';
import { workKeys } from '../../app/work/keys';
import { createLocalDocSource } from './local-source';
import { connectRemoteAppliedInvalidation } from './remote-applied';
import { createVaultResolver } from './resolver';
import { createVaultSyncScheduler, VAULT_SYNC_MESSAGE, type VaultSyncScheduler } from './sync-scheduler';

const PROJECT = '00000000-0000-4000-8000-0000000000c0';
const VAULT = 'vexlor-demo__demo-docs';
const built = isVexlorCmdBuilt();

let dir: string;
let host: GitHost;
let cloud: LocalCloud;
let client: SupabaseClient;
let native: NativeCmd | undefined;
let docsRepo: string;
/** Everything a "page life" made, stopped before the next one starts. */
let page: { scheduler: VaultSyncScheduler; source: DocSource; suspended: string[] } | null = null;

/** Git as another person's machine runs it, through the same GitHub addresses. */
function git(args: string[], cwd?: string): string {
  const env = Object.fromEntries(Object.entries(process.env).filter(([key]) => !key.startsWith('GIT_')));
  return execFileSync('git', args, {
    cwd,
    encoding: 'utf8',
    env: {
      ...env,
      HOME: join(dir, 'home'),
      GIT_CONFIG_NOSYSTEM: '1',
      GIT_CONFIG_GLOBAL: host.configPath,
      GIT_ALLOW_PROTOCOL: 'https:ssh:file',
      GIT_TERMINAL_PROMPT: '0',
    },
  }).trim();
}

const bare = () => host.repositoryPath('vexlor-demo', 'demo-docs');

async function vaultPath(): Promise<string> {
  const vaults = await invokeCommand<LocalVault[]>('list_vaults');
  return vaults.find((vault) => vault.name === VAULT)!.path;
}

/** A fresh page life: new memo maps, a new scheduler registry and a fresh vault list. */
function newPage() {
  page?.scheduler.stop();
  vaultStore.setState({ vaults: [], isLoading: false, hasLoaded: false, error: null });
  const suspended: string[] = [];
  const scheduler = createVaultSyncScheduler(syncVault, { onSuspended: (name) => void suspended.push(name) });
  const source = createLocalDocSource(createVaultResolver({ client: () => client }), scheduler);
  page = { scheduler, source, suspended };
  return page;
}

/** A commit of another clone, pushed to the remote. */
function pushFromElsewhere(name: string, path: string, text: string): string {
  const other = join(dir, name);
  if (!existsSync(other)) git(['clone', '--quiet', 'https://github.com/vexlor-demo/demo-docs.git', other]);
  else git(['pull', '--quiet', '--rebase'], other);
  writeFileSync(join(other, path), text);
  git(['commit', '--quiet', '--all', '--message', `edit ${path}`], other);
  git(['push', '--quiet'], other);
  return git(['rev-parse', 'HEAD'], other);
}

beforeAll(async () => {
  if (!built) return;
  dir = mkdtempSync(join(tmpdir(), 'local-vaults-'));
  mkdirSync(join(dir, 'home'));
  writeFileSync(join(dir, 'home', '.gitconfig'), '[user]\n\tname = Vexlor Tester\n\temail = tester@vexlor.invalid\n');
  cloud = await startLocalCloud();
  host = await GitHost.start(
    { root: join(dir, 'git'), configPath: join(dir, 'gitconfig'), env: { HOME: join(dir, 'home') } },
    await seededRepositories(cloud.db),
  );
  client = localCloudClient(cloud);
  const { error } = await client.auth.signInWithPassword({ email: DEMO_USERS.a.email, password: DEMO_PASSWORD });
  if (error) throw error;
  setSupabaseClientForTests(client);
  docsRepo = (await cloud.db.query<{ id: string }>(`select id from public.repository where name = 'demo-docs'`)).rows[0].id;
  // The local git host is reached through file:// addresses, which the app's git refuses unless allowed.
  native = await installNativeCmd({ gitConfig: host.configPath, env: { GIT_ALLOW_PROTOCOL: 'https:ssh:file' } });
}, 120_000);

afterAll(async () => {
  page?.scheduler.stop();
  await native?.close();
  setSupabaseClientForTests(null);
  await cloud?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

beforeEach((ctx) => {
  ctx.skip(!built, NATIVE_CMD_SKIP_REASON);
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  return () => vi.restoreAllMocks();
});

// The tests run in order: each goes on from the vault the earlier ones left.
// Each test runs git and vexlor-cmd several times over, and waits for the 2.5 s write debounce.
describe('local vaults through vexlor-cmd', { timeout: 60_000 }, () => {
  it('clones the docs repository on first use and lists its documents with their titles', async () => {
    const { source } = newPage();
    expect(await invokeCommand('list_vaults')).toEqual([]);
    const entries = await source.listDocEntries(PROJECT);
    const titles = Object.fromEntries(entries.map((entry) => [entry.path, entry.title]));
    expect(titles).toMatchObject({
      'docs/welcome.md': 'Welcome to the Demo project',
      'docs/engineering/architecture.md': 'Architecture',
      'docs/engineering/decision-log.md': 'decision-log',
      'docs/product/metrics.csv': 'metrics.csv',
      'docs/assets/architecture-overview.png': 'architecture-overview.png',
    });
    expect(entries.every((entry) => entry.gitBlobSha === '' && !Number.isNaN(Date.parse(entry.updatedIso)))).toBe(true);
    expect(entries.map((entry) => entry.path)).toEqual([...entries.map((entry) => entry.path)].sort());
    const vaults = await invokeCommand<LocalVault[]>('list_vaults');
    expect(vaults.map((vault) => vault.name)).toEqual([VAULT]);
    expect(git(['rev-parse', 'HEAD'], vaults[0].path)).toBe(git(['--git-dir', bare(), 'rev-parse', 'main']));
  });

  it('makes a folder marker under docs/ and commits a write to the remote', async () => {
    const { source } = page!;
    await source.putFolder({ repositoryId: docsRepo, path: 'guide/drafts' });
    const path = await vaultPath();
    expect(existsSync(join(path, 'docs/guide/drafts/.gitkeep'))).toBe(true);
    expect(existsSync(join(path, 'guide'))).toBe(false);
    await source.putDocument({ repositoryId: docsRepo, path: 'docs/guide/setup.md', markdown: '# Setup\n\nSteps.\n' });
    await vi.waitFor(() => expect(git(['--git-dir', bare(), 'log', '-1', '--format=%s', 'main'])).toBe(VAULT_SYNC_MESSAGE), {
      interval: 200,
    });
    expect(git(['--git-dir', bare(), 'show', 'main:docs/guide/setup.md'])).toBe('# Setup\n\nSteps.');
    expect(git(['--git-dir', bare(), 'ls-tree', '--name-only', 'main', 'docs/guide/drafts/'])).toBe('docs/guide/drafts/.gitkeep');
    await expect(source.fetchDocumentSource(docsRepo, 'docs/guide/setup.md')).resolves.toMatchObject({ title: 'Setup', sha: '' });
    const history = await source.fetchDocHistory(docsRepo, 'docs/guide/setup.md');
    expect(history.map((entry) => entry.message)).toEqual([VAULT_SYNC_MESSAGE]);
    // A version at a commit comes without its trailing line break.
    await expect(source.fetchDocumentAtRef(docsRepo, 'docs/guide/setup.md', history[0].sha)).resolves.toMatchObject({
      markdown: '# Setup\n\nSteps.',
      sha: history[0].sha,
    });
  });

  it('refetches document queries when a sync brings another clone\'s commit', async () => {
    const { scheduler, source } = page!;
    const queries = new QueryClient();
    queries.setQueryData(workKeys.docs(PROJECT), 'cached');
    const disconnect = connectRemoteAppliedInvalidation(queries, scheduler);
    try {
      const pushed = pushFromElsewhere('other', 'docs/product/roadmap.md', '# Roadmap\n\nShip local vaults.\n');
      window.dispatchEvent(new Event('focus'));
      await vi.waitFor(() => expect(queries.getQueryState(workKeys.docs(PROJECT))?.isInvalidated).toBe(true), { interval: 100 });
      expect(git(['rev-parse', 'HEAD'], await vaultPath())).toBe(pushed);
      await expect(source.fetchDocBody(PROJECT, 'docs/product/roadmap.md')).resolves.toBe('# Roadmap\n\nShip local vaults.\n');
    } finally {
      disconnect();
      queries.clear();
    }
  });

  it('suspends a vault on a conflicting remote edit and keeps its commit across a reload', async () => {
    const { source, suspended } = page!;
    const theirs = pushFromElsewhere('other', 'docs/welcome.md', '# Welcome, says the other clone\n');
    await source.putDocument({ repositoryId: docsRepo, path: 'docs/welcome.md', markdown: '# Welcome, says this desktop\n' });
    await vi.waitFor(() => expect(suspended).toEqual([VAULT]), { interval: 200 });
    const path = await vaultPath();
    const ours = git(['rev-parse', 'HEAD'], path);
    expect(git(['log', '-1', '--format=%s', ours], path)).toBe(VAULT_SYNC_MESSAGE);
    expect(git(['status', '--porcelain'], path)).toBe('');
    expect(git(['--git-dir', bare(), 'rev-parse', 'main'])).toBe(theirs);

    // A reload: the vault is clean but ahead of the remote, so it is not reset.
    const reloaded = newPage();
    await expect(reloaded.source.fetchDocumentSource(docsRepo, 'docs/welcome.md')).resolves.toMatchObject({
      markdown: '# Welcome, says this desktop\n',
    });
    expect(console.warn).toHaveBeenCalledWith(`Skipping refresh for the working copy ${VAULT}; the agent may start from a stale commit.`);
    await vi.waitFor(() => expect(reloaded.suspended).toEqual([VAULT]), { interval: 200 });
    expect(git(['rev-parse', 'HEAD'], path)).toBe(ours);
    expect(readFileSync(join(path, 'docs/welcome.md'), 'utf8')).toBe('# Welcome, says this desktop\n');
    expect(git(['--git-dir', bare(), 'rev-parse', 'main'])).toBe(theirs);
  });
});
