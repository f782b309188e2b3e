import { invokeCommand } from '../desktop/bridge';
import type { LocalVault, SyncResult } from './records';

// The vault-level native commands: listing, cloning, refreshing and
// synchronising working copies. The document commands live with the
// documents area; these four are shared with whatever resolves vaults.

export function listVaults(): Promise<LocalVault[]> {
  return invokeCommand<LocalVault[]>('list_vaults');
}

export function cloneVault(url: string, name: string, githubToken: string | null = null): Promise<LocalVault> {
  return invokeCommand<LocalVault>('clone_vault', { url, name, githubToken });
}

export function refreshVaultToRemote(vaultName: string, defaultBranch: string, githubToken: string | null = null): Promise<LocalVault> {
  return invokeCommand<LocalVault>('refresh_vault_to_remote', { vaultName, defaultBranch, githubToken });
}

export function syncVault(vaultName: string, message: string): Promise<SyncResult> {
  return invokeCommand<SyncResult>('sync_vault', { vaultName, message });
}
