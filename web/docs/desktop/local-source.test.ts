import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { setSupabaseClientForTests } from '../../app/cloud/client';
import {
  getDocSource,
  registerDocSourceKinds,
  resetDocSourceForTests,
  setDocSource,
  type DocSource,
} from '../../app/docs/source';
import { FakeNative } from '../../app/testing/fake-native';
import { DEMO_PASSWORD, DEMO_USERS, localCloudClient, startLocalCloud, type LocalCloud } from '../../app/testing/local-cloud';
import type { LocalVault } from '../../app/vaults/records';
import { vaultStore } from '../../app/vaults/store';
import { createDesktopDocSource } from './desktop-source';
import { createLocalDocSource } from './local-source';
import { createVaultResolver, type VaultResolver } from './resolver';
import type { VaultSyncScheduler } from './sync-scheduler';

const PROJECT = '00000000-0000-4000-8000-0000000000c0';
const LABS_PROJECT = '00000000-0000-4000-8000-0000000000c2';

let cloud: LocalCloud;
let client: SupabaseClient;
let docsRepo: string;
let appRepo: string;
let native: FakeNative;
let vaults: LocalVault[];
/** Settles the clone in flight, when the test holds it. */
let cloneGate: Promise<void>;

const vault = (name: string, remoteUrl: string, isDirty = false): LocalVault => ({ name, path: `/v/${name}`, branch: 'main', remoteUrl, isDirty });

function recordingScheduler() {
  const events: string[] = [];
  const scheduler: VaultSyncScheduler = {
    ensureVault: (name) => void events.push(`ensure ${name}`),
    requestAfterWrite: (name) => void events.push(`write ${name}`),
    syncNow: () => {},
    setRemoteAppliedListener: () => {},
    stop: () => {},
  };
  return { scheduler, events };
}

beforeAll(async () => {
  cloud = await startLocalCloud();
  client = localCloudClient(cloud);
  const { error } = await client.auth.signInWithPassword({ email: DEMO_USERS.a.email, password: DEMO_PASSWORD });
  if (error) throw error;
  setSupabaseClientForTests(client);
  const rows = await cloud.db.query<{ id: string; name: string }>(`select id, name from public.repository where owner = 'vexlor-demo'`);
  docsRepo = rows.rows.find((row) => row.name === 'demo-docs')!.id;
  appRepo = rows.rows.find((row) => row.name === 'demo-app')!.id;
}, 180_000);

afterAll(async () => {
  setSupabaseClientForTests(null);
  await cloud.close();
});

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vaults = [];
  cloneGate = Promise.resolve();
  vaultStore.setState({ vaults: [], isLoading: false, hasLoaded: false, error: null });
  native = new FakeNative()
    .handle('list_vaults', () => vaults)
    .handle('clone_vault', async ({ url, name }) => {
      await cloneGate;
      const made = vault(String(name), String(url));
      vaults = [...vaults, made];
      return made;
    })
    .handle('sync_vault', () => ({ status: 'synced', pulled: false, message: null }))
    .handle('refresh_vault_to_remote', ({ vaultName }) => vaults.find((v) => v.name === vaultName))
    .install();
});

afterEach(() => {
  FakeNative.uninstall();
  vi.restoreAllMocks();
});

const count = (cmd: string) => native.calls.filter((call) => call.cmd === cmd).length;

