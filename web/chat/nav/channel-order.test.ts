// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { ChannelUnreadState } from '../../app/chat/unread';
import { rememberIn, REMEMBERED_PROJECTS } from './chat-nav-store';
import { nextChannel, pickChannel, sortChannelsForList } from './channel-order';

const S = {
  none: { kind: 'none' },
  unread: { kind: 'unread' },
  mention: { kind: 'mention', count: 2 },
  muted: { kind: 'muted' },
  mutedMention: { kind: 'muted-mention', count: 1 },
} satisfies Record<string, ChannelUnreadState>;

describe('pickChannel', () => {
  const channels = [{ id: 'a' }, { id: 'b' }, { id: 'c' }];
  it.each([
    [{ urlChannelId: 'c', lastChannelId: 'b' }, 'c'],
    [{ urlChannelId: 'gone', lastChannelId: 'b' }, 'b'],
    [{ urlChannelId: null, lastChannelId: 'archived' }, 'a'],
    [{}, 'a'],
  ])('%j → %s', (ids, expected) => {
    expect(pickChannel({ ...ids, channels })).toBe(expected);
  });
  it('answers none without channels', () => {
    expect(pickChannel({ urlChannelId: 'a', lastChannelId: 'a', channels: [] })).toBeNull();
  });
});

describe('nextChannel', () => {
  const ids = ['a', 'b', 'c', 'd'];
  const states = new Map<string, ChannelUnreadState>([
    ['a', S.none],
    ['b', S.muted],
    ['c', S.mutedMention],
    ['d', S.none],
  ]);
  it.each([
    ['d', 'next', false, 'a'],
    ['a', 'prev', false, 'd'],
    ['b', 'next', false, 'c'],
    [null, 'next', false, 'a'],
    [null, 'prev', false, 'd'],
    ['unknown', 'prev', false, 'd'],
    ['d', 'next', true, 'c'],
    ['a', 'prev', true, 'c'],
    [null, 'prev', true, 'c'],
    ['c', 'next', true, null],
  ] as const)('from %s going %s (unread only: %s) → %s', (current, direction, unreadOnly, expected) => {
    expect(nextChannel(ids, current, direction, { unreadOnly, states })).toBe(expected);
  });
  it('does nothing with no unread channel, or an empty list', () => {
    const quiet = new Map(ids.map((id) => [id, S.muted as ChannelUnreadState]));
    expect(nextChannel(ids, 'a', 'next', { unreadOnly: true, states: quiet })).toBeNull();
    expect(nextChannel([], null, 'next')).toBeNull();
  });
});

describe('sortChannelsForList', () => {
  const list = [
    { id: 't1', kind: 'public' as const },
    { id: 'd1', kind: 'dm' as const },
    { id: 't2', kind: 'private' as const },
    { id: 't3', kind: 'public' as const },
    { id: 'd2', kind: 'group_dm' as const },
    { id: 't4', kind: 'public' as const },
  ];
  const states = new Map<string, ChannelUnreadState>([
    ['t1', S.muted],
    ['t2', S.unread],
    ['t3', S.mutedMention],
    ['t4', S.mention],
    ['d1', S.muted],
    ['d2', S.none],
  ]);
  const order = (active: string | null) => {
    const { topics, dms } = sortChannelsForList(list, states, active);
    return [topics.map((c) => c.id), dms.map((c) => c.id)];
  };
  it.each([
    [null, [['t2', 't4', 't1', 't3'], ['d2', 'd1']]],
    ['t1', [['t1', 't2', 't4', 't3'], ['d2', 'd1']]],
    ['t3', [['t2', 't4', 't3', 't1'], ['d2', 'd1']]],
    ['d1', [['t2', 't4', 't1', 't3'], ['d1', 'd2']]],
  ])('with %s active', (active, expected) => {
    expect(order(active)).toEqual(expected);
  });
});

describe('rememberIn', () => {
  it('moves a project to the newest place and forgets the oldest beyond the limit', () => {
    let map: Record<string, string> = {};
    for (let i = 0; i < REMEMBERED_PROJECTS; i += 1) map = rememberIn(map, `p${i}`, `c${i}`);
    map = rememberIn(map, 'p0', 'again');
    map = rememberIn(map, 'p-new', 'c-new');
    expect(Object.keys(map)).toHaveLength(REMEMBERED_PROJECTS);
    expect(map.p1).toBeUndefined();
    expect(map.p0).toBe('again');
    expect(Object.keys(map).slice(-2)).toEqual(['p0', 'p-new']);
  });
});
