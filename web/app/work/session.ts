// Where the work data layer learns who is signed in and which cloud client to
// read through.
import type { SupabaseClient } from '@supabase/supabase-js';
import { useMemo } from 'react';
import { create } from 'zustand';

interface WorkSessionState {
  client: SupabaseClient | null;
  userId: string | null;
  email: string | null;
}

export const workSessionStore = create<WorkSessionState>()(() => ({ client: null, userId: null, email: null }));

export function workClient(): SupabaseClient {
  const { client } = workSessionStore.getState();
  if (!client) throw new Error('No cloud client');
  return client;
}

export function useIsAuthenticated(): boolean {
  return workSessionStore((state) => state.userId !== null);
}

export function useSessionUser(): { id: string; email: string } | null {
  const userId = workSessionStore((state) => state.userId);
  const email = workSessionStore((state) => state.email);
  return useMemo(() => (userId ? { id: userId, email: email ?? '' } : null), [userId, email]);
}
