import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeNative } from '../testing/fake-native';
import { getSupabaseClient, sessionStorageKey } from './client';
import { createSessionStorageAdapter, SECRET_STORE_COMMANDS } from './session-storage';

const KEY = 'sb-127-auth-token';
const SESSION = '{"access_token":"a","refresh_token":"r","user":{"id":"u1"}}';

function nativeWithSecretStore(secrets = new Map<string, string>()) {
  const native = new FakeNative()
    .handle(SECRET_STORE_COMMANDS.get, ({ key }) => secrets.get(key as string) ?? null)
    .handle(SECRET_STORE_COMMANDS.set, ({ key, value }) => void secrets.set(key as string, value as string))
    .handle(SECRET_STORE_COMMANDS.delete, ({ key }) => void secrets.delete(key as string));
  return { native: native.install(), secrets };
}

beforeEach(() => localStorage.clear());
afterEach(() => {
  FakeNative.uninstall();
  vi.restoreAllMocks();
});

describe('getSupabaseClient', () => {
  it('creates the client once per window', () => {
    expect(getSupabaseClient()).toBe(getSupabaseClient());
  });

  it('stores the session under the library default key of the address', () => {
    expect(sessionStorageKey('http://127.0.0.1:54321')).toBe(KEY);
    expect(sessionStorageKey('https://abcd.supabase.co')).toBe('sb-abcd-auth-token');
  });
});

describe('sessionStorageAdapter', () => {
  it('keeps the session in local storage in a plain browser', async () => {
    const adapter = createSessionStorageAdapter(KEY);
    await adapter.setItem(KEY, SESSION);
    expect(localStorage.getItem(KEY)).toBe(SESSION);
    await adapter.removeItem(KEY);
    expect(localStorage.getItem(KEY)).toBeNull();
  });

  it('keeps the session only in protected storage inside the desktop shell', async () => {
    const { secrets } = nativeWithSecretStore();
    const adapter = createSessionStorageAdapter(KEY);
    await adapter.setItem(KEY, SESSION);
    expect(secrets.get(KEY)).toBe(SESSION);
    expect(localStorage.length).toBe(0);
    await expect(adapter.getItem(KEY)).resolves.toBe(SESSION);
    await adapter.removeItem(KEY);
    expect(secrets.has(KEY)).toBe(false);
  });

  it('moves a legacy session out of local storage before the first read', async () => {
    localStorage.setItem(KEY, SESSION);
    const { native, secrets } = nativeWithSecretStore();
    const adapter = createSessionStorageAdapter(KEY);
    await expect(adapter.getItem(KEY)).resolves.toBe(SESSION);
    expect(secrets.get(KEY)).toBe(SESSION);
    expect(localStorage.getItem(KEY)).toBeNull();
    await adapter.getItem(KEY);
    expect(native.calls.filter((call) => call.cmd === SECRET_STORE_COMMANDS.set)).toHaveLength(1);
  });

  it('keeps the legacy copy when protected storage refuses it', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    localStorage.setItem(KEY, SESSION);
    new FakeNative()
      .handle(SECRET_STORE_COMMANDS.get, () => null)
      .handle(SECRET_STORE_COMMANDS.set, () => {
        throw 'secret service unavailable';
      })
      .install();
    const adapter = createSessionStorageAdapter(KEY);
    await expect(adapter.getItem(KEY)).resolves.toBeNull();
    expect(localStorage.getItem(KEY)).toBe(SESSION);
  });
});
