// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SyncResult } from '../../app/vaults/records';
import { createVaultSyncScheduler, SYNC_INTERVAL_MS, VAULT_SYNC_MESSAGE, WRITE_DEBOUNCE_MS, type VaultSyncScheduler } from './sync-scheduler';

const SYNCED: SyncResult = { status: 'synced', pulled: false, message: null };

/** A sync function whose calls the test settles one by one. */
function controlledSync() {
  const calls: Array<{ vault: string; message: string; settle(result: SyncResult | Error): void }> = [];
  const sync = vi.fn(
    (vault: string, message: string) =>
      new Promise<SyncResult>((resolve, reject) => {
        calls.push({ vault, message, settle: (result) => (result instanceof Error ? reject(result) : resolve(result)) });
      }),
  );
  const of = (vault: string) => calls.filter((call) => call.vault === vault);
  return { sync, calls, of };
}

/** A focus target counting its listeners. */
function focusTarget() {
  const target = new EventTarget();
  const added = vi.spyOn(target, 'addEventListener');
  const removed = vi.spyOn(target, 'removeEventListener');
  return { target, added, removed, focus: () => target.dispatchEvent(new Event('focus')) };
}

let scheduler: VaultSyncScheduler | null = null;

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  scheduler?.stop();
  scheduler = null;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function settle(call: { settle(result: SyncResult | Error): void }, result: SyncResult | Error = SYNCED) {
  call.settle(result);
  await vi.advanceTimersByTimeAsync(0);
}

