import { useCallback, useMemo, useRef } from 'react';
import { getSupabaseClient } from '../cloud/client';
import { workNavStore } from '../context/work-nav-store';
import { logger } from '../log/logger';
import { useRouter } from '../router/nav-adapter';
import { useWorkspaces } from '../work/hooks';
import { switchAccount } from './account-actions';
import { accountStorage, useAccounts, useActiveAccountId, useWorkspacesByAccount } from './accounts-store';
import { setPendingWorkspace } from './registry';
import { mergeSwitcherWorkspaces, type SwitcherWorkspace } from './switcher';
import { handOverSession } from './session-handover';

const switchLog = logger.child({ feature: 'account-switch' });

/** The workspaces of every account on this device, for the rail and the workspace switcher. */
export function useSwitcherWorkspaces(): SwitcherWorkspace[] {
  const accounts = useAccounts();
  const activeId = useActiveAccountId();
  const caches = useWorkspacesByAccount();
  const live = useWorkspaces();
  return useMemo(() => mergeSwitcherWorkspaces({ accounts, activeId, live, caches }), [accounts, activeId, live, caches]);
}

/**
 * The action of choosing a switcher entry: a workspace of the live account
 * is selected at once; another account's workspace is remembered for the next
 * page load, its account made live and the page reloaded. When that account
 * cannot be made live, the user is sent to sign it in again.
 */
export function useSelectSwitcherWorkspace(): (workspace: SwitcherWorkspace) => void {
  const { push } = useRouter();
  const live = useWorkspaces();
  const liveRef = useRef(live);
  liveRef.current = live;
  const switching = useRef(false);
  return useCallback(
    (workspace: SwitcherWorkspace) => {
      if (!workspace.foreign) {
        const accountId = liveRef.current.find((candidate) => candidate.id === workspace.id)?.accountId ?? '';
        workNavStore.getState().switchWorkspace(workspace.id, accountId);
        push('/');
        return;
      }
      if (switching.current) return;
      switching.current = true;
      const storage = accountStorage();
      setPendingWorkspace(storage.local, workspace.id);
      void handOverSession(() => switchAccount(storage, getSupabaseClient(), workspace.accountLocalId), () => true)
        .then((result) => {
          if (result.ok) return;
          switchLog.error('failed to switch account for workspace', { workspaceId: workspace.id, error: result.error.message });
          switching.current = false;
          push('/accounts/add');
        })
        .catch((error: unknown) => {
          switchLog.error('failed to switch account for workspace', { workspaceId: workspace.id, error: String(error) });
          switching.current = false;
          push('/accounts/add');
        });
    },
    [push],
  );
}
