// The queue of sessions waiting for a local agent: the query, its live refresh
// and the vaults a session works in.
import { useQuery, useQueryClient, type QueryKey } from '@tanstack/react-query';
import { useEffect } from 'react';
import { getSupabaseClient } from '../../app/cloud/client';
import { createInvalidationBatcher, type InvalidationBatcher } from '../../app/query/query-client';
import { resolveVault, vaultStore } from '../../app/vaults/store';
import { sameOwnerVaultNames } from '../../app/vaults/remote-url';
import { QUEUED_SESSION_SELECT, queuedLocalSessionKey, queuedLocalSessions, type QueuedLocalSession, type QueuedSessionRow } from './queue-model';

export const QUEUE_CHANNEL = 'desktop:agent-session-queue';

/** Every queued session of a local agent kind that the user may read, oldest first. */
export async function fetchQueuedLocalSessions(): Promise<QueuedLocalSession[]> {
  const { data, error } = await getSupabaseClient()
    .from('agent_session')
    .select(QUEUED_SESSION_SELECT)
    .eq('status', 'queued')
    .order('created_at', { ascending: true });
  if (error) {
    console.error('Failed to load queued local agent sessions:', error);
    throw new Error(error.message);
  }
  return queuedLocalSessions((data ?? []) as unknown as QueuedSessionRow[]);
}

/** A batcher that refreshes the queue once per burst of changes. */
export function createQueueInvalidation(invalidate: (queryKey: QueryKey) => void): InvalidationBatcher {
  return createInvalidationBatcher({
    flush: (keys) => {
      for (const queryKey of keys) invalidate(queryKey);
    },
  });
}

/**
 * Subscribes to every change of `agent_session` and hands each one to `onChange`; answers the
 * unsubscription. A channel that cannot be used only costs the live refresh.
 */
export function subscribeQueueChanges(onChange: () => void): () => void {
  const cloud = getSupabaseClient();
  const channel = cloud
    .channel(QUEUE_CHANNEL)
    .on('postgres_changes', { event: '*', schema: 'public', table: 'agent_session' }, () => onChange())
    .subscribe((status, error) => {
      if ((status === 'CHANNEL_ERROR' || status === 'TIMED_OUT') && error) {
        console.warn('[entities/agent-session] live channel unavailable:', status, error.message);
      }
    });
  return () => {
    void cloud.removeChannel(channel);
  };
}

/** The queue, kept current by the live channel while mounted. */
export function useLocalAgentQueue() {
  const client = useQueryClient();
  useEffect(() => {
    const batcher = createQueueInvalidation((queryKey) => void client.invalidateQueries({ queryKey }));
    const unsubscribe = subscribeQueueChanges(() => batcher.enqueue([queuedLocalSessionKey]));
    return () => {
      batcher.dispose();
      unsubscribe();
    };
  }, [client]);
  return useQuery({ queryKey: queuedLocalSessionKey, queryFn: fetchQueuedLocalSessions });
}

/** The session's working copy (refreshed, or cloned when missing) and the other vaults of the same owner. */
export async function resolveQueuedSessionVaults(session: QueuedLocalSession, repoToken: string | null): Promise<{ vaultName: string; extras: string[] }> {
  const vaultName = await resolveVault(session.owner, session.repo, session.defaultBranch, repoToken);
  return { vaultName, extras: sameOwnerVaultNames(vaultStore.getState().vaults, vaultName) };
}
