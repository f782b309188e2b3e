// The accounts signed in on this device: the registry, the active account,
// each account's cached workspace list and the workspace to select after the
// next page load. Everything here lives in local storage; the stashed session
// tokens do not (see stash.ts).
import { randomId } from '../ids/random-id';
import { logger } from '../log/logger';

export const ACCOUNTS_KEY = 'vexlor.accounts';
export const ACTIVE_ACCOUNT_KEY = 'vexlor.active-account';
export const PENDING_WORKSPACE_KEY = 'vexlor.pending-workspace';
export const workspacesKey = (localId: string) => `vexlor.acct.${localId}.workspaces`;

export interface AccountEntry {
  localId: string;
  userId: string;
  email: string;
  displayName: string;
}

/** A workspace as last seen while its account was active. */
export interface CachedWorkspace {
  id: string;
  name: string;
  mark: string;
  subtitle: string;
  avatarUrl?: string;
}

/** Synchronous key-value storage: local storage, or nothing at all where it cannot be reached. */
export interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
  /** Every key held. */
  keys(): string[];
}

const NO_STORAGE: KeyValueStore = {
  keys: () => [],
  getItem: () => null,
  setItem: () => {},
  removeItem: () => {},
};

/**
 * Local storage behind the registry's interface. Where it is missing or
 * refuses (private modes, a blocked origin) every read finds nothing and
 * every write is dropped; a full storage drops that one write.
 */
export function localStoreAdaptor(storage: Storage | undefined = reachableLocalStorage()): KeyValueStore {
  if (!storage) return NO_STORAGE;
  return {
    keys: () => {
      try {
        return Array.from({ length: storage.length }, (_, i) => storage.key(i)).filter((key): key is string => key !== null);
      } catch {
        return [];
      }
    },
    getItem: (key) => {
      try {
        return storage.getItem(key);
      } catch {
        return null;
      }
    },
    setItem: (key, value) => {
      try {
        storage.setItem(key, value);
      } catch (error) {
        logger.warn('account registry: could not write local storage', { key, error: String(error) });
      }
    },
    removeItem: (key) => {
      try {
        storage.removeItem(key);
      } catch {
        // nothing stored that could be removed
      }
    },
  };
}

function reachableLocalStorage(): Storage | undefined {
  try {
    const storage = globalThis.localStorage;
    if (!storage) return undefined;
    const probe = '__vexlor_accounts_probe__';
    storage.setItem(probe, probe);
    storage.removeItem(probe);
    return storage;
  } catch {
    return undefined;
  }
}

/** The part of the e-mail before its at sign, unless that part is empty; else the whole e-mail. */
export function displayNameFor(email: string): string {
  const at = email.indexOf('@');
  return at > 0 ? email.slice(0, at) : email;
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

function entryFrom(value: unknown): AccountEntry | null {
  if (!isRecord(value)) return null;
  const { localId, userId, email, displayName } = value;
  if (typeof localId !== 'string' || localId === '' || typeof userId !== 'string' || userId === '' || typeof email !== 'string') return null;
  return { localId, userId, email, displayName: typeof displayName === 'string' ? displayName : displayNameFor(email) };
}

function cachedWorkspaceFrom(value: unknown): CachedWorkspace | null {
  if (!isRecord(value)) return null;
  const { id, name, mark, subtitle, avatarUrl } = value;
  if (typeof id !== 'string' || id === '' || typeof name !== 'string') return null;
  return {
    id,
    name,
    mark: typeof mark === 'string' ? mark : '?',
    subtitle: typeof subtitle === 'string' ? subtitle : '',
    ...(typeof avatarUrl === 'string' ? { avatarUrl } : {}),
  };
}

/** The registry in the order accounts were added; corrupt JSON or a value that is not a list reads as empty. */
export function readAccounts(storage: KeyValueStore): AccountEntry[] {
  const text = storage.getItem(ACCOUNTS_KEY);
  if (text === null) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    logger.warn('account registry: corrupted accounts json, resetting');
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  return parsed.map(entryFrom).filter((entry): entry is AccountEntry => entry !== null);
}

function writeAccounts(storage: KeyValueStore, accounts: readonly AccountEntry[]): void {
  storage.setItem(ACCOUNTS_KEY, JSON.stringify(accounts));
}

export function findByUserId(storage: KeyValueStore, userId: string): AccountEntry | undefined {
  return readAccounts(storage).find((entry) => entry.userId === userId);
}

export function findByLocalId(storage: KeyValueStore, localId: string): AccountEntry | undefined {
  return readAccounts(storage).find((entry) => entry.localId === localId);
}

/**
 * Writes the account of this user: an existing entry keeps its `localId` and
 * its place and takes the new e-mail and name; a new one gets a fresh
 * `localId` and goes last.
 */
export function upsertAccount(storage: KeyValueStore, account: Omit<AccountEntry, 'localId'>): AccountEntry {
  const accounts = readAccounts(storage);
  const at = accounts.findIndex((entry) => entry.userId === account.userId);
  const entry: AccountEntry = { ...account, localId: at >= 0 ? accounts[at].localId : randomId() };
  if (at >= 0) accounts[at] = entry;
  else accounts.push(entry);
  writeAccounts(storage, accounts);
  return entry;
}

export function readActiveId(storage: KeyValueStore): string | null {
  const id = storage.getItem(ACTIVE_ACCOUNT_KEY);
  return id === null || id === '' ? null : id;
}

export function setActiveId(storage: KeyValueStore, localId: string): void {
  storage.setItem(ACTIVE_ACCOUNT_KEY, localId);
}

export function clearActiveId(storage: KeyValueStore): void {
  storage.removeItem(ACTIVE_ACCOUNT_KEY);
}

/** An account's cached workspaces; corrupt JSON is dropped with a warning. */
export function readWorkspaceCache(storage: KeyValueStore, localId: string): CachedWorkspace[] {
  const key = workspacesKey(localId);
  const text = storage.getItem(key);
  if (text === null) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    logger.warn('account registry: corrupted workspace cache, dropping', { localId });
    storage.removeItem(key);
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  return parsed.map(cachedWorkspaceFrom).filter((workspace): workspace is CachedWorkspace => workspace !== null);
}

export function writeWorkspaceCache(storage: KeyValueStore, localId: string, workspaces: readonly CachedWorkspace[]): void {
  storage.setItem(workspacesKey(localId), JSON.stringify(workspaces));
}

export function deleteWorkspaceCache(storage: KeyValueStore, localId: string): void {
  storage.removeItem(workspacesKey(localId));
}

export function setPendingWorkspace(storage: KeyValueStore, workspaceId: string): void {
  storage.setItem(PENDING_WORKSPACE_KEY, workspaceId);
}

/** The workspace to select after this page load, at most once: it is removed as it is read. */
export function takePendingWorkspace(storage: KeyValueStore): string | null {
  const id = storage.getItem(PENDING_WORKSPACE_KEY);
  if (id === null) return null;
  storage.removeItem(PENDING_WORKSPACE_KEY);
  return id === '' ? null : id;
}

/**
 * Removes an account's entry and workspace cache, and the active id when it
 * was the active account. Its stashed session is the caller's to delete (it
 * lives in protected storage).
 */
export function removeAccountRecords(storage: KeyValueStore, localId: string): void {
  writeAccounts(
    storage,
    readAccounts(storage).filter((entry) => entry.localId !== localId),
  );
  deleteWorkspaceCache(storage, localId);
  if (readActiveId(storage) === localId) clearActiveId(storage);
}
