import { useEffect, useMemo } from 'react';
import { logger } from '../log/logger';
import { useProjects, useWorkspaces } from '../work/hooks';
import type { Project, Workspace } from '../work/records';
import { rehydrateAll } from './preference-storage';
import { validateSelection } from './validate-selection';
import { workNavStore } from './work-nav-store';

export const useCurrentWorkspaceId = () => workNavStore((state) => state.workspaceId);
export const useCurrentProjectId = () => workNavStore((state) => state.projectId);
export const useCurrentAccountId = () => workNavStore((state) => state.accountId);
export const useDensity = () => workNavStore((state) => state.density);

/** The selected workspace, else the first one, else none. */
export function useCurrentWorkspace(): Workspace | undefined {
  const workspaces = useWorkspaces();
  const workspaceId = useCurrentWorkspaceId();
  return workspaces.find((workspace) => workspace.id === workspaceId) ?? workspaces[0];
}

/** The selected project, else the first project of the current workspace, else none. */
export function useCurrentProject(): Project | undefined {
  const projects = useProjects();
  const projectId = useCurrentProjectId();
  const workspace = useCurrentWorkspace();
  return projects.find((project) => project.id === projectId) ?? projects.find((project) => project.workspaceId === workspace?.id);
}

/** The ids of the current workspace's projects. */
export function useCurrentWorkspaceProjectIds(): Set<string> {
  const projects = useProjects();
  const workspace = useCurrentWorkspace();
  return useMemo(() => new Set(projects.filter((p) => p.workspaceId === workspace?.id).map((p) => p.id)), [projects, workspace?.id]);
}

let restoring: Promise<void> | null = null;

/** Restores the persisted client stores once, then keeps the selection valid. */
export function useWorkNavSync(): void {
  const hydrated = workNavStore((state) => state.hydrated);
  const workspaceId = workNavStore((state) => state.workspaceId);
  const projectId = workNavStore((state) => state.projectId);
  const pendingScope = workNavStore((state) => state.pendingScope);
  const workspaces = useWorkspaces();
  const projects = useProjects();

  useEffect(() => {
    if (hydrated || restoring) return;
    restoring = rehydrateAll()
      .catch((error: unknown) => {
        logger.error('work-nav: failed to restore persisted state', { error: String(error) });
        workNavStore.setState({ hydrated: true });
      })
      .finally(() => {
        restoring = null;
      });
  }, [hydrated]);

  useEffect(() => {
    if (!hydrated) return;
    const change = validateSelection({ workspaceId, projectId, pendingScope, workspaces, projects });
    const store = workNavStore.getState();
    if (change.clearPending) store.clearPendingScope();
    if (change.switchTo) store.switchWorkspace(change.switchTo.workspaceId, change.switchTo.accountId, change.switchTo.projectId);
    if (change.reset) store.selectScope(change.reset.workspaceId, change.reset.accountId, change.reset.projectId);
    if (change.setProject) store.setProject(change.setProject);
  }, [hydrated, workspaceId, projectId, pendingScope, workspaces, projects]);
}
