import { QueryClient, type QueryKey } from '@tanstack/react-query';

/** A query client with this front end's defaults. */
export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: { staleTime: 60_000, retry: 1, refetchOnWindowFocus: false },
    },
  });
}

let windowClient: QueryClient | null = null;

/** The window's one query client, created by the first call. */
export function getQueryClient(): QueryClient {
  windowClient ??= createQueryClient();
  return windowClient;
}

/**
 * Called from a write's settle step: invalidates the keys only when that
 * write is the last one of its mutation key still running, so a burst of
 * writes refetches once and intermediate server states never overwrite later
 * optimistic changes.
 */
export function invalidateAfterLastMutation(client: QueryClient, mutationKey: QueryKey, queryKeys: readonly QueryKey[]): void {
  if (client.isMutating({ mutationKey }) !== 1) return;
  for (const queryKey of queryKeys) void client.invalidateQueries({ queryKey });
}

export interface InvalidationBatcherOptions {
  flush(keys: QueryKey[]): void;
  shouldDefer?(): boolean;
  delayMs?: number;
  deferRetryMs?: number;
  /**
   * When given, the batch closes only once no key has arrived for `delayMs` (each arrival starts the
   * delay again), and at the latest this long after its first key: a steady stream of changes then
   * costs one flush per `maxWaitMs` instead of one per `delayMs`. Without it the batch closes
   * `delayMs` after its first key.
   */
  maxWaitMs?: number;
}

export interface InvalidationBatcher {
  enqueue(keys: readonly QueryKey[]): void;
  dispose(): void;
}

/** Collects query keys for a short while and hands them over once, deduplicated in order of first arrival. */
export function createInvalidationBatcher({
  flush,
  shouldDefer,
  delayMs = 150,
  deferRetryMs = 250,
  maxWaitMs,
}: InvalidationBatcherOptions): InvalidationBatcher {
  const pending = new Map<string, QueryKey>();
  let timer: ReturnType<typeof setTimeout> | null = null;
  let deferring = false;
  let firstAt: number | null = null;
  let disposed = false;

  const schedule = (ms: number) => {
    timer = setTimeout(fire, ms);
  };
  function fire(): void {
    timer = null;
    if (disposed) return;
    if (shouldDefer?.()) {
      deferring = true;
      schedule(deferRetryMs);
      return;
    }
    deferring = false;
    firstAt = null;
    const keys = [...pending.values()];
    pending.clear();
    if (keys.length > 0) flush(keys);
  }

  return {
    enqueue(keys) {
      if (disposed || keys.length === 0) return;
      for (const key of keys) {
        const id = JSON.stringify(key);
        if (!pending.has(id)) pending.set(id, key);
      }
      if (maxWaitMs === undefined) {
        if (timer === null) schedule(delayMs);
        return;
      }
      // A deferred batch keeps its retry cadence; otherwise the quiet delay starts again.
      if (deferring) return;
      const now = Date.now();
      firstAt ??= now;
      if (timer !== null) clearTimeout(timer);
      schedule(Math.max(0, Math.min(delayMs, firstAt + maxWaitMs - now)));
    },
    dispose() {
      disposed = true;
      if (timer !== null) clearTimeout(timer);
      timer = null;
      pending.clear();
    },
  };
}
