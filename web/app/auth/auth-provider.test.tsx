import 'fake-indexeddb/auto';
import type { Session } from '@supabase/supabase-js';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { cleanup, render, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setSupabaseClientForTests, type CloudClient } from '../cloud/client';
import { CACHE_OWNER_KEY } from '../query/persisted-cache';
import { AuthProvider } from './auth-provider';
import { authStore, sessionHandoverStore } from './auth-store';

const sessionOf = (id: string) => ({ access_token: 't', user: { id } }) as unknown as Session;

function fakeClient(getSession: () => Promise<unknown>) {
  const unsubscribe = vi.fn();
  const client = {
    auth: {
      getSession: vi.fn(getSession),
      onAuthStateChange: vi.fn(() => ({ data: { subscription: { unsubscribe } } })),
    },
  };
  setSupabaseClientForTests(client as unknown as CloudClient);
  return { client, unsubscribe };
}

function mount(queryClient = new QueryClient()) {
  return render(
    <QueryClientProvider client={queryClient}>
      <AuthProvider>
        <p>content</p>
      </AuthProvider>
    </QueryClientProvider>,
  );
}

beforeEach(() => {
  localStorage.clear();
  authStore.setState({ user: null, session: null, isAuthenticated: false, isInitialized: false });
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  setSupabaseClientForTests(null);
  vi.restoreAllMocks();
});

describe('AuthProvider', () => {
  it.each([
    ['an error reply', () => Promise.resolve({ data: { session: null }, error: { message: 'storage unreadable' } })],
    ['an exception', () => Promise.reject(new Error('boom'))],
    ['no stored session', () => Promise.resolve({ data: { session: null }, error: null })],
  ])('is initialised and signed out after %s', async (_case, getSession) => {
    fakeClient(getSession);
    mount();
    await waitFor(() => expect(authStore.getState().isInitialized).toBe(true));
    expect(authStore.getState().isAuthenticated).toBe(false);
  });

  it("empties another user's cache before the new user is published", async () => {
    localStorage.setItem(CACHE_OWNER_KEY, 'user-a');
    const queryClient = new QueryClient();
    queryClient.setQueryData(['work', 'workspaces'], ['of user a']);
    const seenWhenPublished: unknown[] = [];
    const stop = authStore.subscribe((state) => {
      if (state.isAuthenticated) seenWhenPublished.push(queryClient.getQueryData(['work', 'workspaces']));
    });
    fakeClient(() => Promise.resolve({ data: { session: sessionOf('user-b') }, error: null }));
    mount(queryClient);
    await waitFor(() => expect(authStore.getState().user?.id).toBe('user-b'));
    stop();
    expect(seenWhenPublished).toEqual([undefined]);
    expect(localStorage.getItem(CACHE_OWNER_KEY)).toBe('user-b');
  });

  it('publishes nothing while a session handover is held, and the session of the moment once released', async () => {
    let current: Session | null = sessionOf('user-a');
    const { client } = fakeClient(() => Promise.resolve({ data: { session: current }, error: null }));
    mount();
    await waitFor(() => expect(authStore.getState().user?.id).toBe('user-a'));
    const calls = client.auth.onAuthStateChange.mock.calls as unknown as Array<[(event: string, session: Session | null) => void]>;
    const emit = calls[0][0];
    sessionHandoverStore.getState().hold();
    emit('SIGNED_OUT', null);
    current = sessionOf('user-b');
    emit('SIGNED_IN', current);
    expect(authStore.getState().user?.id).toBe('user-a');
    current = sessionOf('user-c');
    sessionHandoverStore.getState().release();
    await waitFor(() => expect(authStore.getState().user?.id).toBe('user-c'));
    emit('SIGNED_OUT', null);
    expect(authStore.getState().isAuthenticated).toBe(false);
  });

  it('stops listening to the client when unmounted', async () => {
    const { client, unsubscribe } = fakeClient(() => Promise.resolve({ data: { session: null }, error: null }));
    const view = mount();
    await waitFor(() => expect(client.auth.onAuthStateChange).toHaveBeenCalled());
    view.unmount();
    expect(unsubscribe).toHaveBeenCalled();
  });
});
