import type { Query, QueryClient } from '@tanstack/react-query';
import type { PersistedClient, Persister, PersistQueryClientOptions } from '@tanstack/react-query-persist-client';
import { del, get, set } from 'idb-keyval';
import { storedSessionUserId } from '../cloud/client';
import { logger } from '../log/logger';

export const QUERY_CACHE_KEY = 'vexlor-query-cache';
export const QUERY_CACHE_BUSTER = 'vexlor-cache-v3';
export const QUERY_CACHE_MAX_AGE_MS = 86_400_000;
export const CACHE_OWNER_KEY = 'vexlor-cache-owner';
export const SYNC_CURSOR_KEY = 'vexlor-sync-cursor';
/** Local-storage key of the window's last write: when it was last seen and whether one was still running. */
export const LAST_WRITE_KEY = 'vexlor-cache-last-write';

// Large, short-lived or invitee-personal data never reaches IndexedDB.
const UNPERSISTED_KEY_PARTS = new Set(['doc-blob-url', 'doc-blob-bytes', 'bodies', 'invitations', 'my-invitations', 'invitation-preview', 'attachment-url']);

export function shouldPersistQuery(query: Pick<Query, 'queryKey' | 'state'>): boolean {
  return query.state.status === 'success' && !query.queryKey.some((part) => typeof part === 'string' && UNPERSISTED_KEY_PARTS.has(part));
}

/** The stored record: the library's dehydrated client and the user whose data it holds. */
export type OwnedPersistedClient = PersistedClient & { owner?: string | null };

/** Runs `start` now; a store that throws at once (no IndexedDB) fails the promise instead. */
function started(start: () => Promise<void>): Promise<void> {
  return new Promise<void>((resolve) => resolve(start()));
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function localItem(key: string): string | null {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** The user whose data the query cache holds, as recorded by the cache guard. */
export function recordedCacheOwner(): string | null {
  return localItem(CACHE_OWNER_KEY);
}

interface LastWrite {
  at: number;
  running: boolean;
}

function lastWrite(): LastWrite | null {
  try {
    const value = JSON.parse(localItem(LAST_WRITE_KEY) ?? 'null') as Partial<LastWrite> | null;
    return typeof value?.at === 'number' ? { at: value.at, running: value.running === true } : null;
  } catch {
    return null;
  }
}

function recordLastWrite(value: LastWrite): void {
  try {
    localStorage.setItem(LAST_WRITE_KEY, JSON.stringify(value));
  } catch {
    // storage unavailable: a restored record is then taken as it is
  }
}

/**
 * Notes every change of the client's writes in local storage, which, unlike
 * the IndexedDB record, is written at once and survives a reload that cuts a
 * record write short. Returns the unsubscribe function.
 */
export function trackWritesForRestore(client: QueryClient): () => void {
  const mutations = client.getMutationCache();
  return mutations.subscribe((event) => {
    if (event.type !== 'added' && event.type !== 'updated' && event.type !== 'removed') return;
    recordLastWrite({ at: Date.now(), running: mutations.getAll().some((mutation) => mutation.state.status === 'pending') });
  });
}

/**
 * A record written before the last write settled, or while one was running,
 * may miss the write's result: its queries are restored as invalidated, so
 * they show at once and are refetched as soon as a screen uses them. The
 * user's own write is never undone on screen by a reload.
 */
function invalidatedIfBeforeLastWrite(record: OwnedPersistedClient): OwnedPersistedClient {
  const write = lastWrite();
  if (write === null || (!write.running && record.timestamp >= write.at)) return record;
  const queries = record.clientState.queries.map((query) => ({ ...query, state: { ...query.state, isInvalidated: true } }));
  return { ...record, clientState: { ...record.clientState, queries } };
}

export interface QueryCachePersisterOptions {
  /** The user signed in for this window; by default read from the stored session, without a request. */
  currentUserId?(): Promise<string | null>;
}

/**
 * IndexedDB persistence of the query cache. Each record carries its owner;
 * a record is restored only for the user signed in now, so one user's
 * cached lists are never shown to another.
 */
export function createQueryCachePersister(
  key: string = QUERY_CACHE_KEY,
  { currentUserId = storedSessionUserId }: QueryCachePersisterOptions = {},
): Persister {
  return {
    // Synchronous up to the write, so writes start in the order of the cache events. A failed
    // write is not retried: the next cache event writes the whole record again.
    persistClient: (record) =>
      started(() => set(key, { ...record, owner: recordedCacheOwner() } satisfies OwnedPersistedClient)).catch((error: unknown) =>
        logger.error('[features/query-cache] failed to write the persisted cache:', { error: errorText(error) }),
      ),
    async restoreClient() {
      const record = await get<OwnedPersistedClient>(key);
      if (record === undefined) return undefined;
      const user = await currentUserId();
      if (user === null) return undefined; // kept for its owner's next sign-in
      if (record.owner !== user) {
        await del(key);
        return undefined;
      }
      const restored = invalidatedIfBeforeLastWrite(record);
      // Writes of an earlier page that never settled are over; from here on, records follow this page.
      recordLastWrite({ at: Date.now(), running: false });
      return restored;
    },
    removeClient: () => started(() => del(key)),
  };
}

export function queryPersistOptions(persister: Persister): Omit<PersistQueryClientOptions, 'queryClient'> {
  return {
    persister,
    buster: QUERY_CACHE_BUSTER,
    maxAge: QUERY_CACHE_MAX_AGE_MS,
    dehydrateOptions: {
      shouldDehydrateQuery: shouldPersistQuery,
      shouldDehydrateMutation: () => false,
    },
  };
}

/** Deletes the persisted record. */
export function clearPersistedQueryCache(key: string = QUERY_CACHE_KEY): Promise<void> {
  return del(key);
}

/**
 * Runs before a signed-in user's data may render: when the cache holds
 * another user's data, it is emptied (memory, the sync cursor and the
 * persisted record); then the user is recorded as the owner.
 */
export function guardCacheOwner(client: QueryClient, userId: string, clearPersisted: () => Promise<void> = clearPersistedQueryCache): void {
  const owner = recordedCacheOwner();
  if (owner !== null && owner !== userId) {
    client.clear();
    try {
      localStorage.removeItem(SYNC_CURSOR_KEY);
    } catch {
      // storage unavailable: nothing stored to remove
    }
    // Started now, after the writes of the clear, so the delete wins.
    started(clearPersisted).catch((error: unknown) =>
      logger.error('[features/cache-guard] failed to clear persisted cache:', { error: errorText(error) }),
    );
  }
  try {
    localStorage.setItem(CACHE_OWNER_KEY, userId);
  } catch {
    // storage unavailable: the record keeps no owner and is never restored
  }
}
