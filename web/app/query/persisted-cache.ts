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
      return record;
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
