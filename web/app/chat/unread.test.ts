// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { channelMentionCounts, unreadBadgeCount, type Notification } from './notifications';
import { chatRealtimeTargets } from './realtime';
import type { Message, UnreadSlice } from './records';
import {
  badgeCount,
  channelUnreadState,
  chatBadge,
  expireTypers,
  firstUnreadIndex,
  hasUnread,
  isMuted,
  latestUnread,
  notificationChannelId,
  shouldAutoMarkRead,
  unreadCountSince,
  unreadCountsFromSlices,
  upsertTyper,
} from './unread';
import { unreadMarkBefore } from './read-marks';

const ME = 'me';
const t = (minute: number) => `2026-03-01T10:${String(minute).padStart(2, '0')}:00.5+00:00`;

function msg(id: string, minute: number, authorId = 'other', threadRootId: string | null = null, alsoSentToChannel = false): Message {
  return { id, channelId: 'c', authorId, body: id, threadRootId, alsoSentToChannel, edited: false, createdAt: t(minute), updatedAt: t(minute), author: null, attachments: [] };
}

describe('unread counts', () => {
  const messages = [msg('m1', 1), msg('m2', 2, ME), msg('m3', 3), msg('r1', 4, 'other', 'm1'), msg('r2', 5, 'other', 'm1', true), msg('m6', 6)];

  it.each([
    ['never read', null, 4, null],
    ['read up to m1', t(1), 3, 2],
    ['read up to the end', t(6), 0, null],
  ])('%s: count and first unread', (_label, mark, count, first) => {
    expect(unreadCountSince(messages, mark, ME)).toBe(count);
    expect(firstUnreadIndex(messages, mark, ME)).toBe(first);
  });

  it('a thread reply that stays in its thread never makes the channel unread', () => {
    expect(unreadCountSince([msg('r', 9, 'other', 'root')], t(0), ME)).toBe(0);
  });

  it('marking unread from a message makes that message the first unread one', () => {
    const mark = unreadMarkBefore(messages[2].createdAt);
    expect(firstUnreadIndex(messages, mark, ME)).toBe(2);
    expect(() => unreadMarkBefore('yesterday')).toThrow('[features/chat-read] invalid timestamp: yesterday');
    // A mark written by the client (…Z) against a stored time of the same millisecond.
    expect(firstUnreadIndex([msg('x', 3)], new Date(Date.parse(t(3))).toISOString(), ME)).toBeNull();
  });

  it('keeps the last few unread messages', () => {
    expect(latestUnread(messages, t(1), ME, 2).map((m) => m.id)).toEqual(['r2', 'm6']);
    expect(latestUnread(messages, null, ME, 8).map((m) => m.id)).toEqual(['m1', 'm3', 'r2', 'm6']);
  });

  it('counts slices per channel after its mark, from others and channel-visible only', () => {
    const slice = (channel_id: string, minute: number, author_id = 'other', thread_root_id: string | null = null, also = false): UnreadSlice => ({
      channel_id, author_id, thread_root_id, also_sent_to_channel: also, created_at: t(minute),
    });
    const slices = [slice('a', 1), slice('a', 5), slice('a', 6, ME), slice('a', 7, 'other', 'root'), slice('a', 8, 'other', 'root', true), slice('b', 2)];
    const counts = unreadCountsFromSlices(slices, [{ channelId: 'a', lastReadAt: t(1) }], ME);
    expect(Object.fromEntries(counts)).toEqual({ a: 2, b: 1 });
  });
});

