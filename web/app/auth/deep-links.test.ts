// @vitest-environment node
import { QueryClient } from '@tanstack/react-query';
import type { Session } from '@supabase/supabase-js';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CloudClient } from '../cloud/client';
import { isAcceptablePassword } from './auth-actions';
import { applyAuthEvent } from './auth-provider';
import { authErrorStore, authStore, passwordRecoveryStore } from './auth-store';
import { handleAuthCallbackUrls, parseAuthCallbackUrl } from './deep-links';

function clientWithExchange(exchange: (code: string) => Promise<{ error: { message: string } | null }>) {
  const exchangeCodeForSession = vi.fn(exchange);
  return { client: { auth: { exchangeCodeForSession } } as unknown as CloudClient, exchangeCodeForSession };
}

beforeEach(() => {
  authErrorStore.setState({ error: null });
  passwordRecoveryStore.setState({ active: false });
  authStore.getState().reset();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'info').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('parseAuthCallbackUrl', () => {
  it.each([
    ['vexlor://auth/callback?code=abc', { kind: 'code', flow: 'callback', code: 'abc' }],
    ['vexlor://auth/recovery?code=xyz', { kind: 'code', flow: 'recovery', code: 'xyz' }],
    ['vexlor://auth/callback?error=access_denied&error_description=User+said+no', { kind: 'error', flow: 'callback', message: 'User said no' }],
    ['vexlor://auth/callback?error=access_denied', { kind: 'error', flow: 'callback', message: 'access_denied' }],
    ['vexlor://auth/callback?code=&error=server_error', { kind: 'error', flow: 'callback', message: 'server_error' }],
    ['vexlor://auth/other?code=abc', null],
    ['vexlor://open/issue/1?code=abc', null],
    ['https://auth/callback?code=abc', null],
    ['vexlor://auth/callback', null],
    ['not a url', null],
  ])('%s', (text, expected) => {
    expect(parseAuthCallbackUrl(text)).toEqual(expected);
  });
});

describe('handleAuthCallbackUrls', () => {
  it('exchanges a code once even when its link arrives again', async () => {
    let release!: () => void;
    const { client, exchangeCodeForSession } = clientWithExchange(
      () => new Promise((resolve) => (release = () => resolve({ error: null }))),
    );
    const first = handleAuthCallbackUrls(['vexlor://auth/callback?code=once-1'], client);
    const second = handleAuthCallbackUrls(['vexlor://auth/callback?code=once-1', 'vexlor://open/issue/x'], client);
    await second;
    release();
    await first;
    await handleAuthCallbackUrls(['vexlor://auth/callback?code=once-1'], client);
    expect(exchangeCodeForSession).toHaveBeenCalledExactlyOnceWith('once-1');
  });

  it('does not retry a failed code and shows the client message', async () => {
    const { client, exchangeCodeForSession } = clientWithExchange(async () => ({ error: { message: 'invalid grant' } }));
    await handleAuthCallbackUrls(['vexlor://auth/recovery?code=bad-1'], client);
    await handleAuthCallbackUrls(['vexlor://auth/recovery?code=bad-1'], client);
    expect(exchangeCodeForSession).toHaveBeenCalledOnce();
    expect(authErrorStore.getState().error).toBe('invalid grant');
    expect(passwordRecoveryStore.getState().active).toBe(false);
  });

  it('opens the new-password dialog only after a recovery exchange succeeded', async () => {
    authErrorStore.setState({ error: 'old' });
    const { client } = clientWithExchange(async () => ({ error: null }));
    await handleAuthCallbackUrls(['vexlor://auth/recovery?code=good-1'], client);
    expect(passwordRecoveryStore.getState().active).toBe(true);
    expect(authErrorStore.getState().error).toBeNull();
  });

  it('shows an error link and goes on with the next link', async () => {
    const { client, exchangeCodeForSession } = clientWithExchange(async () => {
      throw new Error('network down');
    });
    await handleAuthCallbackUrls(['vexlor://auth/callback?error=denied&error_description=No+access', 'vexlor://auth/callback?code=c-2'], client);
    expect(exchangeCodeForSession).toHaveBeenCalledWith('c-2');
    expect(authErrorStore.getState().error).toBe('network down');
  });
});

describe('auth-state changes', () => {
  const session = { access_token: 't', user: { id: 'u1' } } as unknown as Session;

  it.each([
    ['SIGNED_IN', session, true],
    ['INITIAL_SESSION', null, false],
    ['TOKEN_REFRESHED', session, true],
    ['TOKEN_REFRESHED', null, false],
    ['SIGNED_OUT', null, false],
  ] as const)('%s with %o signs in: %s', (event, withSession, signedIn) => {
    authStore.getState().setAuth(session);
    applyAuthEvent(new QueryClient(), event, withSession);
    expect(authStore.getState()).toMatchObject({ isAuthenticated: signedIn, isInitialized: true });
    expect(authStore.getState().user?.id ?? null).toBe(signedIn ? 'u1' : null);
  });
});

describe('password rule', () => {
  it.each([
    ['Abcdefg1', true],
    ['abcdefg1', false],
    ['ABCDEFG1', false],
    ['Abcdefgh', false],
    ['Abcdef1', false],
  ])('%s -> %s', (password, accepted) => {
    expect(isAcceptablePassword(password)).toBe(accepted);
  });
});
