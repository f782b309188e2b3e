import { useQueryClient } from '@tanstack/react-query';
import { useEffect } from 'react';
import { authStore } from '../auth/auth-store';
import { guardCacheOwner } from './persisted-cache';

/**
 * Keeps the cache to the signed-in user. `AuthProvider` already runs the
 * guard before it publishes a user, so this only repeats an idempotent check.
 */
export function useCacheGuard(): void {
  const client = useQueryClient();
  const userId = authStore((state) => state.user?.id ?? null);
  useEffect(() => {
    if (userId !== null) guardCacheOwner(client, userId);
  }, [client, userId]);
}