describe('vault resolver', () => {
  it('clones once for simultaneous first reads of a project and of its docs repository, with a docs token', async () => {
    let open!: () => void;
    cloneGate = new Promise((resolve) => (open = resolve));
    const resolver = createVaultResolver({ client: () => client });
    const reads = [resolver.docsVaultForProject(PROJECT), resolver.vaultForRepository(docsRepo), resolver.docsVaultForProject(PROJECT)];
    await vi.waitFor(() => expect(count('clone_vault')).toBe(1));
    open();
    const [first, byRepo, again] = await Promise.all(reads);
    expect(first).toEqual({ repositoryId: docsRepo, vaultName: 'vexlor-demo__demo-docs' });
    expect(again).toEqual(first);
    expect(byRepo).toBe('vexlor-demo__demo-docs');
    expect(count('clone_vault')).toBe(1);
    const clone = native.calls.find((call) => call.cmd === 'clone_vault')!;
    expect(clone.args).toEqual({
      url: 'https://github.com/vexlor-demo/demo-docs.git',
      name: 'vexlor-demo__demo-docs',
      githubToken: expect.stringMatching(/^vexlor-local-/),
    });
    // Later calls reuse the name: no more listing, cloning or refreshing.
    const before = native.calls.length;
    await expect(resolver.vaultForRepository(docsRepo)).resolves.toBe('vexlor-demo__demo-docs');
    expect(native.calls.length).toBe(before);
  });

  it('tries a failed clone again on the next call', async () => {
    const resolver = createVaultResolver({ client: () => client });
    native.handle('clone_vault', () => {
      throw 'git: could not resolve host';
    });
    await expect(resolver.vaultForRepository(appRepo)).rejects.toThrow('git: could not resolve host');
    native.handle('clone_vault', ({ url, name }) => {
      vaults = [vault(String(name), String(url))];
      return vaults[0];
    });
    await expect(resolver.vaultForRepository(appRepo)).resolves.toBe('vexlor-demo__demo-app');
    expect(count('clone_vault')).toBe(2);
  });

  it('refreshes a vault found under another name once, and goes on without a token when none is given', async () => {
    vaults = [vault('handbook', 'git@github.com:Vexlor-Demo/Demo-Docs.git')];
    const resolver = createVaultResolver({
      client: () => client,
      requestToken: async () => {
        throw new Error('forbidden');
      },
    });
    await expect(resolver.vaultForRepository(docsRepo)).resolves.toBe('handbook');
    await expect(resolver.docsVaultForProject(PROJECT)).resolves.toEqual({ repositoryId: docsRepo, vaultName: 'handbook' });
    expect(console.warn).toHaveBeenCalledWith('[local-docs] repo token unavailable; falling back to local git auth:', expect.any(Error));
    expect(native.calls.filter((call) => call.cmd === 'refresh_vault_to_remote').map((call) => call.args)).toEqual([
      { vaultName: 'handbook', defaultBranch: 'main', githubToken: null },
    ]);
  });

  it('rejects unknown repositories and projects without a docs repository, and a failed lookup', async () => {
    const resolver = createVaultResolver({ client: () => client });
    const unknown = '00000000-0000-4000-8000-00000000ffff';
    await expect(resolver.vaultForRepository(unknown)).rejects.toThrow(`repository not found: ${unknown}`);
    await expect(resolver.docsVaultForProject(LABS_PROJECT)).rejects.toThrow(`project has no docs repository: ${LABS_PROJECT}`);
    await expect(resolver.vaultForRepository('not-an-id')).rejects.toThrow(/invalid input syntax for type uuid/);
    expect(console.error).toHaveBeenCalledWith('[local-docs] repository metadata load failed:', expect.anything());
    expect(count('clone_vault')).toBe(0);
  });
});

