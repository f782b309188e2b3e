import { useQuery, type QueryClient } from '@tanstack/react-query';
import type { SupabaseClient } from '@supabase/supabase-js';
import { useMemo } from 'react';
import { logger } from '../log/logger';
import { colorForId } from './colors';
import {
  fetchLinkableRepos,
  fetchMemberDirectory,
  fetchProjectMembers,
  fetchProjects,
  fetchProjectSettings,
  fetchProviderConnections,
  fetchWorkspaceRepos,
  fetchWorkspaces,
} from './fetchers';
import { workKeys } from './keys';
import { membersOf, type Member, type Project, type Workspace } from './records';
import { useIsAuthenticated, useSessionUser, workClient } from './session';

// One shared empty list, so screens see a stable value until data arrives.
const EMPTY: readonly never[] = Object.freeze([]);

function useList<T>(key: readonly unknown[], read: () => Promise<T[]>, enabled = true) {
  const signedIn = useIsAuthenticated();
  const query = useQuery({ queryKey: key, queryFn: read, enabled: signedIn && enabled });
  return { ...query, list: (query.data ?? EMPTY) as readonly T[] };
}

export function useMemberDirectory(): readonly Member[] {
  return useList(workKeys.users(), () => fetchMemberDirectory(workClient())).list;
}

export function useWorkspacesQuery() {
  const { list, isLoading, error } = useList(workKeys.workspaces(), () => fetchWorkspaces(workClient()));
  return { workspaces: list, isLoading, error };
}

export function useWorkspaces(): readonly Workspace[] {
  return useWorkspacesQuery().workspaces;
}

export function useWorkspacesLoading(): boolean {
  return useWorkspacesQuery().isLoading;
}

export function useProviderConnections() {
  const { list, isFetched } = useList(workKeys.providerConnections(), () => fetchProviderConnections(workClient()));
  return { connections: list, isFetched };
}

export function useProjects(): readonly Project[] {
  return useList(workKeys.projects(), () => fetchProjects(workClient())).list;
}

export function useWorkspaceProjects(workspaceId: string | undefined): Project[] {
  const projects = useProjects();
  return useMemo(() => projects.filter((project) => project.workspaceId === workspaceId), [projects, workspaceId]);
}

/** The members of one project, or every member of every visible project once. */
export function useProjectMembers(projectId?: string): readonly Member[] {
  const { list } = useList(workKeys.members(), () => fetchProjectMembers(workClient()));
  return useMemo(() => membersOf(list, projectId), [list, projectId]);
}

export function useWorkspaceRepos(workspaceId: string | undefined) {
  return useList(workKeys.workspaceRepos(workspaceId ?? ''), () => fetchWorkspaceRepos(workClient(), workspaceId ?? ''), !!workspaceId).list;
}

export function useLinkableRepos(workspaceId: string | undefined) {
  return useList(workKeys.linkableRepos(workspaceId ?? ''), () => fetchLinkableRepos(workClient(), workspaceId ?? ''), !!workspaceId).list;
}

export function useProjectSettingsRaw(projectId: string | undefined) {
  const signedIn = useIsAuthenticated();
  return useQuery({
    queryKey: workKeys.projectSettings(projectId ?? ''),
    queryFn: () => fetchProjectSettings(workClient(), projectId ?? ''),
    enabled: signedIn && !!projectId,
  });
}

/** The signed-in user as a member; before their row is known, a stand-in from the e-mail. */
export function useCurrentMember(): Member | null {
  const user = useSessionUser();
  const directory = useMemberDirectory();
  return useMemo(() => {
    if (!user) return null;
    const own = directory.find((member) => member.userId === user.id);
    if (own) return own;
    return { id: user.id, name: user.email.split('@')[0], color: colorForId(user.id), userId: user.id, accountName: '' };
  }, [user, directory]);
}

export type PrefetchLoader = 'projects' | 'workspaces' | 'members';

const LOADERS: Record<PrefetchLoader, { key: readonly unknown[]; read: (client: SupabaseClient) => Promise<unknown> }> = {
  projects: { key: workKeys.projects(), read: fetchProjects },
  workspaces: { key: workKeys.workspaces(), read: fetchWorkspaces },
  members: { key: workKeys.members(), read: fetchProjectMembers },
};

/** Warms the cache for a page about to open; a failed loader is only logged. */
export async function prefetchForRoute(queryClient: QueryClient, client: SupabaseClient, loaders: readonly string[]): Promise<void> {
  await Promise.all(
    loaders
      .filter((name): name is PrefetchLoader => name in LOADERS)
      .map(async (name) => {
        const { key, read } = LOADERS[name];
        try {
          await queryClient.prefetchQuery({ queryKey: key, queryFn: () => read(client) });
        } catch (error) {
          logger.warn(`[entities/work] prefetch failed (${name}):`, { error: String(error) });
        }
      }),
  );
}
