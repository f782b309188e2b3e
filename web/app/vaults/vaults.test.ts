import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeNative } from '../testing/fake-native';
import type { LocalVault, SyncResult } from './records';
import { findVaultForRepo, parseRemoteUrl, sameOwnerVaultNames } from './remote-url';
import { resolveVault, vaultStore } from './store';

const vault = (name: string, remoteUrl: string | null, isDirty = false): LocalVault => ({
  name,
  path: `/data/vaults/${name}`,
  branch: 'main',
  remoteUrl,
  isDirty,
});

describe('parseRemoteUrl', () => {
  it.each([
    ['https://github.com/acme/notes.git', { owner: 'acme', repo: 'notes' }],
    ['https://github.com/acme/notes', { owner: 'acme', repo: 'notes' }],
    ['  https://github.com/acme/notes.git/  ', { owner: 'acme', repo: 'notes' }],
    ['https://x-access-token@github.com/acme/my.notes.git', { owner: 'acme', repo: 'my.notes' }],
    ['git@github.com:acme/notes.git', { owner: 'acme', repo: 'notes' }],
    ['deploy.bot-1@git.example.com:Acme/Notes', { owner: 'Acme', repo: 'Notes' }],
    ['ssh://git@github.com/acme/notes.git', { owner: 'acme', repo: 'notes' }],
    ['ssh://github.com/acme/notes/', { owner: 'acme', repo: 'notes' }],
    ['https://github.com/acme/.git', null],
    ['https://github.com/acme', null],
    ['https://github.com/acme/notes/tree/main', null],
    ['http://github.com/acme/notes.git', null],
    ['file:///srv/git/acme/notes.git', null],
    ['git@github.com:notes.git', null],
    ['', null],
  ])('%j', (url, expected) => {
    expect(parseRemoteUrl(url)).toEqual(expected);
  });
});

describe('finding vaults by their remote', () => {
  const vaults = [
    vault('plain', null),
    vault('other', 'https://github.com/someone/notes.git'),
    vault('renamed-scp', 'git@github.com:Acme/Notes.git'),
    vault('renamed-ssh', 'ssh://git@github.com/acme/handbook.git'),
    vault('acme__site', 'https://github.com/ACME/site'),
    vault('odd', 'not a url'),
  ];

  it.each([
    ['acme', 'notes', 'renamed-scp'],
    ['ACME', 'NOTES', 'renamed-scp'],
    ['acme', 'Handbook', 'renamed-ssh'],
    ['Acme', 'site', 'acme__site'],
    ['someone', 'notes', 'other'],
    ['acme', 'missing', null],
  ])('%s/%s is %s', (owner, repo, name) => {
    expect(findVaultForRepo(vaults, owner, repo)?.name ?? null).toBe(name);
  });

  it('lists the other vaults of the same owner, sorted', () => {
    expect(sameOwnerVaultNames(vaults, 'acme__site')).toEqual(['renamed-scp', 'renamed-ssh']);
    expect(sameOwnerVaultNames(vaults, 'other')).toEqual([]);
    expect(sameOwnerVaultNames(vaults, 'odd')).toEqual([]);
    expect(sameOwnerVaultNames(vaults, 'plain')).toEqual([]);
    expect(sameOwnerVaultNames(vaults, 'missing')).toEqual([]);
  });
});

