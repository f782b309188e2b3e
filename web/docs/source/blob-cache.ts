// The machine's cache of attachment bytes, by project and blob id, in Cache
// Storage. Cache Storage takes only http(s) request URLs as keys, so each key
// is written as a path on a reserved ".invalid" host that is never contacted.

export const DOC_BLOB_CACHE_NAME = 'vexlor-doc-blobs';
const CACHE_ORIGIN = 'https://doc-blobs.vexlor.invalid/';

/** What the cache needs of the platform's Cache Storage. */
export type CacheStorageLike = Pick<CacheStorage, 'open'>;
type CacheLike = Pick<Cache, 'match' | 'put'>;

/** The cache key of an attachment: "{project}/{blob id}"; none for an unknown blob id. */
export function docBlobCacheKey(projectId: string, sha: string): string | null {
  return sha ? `${projectId}/${sha}` : null;
}

export function docBlobCacheUrl(key: string): string {
  return CACHE_ORIGIN + key.split('/').map(encodeURIComponent).join('/');
}

export interface DocBlobCache {
  get(key: string): Promise<ArrayBuffer | null>;
  /** Takes its own copy of the bytes at once, so the caller may use or hand on its buffer meanwhile. */
  put(key: string, bytes: ArrayBuffer): Promise<void>;
}

/**
 * A byte cache over the given Cache Storage (the platform's by default), the
 * cache opened on first use and kept; null where there is no Cache Storage.
 * Bytes being written are answered from memory until the write ends, so a
 * caller need not wait for the disk before it reads them again.
 */
export function createDocBlobCache(storage: CacheStorageLike | null | undefined = platformCaches()): DocBlobCache | null {
  if (!storage) return null;
  let opened: Promise<CacheLike> | null = null;
  const writing = new Map<string, ArrayBuffer>();
  const open = () => {
    opened ??= storage.open(DOC_BLOB_CACHE_NAME).catch((error: unknown) => {
      opened = null;
      throw error;
    });
    return opened;
  };
  return {
    async get(key) {
      const pending = writing.get(key);
      if (pending) return pending.slice(0);
      const hit = await (await open()).match(docBlobCacheUrl(key));
      return hit ? hit.arrayBuffer() : null;
    },
    async put(key, bytes) {
      const copy = bytes.slice(0);
      writing.set(key, copy);
      try {
        await (await open()).put(docBlobCacheUrl(key), new Response(copy));
      } finally {
        if (writing.get(key) === copy) writing.delete(key);
      }
    },
  };
}

function platformCaches(): CacheStorageLike | null {
  return typeof caches !== 'undefined' ? caches : null;
}
