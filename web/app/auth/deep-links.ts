import { useEffect } from 'react';
import { getSupabaseClient, type CloudClient } from '../cloud/client';
import { errorMessage, invokeCommand, isDesktop, listenEvent } from '../desktop/bridge';
import { logger } from '../log/logger';
import { authErrorStore, passwordRecoveryStore } from './auth-store';

export const AUTH_CALLBACK_URL = 'vexlor://auth/callback';
export const AUTH_RECOVERY_URL = 'vexlor://auth/recovery';

// The deep-link facility of the desktop shell.
export const DEEP_LINK_CURRENT_COMMAND = 'plugin:deep-link|get_current';
export const DEEP_LINK_NEW_URL_EVENT = 'deep-link://new-url';

export type AuthCallbackFlow = 'callback' | 'recovery';
export type AuthCallback =
  | { kind: 'code'; flow: AuthCallbackFlow; code: string }
  | { kind: 'error'; flow: AuthCallbackFlow; message: string };

/** An auth return link ("vexlor://auth/callback" or "/recovery"), or null for anything else. */
export function parseAuthCallbackUrl(text: string): AuthCallback | null {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if (url.protocol !== 'vexlor:' || url.host !== 'auth') return null;
  const flow = url.pathname === '/callback' ? 'callback' : url.pathname === '/recovery' ? 'recovery' : null;
  if (flow === null) return null;
  const code = url.searchParams.get('code');
  if (code) return { kind: 'code', flow, code };
  const error = url.searchParams.get('error');
  if (error) return { kind: 'error', flow, message: url.searchParams.get('error_description') || error };
  return null;
}

// Codes already exchanged (or being exchanged) in this page's life.
const handledCodes = new Set<string>();

/**
 * Completes sign-ins and password resets from return links, in order; each
 * code is exchanged at most once, even when its link arrives again.
 */
export async function handleAuthCallbackUrls(urls: readonly string[], client: CloudClient = getSupabaseClient()): Promise<void> {
  const { setError } = authErrorStore.getState();
  for (const url of urls) {
    const callback = parseAuthCallbackUrl(url);
    if (!callback) continue;
    if (callback.kind === 'error') {
      logger.error('Auth callback returned an error:', { message: callback.message });
      setError(callback.message);
      continue;
    }
    if (handledCodes.has(callback.code)) continue;
    handledCodes.add(callback.code);
    try {
      const { error } = await client.auth.exchangeCodeForSession(callback.code);
      if (error) {
        logger.error('Failed to exchange the auth code for a session:', { error: error.message });
        setError(error.message);
        continue;
      }
      setError(null);
      if (callback.flow === 'recovery') passwordRecoveryStore.getState().begin();
    } catch (error) {
      logger.error('Unexpected error while handling the OAuth callback:', { error: errorMessage(error) });
      setError(errorMessage(error));
    }
  }
}

/** Main window, desktop shell only: the links the program started with, then every new one. */
export function useAuthDeepLinks(): void {
  useEffect(() => {
    if (!isDesktop()) return;
    const { setError } = authErrorStore.getState();
    let disposed = false;
    let unlisten: (() => void) | null = null;

    invokeCommand<string[] | null>(DEEP_LINK_CURRENT_COMMAND).then(
      (urls) => {
        if (!disposed && Array.isArray(urls) && urls.length > 0) void handleAuthCallbackUrls(urls);
      },
      (error: unknown) => {
        logger.error('Failed to read the startup deep link:', { error: errorMessage(error) });
        setError(errorMessage(error));
      },
    );
    listenEvent<string[]>(DEEP_LINK_NEW_URL_EVENT, (urls) => {
      if (!disposed && Array.isArray(urls)) void handleAuthCallbackUrls(urls);
    }).then(
      (stop) => {
        if (disposed) stop();
        else unlisten = stop;
      },
      (error: unknown) => {
        logger.error('Failed to register the deep link listener:', { error: errorMessage(error) });
        setError(errorMessage(error));
      },
    );
    return () => {
      disposed = true;
      unlisten?.();
      unlisten = null;
    };
  }, []);
}
