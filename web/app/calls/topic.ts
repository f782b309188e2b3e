// The signalling topic of a channel's call, shared by everyone in the window that listens or
// announces on it: the realtime client keeps one channel object per topic name, so two separate
// joins would leave each other's subscription behind.
import type { RealtimeChannel, SupabaseClient } from '@supabase/supabase-js';
import { logger } from '../log/logger';

export type CallTopicEvent = { event: 'presence'; payload: unknown } | { event: 'ended'; payload: unknown };

export interface CallTopicListener {
  onEvent?(event: CallTopicEvent): void;
  /** Called on every status change of the subscription, and soon after joining a topic already subscribed. */
  onStatus?(status: string, error?: Error): void;
}

interface Shared {
  name: string;
  topic: RealtimeChannel | null;
  status: string | null;
  listeners: Set<CallTopicListener>;
}

export interface CallTopicHandle {
  /** Sends a broadcast once subscribed; answers the realtime client's result ("ok" on success). */
  send(event: 'presence' | 'ended', payload: Record<string, unknown>): Promise<string>;
  isSubscribed(): boolean;
  release(): void;
}

const shared = new WeakMap<SupabaseClient, Map<string, Shared>>();
const leaving = new WeakMap<SupabaseClient, Map<string, Promise<unknown>>>();

function payloadOf(message: unknown): unknown {
  return typeof message === 'object' && message !== null && 'payload' in message ? (message as { payload: unknown }).payload : undefined;
}

async function join(client: SupabaseClient, all: Map<string, Shared>, entry: Shared): Promise<void> {
  await leaving.get(client)?.get(entry.name);
  // Private topics are authorised with the session's access token, handed over before subscribing.
  const { data } = await client.auth.getSession();
  await client.realtime.setAuth(data.session?.access_token ?? null);
  if (all.get(entry.name) !== entry) return;
  const topic = client.channel(entry.name, { config: { private: true } });
  for (const event of ['presence', 'ended'] as const) {
    topic.on('broadcast', { event }, (message) => {
      for (const listener of [...entry.listeners]) listener.onEvent?.({ event, payload: payloadOf(message) });
    });
  }
  entry.topic = topic;
  topic.subscribe((status, error) => {
    entry.status = status;
    for (const listener of [...entry.listeners]) listener.onStatus?.(status, error);
  });
}

function leave(client: SupabaseClient, entry: Shared): void {
  const topic = entry.topic;
  if (!topic) return;
  let pending = leaving.get(client);
  if (!pending) leaving.set(client, (pending = new Map()));
  const map = pending;
  const done: Promise<unknown> = client
    .removeChannel(topic)
    .catch(() => undefined)
    .finally(() => {
      if (map.get(entry.name) === done) map.delete(entry.name);
    });
  map.set(entry.name, done);
}

/** Joins (or shares) the topic `name` of `client` for `listener` until released. */
export function acquireCallTopic(client: SupabaseClient, name: string, listener: CallTopicListener, failurePrefix: string): CallTopicHandle {
  let all = shared.get(client);
  if (!all) shared.set(client, (all = new Map()));
  const topics = all;
  let entry = topics.get(name);
  if (!entry) {
    const created: Shared = { name, topic: null, status: null, listeners: new Set() };
    entry = created;
    topics.set(name, created);
    join(client, topics, created).catch((error: unknown) => logger.warn(failurePrefix, { topic: name, error: String(error) }));
  }
  const held = entry;
  held.listeners.add(listener);
  let released = false;
  // A topic already joined tells a newcomer its status once the handle is in its hands.
  queueMicrotask(() => {
    if (!released && held.status) listener.onStatus?.(held.status);
  });
  return {
    async send(event, payload) {
      const topic = held.topic;
      if (released || !topic || held.status !== 'SUBSCRIBED') return 'not subscribed';
      return topic.send({ type: 'broadcast', event, payload });
    },
    isSubscribed: () => !released && held.status === 'SUBSCRIBED',
    release() {
      if (released) return;
      released = true;
      held.listeners.delete(listener);
      if (held.listeners.size > 0 || topics.get(name) !== held) return;
      topics.delete(name);
      leave(client, held);
    },
  };
}
