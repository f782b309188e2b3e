import { PersistQueryClientProvider } from '@tanstack/react-query-persist-client';
import type { ReactNode } from 'react';
import { createQueryCachePersister, queryPersistOptions, trackWritesForRestore } from './persisted-cache';
import { getQueryClient } from './query-client';

let windowPersistOptions: ReturnType<typeof queryPersistOptions> | null = null;

function persistOptions() {
  if (windowPersistOptions === null) {
    windowPersistOptions = queryPersistOptions(createQueryCachePersister());
    trackWritesForRestore(getQueryClient());
  }
  return windowPersistOptions;
}

/**
 * The window's query client with its persisted cache. Children render at once;
 * queries wait until the stored cache of the signed-in user is restored.
 */
export function QueryProvider({ children }: { children: ReactNode }) {
  return (
    <PersistQueryClientProvider client={getQueryClient()} persistOptions={persistOptions()}>
      {children}
    </PersistQueryClientProvider>
  );
}
