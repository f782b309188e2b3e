import { createClient, type SupabaseClient } from '@supabase/supabase-js';
import { supabaseConfig, type CloudConfig } from './config';
import { createSessionStorageAdapter, type SessionStorage } from './session-storage';

export type CloudClient = SupabaseClient;

/** The key the client library stores its session under by default (derived from the address). */
export function sessionStorageKey(url: string): string {
  return `sb-${new URL(url).hostname.split('.')[0]}-auth-token`;
}

export interface CloudClientOverrides {
  storage?: SessionStorage;
  fetch?: typeof fetch;
  /** A WebSocket constructor where the platform has none (Node 20 in tests). */
  webSocket?: unknown;
}

/** A cloud client with the options every window uses. */
export function createCloudClient(config: CloudConfig, overrides: CloudClientOverrides = {}): CloudClient {
  const storageKey = sessionStorageKey(config.url);
  return createClient(config.url, config.publishableKey, {
    auth: {
      flowType: 'pkce',
      persistSession: true,
      autoRefreshToken: true,
      detectSessionInUrl: false,
      storageKey,
      storage: overrides.storage ?? createSessionStorageAdapter(storageKey),
    },
    ...(overrides.fetch ? { global: { fetch: overrides.fetch } } : {}),
    ...(overrides.webSocket ? { realtime: { transport: overrides.webSocket as never } } : {}),
  });
}

let client: CloudClient | null = null;
let windowSession: { key: string; storage: SessionStorage } | null = null;

function windowSessionStorage(): { key: string; storage: SessionStorage } {
  if (!windowSession) {
    const key = sessionStorageKey(supabaseConfig().url);
    windowSession = { key, storage: createSessionStorageAdapter(key) };
  }
  return windowSession;
}

/** The storage the window's client keeps its session in (protected storage in the desktop shell). */
export function sessionStorageAdapter(): SessionStorage {
  return windowSessionStorage().storage;
}

/** The window's one cloud client, created by the first call. */
export function getSupabaseClient(): CloudClient {
  client ??= createCloudClient(supabaseConfig(), { storage: sessionStorageAdapter() });
  return client;
}

/**
 * The user id of the session stored for this window's client, read from
 * storage without refreshing or any request; null when none or unreadable.
 */
export async function storedSessionUserId(): Promise<string | null> {
  const { key, storage } = windowSessionStorage();
  try {
    const text = await storage.getItem(key);
    if (!text) return null;
    const id = (JSON.parse(text) as { user?: { id?: unknown } } | null)?.user?.id;
    return typeof id === 'string' && id !== '' ? id : null;
  } catch {
    return null;
  }
}

/** Test seam: installs the client that later calls of `getSupabaseClient` return. */
export function setSupabaseClientForTests(replacement: CloudClient | null): void {
  client = replacement;
}