describe('vault sync scheduler', () => {
  it('syncs at first use and every 30 s, with the window\'s commit message', async () => {
    const { sync, of } = controlledSync();
    scheduler = createVaultSyncScheduler(sync, { focusTarget: focusTarget().target });
    scheduler.ensureVault('a');
    scheduler.ensureVault('a');
    expect(of('a')).toHaveLength(1);
    expect(of('a')[0].message).toBe(VAULT_SYNC_MESSAGE);
    expect(VAULT_SYNC_MESSAGE).toBe('docs: sync from Vexlor desktop');
    await settle(of('a')[0]);
    await vi.advanceTimersByTimeAsync(SYNC_INTERVAL_MS - 1);
    expect(of('a')).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(of('a')).toHaveLength(2);
  });

  it('gives three writes 1 s apart one sync, 2.5 s after the third', async () => {
    const { sync, of } = controlledSync();
    scheduler = createVaultSyncScheduler(sync, { focusTarget: focusTarget().target });
    scheduler.ensureVault('a');
    await settle(of('a')[0]);
    for (let i = 0; i < 3; i++) {
      scheduler.requestAfterWrite('a');
      await vi.advanceTimersByTimeAsync(1_000);
    }
    expect(of('a')).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(WRITE_DEBOUNCE_MS - 1_000 - 1);
    expect(of('a')).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(of('a')).toHaveLength(2);
  });

  it('registers an unused vault on its first write: one sync at once, the debounced one dropped while it runs', async () => {
    const { sync, of } = controlledSync();
    scheduler = createVaultSyncScheduler(sync, { focusTarget: focusTarget().target });
    scheduler.requestAfterWrite('a');
    expect(of('a')).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(WRITE_DEBOUNCE_MS);
    expect(of('a')).toHaveLength(1);
    await settle(of('a')[0]);
    // The change is committed by the next trigger.
    await vi.advanceTimersByTimeAsync(SYNC_INTERVAL_MS - WRITE_DEBOUNCE_MS);
    expect(of('a')).toHaveLength(2);
  });

  it('drops a debounce that expires while a periodic sync is in flight', async () => {
    const { sync, of } = controlledSync();
    scheduler = createVaultSyncScheduler(sync, { focusTarget: focusTarget().target });
    scheduler.ensureVault('a');
    await settle(of('a')[0]);
    await vi.advanceTimersByTimeAsync(SYNC_INTERVAL_MS - 1_000);
    scheduler.requestAfterWrite('a');
    await vi.advanceTimersByTimeAsync(1_000);
    expect(of('a')).toHaveLength(2); // the periodic one, still running
    await vi.advanceTimersByTimeAsync(WRITE_DEBOUNCE_MS);
    expect(of('a')).toHaveLength(2);
    await settle(of('a')[1]);
    await vi.advanceTimersByTimeAsync(WRITE_DEBOUNCE_MS);
    expect(of('a')).toHaveLength(2);
  });

  it('suspends a vault after a conflict while other vaults go on, and tells about it once', async () => {
    const { sync, of } = controlledSync();
    const focus = focusTarget();
    const onSuspended = vi.fn();
    scheduler = createVaultSyncScheduler(sync, { focusTarget: focus.target, onSuspended });
    scheduler.ensureVault('a');
    scheduler.ensureVault('b');
    await settle(of('a')[0], { status: 'conflict', pulled: false, message: 'CONFLICT in docs/x.md' });
    await settle(of('b')[0]);
    expect(onSuspended).toHaveBeenCalledExactlyOnceWith('a', 'CONFLICT in docs/x.md');
    expect(console.error).toHaveBeenCalledWith(
      '[local-docs] vault sync hit a rebase conflict; auto sync suspended:',
      'a',
      'CONFLICT in docs/x.md',
    );

    focus.focus();
    scheduler.requestAfterWrite('a');
    scheduler.requestAfterWrite('b');
    await vi.advanceTimersByTimeAsync(0);
    expect(of('b')).toHaveLength(2);
    await settle(of('b')[1]);
    await vi.advanceTimersByTimeAsync(SYNC_INTERVAL_MS);
    expect(of('a')).toHaveLength(1);
    expect(of('b').length).toBeGreaterThanOrEqual(3);
    expect(onSuspended).toHaveBeenCalledTimes(1);
  });

  it('calls the remote-applied listener once for a sync that pulled, never for one that did not', async () => {
    const { sync, of } = controlledSync();
    const listener = vi.fn();
    scheduler = createVaultSyncScheduler(sync, { focusTarget: focusTarget().target });
    scheduler.setRemoteAppliedListener(listener);
    scheduler.ensureVault('a');
    await settle(of('a')[0], { status: 'synced', pulled: false, message: null });
    expect(listener).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(SYNC_INTERVAL_MS);
    await settle(of('a')[1], { status: 'synced', pulled: true, message: null });
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it('logs a failed sync and tries again at the next trigger', async () => {
    const { sync, of } = controlledSync();
    const focus = focusTarget();
    scheduler = createVaultSyncScheduler(sync, { focusTarget: focus.target });
    scheduler.ensureVault('a');
    const failure = new Error('git: could not read from remote');
    await settle(of('a')[0], failure);
    expect(console.error).toHaveBeenCalledWith('[local-docs] vault sync failed:', 'a', failure);
    focus.focus();
    expect(of('a')).toHaveLength(2);
  });

  it('tells each failure with its message and each completed call; syncNow runs one at once', async () => {
    const { sync, of } = controlledSync();
    const told: string[] = [];
    scheduler = createVaultSyncScheduler(sync, {
      focusTarget: focusTarget().target,
      onFailed: (vault, message) => told.push(`failed ${vault}: ${message}`),
      onSynced: (vault) => told.push(`synced ${vault}`),
    });
    scheduler.ensureVault('a');
    await settle(of('a')[0], new Error('Author identity unknown'));
    scheduler.syncNow('a');
    expect(of('a')).toHaveLength(2);
    scheduler.syncNow('a');
    expect(of('a')).toHaveLength(2);
    await settle(of('a')[1], { status: 'synced', pulled: false, message: null });
    expect(told).toEqual(['failed a: Author identity unknown', 'synced a']);
  });

  it('adds one focus listener for the first vault, none for more, and stop removes it and every timer', async () => {
    const { sync, of } = controlledSync();
    const focus = focusTarget();
    scheduler = createVaultSyncScheduler(sync, { focusTarget: focus.target });
    scheduler.ensureVault('a');
    scheduler.ensureVault('b');
    scheduler.ensureVault('c');
    expect(focus.added).toHaveBeenCalledTimes(1);
    for (const vault of ['a', 'b', 'c']) await settle(of(vault)[0]);
    focus.focus();
    expect(['a', 'b', 'c'].map((vault) => of(vault).length)).toEqual([2, 2, 2]);
    for (const vault of ['a', 'b', 'c']) await settle(of(vault)[1]);

    scheduler.requestAfterWrite('a');
    scheduler.stop();
    expect(focus.removed).toHaveBeenCalledTimes(1);
    focus.focus();
    await vi.advanceTimersByTimeAsync(SYNC_INTERVAL_MS * 2);
    expect(sync).toHaveBeenCalledTimes(6);
  });
});
