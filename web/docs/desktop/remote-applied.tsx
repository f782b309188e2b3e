import { useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useEffect } from 'react';
import { createInvalidationBatcher } from '../../app/query/query-client';
import { isWorkWriteInFlight, workKeys } from '../../app/work/keys';
import { vaultSyncScheduler, type VaultSyncScheduler } from './sync-scheduler';

/** Document lists, sources, attachment URLs and bytes, histories. */
export function docKeyRoots() {
  return [workKeys.docsAll(), workKeys.docSources(), workKeys.docBlobUrlsAll(), workKeys.docBlobBytesAll(), workKeys.docHistories()];
}

/** Connects a scheduler's remote-applied listener to batched invalidation of every document query; returns the disposer. */
export function connectRemoteAppliedInvalidation(client: QueryClient, scheduler: VaultSyncScheduler): () => void {
  const batcher = createInvalidationBatcher({
    flush: (keys) => {
      for (const queryKey of keys) void client.invalidateQueries({ queryKey });
    },
    shouldDefer: () => isWorkWriteInFlight(client),
  });
  scheduler.setRemoteAppliedListener(() => batcher.enqueue(docKeyRoots()));
  return () => {
    scheduler.setRemoteAppliedListener(null);
    batcher.dispose();
  };
}

/** When a vault synchronisation brought remote commits, cached document data is refetched. */
export function useDocRemoteAppliedInvalidation(scheduler: VaultSyncScheduler = vaultSyncScheduler): void {
  const client = useQueryClient();
  useEffect(() => connectRemoteAppliedInvalidation(client, scheduler), [client, scheduler]);
}

export function DocRemoteAppliedInvalidation(): null {
  useDocRemoteAppliedInvalidation();
  return null;
}
