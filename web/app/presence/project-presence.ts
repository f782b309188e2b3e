import { useEffect, useMemo } from 'react';
import { getSupabaseClient, type CloudClient } from '../cloud/client';
import { errorMessage } from '../desktop/bridge';
import { logger } from '../log/logger';
import { isDndActive, onlineFromPresenceState, type PresenceEntry, type PresenceStatus } from './presence-rules';
import { ownPresenceValues, presenceStore } from './presence-store';

export const presenceTopic = (projectId: string) => `project:${projectId}:presence`;

/** What the user announces: the own status, and whether do-not-disturb is on right now. */
export function presencePayload(userId: string, now: number = Date.now()): PresenceEntry {
  const { myStatus, dndUntil } = ownPresenceValues(presenceStore.getState(), userId);
  return { userId, status: myStatus, dnd: isDndActive(dndUntil, now) };
}

/**
 * Joins one project's presence channel as the user: fills `online` from the
 * channel and announces the user's status, again at every change of it.
 * Answers the tear-down, which leaves the channel and empties `online`.
 */
export function joinProjectPresence(cloud: CloudClient, projectId: string, userId: string): () => void {
  let tornDown = false;
  let joined = false;
  const channel = cloud.channel(presenceTopic(projectId), { config: { private: true, presence: { key: userId } } });
  channel.on('presence', { event: 'sync' }, () => {
    if (!tornDown) presenceStore.getState().setOnline(onlineFromPresenceState(channel.presenceState()));
  });

  const track = (failure: string) => {
    channel.track({ ...presencePayload(userId) }).then(
      (answer) => {
        if (answer !== 'ok' && !tornDown) logger.warn(failure, { error: String(answer) });
      },
      (error: unknown) => logger.warn(failure, { error: errorMessage(error) }),
    );
  };

  const unwatch = presenceStore.subscribe((state, previous) => {
    if (state.myStatus === previous.myStatus && state.dndUntil === previous.dndUntil && state.ownerId === previous.ownerId) return;
    if (joined) track('[features/presence] failed to update presence:');
  });

  void (async () => {
    try {
      const { data } = await cloud.auth.getSession();
      await cloud.realtime.setAuth(data.session?.access_token ?? null);
    } catch (error) {
      logger.warn('[features/presence] presence channel unavailable:', { status: 'AUTH', error: errorMessage(error) });
    }
    if (tornDown) return;
    channel.subscribe((status, error) => {
      if (tornDown) return;
      if (status === 'SUBSCRIBED') {
        joined = true;
        track('[features/presence] failed to track presence:');
      } else if ((status === 'CHANNEL_ERROR' || status === 'TIMED_OUT') && error) {
        logger.warn('[features/presence] presence channel unavailable:', { status, error: error.message });
      }
    });
  })();

  return () => {
    tornDown = true;
    unwatch();
    presenceStore.getState().setOnline({});
    void cloud.removeChannel(channel);
  };
}

/** The presence channel of a project while both the project and the user are known. */
export function useProjectPresence(projectId: string | null | undefined, userId: string | null | undefined): void {
  useEffect(
    () => (projectId && userId ? joinProjectPresence(getSupabaseClient(), projectId, userId) : undefined),
    [projectId, userId],
  );
}

export interface ChannelPeer {
  channelId: string;
  userId: string;
}

/** The channels whose user is online in the current project. */
export function useOnlineChannelIds(peers: readonly ChannelPeer[]): string[] {
  const online = presenceStore((state) => state.online);
  return useMemo(() => peers.filter((peer) => Object.hasOwn(online, peer.userId)).map((peer) => peer.channelId), [peers, online]);
}

/** The status of each channel's user, for users who are online and have one. */
export function useMemberStatuses(peers: readonly ChannelPeer[]): Record<string, PresenceStatus> {
  const online = presenceStore((state) => state.online);
  return useMemo(() => {
    const statuses: Record<string, PresenceStatus> = {};
    for (const peer of peers) {
      const status = Object.hasOwn(online, peer.userId) ? online[peer.userId].status : null;
      if (status) statuses[peer.channelId] = status;
    }
    return statuses;
  }, [peers, online]);
}
