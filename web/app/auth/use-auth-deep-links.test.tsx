import { cleanup, render, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setSupabaseClientForTests, type CloudClient } from '../cloud/client';
import { FakeNative } from '../testing/fake-native';
import { authErrorStore } from './auth-store';
import { DEEP_LINK_CURRENT_COMMAND, DEEP_LINK_NEW_URL_EVENT, useAuthDeepLinks } from './deep-links';

function Probe() {
  useAuthDeepLinks();
  return null;
}

const exchangeCodeForSession = vi.fn(async (_code: string) => ({ error: null }));

beforeEach(() => {
  exchangeCodeForSession.mockClear();
  authErrorStore.setState({ error: null });
  setSupabaseClientForTests({ auth: { exchangeCodeForSession } } as unknown as CloudClient);
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  setSupabaseClientForTests(null);
  FakeNative.uninstall();
  vi.restoreAllMocks();
});

describe('useAuthDeepLinks', () => {
  it('handles the start-up links and each new batch, one exchange per code, until unmounted', async () => {
    const native = new FakeNative().handle(DEEP_LINK_CURRENT_COMMAND, () => ['vexlor://auth/callback?code=hook-start']).install();
    const view = render(<Probe />);
    await waitFor(() => expect(native.listenerCount(DEEP_LINK_NEW_URL_EVENT)).toBe(1));
    await waitFor(() => expect(exchangeCodeForSession).toHaveBeenCalledWith('hook-start'));
    native.deliver(DEEP_LINK_NEW_URL_EVENT, ['vexlor://auth/callback?code=hook-start', 'vexlor://auth/callback?code=hook-new']);
    await waitFor(() => expect(exchangeCodeForSession).toHaveBeenCalledWith('hook-new'));
    expect(exchangeCodeForSession).toHaveBeenCalledTimes(2);
    view.unmount();
    expect(native.listenerCount(DEEP_LINK_NEW_URL_EVENT)).toBe(0);
  });

  it('shows a failure to read the start-up links', async () => {
    new FakeNative()
      .handle(DEEP_LINK_CURRENT_COMMAND, () => {
        throw 'deep links unavailable';
      })
      .install();
    render(<Probe />);
    await waitFor(() => expect(authErrorStore.getState().error).toBe('deep links unavailable'));
  });

  it('does nothing in a plain browser', () => {
    render(<Probe />);
    expect(exchangeCodeForSession).not.toHaveBeenCalled();
    expect(authErrorStore.getState().error).toBeNull();
  });
});
