import type { AuthChangeEvent, Session } from '@supabase/supabase-js';
import { useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useEffect, type ReactNode } from 'react';
import { getSupabaseClient } from '../cloud/client';
import { errorMessage } from '../desktop/bridge';
import { logger } from '../log/logger';
import { guardCacheOwner } from '../query/persisted-cache';
import { authStore, sessionHandoverStore } from './auth-store';

const authLog = logger.child({ provider: 'AuthProvider' });

/** Publishes a session; another user's cached data is thrown away first, so it never renders for this one. */
function publishSession(queryClient: QueryClient, session: Session | null): void {
  if (session?.user) guardCacheOwner(queryClient, session.user.id);
  authStore.getState().setAuth(session);
}

/** What an auth-state change does to the store. */
export function applyAuthEvent(queryClient: QueryClient, event: AuthChangeEvent, session: Session | null): void {
  const { reset } = authStore.getState();
  if (event === 'SIGNED_OUT') {
    authLog.info('User signed out');
    reset();
  } else if (event === 'TOKEN_REFRESHED' && !session) {
    authLog.error('Token refresh failed, session lost');
    reset();
  } else if (session) {
    publishSession(queryClient, session);
  } else {
    reset();
  }
}

/** Mirrors the cloud client's session into `authStore` for as long as it is mounted. */
export function AuthProvider({ children }: { children: ReactNode }) {
  const queryClient = useQueryClient();
  useEffect(() => {
    const client = getSupabaseClient();
    let active = true;
    const { reset } = authStore.getState();
    client.auth.getSession().then(
      ({ data, error }) => {
        if (!active) return;
        if (error) {
          authLog.error('Failed to get initial session', { error: error.message });
          reset();
        } else {
          publishSession(queryClient, data.session);
        }
      },
      (error: unknown) => {
        if (!active) return;
        authLog.error('Unexpected error during session fetch', { error: errorMessage(error) });
        reset();
      },
    );
    const { data } = client.auth.onAuthStateChange((event, session) => {
      if (active && !sessionHandoverStore.getState().held) applyAuthEvent(queryClient, event, session);
    });
    // A released hold publishes whatever session the client holds by then.
    const unsubscribeHandover = sessionHandoverStore.subscribe((state, previous) => {
      if (!active || state.held || !previous.held) return;
      client.auth.getSession().then(
        ({ data: current }) => {
          if (active && !sessionHandoverStore.getState().held) applyAuthEvent(queryClient, current.session ? 'SIGNED_IN' : 'SIGNED_OUT', current.session);
        },
        (error: unknown) => authLog.error('Unexpected error during session fetch', { error: errorMessage(error) }),
      );
    });
    return () => {
      active = false;
      data.subscription.unsubscribe();
      unsubscribeHandover();
    };
  }, [queryClient]);
  return children;
}
