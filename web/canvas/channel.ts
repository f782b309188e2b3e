import type { RealtimeChannel, SupabaseClient } from '@supabase/supabase-js';
import { getSupabaseClient } from '../app/cloud/client';
import { randomId } from '../app/ids/random-id';
import { logger } from '../app/log/logger';

/**
 * The live channel of one canvas generation, "canvas:{docId}:{generation}"
 * (private). Its broadcasts only announce that something changed; the state
 * itself is read from the service. Presence counts the participants and
 * carries each client's selected card.
 */

export const CANVAS_SUBSCRIBE_TIMEOUT_MS = 10_000;
export const CANVAS_JOIN_DEADLINE_MS = 15_000;
const MAX_SELECTION_ID = 200;

export interface PeerSelection {
  userId: string;
  selectedNodeId: string;
}

export type SelectionPublisher = (nodeId: string | null) => void;

export interface CanvasSelectionCallbacks {
  onPeers(peers: PeerSelection[]): void;
  onSelectReady(publish: SelectionPublisher | null): void;
}

export interface CanvasChannelHandlers {
  onChange(): void;
  onDisconnect(): void;
  onDeleted(): void;
  onPresence?(participants: number | null): void;
  selection?: CanvasSelectionCallbacks;
}

export type CanvasChannelSubscriber = (docId: string, generation: number, handlers: CanvasChannelHandlers) => Promise<() => void>;

// The realtime client keeps one channel object per topic name: a second join of a topic on the same
// client would get the first one's object. So one holder at a time per client and topic: a join
// waits until the previous holder of its topic has left (its leave confirmed or given up).
const holders = new WeakMap<SupabaseClient, Map<string, Promise<void>>>();

/** Waits for the topic to be free on this client, then holds it; `release` frees it for the next. */
export async function holdTopic(client: SupabaseClient, topic: string): Promise<() => void> {
  let perClient = holders.get(client);
  if (!perClient) holders.set(client, (perClient = new Map()));
  const map = perClient;
  const prior = map.get(topic) ?? Promise.resolve();
  let release!: () => void;
  const mine = new Promise<void>((resolve) => (release = resolve));
  const tail = prior.then(() => mine);
  map.set(topic, tail);
  void tail.then(() => {
    if (map.get(topic) === tail) map.delete(topic);
  });
  await prior;
  return release;
}

/** Leaves a channel and then frees its topic. */
export function leaveChannel(client: SupabaseClient, channel: RealtimeChannel, release: () => void): void {
  client.removeChannel(channel).catch(() => undefined).finally(release);
}

/** The signed-in session's access token handed to the realtime client, and the user's id. */
export async function authorizeCanvasRealtime(client: SupabaseClient): Promise<{ userId: string }> {
  const { data } = await client.auth.getSession();
  const token = data.session?.access_token;
  const userId = data.session?.user?.id;
  if (!token || !userId) throw new Error('Canvas authentication unavailable');
  await client.realtime.setAuth(token);
  return { userId };
}

/** Waits for SUBSCRIBED; the callback keeps reporting later statuses through `after`. */
export function subscribeWithin(
  channel: RealtimeChannel,
  timeoutMs: number,
  messages: { unavailable: string; timedOut: string },
  after: (status: string) => void,
): Promise<void> {
  return new Promise((resolve, reject) => {
    let settled = false;
    const timer = setTimeout(() => {
      settled = true;
      reject(new Error(messages.timedOut));
    }, timeoutMs);
    channel.subscribe((status) => {
      if (settled) {
        after(status);
        return;
      }
      if (status === 'SUBSCRIBED') {
        settled = true;
        clearTimeout(timer);
        resolve();
      } else if (status === 'CHANNEL_ERROR' || status === 'TIMED_OUT' || status === 'CLOSED') {
        settled = true;
        clearTimeout(timer);
        reject(new Error(messages.unavailable));
      }
    });
  });
}

interface TrackedState {
  userId?: unknown;
  clientId?: unknown;
  selectedNodeId?: unknown;
}