describe('local document source', () => {
  const NAME = 'vexlor-demo__demo-docs';
  const resolver: VaultResolver = {
    vaultForRepository: async () => NAME,
    docsVaultForProject: async () => ({ repositoryId: 'r1', vaultName: NAME }),
  };

  it('lists entries with their titles and bodies, and registers the vault with the scheduler', async () => {
    native.handle('list_doc_entries', () => [
      { path: 'docs/a.md', body: '\n# Alpha  \ntext', updatedMs: Date.UTC(2026, 0, 2, 3, 4, 5, 6) },
      { path: 'docs/guide/no-heading.md', body: 'just text', updatedMs: 0 },
      { path: 'docs/empty.md', body: null, updatedMs: 0 },
      { path: 'docs/board.canvas', body: '{}', updatedMs: 0 },
      { path: 'docs/pics/Shot.PNG', body: null, updatedMs: 0 },
      { path: 'docs/upper.MD', body: '# Not a title', updatedMs: 0 },
    ]);
    const { scheduler, events } = recordingScheduler();
    const source = createLocalDocSource(resolver, scheduler);
    const entries = await source.listDocEntries(PROJECT);
    expect(entries.map((entry) => entry.title)).toEqual(['Alpha', 'no-heading', 'empty', 'board.canvas', 'Shot.PNG', 'upper.MD']);
    expect(entries[0]).toEqual({ path: 'docs/a.md', title: 'Alpha', updatedIso: '2026-01-02T03:04:05.006Z', gitBlobSha: '' });
    const bodies = await source.listDocBodies(PROJECT);
    expect(bodies.map((entry) => entry.body)).toEqual(['\n# Alpha  \ntext', 'just text', '', '{}', '', '# Not a title']);
    expect(native.calls.filter((call) => call.cmd === 'list_doc_entries').map((call) => call.args)).toEqual([{ vaultName: NAME }, { vaultName: NAME }]);
    expect(events).toEqual([`ensure ${NAME}`, `ensure ${NAME}`]);
  });

  it('reads sources, versions and attachments; a missing attachment is null or a rejected URL', async () => {
    const files: Record<string, string> = { 'docs/x.md': '# X\nbody', 'docs/p.png': 'iVBORw0=' };
    native
      .handle('read_doc_source', ({ path }) => files[String(path)] ?? null)
      .handle('read_doc_attachment', ({ path }) => files[String(path)] ?? null)
      .handle('read_doc_at_ref', ({ commitSha }) => (commitSha === 'abc' ? '# Old' : null))
      .handle('doc_history', () => [{ sha: 'abc', message: 'm', authorName: 'n', authorDate: 'd' }]);
    const source = createLocalDocSource(resolver, recordingScheduler().scheduler);
    await expect(source.fetchDocBody(PROJECT, 'docs/x.md')).resolves.toBe('# X\nbody');
    await expect(source.fetchDocBody(PROJECT, 'docs/none.md')).resolves.toBeNull();
    await expect(source.fetchDocumentSource('r1', 'docs/x.md')).resolves.toEqual({
      repositoryId: 'r1', path: 'docs/x.md', title: 'X', markdown: '# X\nbody', sha: '',
    });
    await expect(source.fetchDocumentSource('r1', 'docs/none.md')).resolves.toBeNull();
    await expect(source.fetchDocumentAtRef('r1', 'docs/x.md', 'abc')).resolves.toMatchObject({ title: 'Old', sha: 'abc' });
    await expect(source.fetchDocumentAtRef('r1', 'docs/x.md', 'def')).resolves.toBeNull();
    await expect(source.fetchDocHistory('r1', 'docs/x.md')).resolves.toHaveLength(1);
    const ref = { repositoryId: 'r1', projectId: PROJECT, path: 'docs/p.png', sha: '' };
    const attachment = await source.fetchDocAttachment(ref);
    expect(attachment).toMatchObject({ repositoryId: 'r1', path: 'docs/p.png', mime: 'image/png', sha: '' });
    expect([...new Uint8Array(attachment!.bytes)]).toEqual([0x89, 0x50, 0x4e, 0x47, 0x0d]);
    await expect(source.resolveDocAttachmentUrl(ref)).resolves.toBe('data:image/png;base64,iVBORw0=');
    const missing = { ...ref, path: 'docs/gone.bin' };
    await expect(source.fetchDocAttachment(missing)).resolves.toBeNull();
    await expect(source.resolveDocAttachmentUrl(missing)).rejects.toThrow('attachment not found: docs/gone.bin');
    expect(native.calls.find((call) => call.cmd === 'read_doc_at_ref')?.args).toEqual({ vaultName: NAME, path: 'docs/x.md', commitSha: 'abc' });
  });

  it('sends every write to its command and asks for a sync after it', async () => {
    for (const cmd of ['write_document', 'write_file_base64', 'move_document', 'create_doc_folder', 'delete_doc_folder', 'delete_doc_file']) {
      native.handle(cmd, () => null);
    }
    const { scheduler, events } = recordingScheduler();
    const source = createLocalDocSource(resolver, scheduler);
    const r = 'r1';
    expect(await source.putDocument({ repositoryId: r, path: 'docs/a.md', markdown: '# A', sha: 'stale' })).toEqual({ path: 'docs/a.md', sha: '' });
    expect(await source.putAttachment({ repositoryId: r, path: 'docs/b.png', contentBase64: 'AAAA', baseSha: 'x' })).toEqual({
      path: 'docs/b.png', sha: '', merged: false, content: null,
    });
    expect(await source.moveDocument({ repositoryId: r, fromPath: 'docs/a.md', toPath: 'docs/c.md' })).toEqual({ path: 'docs/c.md', sha: '' });
    expect(await source.putFolder({ repositoryId: r, path: 'guide/drafts' })).toEqual({ path: 'guide/drafts', sha: '' });
    expect(await source.deleteFolder({ repositoryId: r, path: 'guide/drafts' })).toEqual({ path: 'guide/drafts' });
    expect(await source.deleteDocument({ repositoryId: r, path: 'docs/c.md', sha: 'stale' })).toEqual({ path: 'docs/c.md' });
    expect(native.calls.map(({ cmd, args }) => [cmd, args])).toEqual([
      ['write_document', { vaultName: NAME, path: 'docs/a.md', markdown: '# A' }],
      ['write_file_base64', { vaultName: NAME, path: 'docs/b.png', contentBase64: 'AAAA' }],
      ['move_document', { vaultName: NAME, fromPath: 'docs/a.md', toPath: 'docs/c.md' }],
      ['create_doc_folder', { vaultName: NAME, folderPath: 'docs/guide/drafts' }],
      ['delete_doc_folder', { vaultName: NAME, folderPath: 'docs/guide/drafts' }],
      ['delete_doc_file', { vaultName: NAME, path: 'docs/c.md' }],
    ]);
    expect(events.filter((event) => event.startsWith('write'))).toHaveLength(6);
  });

  it('asks for no sync when the write fails, and surfaces the native text', async () => {
    native.handle('write_document', () => {
      throw 'invalid document path: docs/../x.md';
    });
    const { scheduler, events } = recordingScheduler();
    const source = createLocalDocSource(resolver, scheduler);
    await expect(source.putDocument({ repositoryId: 'r1', path: 'docs/../x.md', markdown: '' })).rejects.toThrow('invalid document path: docs/../x.md');
    expect(events).toEqual([`ensure ${NAME}`]);
  });
});

