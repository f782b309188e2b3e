import { useEffect, type ReactNode } from 'react';
import { authStore } from '../auth/auth-store';
import { getSupabaseClient } from '../cloud/client';
import { workNavStore } from '../context/work-nav-store';
import { errorMessage } from '../desktop/bridge';
import { useWorkspacesQuery } from '../work/hooks';
import { accountStorage, accountsStore } from './accounts-store';
import { adoptLiveUser, applyPendingWorkspace, providerLog, syncWorkspaceCache } from './provider-steps';

/**
 * Keeps the account registry in step with the live session of this window:
 * the signed-in user becomes the active account, the workspace stored before
 * an account switch is selected once, and the active account's workspace
 * cache follows the live list.
 */
export function AccountsProvider({ children }: { children: ReactNode }) {
  const userId = authStore((state) => state.user?.id ?? null);
  const activeId = accountsStore((state) => state.activeId);
  const { workspaces, loaded } = useWorkspacesQuery();

  useEffect(() => {
    const storage = accountStorage();
    // Legacy stashes leave local storage before anything can switch.
    void storage.stashes.ready();
    applyPendingWorkspace(storage, workNavStore.getState().requestScope);
  }, []);

  useEffect(() => {
    const storage = accountStorage();
    const { hydrate } = accountsStore.getState();
    hydrate(storage);
    if (!userId) return;
    let mounted = true;
    adoptLiveUser(storage, getSupabaseClient(), () => mounted).then(
      (adopted) => {
        if (adopted && mounted) hydrate(storage);
      },
      (error: unknown) => providerLog.error('AccountsProvider init failed', { error: errorMessage(error) }),
    );
    return () => {
      mounted = false;
    };
  }, [userId]);

  useEffect(() => {
    if (!loaded || !userId || !activeId) return;
    const storage = accountStorage();
    if (syncWorkspaceCache(storage, userId, workspaces)) accountsStore.getState().hydrate(storage);
  }, [loaded, userId, activeId, workspaces]);

  return children;
}
