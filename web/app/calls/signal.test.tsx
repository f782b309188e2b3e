import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useMinutesLeft } from './hooks';
import type { CallTopicListener } from './topic';

// The realtime topic is played by the test: it hands the hook's listener events at chosen times.
const topics = vi.hoisted(() => ({ listeners: new Map<string, CallTopicListener>(), released: [] as string[] }));
vi.mock('./topic', () => ({
  acquireCallTopic: (_client: unknown, name: string, listener: CallTopicListener) => {
    topics.listeners.set(name, listener);
    return { send: async () => 'ok', isSubscribed: () => true, release: () => topics.released.push(name) };
  },
}));
vi.mock('../cloud/client', () => ({ getSupabaseClient: () => ({}) }));

const { useCallSignal } = await import('./signal');

const CHANNEL = '11111111-1111-4111-8111-111111111111';

function setup() {
  const queryClient = new QueryClient();
  const invalidate = vi.spyOn(queryClient, 'invalidateQueries');
  const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={queryClient}>{children}</QueryClientProvider>;
  const view = renderHook(({ channelId }) => useCallSignal(channelId), { wrapper, initialProps: { channelId: CHANNEL as string | null } });
  const emit = (event: 'presence' | 'ended', payload: unknown) => act(() => topics.listeners.get(`chat:${CHANNEL}:call`)?.onEvent?.({ event, payload }));
  const ids = () => view.result.current.participants.map((p) => p.userId);
  return { view, emit, ids, invalidate };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(Date.parse('2026-03-01T12:00:00Z'));
  topics.listeners.clear();
  topics.released = [];
});
afterEach(() => vi.useRealTimers());

describe('participants on the call topic', () => {
  it('drop out at the first three-second check more than 15 s after their last announcement', () => {
    const { emit, ids } = setup();
    emit('presence', { userId: 'ann', name: 'Ann' });
    act(() => vi.advanceTimersByTime(5_000));
    emit('presence', { userId: 'bo', name: 'Bo' });
    act(() => vi.advanceTimersByTime(10_000)); // t = 15 s: Ann exactly 15 s ago
    expect(ids()).toEqual(['ann', 'bo']);
    act(() => vi.advanceTimersByTime(3_000)); // t = 18 s: the check after Ann's 15 s
    expect(ids()).toEqual(['bo']);
    emit('presence', { userId: 'bo', name: 'Bo' }); // Bo renews at 18 s
    act(() => vi.advanceTimersByTime(15_000)); // t = 33 s: Bo exactly 15 s ago
    expect(ids()).toEqual(['bo']);
    act(() => vi.advanceTimersByTime(3_000));
    expect(ids()).toEqual([]);
  });

  it('refresh the call status on the first announcement and on "ended", which empties the list', () => {
    const { view, emit, ids, invalidate } = setup();
    emit('presence', { userId: 'ann', name: 'Ann' });
    emit('presence', { userId: 'bo', name: 7 });
    emit('presence', { userId: 42, name: 'nobody' });
    expect(invalidate).toHaveBeenCalledTimes(1);
    expect(invalidate).toHaveBeenLastCalledWith({ queryKey: ['call', 'status', CHANNEL] });
    expect(ids()).toEqual(['ann', 'bo']);
    // A name that is not text is shown as an empty one.
    expect(view.result.current.participants.find((p) => p.userId === 'bo')?.name).toBe('');
    emit('ended', {});
    expect(ids()).toEqual([]);
    expect(invalidate.mock.calls.map(([filter]) => filter)).toEqual([
      { queryKey: ['call', 'status', CHANNEL] },
      { queryKey: ['call', 'status', CHANNEL] },
      { queryKey: ['call', 'notes', CHANNEL] },
    ]);
  });

  it('forget everyone and leave the topic when the channel goes away', () => {
    const { view, emit, ids } = setup();
    emit('presence', { userId: 'ann', name: 'Ann' });
    view.rerender({ channelId: null });
    expect(ids()).toEqual([]);
    expect(topics.released).toEqual([`chat:${CHANNEL}:call`]);
  });
});

describe('minutes left', () => {
  it('rounds 9 min 1 s up to 10 and counts down every minute', () => {
    const endsAt = new Date(Date.now() + 9 * 60_000 + 1_000).toISOString();
    const { result, rerender } = renderHook(({ at }) => useMinutesLeft(at), { initialProps: { at: endsAt as string | null } });
    expect(result.current).toBe(10);
    act(() => vi.advanceTimersByTime(59_999));
    expect(result.current).toBe(10);
    act(() => vi.advanceTimersByTime(1));
    expect(result.current).toBe(9);
    act(() => vi.advanceTimersByTime(9 * 60_000));
    expect(result.current).toBe(0);
    rerender({ at: null });
    expect(result.current).toBeNull();
  });
});
