import type { Session, User } from '@supabase/supabase-js';
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { authStore } from '../auth/auth-store';
import { setSupabaseClientForTests, type CloudClient } from '../cloud/client';
import { TranslationsProvider } from '../i18n/translations-provider';
import { HistoryNavAdapter } from '../router/nav-adapter';
import { AddAccountView } from './add-account-view';
import { ACCOUNTS_KEY } from './registry';
import { stashKey } from './stash';

const userA = { id: 'user-a', email: 'ann@example.test' } as User;
const sessionA = { access_token: 'access-a', refresh_token: 'refresh-a', user: userA } as Session;

beforeEach(() => {
  localStorage.clear();
  authStore.setState({ user: userA, session: sessionA, isAuthenticated: true, isInitialized: true });
  setSupabaseClientForTests({ auth: { getSession: vi.fn(async () => ({ data: { session: sessionA }, error: null })) } } as unknown as CloudClient);
});
afterEach(() => {
  cleanup();
  setSupabaseClientForTests(null);
});

describe('AddAccountView', () => {
  it('stashes the live account at once and completes once when a provider sign-in brings in another user', async () => {
    const onCompleted = vi.fn();
    render(
      <TranslationsProvider>
        <HistoryNavAdapter>
          <AddAccountView oauthSlot={<p>provider buttons</p>} onCompleted={onCompleted} />
        </HistoryNavAdapter>
      </TranslationsProvider>,
    );
    expect(screen.getByText('provider buttons')).toBeTruthy();
    await vi.waitFor(() => expect(localStorage.getItem(ACCOUNTS_KEY)).toContain('user-a'));
    // Outside the desktop shell the session storage is local storage itself.
    await vi.waitFor(() => expect(JSON.parse(localStorage.getItem(stashKey(JSON.parse(localStorage.getItem(ACCOUNTS_KEY)!)[0].localId))!)).toEqual({ accessToken: 'access-a', refreshToken: 'refresh-a' }));
    expect(onCompleted).not.toHaveBeenCalled();

    act(() => authStore.setState({ user: { id: 'user-b', email: 'bo@example.test' } as User }));
    expect(onCompleted).toHaveBeenCalledOnce();
    act(() => authStore.setState({ user: { id: 'user-c', email: 'cy@example.test' } as User }));
    act(() => authStore.setState({ user: null }));
    expect(onCompleted).toHaveBeenCalledOnce();
  });
});