/** Participants (distinct user ids, this client included) and the other clients' selections. */
export function readPresence(state: Record<string, TrackedState[]>, ownClientId: string): { participants: number; peers: PeerSelection[] } {
  const users = new Set<string>();
  const peers: PeerSelection[] = [];
  for (const states of Object.values(state)) {
    for (const s of states) {
      if (typeof s.userId === 'string' && s.userId !== '') users.add(s.userId);
      if (s.clientId === ownClientId || typeof s.userId !== 'string') continue;
      if (typeof s.selectedNodeId === 'string' && s.selectedNodeId !== '' && s.selectedNodeId.length <= MAX_SELECTION_ID) {
        peers.push({ userId: s.userId, selectedNodeId: s.selectedNodeId });
      }
    }
  }
  return { participants: users.size, peers };
}

export async function subscribeCanvasChannel(
  docId: string,
  generation: number,
  handlers: CanvasChannelHandlers,
  client: SupabaseClient = getSupabaseClient(),
  timeoutMs = CANVAS_SUBSCRIBE_TIMEOUT_MS,
): Promise<() => void> {
  const { userId } = await authorizeCanvasRealtime(client);
  const topic = `canvas:${docId}:${generation}`;
  const release = await holdTopic(client, topic);
  const clientId = randomId();
  const withPresence = Boolean(handlers.onPresence || handlers.selection);
  const channel = client.channel(topic, { config: { private: true, ...(withPresence ? { presence: { key: clientId } } : {}) } });
  let closed = false;
  let subscribed = false;
  const reportGone = () => {
    handlers.onPresence?.(null);
    handlers.selection?.onPeers([]);
    handlers.selection?.onSelectReady(null);
  };
  channel.on('broadcast', { event: 'canvas-updated' }, () => !closed && handlers.onChange());
  channel.on('broadcast', { event: 'canvas-relocated' }, () => !closed && handlers.onChange());
  channel.on('broadcast', { event: 'canvas-deleted' }, () => !closed && handlers.onDeleted());
  if (withPresence) {
    channel.on('presence', { event: 'sync' }, () => {
      if (closed) return;
      const { participants, peers } = readPresence(channel.presenceState() as Record<string, TrackedState[]>, clientId);
      handlers.onPresence?.(participants);
      handlers.selection?.onPeers(peers);
    });
  }
  try {
    await subscribeWithin(channel, timeoutMs, { unavailable: 'Canvas channel unavailable', timedOut: 'Canvas channel timed out' }, (status) => {
      if (status === 'CHANNEL_ERROR' || status === 'TIMED_OUT' || status === 'CLOSED') {
        subscribed = false;
        reportGone();
        if (!closed) handlers.onDisconnect();
      }
    });
    subscribed = true;
    if (withPresence) {
      try {
        const result = await channel.track({ userId, clientId });
        if (result !== 'ok') handlers.onPresence?.(null);
      } catch (e) {
        handlers.onPresence?.(null);
        logger.warn('[canvas] presence track failed:', { error: e instanceof Error ? e.message : String(e) });
      }
      let tracking: Promise<unknown> = Promise.resolve();
      handlers.selection?.onSelectReady((nodeId) => {
        if (nodeId !== null && (typeof nodeId !== 'string' || nodeId === '' || nodeId.length > MAX_SELECTION_ID)) return;
        tracking = tracking.then(() => {
          if (!subscribed || closed) return undefined;
          return channel.track({ userId, clientId, selectedNodeId: nodeId }).catch(() => undefined);
        });
      });
    }
  } catch (e) {
    closed = true;
    leaveChannel(client, channel, release);
    throw e;
  }
  return () => {
    if (closed) return;
    closed = true;
    reportGone();
    leaveChannel(client, channel, release);
  };
}

/**
 * A join bounded as a whole: "Canvas channel join timed out" at the deadline;
 * a join that finishes later is closed at once, one that fails later is logged.
 */
export function joinWithDeadline(join: () => Promise<() => void>, deadlineMs = CANVAS_JOIN_DEADLINE_MS): Promise<() => void> {
  return new Promise((resolve, reject) => {
    let late = false;
    const timer = setTimeout(() => {
      late = true;
      reject(new Error('Canvas channel join timed out'));
    }, deadlineMs);
    join().then(
      (close) => {
        clearTimeout(timer);
        if (late) close();
        else resolve(close);
      },
      (e) => {
        clearTimeout(timer);
        if (late) logger.warn('[canvas] channel join failed after the deadline:', { error: e instanceof Error ? e.message : String(e) });
        else reject(e);
      },
    );
  });
}
