import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { presenceStore } from './presence-store';
import { useMemberStatuses, useOnlineChannelIds } from './project-presence';

const peers = [
  { channelId: 'dm-1', userId: 'u1' },
  { channelId: 'dm-2', userId: 'u2' },
  { channelId: 'dm-3', userId: 'u3' },
  { channelId: 'dm-4', userId: 'constructor' },
];

afterEach(() => presenceStore.getState().setOnline({}));

describe('online channels and member statuses', () => {
  it('follow who is online, with statuses only for online users who have one', () => {
    const ids = renderHook(() => useOnlineChannelIds(peers));
    const statuses = renderHook(() => useMemberStatuses(peers));
    expect(ids.result.current).toEqual([]);
    act(() => {
      presenceStore.getState().setOnline({
        u1: { userId: 'u1', status: { emoji: '🍙', text: 'At lunch' }, dnd: false },
        u3: { userId: 'u3', status: null, dnd: true },
        u9: { userId: 'u9', status: { emoji: '📅', text: 'In a meeting' }, dnd: false },
      });
    });
    expect(ids.result.current).toEqual(['dm-1', 'dm-3']);
    expect(statuses.result.current).toEqual({ 'dm-1': { emoji: '🍙', text: 'At lunch' } });
  });
});
