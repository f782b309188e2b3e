import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { workKeys, workWriteKey } from '../../app/work/keys';
import type { SyncResult } from '../../app/vaults/records';
import { useDocRemoteAppliedInvalidation } from './remote-applied';
import { createVaultSyncScheduler, SYNC_INTERVAL_MS, type VaultSyncScheduler } from './sync-scheduler';

const PULLED: SyncResult = { status: 'synced', pulled: true, message: null };

const DOC_KEYS = [
  workKeys.docs('p1'),
  workKeys.docBodies('p1'),
  workKeys.docSource('r1', 'docs/a.md'),
  workKeys.docVersion('r1', 'docs/a.md', 'abc'),
  workKeys.docBlobUrl('p1', '', 'docs/a.png'),
  workKeys.docBlobBytes('p1', '', 'docs/a.png'),
  workKeys.docHistory('r1', 'docs/a.md'),
];
const OTHER_KEY = workKeys.sprints('p1');

let client: QueryClient;
let scheduler: VaultSyncScheduler;

function invalidated(): boolean[] {
  return [...DOC_KEYS, OTHER_KEY].map((key) => client.getQueryState(key)?.isInvalidated ?? false);
}

beforeEach(() => {
  vi.useFakeTimers();
  client = new QueryClient();
  for (const key of [...DOC_KEYS, OTHER_KEY]) client.setQueryData(key, 'cached');
  scheduler = createVaultSyncScheduler(async () => PULLED, { focusTarget: new EventTarget() });
});
afterEach(() => {
  scheduler.stop();
  client.clear();
  vi.useRealTimers();
});

function mount() {
  const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
  return renderHook(() => useDocRemoteAppliedInvalidation(scheduler), { wrapper });
}

describe('useDocRemoteAppliedInvalidation', () => {
  it('invalidates every document query 150 ms after a sync brought remote commits, and nothing else', async () => {
    mount();
    scheduler.ensureVault('v');
    await vi.advanceTimersByTimeAsync(149);
    expect(invalidated().some(Boolean)).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(invalidated()).toEqual([...DOC_KEYS.map(() => true), false]);
  });

  it('waits while a document write runs', async () => {
    mount();
    let finish!: () => void;
    const write = client.getMutationCache().build(client, {
      mutationKey: workWriteKey('doc-write'),
      mutationFn: () => new Promise<void>((resolve) => (finish = resolve)),
    });
    const running = write.execute(undefined);
    scheduler.ensureVault('v');
    await vi.advanceTimersByTimeAsync(1_000);
    expect(invalidated().some(Boolean)).toBe(false);
    finish();
    await running;
    await vi.advanceTimersByTimeAsync(250);
    expect(invalidated().slice(0, DOC_KEYS.length).every(Boolean)).toBe(true);
  });

  it('lets go of the listener when unmounted', async () => {
    const view = mount();
    view.unmount();
    scheduler.ensureVault('v');
    await vi.advanceTimersByTimeAsync(SYNC_INTERVAL_MS);
    expect(invalidated().some(Boolean)).toBe(false);
  });
});
