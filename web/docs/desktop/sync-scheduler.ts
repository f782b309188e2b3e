import { syncVault } from '../../app/vaults/commands';
import { VAULT_SYNC_MESSAGE, type SyncResult } from '../../app/vaults/records';
import { showVaultSuspendedNotice } from './suspended-notice';
import { vaultSyncFailures } from './sync-failures';

export const SYNC_INTERVAL_MS = 30_000;
export const WRITE_DEBOUNCE_MS = 2_500;
export { VAULT_SYNC_MESSAGE };

export type VaultSyncFn = (vaultName: string, message: string) => Promise<SyncResult>;
export type RemoteAppliedListener = () => void;

export interface VaultSyncScheduler {
  /** Registers a vault (synchronising it at once); nothing for a registered one. */
  ensureVault(vaultName: string): void;
  /** A write reached the vault: one synchronisation 2.5 s after the last of a burst. */
  requestAfterWrite(vaultName: string): void;
  setRemoteAppliedListener(listener: RemoteAppliedListener | null): void;
  /** Synchronises a registered vault now (the user's retry); dropped while one runs. */
  syncNow(vaultName: string): void;
  stop(): void;
}

export interface VaultSyncSchedulerOptions {
  /** Told once when a vault stops synchronising after a rebase conflict. */
  onSuspended?(vaultName: string, message: string | null): void;
  /** Told after every failed call, with its message. */
  onFailed?(vaultName: string, message: string): void;
  /** Told after every call that completed (synced or pulled). */
  onSynced?(vaultName: string): void;
  /** Where the focus listener goes (default: the window). */
  focusTarget?: Pick<EventTarget, 'addEventListener' | 'removeEventListener'>;
}

interface VaultEntry {
  inFlight: boolean;
  suspended: boolean;
  debounce: ReturnType<typeof setTimeout> | null;
  interval: ReturnType<typeof setInterval>;
}

/**
 * Turns the local writes of every vault the window uses into commits on the
 * remote: a synchronisation at first use, every 30 s, on window focus and
 * 2.5 s after the last write. One at a time per vault; a request that comes
 * while one runs is dropped, not queued. A rebase conflict suspends the vault
 * for the rest of the page life.
 */
export function createVaultSyncScheduler(sync: VaultSyncFn, options: VaultSyncSchedulerOptions = {}): VaultSyncScheduler {
  const vaults = new Map<string, VaultEntry>();
  let listener: RemoteAppliedListener | null = null;
  const focusTarget = options.focusTarget ?? (typeof window === 'undefined' ? undefined : window);
  let focusListening = false;

  const onFocus = () => {
    for (const name of [...vaults.keys()]) void runSync(name);
  };

  async function runSync(vaultName: string): Promise<void> {
    const entry = vaults.get(vaultName);
    if (!entry || entry.inFlight || entry.suspended) return;
    entry.inFlight = true;
    try {
      const result = await sync(vaultName, VAULT_SYNC_MESSAGE);
      if (result.status === 'conflict') {
        console.error('[local-docs] vault sync hit a rebase conflict; auto sync suspended:', vaultName, result.message);
        entry.suspended = true;
        options.onSuspended?.(vaultName, result.message);
        return;
      }
      options.onSynced?.(vaultName);
      if (result.pulled) listener?.();
    } catch (failure) {
      console.error('[local-docs] vault sync failed:', vaultName, failure);
      options.onFailed?.(vaultName, failure instanceof Error ? failure.message : String(failure));
    } finally {
      entry.inFlight = false;
    }
  }

  function ensureVault(vaultName: string): void {
    if (vaults.has(vaultName)) return;
    if (vaults.size === 0 && focusTarget && !focusListening) {
      focusTarget.addEventListener('focus', onFocus);
      focusListening = true;
    }
    const interval = setInterval(() => void runSync(vaultName), SYNC_INTERVAL_MS);
    vaults.set(vaultName, { inFlight: false, suspended: false, debounce: null, interval });
    void runSync(vaultName);
  }

  return {
    ensureVault,
    requestAfterWrite(vaultName) {
      ensureVault(vaultName);
      const entry = vaults.get(vaultName)!;
      if (entry.debounce !== null) clearTimeout(entry.debounce);
      entry.debounce = setTimeout(() => {
        entry.debounce = null;
        void runSync(vaultName);
      }, WRITE_DEBOUNCE_MS);
    },
    setRemoteAppliedListener(next) {
      listener = next;
    },
    syncNow(vaultName) {
      void runSync(vaultName);
    },
    stop() {
      for (const entry of vaults.values()) {
        clearInterval(entry.interval);
        if (entry.debounce !== null) clearTimeout(entry.debounce);
      }
      vaults.clear();
      if (focusListening) focusTarget?.removeEventListener('focus', onFocus);
      focusListening = false;
      listener = null;
    },
  };
}

/** The window's one scheduler, never stopped. */
export const vaultSyncScheduler: VaultSyncScheduler = createVaultSyncScheduler(syncVault, {
  onSuspended: showVaultSuspendedNotice,
  onFailed: (vaultName, message) => vaultSyncFailures.getState().failed(vaultName, message),
  onSynced: (vaultName) => vaultSyncFailures.getState().synced(vaultName),
});
