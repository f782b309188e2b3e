// Writes of projects through `manage` and `work-item`, with their cache effects.
import { useMutation, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { invokeEdgeFunction } from '../cloud/functions';
import type { StatusOption } from '../work/issues';
import { workKeys } from '../work/keys';
import type { Project } from '../work/records';
import { repoProvisioningStore } from '../work/repo-provisioning';
import { workClient } from '../work/session';
import { insertStatus, slugOf, type NewStatusCategory } from './rules';

const manage = <T = unknown>(body: Record<string, unknown>) => invokeEdgeFunction<T>(workClient(), 'manage', body);
const PROJECTS = workKeys.projects();

async function withOptimisticProjects<T>(queryClient: QueryClient, edit: (list: Project[]) => Project[], write: () => Promise<T>): Promise<T> {
  await queryClient.cancelQueries({ queryKey: PROJECTS });
  const before = queryClient.getQueryData<Project[]>(PROJECTS);
  queryClient.setQueryData<Project[]>(PROJECTS, (list) => edit([...(list ?? [])]));
  try {
    return await write();
  } catch (error) {
    queryClient.setQueryData(PROJECTS, before);
    throw error;
  } finally {
    void queryClient.invalidateQueries({ queryKey: PROJECTS });
  }
}

export interface NewProject {
  workspaceId: string;
  name: string;
  key: string;
  color: string;
}

/** `create_project` with an optimistic entry "proj-{slug}"; answers the new project's id (or the optimistic one). */
export function useCreateProject() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: async (input: NewProject) => {
      const optimistic: Project = {
        id: `proj-${slugOf(input.name)}`,
        workspaceId: input.workspaceId,
        name: input.name,
        key: input.key,
        color: input.color,
        mode: 'kanban',
        sprintName: null,
        repos: [],
      };
      const reply = await withOptimisticProjects(queryClient, (list) => [...list, optimistic], () =>
        manage<{ projectId: string }>({ action: 'create_project', workspaceId: input.workspaceId, name: input.name, key: input.key, description: '', color: input.color }),
      );
      // The list holds the new project before it is selected, so the selection is not taken for a stale one.
      await queryClient.invalidateQueries({ queryKey: PROJECTS });
      return { projectId: reply?.projectId ?? null, optimisticId: optimistic.id };
    },
  });
}

/** `createProjectRepo`: the project's documentation repository; the project shows as provisioning meanwhile. */
export async function createProjectRepo(queryClient: QueryClient, projectId: string, locale: string) {
  repoProvisioningStore.getState().start(projectId);
  try {
    return await invokeEdgeFunction<{ provisioned: boolean; repositoryName: string }>(workClient(), 'work-item', { action: 'createProjectRepo', projectId, locale });
  } finally {
    repoProvisioningStore.getState().finish(projectId);
    void queryClient.invalidateQueries({ queryKey: PROJECTS });
  }
}

export function useRenameProject() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: ({ projectId, name }: { projectId: string; name: string }) =>
      withOptimisticProjects(queryClient, (list) => list.map((p) => (p.id === projectId ? { ...p, name } : p)), () =>
        manage({ action: 'update_project', projectId, name }),
      ),
  });
}

export function useDeleteProject() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: async (projectId: string) => {
      await manage({ action: 'delete_project', projectId });
      for (const key of [PROJECTS, workKeys.issues(), workKeys.members(), workKeys.sprints()]) void queryClient.invalidateQueries({ queryKey: key });
    },
  });
}

export function useUpdateProjectSettings() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: async ({ projectId, settings }: { projectId: string; settings: Record<string, unknown> }) => {
      await manage({ action: 'update_project_settings', projectId, settings });
      await queryClient.invalidateQueries({ queryKey: workKeys.projectSettings(projectId) });
    },
  });
}

export interface NewStatus {
  projectId: string;
  key: string;
  name: string;
  color: string;
  category: NewStatusCategory;
  order: number;
}

const WIRE_CATEGORY: Record<NewStatusCategory, string> = { BACKLOG: 'backlog', TODO: 'todo', IN_PROGRESS: 'in_progress', DONE: 'done' };

/** `define_status` with the new status shown at once before the first DONE status. */
export function defineStatusOptions(queryClient: QueryClient) {
  const key = workKeys.statusOptions();
  return {
    mutationFn: async (input: NewStatus) => {
      await queryClient.cancelQueries({ queryKey: key });
      const before = queryClient.getQueryData<StatusOption[]>(key);
      const optimistic: StatusOption = { key: input.key, name: input.name, category: input.category, color: input.color, fill: input.category === 'DONE' ? 1 : 0.5 };
      queryClient.setQueryData<StatusOption[]>(key, (list) => insertStatus(list, optimistic));
      try {
        await manage({ action: 'define_status', projectId: input.projectId, key: input.key, displayName: input.name, color: input.color, order: input.order, category: WIRE_CATEGORY[input.category] });
      } catch (error) {
        queryClient.setQueryData(key, before);
        throw error;
      } finally {
        void queryClient.invalidateQueries({ queryKey: key });
      }
    },
  };
}

export function useDefineStatus() {
  return useMutation(defineStatusOptions(useQueryClient()));
}

export function useLinkRepo() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: async (input: { repositoryId: string; projectId: string; isDocs: boolean; workspaceId: string }) => {
      await manage({ action: 'link_repo', repositoryId: input.repositoryId, projectId: input.projectId, isDocs: input.isDocs });
      void queryClient.invalidateQueries({ queryKey: PROJECTS });
      void queryClient.invalidateQueries({ queryKey: workKeys.linkableRepos(input.workspaceId) });
      void queryClient.invalidateQueries({ queryKey: workKeys.workspaceRepos(input.workspaceId) });
    },
  });
}
