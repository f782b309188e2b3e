// Live chat: the per-channel wake-ups that refresh the caches, and the typing indicator.
import { useQueryClient, type QueryClient, type QueryKey } from '@tanstack/react-query';
import type { RealtimeChannel, SupabaseClient, User } from '@supabase/supabase-js';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { authStore } from '../auth/auth-store';
import { getSupabaseClient } from '../cloud/client';
import { logger } from '../log/logger';
import { createInvalidationBatcher } from '../query/query-client';
import { useChannels, useChatMembers } from './hooks';
import { chatKeys, isChatMutating } from './keys';
import type { ChatMember } from './records';
import { expireTypers, TYPING_SEND_INTERVAL_MS, TYPING_TTL_MS, upsertTyper, type Typer } from './unread';

/** The cache keys one change of a channel's table refreshes. */
export function chatRealtimeTargets(table: string | null, channelId: string, projectId: string): QueryKey[] {
  if (table === 'message_reaction') return [chatKeys.reactions(channelId)];
  if (table === 'message_pin') return [chatKeys.pins(channelId)];
  return [chatKeys.messages(channelId), chatKeys.focusedMessagesInChannel(channelId), chatKeys.unreadSlices(projectId)];
}

function tableOf(payload: unknown): string | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const table = (payload as { table?: unknown }).table;
  return typeof table === 'string' ? table : null;
}

/** What a broadcast handler receives: the realtime client hands over the whole message. */
function payloadOf(message: unknown): unknown {
  return typeof message === 'object' && message !== null && 'payload' in message ? (message as { payload: unknown }).payload : undefined;
}

async function authorizeRealtime(client: SupabaseClient): Promise<void> {
  const { data } = await client.auth.getSession();
  await client.realtime.setAuth(data.session?.access_token ?? null);
}

function reportStatus(prefix: string, topic: string) {
  return (status: string, error?: Error) => {
    if ((status === 'CHANNEL_ERROR' || status === 'TIMED_OUT') && error) {
      logger.warn(prefix, { topic, status, error: error.message });
    }
  };
}

// The realtime client hands out one channel object per topic name and keeps a left channel until
// the service confirms the leave; a topic joined again meanwhile would get the leaving object. So
// every removal is remembered until it is done, and a new join of that name waits for it.
const leaving = new WeakMap<SupabaseClient, Map<string, Promise<unknown>>>();

function leaveTopic(client: SupabaseClient, topic: RealtimeChannel): void {
  let pending = leaving.get(client);
  if (!pending) leaving.set(client, (pending = new Map()));
  const map = pending;
  const done: Promise<unknown> = client
    .removeChannel(topic)
    .catch(() => undefined)
    .finally(() => {
      if (map.get(topic.topic) === done) map.delete(topic.topic);
    });
  map.set(topic.topic, done);
}

async function topicsLeft(client: SupabaseClient, names: readonly string[]): Promise<void> {
  const pending = leaving.get(client);
  if (pending) await Promise.all(names.map((name) => pending.get(`realtime:${name}`)));
}

/**
 * Listens to every channel's wake-ups and refreshes the affected keys, coalesced over 150 ms and
 * held back while a chat write is in flight. Answers the teardown.
 */
export function subscribeChatChannels(
  client: SupabaseClient,
  queryClient: QueryClient,
  projectId: string,
  channelIds: readonly string[],
): () => void {
  let tornDown = false;
  const batcher = createInvalidationBatcher({
    flush: (keys) => {
      for (const queryKey of keys) void queryClient.invalidateQueries({ queryKey });
    },
    shouldDefer: () => isChatMutating(queryClient),
  });
  let topics: RealtimeChannel[] = [];
  const names = channelIds.map((channelId) => `chat:${channelId}`);
  const join = async () => {
    await topicsLeft(client, names);
    await authorizeRealtime(client);
    if (tornDown) return;
    topics = channelIds.map((channelId, index) => {
      const topic = client.channel(names[index], { config: { private: true } });
      for (const event of ['INSERT', 'UPDATE', 'DELETE']) {
        topic.on('broadcast', { event }, (message) => batcher.enqueue(chatRealtimeTargets(tableOf(payloadOf(message)), channelId, projectId)));
      }
      return topic;
    });
    for (const topic of topics) topic.subscribe(reportStatus('[features/chat-realtime] live channel unavailable:', topic.topic));
  };
  join().catch((error: unknown) => logger.warn('[features/chat-realtime] live channel unavailable:', { error: String(error) }));
  return () => {
    tornDown = true;
    batcher.dispose();
    for (const topic of topics) leaveTopic(client, topic);
  };
}

/** Keeps the selected project's chat caches live; mounted once by the shell's realtime effects. */
export function useChatRealtime(projectId: string | null | undefined): void {
  const queryClient = useQueryClient();
  const channels = useChannels(projectId);
  const ids = channels
    .filter((channel) => !channel.archived)
    .map((channel) => channel.id)
    .sort()
    .join(',');
  useEffect(() => {
    if (!projectId || ids === '') return;
    return subscribeChatChannels(getSupabaseClient(), queryClient, projectId, ids.split(','));
  }, [projectId, ids, queryClient]);
}