describe('unread states and badges', () => {
  it.each([
    ['a direct message with 3 unread and no mention', 3, 0, true, 'all', { kind: 'mention', count: 3 }, 3, false],
    ['a muted topic channel with unread and no mention', 4, 0, false, 'none', { kind: 'muted' }, 0, true],
    ['a muted channel with 2 unread mentions', 5, 2, false, 'none', { kind: 'muted-mention', count: 2 }, 2, true],
    ['a topic channel with unread only', 4, 0, false, 'mentions', { kind: 'unread' }, 0, false],
    ['a topic channel with a mention', 4, 1, false, 'all', { kind: 'mention', count: 1 }, 1, false],
    ['nothing unread', 0, 0, true, 'all', { kind: 'none' }, 0, false],
    ['a muted direct message', 2, 0, true, 'none', { kind: 'muted' }, 0, true],
  ] as const)('%s', (_label, unread, mentions, isDm, pref, state, badge, muted) => {
    const got = channelUnreadState(unread, mentions, isDm, pref);
    expect(got).toEqual(state);
    expect(badgeCount(got)).toBe(badge);
    expect(isMuted(got)).toBe(muted);
    expect(hasUnread(got)).toBe(got.kind !== 'none' && got.kind !== 'muted');
  });

  it.each([
    [[{ kind: 'mention', count: 3 }, { kind: 'unread' }, { kind: 'muted-mention', count: 2 }], { count: 5, dot: false }],
    [[{ kind: 'unread' }, { kind: 'muted' }], { count: 0, dot: true }],
    [[{ kind: 'muted' }, { kind: 'none' }], { count: 0, dot: false }],
  ] as const)('chat badge of %j', (states, badge) => {
    expect(chatBadge(states)).toEqual(badge);
  });

  it.each([
    [true, true, true, true, false, true],
    [false, true, true, true, false, false],
    [true, false, true, true, false, false],
    [true, true, false, true, false, false],
    [true, true, true, false, false, false],
    [true, true, true, true, true, false],
  ])('auto read(visible %s, focused %s, bottom %s, unread %s, suppressed %s) = %s', (v, f, b, u, s, want) => {
    expect(shouldAutoMarkRead(v, f, b, u, s)).toBe(want);
  });
});

describe('notifications as chat counts', () => {
  const note = (over: Partial<Notification>): Notification => ({
    id: 'n', type: 'mention', workspaceId: 'w', projectId: 'p', actorUserId: null, actorLogin: null, subjectType: 'channel_message',
    subjectId: 's', title: '', snippet: '', url: '/messages/ch1?m=1', read: false, createdAt: '', ...over,
  });

  it.each([
    ['/messages/ch1?m=2', 'ch1'],
    ['/messages/ch1/thread', 'ch1'],
    ['/messages/ch1#x', 'ch1'],
    ['/messages/', null],
    ['/issues/1', null],
    [null, null],
  ])('the channel of %j is %j', (url, id) => {
    expect(notificationChannelId(url)).toBe(id);
  });

  it('counts unread chat mentions per channel and mentions plus messages for the badge', () => {
    const list = [
      note({}), note({ url: '/messages/ch1?m=3' }), note({ read: true }), note({ subjectType: 'doc_comment', url: '/messages/ch1' }),
      note({ type: 'message', url: '/messages/dm1?m=1' }), note({ type: 'assigned', url: null }), note({ url: '/messages/ch2?m=1', workspaceId: 'other' }),
    ];
    expect(Object.fromEntries(channelMentionCounts(list))).toEqual({ ch1: 2, ch2: 1 });
    expect(unreadBadgeCount(list)).toBe(5);
  });
});

describe('live updates', () => {
  it.each([
    ['message_reaction', [['chat', 'reactions', 'c']]],
    ['message_pin', [['chat', 'pins', 'c']]],
    ['message', [['chat', 'messages', 'c'], ['chat', 'focused-messages', 'c'], ['chat', 'unread-slices', 'p']]],
    ['something_new', [['chat', 'messages', 'c'], ['chat', 'focused-messages', 'c'], ['chat', 'unread-slices', 'p']]],
    [null, [['chat', 'messages', 'c'], ['chat', 'focused-messages', 'c'], ['chat', 'unread-slices', 'p']]],
  ])('a change of %s refreshes %j', (table, keys) => {
    expect(chatRealtimeTargets(table, 'c', 'p')).toEqual(keys);
  });

  it('upserts typers in place and expires them after four seconds', () => {
    const list = upsertTyper(upsertTyper([], { userId: 'a', name: 'A', lastSeenAt: 0 }), { userId: 'b', name: 'B', lastSeenAt: 1000 });
    const again = upsertTyper(list, { userId: 'a', name: 'A', lastSeenAt: 3000 });
    expect(again.map((x) => [x.userId, x.lastSeenAt])).toEqual([['a', 3000], ['b', 1000]]);
    expect(expireTypers(again, 5000)).toBe(again);
    expect(expireTypers(again, 5001).map((x) => x.userId)).toEqual(['a']);
    expect(expireTypers(again, 7001)).toEqual([]);
  });
});
