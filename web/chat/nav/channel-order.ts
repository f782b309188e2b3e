import { isDmKind, type Channel } from '../../app/chat/records';
import { hasUnread, isMuted, type ChannelUnreadState } from '../../app/chat/unread';

/** The channel to show: the one in the address, else the remembered one, else the first; each only while listed. */
export function pickChannel({
  urlChannelId,
  lastChannelId,
  channels,
}: {
  urlChannelId?: string | null;
  lastChannelId?: string | null;
  channels: readonly Pick<Channel, 'id'>[];
}): string | null {
  const listed = (id: string | null | undefined) => !!id && channels.some((channel) => channel.id === id);
  if (listed(urlChannelId)) return urlChannelId!;
  if (listed(lastChannelId)) return lastChannelId!;
  return channels[0]?.id ?? null;
}

/**
 * The next or previous channel in list order, wrapping around; with `unreadOnly` only channels
 * with something unread count. Null when there is no candidate other than the current one.
 */
export function nextChannel(
  orderedIds: readonly string[],
  currentId: string | null | undefined,
  direction: 'next' | 'prev',
  { unreadOnly = false, states }: { unreadOnly?: boolean; states?: ReadonlyMap<string, ChannelUnreadState> } = {},
): string | null {
  const isCandidate = (id: string) => !unreadOnly || (states?.get(id) ? hasUnread(states.get(id)!) : false);
  if (!orderedIds.some(isCandidate)) return null;
  const n = orderedIds.length;
  const step = direction === 'next' ? 1 : -1;
  const current = currentId ? orderedIds.indexOf(currentId) : -1;
  if (current >= 0) {
    for (let k = 1; k <= n; k += 1) {
      const id = orderedIds[(((current + step * k) % n) + n) % n];
      if (id !== currentId && isCandidate(id)) return id;
    }
    return null;
  }
  const order = direction === 'next' ? orderedIds : [...orderedIds].reverse();
  return order.find(isCandidate) ?? null;
}

/**
 * The list's two sections, topic channels then direct messages, each in fetched order with the
 * muted channels after the others; the active channel keeps its place.
 */
export function sortChannelsForList<C extends Pick<Channel, 'id' | 'kind'>>(
  channels: readonly C[],
  states: ReadonlyMap<string, ChannelUnreadState>,
  activeChannelId: string | null | undefined,
): { topics: C[]; dms: C[] } {
  const section = (list: C[]) => {
    const sinks = (channel: C) => channel.id !== activeChannelId && !!states.get(channel.id) && isMuted(states.get(channel.id)!);
    // The active channel holds its index; every other unmuted channel fills the remaining slots in order.
    const kept = list.filter((channel) => !sinks(channel) && channel.id !== activeChannelId);
    const sunk = list.filter(sinks);
    const activeIndex = list.findIndex((channel) => channel.id === activeChannelId);
    const others = [...kept, ...sunk];
    const out: C[] = [];
    for (let i = 0, j = 0; i < list.length; i += 1) {
      if (i === activeIndex) out.push(list[i]);
      else out.push(others[j++]);
    }
    return out;
  };
  return {
    topics: section(channels.filter((channel) => !isDmKind(channel.kind))),
    dms: section(channels.filter((channel) => isDmKind(channel.kind))),
  };
}
