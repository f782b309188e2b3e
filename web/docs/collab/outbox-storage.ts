// The storage of the document outbox: IndexedDB "vexlor-document-outbox" (version 1, one store
// "entries" of strings under out-of-line keys), where a list change is one read-write transaction.

export interface OutboxStorage {
  getItem(key: string): Promise<string | null>;
  setItem(key: string, value: string): Promise<void>;
  /** Reads the old value and writes `change(old)` in one transaction; an exception aborts it. */
  updateItem?(key: string, change: (old: string | null) => string): Promise<void>;
}

export const OUTBOX_DB = 'vexlor-document-outbox';
export const OUTBOX_STORE = 'entries';

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error ?? new Error('IndexedDB request failed'));
  });
}

function stringValue(value: unknown): string | null {
  if (value === undefined || value === null) return null;
  if (typeof value !== 'string') throw new Error('Invalid document storage');
  return value;
}

/** The IndexedDB storage; `factory` is the window's IndexedDB unless given. */
export function createIndexedDbOutboxStorage(factory?: IDBFactory): OutboxStorage {
  let db: Promise<IDBDatabase> | null = null;
  const open = (): Promise<IDBDatabase> => {
    db ??= new Promise<IDBDatabase>((resolve, reject) => {
      const idb = factory ?? globalThis.indexedDB;
      if (!idb) {
        reject(new Error('Document storage is unavailable'));
        return;
      }
      const req = idb.open(OUTBOX_DB, 1);
      req.onupgradeneeded = () => {
        if (!req.result.objectStoreNames.contains(OUTBOX_STORE)) req.result.createObjectStore(OUTBOX_STORE);
      };
      req.onblocked = () => reject(new Error('Document storage is blocked'));
      req.onerror = () => reject(req.error ?? new Error('Document storage failed to open'));
      req.onsuccess = () => {
        const opened = req.result;
        // Another window upgrading: let go, and open again next time.
        opened.onversionchange = () => {
          opened.close();
          db = null;
        };
        resolve(opened);
      };
    }).catch((e: unknown) => {
      db = null;
      throw e;
    });
    return db;
  };
  const transaction = async <T>(mode: IDBTransactionMode, work: (store: IDBObjectStore) => Promise<T>): Promise<T> => {
    const tx = (await open()).transaction(OUTBOX_STORE, mode);
    const done = new Promise<void>((resolve, reject) => {
      tx.oncomplete = () => resolve();
      tx.onabort = () => reject(tx.error ?? new Error('Document storage transaction aborted'));
      tx.onerror = () => reject(tx.error ?? new Error('Document storage transaction failed'));
    });
    let result: T;
    try {
      result = await work(tx.objectStore(OUTBOX_STORE));
    } catch (e) {
      try {
        tx.abort();
      } catch {
        // already finished
      }
      done.catch(() => {});
      throw e;
    }
    await done;
    return result;
  };
  return {
    getItem: (key) => transaction('readonly', async (store) => stringValue(await request(store.get(key)))),
    setItem: (key, value) => transaction('readwrite', async (store) => void (await request(store.put(value, key)))),
    updateItem: (key, change) =>
      transaction('readwrite', async (store) => {
        const old = stringValue(await request(store.get(key)));
        await request(store.put(change(old), key));
      }),
  };
}

let shared: OutboxStorage | null = null;

/** The window's outbox storage (one database connection, opened on first use). */
export function documentOutboxStorage(): OutboxStorage | null {
  if (typeof globalThis.indexedDB === 'undefined') return null;
  shared ??= createIndexedDbOutboxStorage();
  return shared;
}

/** Storage in memory without `updateItem` (list changes are chained per key instead). */
export function memoryOutboxStorage(): OutboxStorage & { map: Map<string, unknown> } {
  const map = new Map<string, unknown>();
  return {
    map,
    getItem: async (key) => stringValue(map.get(key)),
    setItem: async (key, value) => void map.set(key, value),
  };
}
