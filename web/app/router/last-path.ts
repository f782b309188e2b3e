import { useEffect, useRef } from 'react';
import { workNavStore } from '../context/work-nav-store';
import { useWorkspaces } from '../work/hooks';
import { usePathname, useRouter } from './nav-adapter';
import { isRememberablePathFor } from './paths';

/**
 * Each workspace remembers the last path shown in it: selecting a workspace
 * while on "/" returns to that path, and every later path is saved for it.
 */
export function useLastPathTracker(): void {
  const hydrated = workNavStore((state) => state.hydrated);
  const workspaceId = workNavStore((state) => state.workspaceId);
  const pathname = usePathname();
  const { replace } = useRouter();
  const workspaces = useWorkspaces();
  const known = workspaces.some((workspace) => workspace.id === workspaceId);
  const handled = useRef<string | null>(null);

  // Declared first so it reads the saved path before the save below runs. A
  // stored workspace waits until the list confirms it (validation may replace it).
  useEffect(() => {
    if (!hydrated || !known || handled.current === workspaceId) return;
    handled.current = workspaceId;
    const saved = workNavStore.getState().lastPathnameByWorkspace[workspaceId];
    if (pathname === '/' && saved && saved !== '/' && isRememberablePathFor(workspaceId, saved)) replace(saved);
    // Only a change of workspace restores; path changes are saved below.
  }, [hydrated, known, workspaceId]);

  useEffect(() => {
    if (!hydrated || handled.current !== workspaceId) return;
    workNavStore.getState().setLastPathname(workspaceId, pathname);
  }, [hydrated, workspaceId, pathname]);
}
