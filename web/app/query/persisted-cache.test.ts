import 'fake-indexeddb/auto';
import { QueryClient } from '@tanstack/react-query';
import { persistQueryClientRestore, persistQueryClientSave, type Persister } from '@tanstack/react-query-persist-client';
import { get, set } from 'idb-keyval';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  CACHE_OWNER_KEY,
  createQueryCachePersister,
  guardCacheOwner,
  QUERY_CACHE_KEY,
  QUERY_CACHE_MAX_AGE_MS,
  queryPersistOptions,
  SYNC_CURSOR_KEY,
  trackWritesForRestore,
  type OwnedPersistedClient,
} from './persisted-cache';
import { createQueryClient } from './query-client';

function persisterFor(user: string | null): Persister {
  return createQueryCachePersister(QUERY_CACHE_KEY, { currentUserId: async () => user });
}

/** Signs `user` in on a fresh client holding `queries`, and writes the cache the way the provider does. */
async function writeCacheAs(user: string, queries: Array<[unknown[], unknown]>): Promise<QueryClient> {
  const client = createQueryClient();
  guardCacheOwner(client, user);
  for (const [key, data] of queries) client.setQueryData(key, data);
  await persistQueryClientSave({ queryClient: client, ...queryPersistOptions(persisterFor(user)) });
  return client;
}

async function restoreAs(user: string | null): Promise<QueryClient> {
  const client = createQueryClient();
  await persistQueryClientRestore({ queryClient: client, ...queryPersistOptions(persisterFor(user)) });
  return client;
}

const stored = () => get<OwnedPersistedClient>(QUERY_CACHE_KEY);