describe('desktop document source', () => {
  function recordingSource(kind: 'local' | 'cloud', seen: string[]): DocSource {
    return new Proxy({ kind } as DocSource, {
      get(target, prop) {
        if (prop === 'kind') return target.kind;
        return async (...args: unknown[]) => {
          seen.push(`${kind} ${String(prop)}`);
          return { args };
        };
      },
    });
  }

  afterEach(() => resetDocSourceForTests());

  it('reads a cloud project from the cloud and an unregistered repository locally', async () => {
    const seen: string[] = [];
    const desktop = createDesktopDocSource(recordingSource('local', seen), recordingSource('cloud', seen));
    expect(getDocSource().kind).toBe('cloud');
    setDocSource(desktop);
    expect(getDocSource().kind).toBe('local');
    registerDocSourceKinds({ projects: [['p-cloud', 'cloud'], ['p-local', 'local']], repos: [['r-cloud', 'cloud']] });
    await desktop.listDocEntries('p-cloud');
    await desktop.listDocBodies('p-local');
    await desktop.fetchDocBody('p-unknown', 'docs/a.md');
    await desktop.fetchDocumentSource('r-cloud', 'docs/a.md');
    await desktop.putDocument({ repositoryId: 'r-unknown', path: 'docs/a.md', markdown: '' });
    await desktop.fetchDocAttachment({ repositoryId: 'r-cloud', projectId: 'p-local', path: 'docs/a.png', sha: '' });
    const passed = await desktop.moveDocument({ repositoryId: 'r-cloud', fromPath: 'docs/a.md', toPath: 'docs/b.md', operationId: 'op' });
    expect(passed).toEqual({ args: [{ repositoryId: 'r-cloud', fromPath: 'docs/a.md', toPath: 'docs/b.md', operationId: 'op' }] });
    expect(seen).toEqual([
      'cloud listDocEntries',
      'local listDocBodies',
      'local fetchDocBody',
      'cloud fetchDocumentSource',
      'local putDocument',
      'cloud fetchDocAttachment',
      'cloud moveDocument',
    ]);
  });
});
