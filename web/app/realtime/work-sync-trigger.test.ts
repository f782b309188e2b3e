// @vitest-environment node
import { MutationObserver, QueryClient } from '@tanstack/react-query';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CloudClient } from '../cloud/client';
import { createWorkSyncTrigger } from './work-sync';

// The runs are promises the test settles, the clock is fake.
function controlledRuns() {
  const settles: Array<(failure?: Error) => void> = [];
  const run = vi.fn(
    () =>
      new Promise<void>((resolve, reject) => {
        settles.push((failure) => (failure ? reject(failure) : resolve()));
      }),
  );
  return { run, finish: (index: number, failure?: Error) => settles[index](failure) };
}

/** A running work write of the given mutation key; answers how to finish it. */
function writeInFlight(client: QueryClient, key = 'issue-write') {
  let finish!: () => void;
  const done = new Promise<void>((resolve) => (finish = resolve));
  void new MutationObserver(client, { mutationKey: [key], mutationFn: () => done }).mutate();
  return async () => {
    finish();
    await vi.advanceTimersByTimeAsync(0);
  };
}

const cloud = {} as CloudClient;
let client: QueryClient;

beforeEach(() => {
  vi.useFakeTimers();
  client = new QueryClient();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('createWorkSyncTrigger', () => {
  it('runs once at a time, and many wakes during a run make exactly one more run', async () => {
    const { run, finish } = controlledRuns();
    const sync = createWorkSyncTrigger(client, cloud, { run });
    sync.trigger();
    expect(run).toHaveBeenCalledTimes(1);
    for (let i = 0; i < 5; i += 1) sync.trigger();
    expect(run).toHaveBeenCalledTimes(1);
    finish(0);
    await vi.advanceTimersByTimeAsync(0);
    expect(run).toHaveBeenCalledTimes(2);
    finish(1);
    await vi.advanceTimersByTimeAsync(0);
    expect(run).toHaveBeenCalledTimes(2);
    // Idle again: the next wake runs at once.
    sync.trigger();
    expect(run).toHaveBeenCalledTimes(3);
  });

  it('goes on after a failed run and runs the one asked for meanwhile', async () => {
    const { run, finish } = controlledRuns();
    const warn = vi.spyOn(console, 'warn');
    const sync = createWorkSyncTrigger(client, cloud, { run });
    sync.trigger();
    sync.trigger();
    finish(0, new Error('socket gone'));
    await vi.advanceTimersByTimeAsync(0);
    expect(run).toHaveBeenCalledTimes(2);
    expect(warn.mock.calls.flat().join(' ')).toContain('[features/work-realtime] catch-up failed: [error=socket gone]');
  });

  it('waits while a work write is in flight, asking again every 250 ms, then runs once', async () => {
    const { run } = controlledRuns();
    const finishWrite = writeInFlight(client, 'sprint-write');
    const sync = createWorkSyncTrigger(client, cloud, { run });
    sync.trigger();
    sync.trigger();
    await vi.advanceTimersByTimeAsync(249);
    expect(run).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1000);
    expect(run).not.toHaveBeenCalled();
    await finishWrite();
    expect(run).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(250);
    expect(run).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(5000);
    expect(run).toHaveBeenCalledTimes(1);
  });

  it('does not wait for writes of other areas', () => {
    const { run } = controlledRuns();
    void writeInFlight(client, 'notification-write');
    createWorkSyncTrigger(client, cloud, { run }).trigger();
    expect(run).toHaveBeenCalledTimes(1);
  });

  it('runs nothing more once disposed', async () => {
    const { run, finish } = controlledRuns();
    const finishWrite = writeInFlight(client);
    const sync = createWorkSyncTrigger(client, cloud, { run });
    sync.trigger();
    sync.dispose();
    await finishWrite();
    await vi.advanceTimersByTimeAsync(1000);
    expect(run).not.toHaveBeenCalled();

    const other = createWorkSyncTrigger(client, cloud, { run });
    other.trigger();
    other.trigger();
    other.dispose();
    finish(0);
    await vi.advanceTimersByTimeAsync(0);
    expect(run).toHaveBeenCalledTimes(1);
  });
});
