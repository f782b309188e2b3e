// What counts as unread, and the typing list: pure arithmetic over the cached records.
// Timestamps are ISO texts compared as text (the cloud writes them in one format).
import { isChannelVisible, isDmKind, type Message, type NotifyPref, type ReadState, type UnreadSlice } from './records';

export type ChannelUnreadState =
  | { kind: 'none' }
  | { kind: 'unread' }
  | { kind: 'mention'; count: number }
  | { kind: 'muted' }
  | { kind: 'muted-mention'; count: number };

export const hasUnread = (state: ChannelUnreadState): boolean =>
  state.kind === 'unread' || state.kind === 'mention' || state.kind === 'muted-mention';
export const isMuted = (state: ChannelUnreadState): boolean => state.kind === 'muted' || state.kind === 'muted-mention';
export const badgeCount = (state: ChannelUnreadState): number =>
  state.kind === 'mention' || state.kind === 'muted-mention' ? state.count : 0;

/** Unread channel-visible messages from others per channel, from the project's newest messages. */
export function unreadCountsFromSlices(slices: readonly UnreadSlice[], readStates: readonly ReadState[], myUserId: string | null): Map<string, number> {
  const marks = new Map(readStates.map((state) => [state.channelId, state.lastReadAt]));
  const counts = new Map<string, number>();
  for (const slice of slices) {
    if (!isChannelVisible({ threadRootId: slice.thread_root_id, alsoSentToChannel: slice.also_sent_to_channel === true })) continue;
    if (slice.author_id === myUserId) continue;
    const mark = marks.get(slice.channel_id);
    if (mark !== undefined && !(slice.created_at > mark)) continue;
    counts.set(slice.channel_id, (counts.get(slice.channel_id) ?? 0) + 1);
  }
  return counts;
}

const isUnreadFor = (message: Message, lastReadAt: string | null, myUserId: string | null) =>
  isChannelVisible(message) && message.authorId !== myUserId && (lastReadAt === null || message.createdAt > lastReadAt);

export function unreadCountSince(messages: readonly Message[], lastReadAt: string | null, myUserId: string | null): number {
  let count = 0;
  for (const message of messages) if (isUnreadFor(message, lastReadAt, myUserId)) count += 1;
  return count;
}

/** Where the "New" divider goes: the first unread message, or null (also when never read). */
export function firstUnreadIndex(messages: readonly Message[], lastReadAt: string | null, myUserId: string | null): number | null {
  if (lastReadAt === null) return null;
  const index = messages.findIndex((message) => isUnreadFor(message, lastReadAt, myUserId));
  return index < 0 ? null : index;
}

export function latestUnread(messages: readonly Message[], lastReadAt: string | null, myUserId: string | null, limit: number): Message[] {
  const unread = messages.filter((message) => isUnreadFor(message, lastReadAt, myUserId));
  return limit <= 0 ? [] : unread.slice(-limit);
}

export function channelUnreadState(unreadCount: number, mentionCount: number, isDm: boolean, notifyPref: NotifyPref): ChannelUnreadState {
  const muted = notifyPref === 'none';
  if (mentionCount > 0) return muted ? { kind: 'muted-mention', count: mentionCount } : { kind: 'mention', count: mentionCount };
  if (unreadCount === 0) return { kind: 'none' };
  if (muted) return { kind: 'muted' };
  if (isDm) return { kind: 'mention', count: unreadCount };
  return { kind: 'unread' };
}

/** The project's chat badge: the sum of the badge counts, else a dot when any channel is plainly unread. */
export function chatBadge(states: Iterable<ChannelUnreadState>): { count: number; dot: boolean } {
  let count = 0;
  let anyUnread = false;
  for (const state of states) {
    count += badgeCount(state);
    if (state.kind === 'unread') anyUnread = true;
  }
  return { count, dot: count === 0 && anyUnread };
}

export function shouldAutoMarkRead(documentVisible: boolean, windowFocused: boolean, atBottom: boolean, hasUnreadMessages: boolean, suppressed: boolean): boolean {
  return documentVisible && windowFocused && atBottom && hasUnreadMessages && !suppressed;
}

export { isDmKind };

export interface Typer {
  userId: string;
  name: string;
  lastSeenAt: number;
}

export const TYPING_TTL_MS = 4000;
export const TYPING_SEND_INTERVAL_MS = 2000;

/** Replaces the entry of the same user in place, else appends. */
export function upsertTyper(list: readonly Typer[], typer: Typer): Typer[] {
  const index = list.findIndex((entry) => entry.userId === typer.userId);
  if (index < 0) return [...list, typer];
  const next = [...list];
  next[index] = typer;
  return next;
}

/** Drops entries older than the time to live; the same list when nothing was dropped. */
export function expireTypers<T extends readonly Typer[]>(list: T, now: number, ttlMs = TYPING_TTL_MS): T | Typer[] {
  const kept = list.filter((entry) => now - entry.lastSeenAt <= ttlMs);
  return kept.length === list.length ? list : kept;
}

/** The mention count of a notification's channel comes from its in-app path "/messages/{channelId}…". */
export function notificationChannelId(url: string | null | undefined): string | null {
  if (!url) return null;
  const marker = '/messages/';
  const at = url.indexOf(marker);
  if (at < 0) return null;
  const rest = url.slice(at + marker.length);
  const id = rest.split(/[/?#]/, 1)[0];
  return id === '' ? null : id;
}
