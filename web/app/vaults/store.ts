import { create } from 'zustand';
import { errorMessage, isDesktop } from '../desktop/bridge';
import { cloneVault, listVaults, refreshVaultToRemote, syncVault } from './commands';
import { VAULT_SYNC_MESSAGE, type LocalVault } from './records';
import { findVaultForRepo } from './remote-url';

export interface VaultStoreState {
  vaults: LocalVault[];
  isLoading: boolean;
  hasLoaded: boolean;
  error: string | null;
  /** Reloads the list of local vaults; never rejects (a failure lands in `error`). */
  refresh(): Promise<void>;
}

/** The window's list of local vaults. */
export const vaultStore = create<VaultStoreState>()((set) => ({
  vaults: [],
  isLoading: false,
  hasLoaded: false,
  error: null,
  async refresh() {
    if (!isDesktop()) {
      set({ hasLoaded: true });
      return;
    }
    set({ isLoading: true, error: null });
    try {
      const vaults = await listVaults();
      set({ vaults, isLoading: false, hasLoaded: true });
    } catch (failure) {
      console.error('Failed to load local vaults:', failure);
      set({ error: errorMessage(failure), isLoading: false, hasLoaded: true });
    }
  },
}));

/** The HTTPS address a vault of a GitHub repository is cloned from. */
export function githubCloneUrl(owner: string, repo: string): string {
  return `https://github.com/${owner}/${repo}.git`;
}

async function refreshedVaults(): Promise<LocalVault[]> {
  await vaultStore.getState().refresh();
  const { error, vaults } = vaultStore.getState();
  if (error !== null) throw new Error(error);
  return vaults;
}

function warnStale(name: string): void {
  console.warn(`Skipping refresh for the working copy ${name}; the agent may start from a stale commit.`);
}

/**
 * Brings an existing, clean working copy to the remote branch. Commits the
 * remote lacks are pushed first (a synchronisation with the window's commit
 * message); only once that succeeded is the branch reset to the remote's.
 * When they cannot reach the remote (a rebase conflict, a failed push) the
 * working copy is used as it is, so they are never lost.
 */
async function refreshClean(vault: LocalVault, defaultBranch: string, token: string | null): Promise<void> {
  let synced = false;
  try {
    synced = (await syncVault(vault.name, VAULT_SYNC_MESSAGE)).status === 'synced';
  } catch {
    synced = false;
  }
  if (!synced) {
    warnStale(vault.name);
    return;
  }
  await refreshVaultToRemote(vault.name, defaultBranch, token);
}

/**
 * The name of the local vault of the GitHub repository owner/repo: found by
 * its remote address and refreshed to the remote branch, or cloned as
 * `{owner}__{repo}` when there is none.
 */
export async function resolveVault(owner: string, repo: string, defaultBranch: string, token: string | null = null): Promise<string> {
  const found = findVaultForRepo(await refreshedVaults(), owner, repo);
  if (found) {
    if (found.isDirty) warnStale(found.name);
    else await refreshClean(found, defaultBranch, token);
    return found.name;
  }
  await cloneVault(githubCloneUrl(owner, repo), `${owner}__${repo}`, token);
  const cloned = findVaultForRepo(await refreshedVaults(), owner, repo);
  if (!cloned) throw new Error('cloned repository could not be resolved');
  return cloned.name;
}
