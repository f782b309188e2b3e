import { create } from 'zustand';

/** Failed synchronisations in a row after which the user is told. */
export const FAILURES_BEFORE_NOTICE = 3;

export interface VaultSyncFailure {
  /** The last failure's message (git's own words). */
  message: string;
  /** Failed calls since the last completed one. */
  count: number;
  dismissed: boolean;
}

interface VaultSyncFailuresState {
  byVault: Readonly<Record<string, VaultSyncFailure>>;
  failed(vaultName: string, message: string): void;
  /** A completed synchronisation forgets the vault's failures and its dismissal. */
  synced(vaultName: string): void;
  dismiss(vaultName: string): void;
}

/**
 * Synchronisations that keep failing, per vault: a write still reaches the local copy and the editor
 * says "Saved", so a remote that never gets the change must be told, not only logged.
 */
export const vaultSyncFailures = create<VaultSyncFailuresState>()((set) => ({
  byVault: {},
  failed(vaultName, message) {
    set(({ byVault }) => {
      const before = byVault[vaultName];
      return { byVault: { ...byVault, [vaultName]: { message, count: (before?.count ?? 0) + 1, dismissed: before?.dismissed ?? false } } };
    });
  },
  synced(vaultName) {
    set(({ byVault }) => {
      if (!(vaultName in byVault)) return {};
      const { [vaultName]: _gone, ...rest } = byVault;
      return { byVault: rest };
    });
  },
  dismiss(vaultName) {
    set(({ byVault }) => (byVault[vaultName] ? { byVault: { ...byVault, [vaultName]: { ...byVault[vaultName], dismissed: true } } } : {}));
  },
}));

/** The vaults whose notice shows: enough failures in a row, not dismissed. */
export function shownFailures(byVault: Readonly<Record<string, VaultSyncFailure>>): Array<[string, VaultSyncFailure]> {
  return Object.entries(byVault).filter(([, failure]) => failure.count >= FAILURES_BEFORE_NOTICE && !failure.dismissed);
}