beforeEach(async () => {
  localStorage.clear();
  await set(QUERY_CACHE_KEY, undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('persisted query cache', () => {
  it('restores the cache for the user who owns it', async () => {
    await writeCacheAs('user-a', [[['work', 'issues', 'p1'], [{ id: 'i1' }]]]);
    expect((await stored())?.owner).toBe('user-a');
    const restored = await restoreAs('user-a');
    expect(restored.getQueryData(['work', 'issues', 'p1'])).toEqual([{ id: 'i1' }]);
  });

  it('refuses another user the cache and deletes it', async () => {
    await writeCacheAs('user-a', [[['work', 'issues', 'p1'], [{ id: 'secret' }]]]);
    const restored = await restoreAs('user-b');
    expect(restored.getQueryCache().getAll()).toHaveLength(0);
    expect(await stored()).toBeUndefined();
  });

  it('restores nothing while nobody is signed in, but keeps the record for its owner', async () => {
    await writeCacheAs('user-a', [[['work', 'users'], ['u']]]);
    expect((await restoreAs(null)).getQueryCache().getAll()).toHaveLength(0);
    expect((await restoreAs('user-a')).getQueryData(['work', 'users'])).toEqual(['u']);
  });

  it('keeps exactly 24 hours and no millisecond longer', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(1_000_000_000_000);
    await writeCacheAs('user-a', [[['work', 'users'], ['u']]]);
    vi.setSystemTime(1_000_000_000_000 + QUERY_CACHE_MAX_AGE_MS);
    expect((await restoreAs('user-a')).getQueryData(['work', 'users'])).toEqual(['u']);
    vi.setSystemTime(1_000_000_000_000 + QUERY_CACHE_MAX_AGE_MS + 1);
    expect((await restoreAs('user-a')).getQueryData(['work', 'users'])).toBeUndefined();
    expect(await stored()).toBeUndefined();
  });

  it('throws away a record of another buster', async () => {
    await writeCacheAs('user-a', [[['work', 'users'], ['u']]]);
    await set(QUERY_CACHE_KEY, { ...(await stored()), buster: 'vexlor-cache-v2' });
    expect((await restoreAs('user-a')).getQueryData(['work', 'users'])).toBeUndefined();
    expect(await stored()).toBeUndefined();
  });

  it('writes only successful queries whose keys hold no excluded part', async () => {
    const client = await writeCacheAs('user-a', [
      [['work', 'docs', 'p1', 'bodies'], 'large'],
      [['work', 'docs', 'p1'], ['doc']],
      [['work', 'invitations', 'w1'], ['invite']],
      [['work', 'doc-blob-url', 'x'], 'signed'],
      [['chat', 'attachment-url', 'c/u/f/a.png'], 'signed'],
    ]);
    await client.prefetchQuery({ queryKey: ['work', 'failed'], queryFn: () => Promise.reject(new Error('down')), retry: false });
    await persistQueryClientSave({ queryClient: client, ...queryPersistOptions(persisterFor('user-a')) });
    const keys = (await stored())!.clientState.queries.map((query) => query.queryKey);
    expect(keys).toEqual([['work', 'docs', 'p1']]);
    expect((await stored())!.clientState.mutations).toEqual([]);
  });
});

describe('a reload right after a write', () => {
  const KEY = ['work', 'issues', 'p1'];
  const isStale = (client: QueryClient) => client.getQueryCache().find({ queryKey: KEY })!.isStale();

  /** Runs a write on `client` that settles when `finish` is called. */
  function startWrite(client: QueryClient): () => void {
    let finish!: () => void;
    const gate = new Promise<void>((resolve) => (finish = resolve));
    void client.getMutationCache().build(client, { mutationFn: () => gate }).execute(undefined);
    return finish;
  }

  it.each([
    ['a record written before the write settled', 'before'],
    ['a record written while the write still ran', 'during'],
  ] as const)('restores %s as invalidated, so it is refetched', async (_name, when) => {
    const client = createQueryClient();
    trackWritesForRestore(client);
    if (when === 'before') {
      await writeCacheAs('user-a', [[KEY, ['old']]]);
      const finish = startWrite(client);
      finish();
      await vi.waitFor(() => expect(client.isMutating()).toBe(0));
      // The last write settles a moment after the record was written.
      await new Promise((resolve) => setTimeout(resolve, 2));
      client.getMutationCache().clear();
    } else {
      startWrite(client);
      await writeCacheAs('user-a', [[KEY, ['old']]]);
    }
    const restored = await restoreAs('user-a');
    expect(restored.getQueryData(KEY)).toEqual(['old']);
    expect(isStale(restored)).toBe(true);
  });

  it('keeps a record written after the last write settled fresh, and a reload after that restore too', async () => {
    const client = createQueryClient();
    trackWritesForRestore(client);
    const finish = startWrite(client);
    finish();
    await vi.waitFor(() => expect(client.isMutating()).toBe(0));
    await new Promise((resolve) => setTimeout(resolve, 2));
    await writeCacheAs('user-a', [[KEY, ['new']]]);
    expect(isStale(await restoreAs('user-a'))).toBe(false);
    // A write left running by the page before is over once a page restored.
    startWrite(client);
    await writeCacheAs('user-a', [[KEY, ['new']]]);
    expect(isStale(await restoreAs('user-a'))).toBe(true);
    await new Promise((resolve) => setTimeout(resolve, 2));
    await writeCacheAs('user-a', [[KEY, ['new']]]);
    expect(isStale(await restoreAs('user-a'))).toBe(false);
  });
});

describe('guardCacheOwner', () => {
  it('empties the cache, the sync cursor and the record when another user signs in', async () => {
    const client = await writeCacheAs('user-a', [[['work', 'users'], ['a']]]);
    localStorage.setItem(SYNC_CURSOR_KEY, '42');
    const clearPersisted = vi.fn(async () => {});
    guardCacheOwner(client, 'user-b', clearPersisted);
    expect(client.getQueryCache().getAll()).toHaveLength(0);
    expect(localStorage.getItem(SYNC_CURSOR_KEY)).toBeNull();
    expect(clearPersisted).toHaveBeenCalledOnce();
    expect(localStorage.getItem(CACHE_OWNER_KEY)).toBe('user-b');
  });

  it('records the new owner even when the store cannot delete', () => {
    localStorage.setItem(CACHE_OWNER_KEY, 'user-a');
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    guardCacheOwner(createQueryClient(), 'user-b', () => {
      throw new Error('indexedDB is not defined');
    });
    expect(localStorage.getItem(CACHE_OWNER_KEY)).toBe('user-b');
    return vi.waitFor(() => expect(String(logged.mock.calls[0]?.[0])).toContain('[features/cache-guard] failed to clear persisted cache:'));
  });

  it('keeps the cache when the same user signs in again', async () => {
    const client = await writeCacheAs('user-a', [[['work', 'users'], ['a']]]);
    const clearPersisted = vi.fn(async () => {});
    guardCacheOwner(client, 'user-a', clearPersisted);
    expect(client.getQueryData(['work', 'users'])).toEqual(['a']);
    expect(clearPersisted).not.toHaveBeenCalled();
  });
});
