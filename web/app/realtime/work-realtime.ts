import { useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useEffect, useMemo } from 'react';
import { getSupabaseClient, type CloudClient } from '../cloud/client';
import { errorMessage } from '../desktop/bridge';
import { logger } from '../log/logger';
import { useProjects } from '../work/hooks';
import { useSessionUser } from '../work/session';
import { createWorkSyncTrigger, type WorkSyncTriggerOptions } from './work-sync';

export const syncTopic = (projectId: string) => `sync:${projectId}`;

/**
 * One private wake channel per project, all feeding one catch-up trigger: a
 * `wake` asks for a catch-up, and so does every (re)join, so the gap of a
 * lost connection is read as soon as it is back. Answers the tear-down.
 */
export function startWorkRealtime(
  client: QueryClient,
  cloud: CloudClient,
  projectIds: readonly string[],
  options: WorkSyncTriggerOptions = {},
): () => void {
  if (projectIds.length === 0) return () => {};
  let tornDown = false;
  const trigger = createWorkSyncTrigger(client, cloud, options);
  const channels = projectIds.map((projectId) =>
    cloud.channel(syncTopic(projectId), { config: { private: true } }).on('broadcast', { event: 'wake' }, () => trigger.trigger()),
  );

  void (async () => {
    try {
      const { data } = await cloud.auth.getSession();
      await cloud.realtime.setAuth(data.session?.access_token ?? null);
    } catch (error) {
      logger.warn('[features/work-realtime] sync wake channel unavailable:', { status: 'AUTH', error: errorMessage(error) });
    }
    if (tornDown) return;
    for (const channel of channels) {
      channel.subscribe((status, error) => {
        if (tornDown) return;
        if (status === 'SUBSCRIBED') trigger.trigger();
        else if ((status === 'CHANNEL_ERROR' || status === 'TIMED_OUT') && error) {
          logger.warn('[features/work-realtime] sync wake channel unavailable:', { status, error: error.message });
        }
      });
    }
  })();

  return () => {
    tornDown = true;
    trigger.dispose();
    for (const channel of channels) void cloud.removeChannel(channel);
  };
}

/** The wake channels of every project the signed-in user can read, made again when that set changes. */
export function useWorkRealtime(): void {
  const client = useQueryClient();
  const userId = useSessionUser()?.id ?? null;
  const projects = useProjects();
  const key = useMemo(() => [...new Set(projects.map((project) => project.id))].sort().join(','), [projects]);
  useEffect(() => {
    if (userId === null || key === '') return;
    return startWorkRealtime(client, getSupabaseClient(), key.split(','));
  }, [client, userId, key]);
}
