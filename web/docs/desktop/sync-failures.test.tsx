import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { TranslationsProvider } from '../../app/i18n/translations-provider';
import { vaultSyncFailures } from './sync-failures';
import { VaultSyncFailureNotices } from './SyncFailureNotices';

const GIT = 'Author identity unknown\n*** Please tell me who you are.';
const failing = () => screen.queryByRole('alert');

afterEach(() => {
  cleanup();
  vaultSyncFailures.setState({ byVault: {} });
});

describe('notices of a vault whose synchronisation keeps failing', () => {
  it('shows git\'s message after three failures in a row, retries, hides when dismissed and clears on success', () => {
    const syncNow = vi.fn();
    render(
      <TranslationsProvider>
        <VaultSyncFailureNotices scheduler={{ syncNow }} />
      </TranslationsProvider>,
    );
    const { failed, synced } = vaultSyncFailures.getState();
    act(() => {
      failed('team__docs', GIT);
      failed('team__docs', GIT);
    });
    expect(failing()).toBeNull();
    act(() => failed('team__docs', GIT));
    expect(failing()?.textContent).toContain('team__docs');
    expect(failing()?.textContent).toContain('Author identity unknown');

    fireEvent.click(screen.getByRole('button', { name: 'Retry sync' }));
    expect(syncNow).toHaveBeenCalledWith('team__docs');

    // Dismissed, it stays away while the failures go on; a success forgets both.
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    act(() => failed('team__docs', GIT));
    expect(failing()).toBeNull();
    act(() => synced('team__docs'));
    expect(vaultSyncFailures.getState().byVault).toEqual({});
    act(() => {
      for (let i = 0; i < 3; i++) failed('team__docs', 'fatal: could not read from remote');
    });
    expect(failing()?.textContent).toContain('could not read from remote');
    act(() => synced('team__docs'));
    expect(failing()).toBeNull();
  });

  it('keeps one notice per vault', () => {
    render(
      <TranslationsProvider>
        <VaultSyncFailureNotices scheduler={{ syncNow: () => {} }} />
      </TranslationsProvider>,
    );
    act(() => {
      for (let i = 0; i < 3; i++) {
        vaultSyncFailures.getState().failed('a__docs', 'one');
        vaultSyncFailures.getState().failed('b__docs', 'two');
      }
    });
    expect(screen.getAllByRole('alert').map((alert) => alert.textContent?.includes('a__docs') || alert.textContent?.includes('b__docs'))).toEqual([true, true]);
  });
});
