// Who is signed in, and the cloud client the work data is read through.
import { useMemo } from 'react';
import { authStore } from '../auth/auth-store';
import { getSupabaseClient } from '../cloud/client';

export const workClient = getSupabaseClient;

export function useIsAuthenticated(): boolean {
  return authStore((state) => state.isAuthenticated);
}

export function useSessionUser(): { id: string; email: string } | null {
  const id = authStore((state) => state.user?.id ?? null);
  const email = authStore((state) => state.user?.email ?? '');
  return useMemo(() => (id ? { id, email } : null), [id, email]);
}
