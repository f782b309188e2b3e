import { create } from 'zustand';
import { sessionStorageAdapter } from '../cloud/client';
import { localStoreAdaptor, readAccounts, readActiveId, readWorkspaceCache, type AccountEntry, type CachedWorkspace, type KeyValueStore } from './registry';
import { createStashStore, type StashStore } from './stash';

/** The two storages of the accounts: local storage for the registry, the session storage for stashes. */
export interface AccountStorage {
  local: KeyValueStore;
  stashes: StashStore;
}

let windowStorage: AccountStorage | null = null;

/** This window's account storage: local storage and the cloud client's session storage. */
export function accountStorage(): AccountStorage {
  if (!windowStorage) {
    const local = localStoreAdaptor();
    windowStorage = { local, stashes: createStashStore(local, sessionStorageAdapter()) };
  }
  return windowStorage;
}

export interface AccountsState {
  accounts: AccountEntry[];
  activeId: string | null;
  workspacesByAccount: Record<string, CachedWorkspace[]>;
  /** Re-reads the registry, the active id and every cache from storage. */
  hydrate(storage: AccountStorage): void;
}

export const accountsStore = create<AccountsState>()((set) => ({
  accounts: [],
  activeId: null,
  workspacesByAccount: {},
  hydrate(storage) {
    const accounts = readAccounts(storage.local);
    set({
      accounts,
      activeId: readActiveId(storage.local),
      workspacesByAccount: Object.fromEntries(accounts.map((entry) => [entry.localId, readWorkspaceCache(storage.local, entry.localId)])),
    });
  },
}));

export const useAccounts = () => accountsStore((state) => state.accounts);
export const useActiveAccountId = () => accountsStore((state) => state.activeId);
export const useHydrateAccounts = () => accountsStore((state) => state.hydrate);
export const useWorkspacesByAccount = () => accountsStore((state) => state.workspacesByAccount);