export interface TypingChannel {
  /** Announces that the local user typed; at most once per 2 s. */
  notifyTyping(): void;
  close(): void;
}

type TypingListener = (payload: unknown) => void;

interface SharedTopic {
  /** Set once joined (after an earlier leave of the same name is done). */
  topic: RealtimeChannel | null;
  listeners: Set<TypingListener>;
}

// Every typing indicator of a channel (the channel view and its thread beside it) shares one
// subscription, left by the last one to close.
const sharedTypingTopics = new WeakMap<SupabaseClient, Map<string, SharedTopic>>();

function acquireTypingTopic(client: SupabaseClient, name: string, listener: TypingListener): { shared: SharedTopic; release(): void } {
  let topics = sharedTypingTopics.get(client);
  if (!topics) sharedTypingTopics.set(client, (topics = new Map()));
  const all = topics;
  let shared = all.get(name);
  if (!shared) {
    const opened: SharedTopic = { topic: null, listeners: new Set() };
    shared = opened;
    all.set(name, opened);
    const join = async () => {
      await topicsLeft(client, [name]);
      await authorizeRealtime(client);
      if (all.get(name) !== opened) return;
      const topic = client.channel(name, { config: { private: true } });
      topic.on('broadcast', { event: 'typing' }, (message) => {
        for (const each of [...opened.listeners]) each(payloadOf(message));
      });
      opened.topic = topic;
      topic.subscribe(reportStatus('[features/chat-typing] typing channel unavailable:', topic.topic));
    };
    join().catch((error: unknown) => logger.warn('[features/chat-typing] typing channel unavailable:', { error: String(error) }));
  }
  const held = shared;
  held.listeners.add(listener);
  return {
    shared: held,
    release() {
      held.listeners.delete(listener);
      if (held.listeners.size > 0 || all.get(name) !== held) return;
      all.delete(name);
      if (held.topic) leaveTopic(client, held.topic);
    },
  };
}

/**
 * The typing topic of one channel: others' announcements go to `onChange` as the list of current
 * typers (own id ignored, entries dropped 4 s after their last announcement).
 */
export function openTypingChannel(
  client: SupabaseClient,
  options: { channelId: string; myUserId: string; myName: () => string; onChange(typers: Typer[]): void; now?: () => number },
): TypingChannel {
  const now = options.now ?? Date.now;
  let typers: Typer[] = [];
  let lastSent = Number.NEGATIVE_INFINITY;
  let closed = false;
  const set = (next: Typer[]) => {
    if (next === typers || closed) return;
    typers = next;
    options.onChange(typers);
  };
  const { shared, release } = acquireTypingTopic(client, `chat:${options.channelId}:typing`, (raw) => {
    const payload = raw as { userId?: unknown; name?: unknown } | undefined;
    const userId = payload?.userId;
    if (typeof userId !== 'string' || userId === options.myUserId) return;
    set(upsertTyper(typers, { userId, name: typeof payload?.name === 'string' ? payload.name : '', lastSeenAt: now() }));
  });
  const timer = setInterval(() => set(expireTypers(typers, now(), TYPING_TTL_MS) as Typer[]), 1000);
  return {
    notifyTyping() {
      const topic = shared.topic;
      if (closed || !topic) return;
      const at = now();
      if (at - lastSent < TYPING_SEND_INTERVAL_MS) return;
      lastSent = at;
      topic
        .send({ type: 'broadcast', event: 'typing', payload: { userId: options.myUserId, name: options.myName() } })
        .then((result) => {
          if (result !== 'ok') logger.warn('[features/chat-typing] failed to send typing:', { result });
        })
        .catch((error: unknown) => logger.warn('[features/chat-typing] failed to send typing:', { error: String(error) }));
    },
    close() {
      closed = true;
      clearInterval(timer);
      typers = [];
      release();
    },
  };
}

const NO_TYPERS: Typer[] = [];

export function useTypingIndicator(channelId: string | null | undefined, myUserId: string | null | undefined, myName: string) {
  const [typingUsers, setTypingUsers] = useState<Typer[]>(NO_TYPERS);
  const channel = useRef<TypingChannel | null>(null);
  const name = useRef(myName);
  name.current = myName;
  useEffect(() => {
    if (!channelId || !myUserId) return;
    const opened = openTypingChannel(getSupabaseClient(), { channelId, myUserId, myName: () => name.current, onChange: setTypingUsers });
    channel.current = opened;
    return () => {
      opened.close();
      channel.current = null;
      setTypingUsers(NO_TYPERS);
    };
  }, [channelId, myUserId]);
  const notifyTyping = useCallback(() => channel.current?.notifyTyping(), []);
  return { typingUsers, notifyTyping };
}


/** The name the local user announces while typing: its chat member name, else the session's "name", else nothing. */
export function typingName(members: readonly ChatMember[], user: User | null): string {
  if (!user) return '';
  const own = members.find((member) => member.userId === user.id)?.displayName;
  if (own) return own;
  const name = (user.user_metadata as Record<string, unknown> | undefined)?.name;
  return typeof name === 'string' ? name : '';
}

export function useTypingName(projectId: string | null | undefined): string {
  const members = useChatMembers(projectId);
  const user = authStore((state) => state.user);
  return useMemo(() => typingName(members, user), [members, user]);
}