describe('vault store and resolveVault', () => {
  let native: FakeNative;
  let vaults: LocalVault[];
  let syncResult: SyncResult | Error;

  beforeEach(() => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vaults = [];
    syncResult = { status: 'synced', pulled: false, message: null };
    vaultStore.setState({ vaults: [], isLoading: false, hasLoaded: false, error: null });
    native = new FakeNative()
      .handle('list_vaults', () => vaults)
      .handle('clone_vault', ({ url, name }) => {
        const made = vault(String(name), String(url));
        vaults = [...vaults, made];
        return made;
      })
      .handle('refresh_vault_to_remote', ({ vaultName }) => vaults.find((v) => v.name === vaultName))
      .handle('sync_vault', () => {
        if (syncResult instanceof Error) throw syncResult.message;
        return syncResult;
      })
      .install();
  });
  afterEach(() => {
    FakeNative.uninstall();
    vi.restoreAllMocks();
  });

  const commands = () => native.calls.map((call) => call.cmd);

  it('only marks itself loaded outside the desktop shell', async () => {
    FakeNative.uninstall();
    await vaultStore.getState().refresh();
    expect(vaultStore.getState()).toMatchObject({ vaults: [], hasLoaded: true, isLoading: false, error: null });
    expect(native.calls).toEqual([]);
  });

  it('keeps the last list and records the message when listing fails', async () => {
    vaults = [vault('a', 'https://github.com/acme/a.git')];
    await vaultStore.getState().refresh();
    native.handle('list_vaults', () => {
      throw 'vault folder unreadable';
    });
    await vaultStore.getState().refresh();
    expect(vaultStore.getState()).toMatchObject({ vaults, hasLoaded: true, isLoading: false, error: 'vault folder unreadable' });
    expect(console.error).toHaveBeenCalledWith('Failed to load local vaults:', expect.any(Error));
    await expect(resolveVault('acme', 'a', 'main')).rejects.toThrow('vault folder unreadable');
  });

  it('clones a missing vault as owner__repo from its GitHub address', async () => {
    await expect(resolveVault('acme', 'notes', 'main', 'tok')).resolves.toBe('acme__notes');
    expect(native.calls).toEqual([
      { cmd: 'list_vaults', args: {} },
      { cmd: 'clone_vault', args: { url: 'https://github.com/acme/notes.git', name: 'acme__notes', githubToken: 'tok' } },
      { cmd: 'list_vaults', args: {} },
    ]);
  });

  it('rejects when the clone cannot be found afterwards', async () => {
    native.handle('clone_vault', () => vault('acme__notes', null));
    await expect(resolveVault('acme', 'notes', 'main')).rejects.toThrow('cloned repository could not be resolved');
  });

  it('rejects with the clone\'s own text', async () => {
    native.handle('clone_vault', () => {
      throw 'git: repository not found';
    });
    await expect(resolveVault('acme', 'notes', 'main')).rejects.toThrow('git: repository not found');
  });

  it('pushes what a clean vault holds before resetting it to the remote branch', async () => {
    vaults = [vault('notes-by-hand', 'git@github.com:Acme/Notes.git')];
    await expect(resolveVault('acme', 'notes', 'trunk', null)).resolves.toBe('notes-by-hand');
    expect(native.calls.slice(1)).toEqual([
      { cmd: 'sync_vault', args: { vaultName: 'notes-by-hand', message: 'docs: sync from Vexlor desktop' } },
      { cmd: 'refresh_vault_to_remote', args: { vaultName: 'notes-by-hand', defaultBranch: 'trunk', githubToken: null } },
    ]);
  });

  it.each([
    ['dirty', () => void (vaults = [vault('acme__notes', 'https://github.com/acme/notes.git', true)]), ['list_vaults']],
    ['whose sync hits a conflict', () => void (syncResult = { status: 'conflict', pulled: false, message: 'CONFLICT' }), ['list_vaults', 'sync_vault']],
    ['whose sync fails', () => void (syncResult = new Error('git: push rejected')), ['list_vaults', 'sync_vault']],
  ])('uses a vault %s as it is, with a warning', async (_what, arrange, expected) => {
    vaults = [vault('acme__notes', 'https://github.com/acme/notes.git')];
    arrange();
    await expect(resolveVault('acme', 'notes', 'main')).resolves.toBe('acme__notes');
    expect(commands()).toEqual(expected);
    expect(console.warn).toHaveBeenCalledWith('Skipping refresh for the working copy acme__notes; the agent may start from a stale commit.');
  });

  it('rejects with the refresh\'s own text', async () => {
    vaults = [vault('acme__notes', 'https://github.com/acme/notes.git')];
    native.handle('refresh_vault_to_remote', () => {
      throw 'git: couldn\'t find remote ref main';
    });
    await expect(resolveVault('acme', 'notes', 'main')).rejects.toThrow('git: couldn\'t find remote ref main');
  });
});
