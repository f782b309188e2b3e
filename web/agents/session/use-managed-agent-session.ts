import type { RealtimeChannel } from '@supabase/supabase-js';
import { useCallback, useEffect, useRef, useState } from 'react';
import { getSupabaseClient, type CloudClient } from '../../app/cloud/client';
import { randomId } from '../../app/ids/random-id';
import type { AgentTranscriptItem } from '../drawer/transcript-model';
import {
  phaseAfterEvent,
  WATCHDOG_MS,
  type AgentSessionApi,
  type AgentSessionPhase,
  type ManagedAgentEvent,
} from './managed-session';

export interface ManagedAgentSession {
  phase: AgentSessionPhase;
  items: AgentTranscriptItem[];
  sessionId: string | null;
  errorMessage: string | null;
  start(instruction: string, model?: string | null): void;
  sendMessage(text: string): void;
  interrupt(): void;
}

export interface ManagedAgentSessionOptions {
  api: AgentSessionApi;
  enabled: boolean;
  onEvent?: (event: ManagedAgentEvent) => void;
  /** The cloud client whose realtime carries the session's channel (the window's by default). */
  client?: () => CloudClient;
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

/**
 * A conversation with the managed agent: starts sessions through `api`, takes
 * their events from the private channel and from syncs (each event with an id
 * once), and catches up through a sync when the channel falls silent.
 */
export function useManagedAgentSession({ api, enabled, onEvent, client = getSupabaseClient }: ManagedAgentSessionOptions): ManagedAgentSession {
  const [phase, setPhaseState] = useState<AgentSessionPhase>('idle');
  const [items, setItems] = useState<AgentTranscriptItem[]>([]);
  const [sessionId, setSessionId] = useState<string | null>(null);
  const [errorMessage, setErrorMessage] = useState<string | null>(null);

  const phaseRef = useRef<AgentSessionPhase>('idle');
  const currentRef = useRef<string | null>(null);
  const startRef = useRef(0);
  const channelRef = useRef<RealtimeChannel | null>(null);
  const takenRef = useRef(new Set<string>());
  const lastEventRef = useRef(Date.now());
  const apiRef = useRef(api);
  apiRef.current = api;
  const onEventRef = useRef(onEvent);
  onEventRef.current = onEvent;
  const clientRef = useRef(client);
  clientRef.current = client;

  const setPhase = useCallback((next: AgentSessionPhase) => {
    phaseRef.current = next;
    setPhaseState(next);
  }, []);

  const removeChannel = useCallback(() => {
    const channel = channelRef.current;
    channelRef.current = null;
    if (channel) void clientRef.current().removeChannel(channel);
  }, []);

  const take = useCallback(
    (event: ManagedAgentEvent) => {
      if (event.id) {
        if (takenRef.current.has(event.id)) return;
        takenRef.current.add(event.id);
      }
      lastEventRef.current = Date.now();
      if (event.kind === 'error' && event.text) setErrorMessage(event.text);
      onEventRef.current?.(event);
      setItems((previous) => [...previous, event]);
      setPhase(phaseAfterEvent(phaseRef.current, event));
    },
    [setPhase],
  );

  const sync = useCallback(
    async (id: string, ensureRelay: boolean) => {
      const answer = await apiRef.current.sync(id, ensureRelay);
      if (currentRef.current !== id) return;
      for (const event of answer.events ?? []) take(event);
      if (answer.status === 'terminated' && phaseRef.current !== 'error') setPhase('done');
    },
    [take, setPhase],
  );

  const subscribe = useCallback(
    (topic: string, id: string) => {
      const cloud = clientRef.current();
      const channel = cloud
        .channel(topic, { config: { private: true } })
        .on('broadcast', { event: 'agent-event' }, (message: { [key: string]: unknown }) => {
          if (currentRef.current === id) take((message.payload ?? {}) as ManagedAgentEvent);
        });
      channelRef.current = channel;
      void (async () => {
        const { data } = await cloud.auth.getSession();
        await cloud.realtime.setAuth(data.session?.access_token ?? null);
        if (channelRef.current !== channel) return;
        channel.subscribe((status, error) => {
          if (status === 'CHANNEL_ERROR' || status === 'TIMED_OUT') console.error('[hooks/agent-session] channel failed:', status, error);
          // Whatever went out before the join (or during a reconnect) is stored: catch up once joined.
          if (status === 'SUBSCRIBED' && currentRef.current === id) {
            sync(id, false).catch((failure: unknown) => console.error('[hooks/agent-session] catch-up sync failed:', failure));
          }
        });
      })().catch((error) => console.error('[hooks/agent-session] channel failed:', 'CHANNEL_ERROR', error));
    },
    [take, sync],
  );

  const start = useCallback(
    (instruction: string, model?: string | null) => {
      if (!enabled) return;
      removeChannel();
      const attempt = ++startRef.current;
      currentRef.current = null;
      takenRef.current = new Set();
      lastEventRef.current = Date.now();
      setItems([{ kind: 'user', id: randomId(), text: instruction }]);
      setSessionId(null);
      setErrorMessage(null);
      setPhase('starting');
      void (async () => {
        try {
          const answer = await apiRef.current.start(instruction, model);
          if (startRef.current !== attempt) return;
          currentRef.current = answer.sessionId;
          setSessionId(answer.sessionId);
          if (phaseRef.current === 'starting') setPhase('running');
          subscribe(answer.channelTopic, answer.sessionId);
          await sync(answer.sessionId, false);
        } catch (error) {
          if (startRef.current !== attempt) return;
          console.error('[hooks/agent-session] start failed:', error);
          setErrorMessage(messageOf(error));
          setPhase('error');
        }
      })();
    },
    [enabled, removeChannel, subscribe, sync, setPhase],
  );

  const sendMessage = useCallback(
    (text: string) => {
      const id = currentRef.current;
      if (!id) return;
      setItems((previous) => [...previous, { kind: 'user', id: randomId(), text }]);
      if (phaseRef.current === 'awaitingInput') setPhase('running');
      apiRef.current.sendMessage(id, text).catch((error: unknown) => {
        console.error('[hooks/agent-session] send message failed:', error);
        setErrorMessage(messageOf(error));
      });
    },
    [setPhase],
  );

  const interrupt = useCallback(() => {
    const id = currentRef.current;
    if (!id) return;
    apiRef.current.interrupt(id).catch((error: unknown) => {
      console.error('[hooks/agent-session] interrupt failed:', error);
      setErrorMessage(messageOf(error));
    });
  }, []);

  // The watchdog: while a turn is under way, a silent channel is caught up by a sync.
  useEffect(() => {
    if ((phase !== 'starting' && phase !== 'running') || !sessionId) return;
    const timer = setInterval(() => {
      const live = phaseRef.current === 'starting' || phaseRef.current === 'running';
      if (!live || Date.now() - lastEventRef.current < WATCHDOG_MS) return;
      sync(sessionId, true).catch((error: unknown) => console.error('[hooks/agent-session] watchdog sync failed:', error));
    }, WATCHDOG_MS);
    return () => clearInterval(timer);
  }, [phase, sessionId, sync]);

  useEffect(() => removeChannel, [removeChannel]);

  return { phase, items, sessionId, errorMessage, start, sendMessage, interrupt };
}
