import { useQueryClient, type QueryClient, type QueryKey } from '@tanstack/react-query';
import type { RealtimePostgresChangesPayload } from '@supabase/supabase-js';
import { useEffect } from 'react';
import { getSupabaseClient, type CloudClient } from '../cloud/client';
import { logger } from '../log/logger';
import { createInvalidationBatcher } from '../query/query-client';
import { useSessionUser } from '../work/session';

/** A row change as a live channel reports it. */
export interface LiveTableEvent {
  table: string;
  eventType: 'INSERT' | 'UPDATE' | 'DELETE';
  row: Record<string, unknown>;
}

export interface LiveTableConfig {
  name: string;
  tables: readonly string[];
  /** The cached queries a change touches. */
  targetsOf(event: LiveTableEvent): readonly QueryKey[];
  /** While this answers true (a write of the area in flight) the invalidation waits. */
  shouldDefer?(client: QueryClient): boolean;
  /** Refreshed at every (re)join, covering what changed while the channel was away. */
  recoveryKey: QueryKey;
}

const isEmpty = (row: object | null | undefined) => !row || Object.keys(row).length === 0;

export function liveTableEvent(payload: RealtimePostgresChangesPayload<Record<string, unknown>>): LiveTableEvent {
  const previous = payload.old as Record<string, unknown>;
  const next = payload.new as Record<string, unknown>;
  const row = payload.eventType === 'DELETE' || isEmpty(next) ? previous : next;
  return { table: payload.table, eventType: payload.eventType, row: row ?? {} };
}

/**
 * Listens to the row changes of some tables and invalidates what they touch,
 * batched and held back while the area's writes are in flight. Answers the
 * unsubscribe.
 */
export function subscribeLiveTable(client: QueryClient, config: LiveTableConfig, cloud: CloudClient = getSupabaseClient()): () => void {
  const batcher = createInvalidationBatcher({
    flush: (keys) => {
      for (const queryKey of keys) void client.invalidateQueries({ queryKey });
    },
    shouldDefer: config.shouldDefer ? () => config.shouldDefer!(client) : undefined,
  });
  let channel = cloud.channel(config.name);
  for (const table of config.tables) {
    channel = channel.on('postgres_changes', { event: '*', schema: 'public', table }, (payload: RealtimePostgresChangesPayload<Record<string, unknown>>) =>
      batcher.enqueue(config.targetsOf(liveTableEvent(payload))),
    );
  }
  channel.subscribe((status, error) => {
    if (status === 'SUBSCRIBED') void client.invalidateQueries({ queryKey: config.recoveryKey });
    else if ((status === 'CHANNEL_ERROR' || status === 'TIMED_OUT') && error) {
      logger.warn(`[features/work-realtime] live channel unavailable (${config.name}):`, { status, error: error.message });
    }
  });
  return () => {
    batcher.dispose();
    void cloud.removeChannel(channel);
  };
}

const NOTIFICATIONS_KEY = ['notifications'] as const;

/** The notification inbox's live channel. */
export const notificationLiveChannel: LiveTableConfig = {
  name: 'notification-live',
  tables: ['notification'],
  targetsOf: () => [NOTIFICATIONS_KEY],
  shouldDefer: (client) => client.isMutating({ mutationKey: ['notification-write'] }) > 0,
  recoveryKey: NOTIFICATIONS_KEY,
};

/** The notification live channel while a user is signed in. */
export function useNotificationLive(): void {
  const client = useQueryClient();
  const userId = useSessionUser()?.id ?? null;
  useEffect(() => (userId === null ? undefined : subscribeLiveTable(client, notificationLiveChannel)), [client, userId]);
}
