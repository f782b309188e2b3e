// The projects whose repository is being created right now.
import { create } from 'zustand';

interface RepoProvisioningState {
  projectIds: ReadonlySet<string>;
  start(projectId: string): void;
  finish(projectId: string): void;
}

export const repoProvisioningStore = create<RepoProvisioningState>()((set, get) => ({
  projectIds: new Set(),
  start(projectId) {
    if (get().projectIds.has(projectId)) return;
    set({ projectIds: new Set([...get().projectIds, projectId]) });
  },
  finish(projectId) {
    if (!get().projectIds.has(projectId)) return;
    const next = new Set(get().projectIds);
    next.delete(projectId);
    set({ projectIds: next });
  },
}));

/** Whether the project's repository is being created. */
export function useRepoProvisioning(projectId: string | undefined): boolean {
  return repoProvisioningStore((state) => (projectId ? state.projectIds.has(projectId) : false));
}
