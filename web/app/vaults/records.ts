// Records of the native vault commands, as the front end reads them.

/** One local working copy under the application's vault folder. */
export interface LocalVault {
  name: string;
  path: string;
  branch: string;
  remoteUrl: string | null;
  isDirty: boolean;
}

/** The outcome of committing, pulling with rebase and pushing a vault. */
export interface SyncResult {
  status: 'synced' | 'conflict';
  /** True when remote commits came in. */
  pulled: boolean;
  message: string | null;
}

/** The commit message of every synchronisation the window makes. */
export const VAULT_SYNC_MESSAGE = 'docs: sync from Vexlor desktop';
