// @vitest-environment node
import { afterEach, describe, expect, it } from 'vitest';
import { localeStore } from '../../app/i18n/locale-store';
import { toastStore } from '../../app/ui/toast';
import { showVaultSuspendedNotice } from './suspended-notice';

afterEach(() => {
  toastStore.getState().clear();
  localeStore.setState({ locale: 'en' });
});

describe('suspended vault notice', () => {
  it('tells once per vault and page life that its changes stay local', () => {
    localeStore.setState({ locale: 'en' });
    showVaultSuspendedNotice('acme__notes');
    expect(toastStore.getState()).toMatchObject({
      variant: 'error',
      message:
        'Changes to acme__notes stay in the local copy and are no longer synchronised until the conflict with the remote is resolved and the window is reloaded.',
    });
    toastStore.getState().clear();
    showVaultSuspendedNotice('acme__notes');
    expect(toastStore.getState().message).toBeNull();

    localeStore.setState({ locale: 'ja' });
    showVaultSuspendedNotice('acme__site');
    expect(toastStore.getState().message).toContain('acme__site の変更はローカルコピーに残り');
  });
});
