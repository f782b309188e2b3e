// The one pending share target: a link received before it could be opened
// (nobody signed in yet, the shell still starting). It survives restarts for a
// day and waits for the first account that signs in.
import { createStore } from 'zustand/vanilla';
import { supabaseConfig } from '../cloud/config';
import { providerAppConfig } from '../providers/config';
import { isShareId, isValidShareTarget, sameShareTarget, type ShareTarget } from './links';

export const PENDING_SHARE_KEY = 'vexlor.desktop.pending-share.v1';
export const PENDING_SHARE_LIFETIME_MS = 86_400_000;
export const MAX_PENDING_RECORD_LENGTH = 4096;
export const DUPLICATE_WINDOW_MS = 1000;

export type ShareEnv = readonly [webOrigin: string, cloudOrigin: string];

export interface PendingShare {
  version: 1;
  env: ShareEnv;
  id: string;
  at: number;
  accountId: string | null;
  target: ShareTarget;
}

export interface PendingShareState {
  pending: PendingShare | null;
  /** Receipts during this page's life; names the next pending record. */
  counter: number;
  /** Increases with every receipt, so a follow-up step can tell whether a link came in since it started. */
  revision: number;
  receive(target: ShareTarget, accountId: string | null, at: number): PendingShare | null;
  bind(accountId: string): void;
  complete(id: string): void;
  reset(): void;
  restore(): void;
}

export interface PendingShareDeps {
  storage: () => Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> | null | undefined;
  env: () => ShareEnv;
  now: () => number;
}

/** The origin share links are made for: the page's own when it is served from the web, else the build's setting. */
export function publicShareOrigin(): string {
  const location = typeof window !== 'undefined' ? window.location : undefined;
  if (location && (location.protocol === 'http:' || location.protocol === 'https:')) return location.origin;
  return providerAppConfig.publicWebOrigin;
}

function cloudOrigin(): string {
  try {
    return new URL(supabaseConfig().url).origin;
  } catch {
    return supabaseConfig().url;
  }
}

export const isLiveAt = (record: Pick<PendingShare, 'at'>, now: number): boolean => record.at <= now && now - record.at <= PENDING_SHARE_LIFETIME_MS;

/** A stored text back into a record that may still be used, or null. */
export function readPendingRecord(text: string | null, env: ShareEnv, now: number): PendingShare | null {
  if (text === null || text.length > MAX_PENDING_RECORD_LENGTH) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!value || typeof value !== 'object') return null;
  const r = value as Record<string, unknown>;
  if (r.version !== 1) return null;
  if (!Array.isArray(r.env) || r.env.length !== 2 || r.env[0] !== env[0] || r.env[1] !== env[1]) return null;
  if (typeof r.id !== 'string' || !/^\d+-\d+$/.test(r.id)) return null;
  if (typeof r.at !== 'number' || !Number.isFinite(r.at) || !isLiveAt({ at: r.at }, now)) return null;
  if (r.accountId !== null && !isShareId(r.accountId)) return null;
  if (!isValidShareTarget(r.target)) return null;
  return { version: 1, env: [env[0], env[1]], id: r.id, at: r.at, accountId: r.accountId as string | null, target: r.target };
}

export function createPendingShareStore(deps: PendingShareDeps) {
  const storage = () => {
    try {
      return deps.storage() ?? null;
    } catch {
      return null;
    }
  };
  const write = (record: PendingShare | null) => {
    const store = storage();
    if (!store) return;
    try {
      const text = record ? JSON.stringify(record) : null;
      if (text === null || text.length > MAX_PENDING_RECORD_LENGTH) store.removeItem(PENDING_SHARE_KEY);
      else store.setItem(PENDING_SHARE_KEY, text);
    } catch {
      // A full or refused storage only costs the record its restart.
    }
  };

  return createStore<PendingShareState>()((set, get) => ({
    pending: null,
    counter: 0,
    revision: 0,
    receive(target, accountId, at) {
      if (!isValidShareTarget(target) || (accountId !== null && !isShareId(accountId))) return null;
      let counter = get().counter + 1;
      let id = `${at}-${counter}`;
      if (id === get().pending?.id) id = `${at}-${++counter}`;
      const record: PendingShare = { version: 1, env: deps.env(), id, at, accountId, target };
      set({ pending: record, counter, revision: get().revision + 1 });
      write(record);
      return record;
    },
    bind(accountId) {
      const pending = get().pending;
      if (!pending) return;
      if (pending.accountId === accountId) return;
      if (pending.accountId !== null || !isShareId(accountId)) {
        set({ pending: null });
        write(null);
        return;
      }
      const record = { ...pending, accountId };
      set({ pending: record });
      write(record);
    },
    complete(id) {
      if (get().pending?.id !== id) return;
      set({ pending: null });
      write(null);
    },
    reset() {
      set({ pending: null });
      write(null);
    },
    restore() {
      if (get().pending) return;
      const store = storage();
      if (!store) return;
      let text: string | null = null;
      try {
        text = store.getItem(PENDING_SHARE_KEY);
      } catch {
        return;
      }
      if (text === null) return;
      const record = readPendingRecord(text, deps.env(), deps.now());
      if (record) set({ pending: record });
      else write(null);
    },
  }));
}

export type PendingShareStore = ReturnType<typeof createPendingShareStore>;

/** Whether a link for this account and target was already received within the last second. */
export function isRecentDuplicate(pending: PendingShare | null, target: ShareTarget, accountId: string | null, now: number): boolean {
  if (!pending || pending.accountId !== accountId || !sameShareTarget(pending.target, target)) return false;
  return pending.at <= now && now - pending.at < DUPLICATE_WINDOW_MS;
}

export const pendingShareStore = createPendingShareStore({
  storage: () => globalThis.localStorage,
  env: () => [publicShareOrigin(), cloudOrigin()],
  now: () => Date.now(),
});
