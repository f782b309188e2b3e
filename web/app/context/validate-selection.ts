import type { Project, Workspace } from '../work/records';
import type { PendingScope } from './work-nav-store';

type ScopeRef = Pick<Workspace, 'id' | 'accountId'>;
type ProjectRef = Pick<Project, 'id' | 'workspaceId'>;

export interface SelectionInput {
  workspaceId: string;
  projectId: string;
  pendingScope: PendingScope | null;
  workspaces: readonly ScopeRef[];
  projects: readonly ProjectRef[];
}

/** What one validation pass changes; `clearPending` runs before the rest. */
export interface SelectionChange {
  clearPending?: true;
  /** A requested scope: selected through `switchWorkspace`. */
  switchTo?: { workspaceId: string; accountId: string; projectId: string };
  /** The stored workspace is gone: exactly this scope is selected. */
  reset?: { workspaceId: string; accountId: string; projectId: string };
  setProject?: string;
}

const firstProjectOf = (projects: readonly ProjectRef[], workspaceId: string) =>
  projects.find((project) => project.workspaceId === workspaceId)?.id ?? '';

/**
 * Keeps the selection valid against the visible workspaces and projects and
 * applies a requested scope once it can be decided.
 */
export function validateSelection({ workspaceId, projectId, pendingScope, workspaces, projects }: SelectionInput): SelectionChange {
  if (pendingScope) {
    const requested = pendingScope;
    if (!requested.workspaceId) return { clearPending: true };
    if (workspaces.length === 0) return {};
    const workspace = workspaces.find((candidate) => candidate.id === requested.workspaceId);
    if (!workspace) return { clearPending: true };
    const project = requested.projectId ? projects.find((candidate) => candidate.id === requested.projectId) : undefined;
    const projectInWorkspace = project?.workspaceId === workspace.id;
    if (requested.projectId && !projectInWorkspace && projects.length === 0) return {};
    return {
      clearPending: true,
      switchTo: {
        workspaceId: workspace.id,
        accountId: workspace.accountId,
        projectId: projectInWorkspace ? requested.projectId : firstProjectOf(projects, workspace.id),
      },
    };
  }
  if (workspaces.length === 0) return {};
  const selected = workspaces.find((candidate) => candidate.id === workspaceId);
  if (!selected) {
    const first = workspaces[0];
    return { reset: { workspaceId: first.id, accountId: first.accountId, projectId: firstProjectOf(projects, first.id) } };
  }
  const projectValid = projects.some((project) => project.id === projectId && project.workspaceId === workspaceId);
  if (!projectValid) {
    const first = firstProjectOf(projects, workspaceId);
    if (first && first !== projectId) return { setProject: first };
  }
  return {};
}
