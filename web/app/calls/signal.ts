// Who is in a channel's call, as announced on its signalling topic, and the local participant's
// own announcements while joined.
import { useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useRef, useState } from 'react';
import { getSupabaseClient } from '../cloud/client';
import { logger } from '../log/logger';
import {
  callKeys,
  callTopic,
  expireParticipants,
  PARTICIPANT_SWEEP_MS,
  PARTICIPANT_TTL_MS,
  PRESENCE_INTERVAL_MS,
  upsertParticipant,
  type Participant,
} from './records';
import { acquireCallTopic, type CallTopicHandle } from './topic';

const NOBODY: readonly Participant[] = [];

function unavailable(prefix: string, topic: string) {
  return (status: string, error?: Error) => {
    if ((status === 'CHANNEL_ERROR' || status === 'TIMED_OUT') && error) logger.warn(prefix, { topic, status, error: error.message });
  };
}

/** The participants announced on the channel's call topic; entries expire 15 s after their last announcement. */
export function useCallSignal(channelId: string | null | undefined, now: () => number = Date.now): { participants: readonly Participant[] } {
  const queryClient = useQueryClient();
  const [participants, setParticipants] = useState<readonly Participant[]>(NOBODY);
  const clock = useRef(now);
  clock.current = now;

  useEffect(() => {
    if (!channelId) return;
    let list: readonly Participant[] = NOBODY;
    const set = (next: readonly Participant[]) => {
      if (next === list) return;
      list = next;
      setParticipants(next);
    };
    const refreshStatus = () => void queryClient.invalidateQueries({ queryKey: callKeys.status(channelId) });
    const name = callTopic(channelId);
    const handle = acquireCallTopic(
      getSupabaseClient(),
      name,
      {
        onEvent({ event, payload }) {
          if (event === 'ended') {
            set(NOBODY);
            refreshStatus();
            // The ended call's minutes and transcript follow; what is known of the notes is old now.
            void queryClient.invalidateQueries({ queryKey: callKeys.notes(channelId) });
            return;
          }
          const { userId, name: who } = (payload ?? {}) as { userId?: unknown; name?: unknown };
          if (typeof userId !== 'string') return;
          const wasEmpty = list.length === 0;
          set(upsertParticipant(list, { userId, name: typeof who === 'string' ? who : '', lastSeenAt: clock.current() }));
          // The first sign of a call refreshes the status without waiting for its freshness.
          if (wasEmpty) refreshStatus();
        },
        onStatus: unavailable('[features/call-signaling] call channel unavailable:', name),
      },
      '[features/call-signaling] call channel unavailable:',
    );
    const sweep = setInterval(() => set(expireParticipants(list, clock.current(), PARTICIPANT_TTL_MS)), PARTICIPANT_SWEEP_MS);
    return () => {
      clearInterval(sweep);
      handle.release();
      list = NOBODY;
      setParticipants(NOBODY);
    };
  }, [channelId, queryClient]);

  return { participants };
}

/** Announces the local participant every 5 s while `active`; `notifyEnded` tells everyone the call is over. */
export function useCallPresence(
  channelId: string | null | undefined,
  userId: string | null | undefined,
  name: string,
  active: boolean,
): { notifyEnded(): Promise<void> } {
  const handleRef = useRef<CallTopicHandle | null>(null);
  const nameRef = useRef(name);
  nameRef.current = name;

  useEffect(() => {
    if (!channelId || !userId || !active) return;
    const topic = callTopic(channelId);
    let timer: ReturnType<typeof setInterval> | null = null;
    const announce = () => {
      handle
        .send('presence', { userId, name: nameRef.current })
        .then((result) => {
          if (result !== 'ok') logger.warn('[features/call-signaling] failed to send presence:', { result });
        })
        .catch((error: unknown) => logger.warn('[features/call-signaling] failed to send presence:', { error: String(error) }));
    };
    const handle = acquireCallTopic(
      getSupabaseClient(),
      topic,
      {
        onStatus(status, error) {
          if (status === 'SUBSCRIBED') {
            if (timer !== null) return;
            announce();
            timer = setInterval(announce, PRESENCE_INTERVAL_MS);
            return;
          }
          unavailable('[features/call-signaling] presence channel unavailable:', topic)(status, error);
        },
      },
      '[features/call-signaling] presence channel unavailable:',
    );
    handleRef.current = handle;
    return () => {
      if (timer !== null) clearInterval(timer);
      handle.release();
      if (handleRef.current === handle) handleRef.current = null;
    };
  }, [channelId, userId, active]);

  const notifyEnded = useCallback(async () => {
    const handle = handleRef.current;
    if (!handle) return;
    try {
      const result = await handle.send('ended', {});
      if (result !== 'ok') logger.warn('[features/call-signaling] failed to send ended:', { result });
    } catch (error) {
      logger.warn('[features/call-signaling] failed to send ended:', { error: String(error) });
    }
  }, []);

  return { notifyEnded };
}
