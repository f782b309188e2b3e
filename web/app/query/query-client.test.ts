// @vitest-environment node
import { QueryClient } from '@tanstack/react-query';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createInvalidationBatcher, createQueryClient, getQueryClient, invalidateAfterLastMutation } from './query-client';

afterEach(() => vi.useRealTimers());

describe('query client', () => {
  it('has the front end defaults and one instance per window', () => {
    const defaults = createQueryClient().getDefaultOptions().queries;
    expect(defaults).toMatchObject({ staleTime: 60_000, retry: 1, refetchOnWindowFocus: false });
    expect(getQueryClient()).toBe(getQueryClient());
  });
});

describe('invalidateAfterLastMutation', () => {
  it('invalidates only when the settling write is the last of its key', async () => {
    const client = new QueryClient();
    const invalidate = vi.spyOn(client, 'invalidateQueries');
    const releases: Array<() => void> = [];
    const write = () =>
      client
        .getMutationCache()
        .build(client, {
          mutationKey: ['work', 'setStatus'],
          mutationFn: () => new Promise<void>((resolve) => releases.push(resolve)),
          onSettled: () => invalidateAfterLastMutation(client, ['work', 'setStatus'], [['work', 'issues']]),
        })
        .execute(undefined);
    const writes = [write(), write(), write()];
    await vi.waitFor(() => expect(releases).toHaveLength(3));
    releases[0]!();
    await writes[0];
    releases[1]!();
    await writes[1];
    expect(invalidate).not.toHaveBeenCalled();
    releases[2]!();
    await writes[2];
    expect(invalidate).toHaveBeenCalledOnce();
    expect(invalidate).toHaveBeenCalledWith({ queryKey: ['work', 'issues'] });
  });
});

describe('createInvalidationBatcher', () => {
  it('flushes a key enqueued five times once, in order of first arrival', () => {
    vi.useFakeTimers();
    const flush = vi.fn();
    const batcher = createInvalidationBatcher({ flush });
    for (let i = 0; i < 5; i += 1) batcher.enqueue([['work', 'docs'], ['work', 'users']]);
    batcher.enqueue([['work', 'docs'], ['chat', 'x']]);
    vi.advanceTimersByTime(149);
    expect(flush).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(flush).toHaveBeenCalledExactlyOnceWith([['work', 'docs'], ['work', 'users'], ['chat', 'x']]);
  });

  it('waits in steps of 250 ms while deferred, without losing keys', () => {
    vi.useFakeTimers();
    const flush = vi.fn();
    let busy = true;
    const shouldDefer = vi.fn(() => busy);
    const batcher = createInvalidationBatcher({ flush, shouldDefer });
    batcher.enqueue([['a']]);
    vi.advanceTimersByTime(150 + 250 * 3);
    expect(shouldDefer).toHaveBeenCalledTimes(4);
    batcher.enqueue([['b']]);
    busy = false;
    vi.advanceTimersByTime(250);
    expect(flush).toHaveBeenCalledExactlyOnceWith([['a'], ['b']]);
  });

  it('ignores empty lists and forgets everything when disposed', () => {
    vi.useFakeTimers();
    const flush = vi.fn();
    const batcher = createInvalidationBatcher({ flush });
    batcher.enqueue([]);
    expect(vi.getTimerCount()).toBe(0);
    batcher.enqueue([['a']]);
    batcher.dispose();
    batcher.enqueue([['b']]);
    vi.advanceTimersByTime(1000);
    expect(flush).not.toHaveBeenCalled();
  });

  it('with a longest wait, closes a batch after a quiet delay, or at the longest wait under a steady stream', () => {
    vi.useFakeTimers();
    const flush = vi.fn();
    const batcher = createInvalidationBatcher({ flush, maxWaitMs: 1000 });
    // Arrivals 100 ms apart keep the batch open until its first key is 1000 ms old.
    for (let at = 0; at < 1000; at += 100) {
      batcher.enqueue([['runs', at % 200 === 0 ? 'even' : 'odd']]);
      vi.advanceTimersByTime(100);
    }
    expect(flush).toHaveBeenCalledExactlyOnceWith([['runs', 'even'], ['runs', 'odd']]);
    // A lone key after that flushes once it has been quiet for 150 ms.
    batcher.enqueue([['runs', 'late']]);
    vi.advanceTimersByTime(149);
    batcher.enqueue([['runs', 'later']]);
    vi.advanceTimersByTime(149);
    expect(flush).toHaveBeenCalledOnce();
    vi.advanceTimersByTime(1);
    expect(flush).toHaveBeenLastCalledWith([['runs', 'late'], ['runs', 'later']]);
    expect(flush).toHaveBeenCalledTimes(2);
  });

  it('with a longest wait, keeps the deferral cadence while arrivals continue', () => {
    vi.useFakeTimers();
    const flush = vi.fn();
    let busy = true;
    const batcher = createInvalidationBatcher({ flush, shouldDefer: () => busy, maxWaitMs: 1000 });
    batcher.enqueue([['a']]);
    vi.advanceTimersByTime(150);
    // Deferred from 150 ms on: further arrivals neither flush nor push the retry back.
    vi.advanceTimersByTime(200);
    batcher.enqueue([['b']]);
    busy = false;
    vi.advanceTimersByTime(50);
    expect(flush).toHaveBeenCalledExactlyOnceWith([['a'], ['b']]);
  });
});
