import { useCallback } from 'react';
import { workNavStore } from '../context/work-nav-store';
import { useRouter } from '../router/nav-adapter';
import type { Workspace } from '../work/records';

/** Selects a workspace of the live account (its remembered project comes back) and opens its start page. */
export function useSelectWorkspace(): (workspace: Workspace) => void {
  const { push } = useRouter();
  return useCallback(
    (workspace: Workspace) => {
      workNavStore.getState().switchWorkspace(workspace.id, workspace.accountId);
      push('/');
    },
    [push],
  );
}
