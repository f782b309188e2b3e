import { fetchNotifications, notificationKeys } from '../chat/notifications';
import { useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import type { SupabaseClient } from '@supabase/supabase-js';
import { useEffect, useMemo, useRef } from 'react';
import { logger } from '../log/logger';
import { colorForId } from './colors';
import {
  fetchInvitations,
  fetchLinkableRepos,
  fetchMyInvitations,
  fetchUsers,
  fetchProjectMembers,
  fetchProjects,
  fetchProjectSettings,
  fetchProviderConnections,
  fetchWorkspaceMembers,
  fetchWorkspaceRepos,
  fetchWorkspaces,
} from './fetchers';
import { fetchSprints, fetchStatusOptions, loadIssues } from './issue-fetchers';
import { workKeys } from './keys';
import { agentMember, memberFromUser, membersOf, type Member, type Project, type UserRow, type Workspace } from './records';
import { readAsUser } from './shared-reads';
import { useIsAuthenticated, useSessionUser, workClient } from './session';

// One shared empty list, so screens see a stable value until data arrives.
const EMPTY: readonly never[] = Object.freeze([]);

function useList<T>(key: readonly unknown[], read: () => Promise<T[]>, enabled = true) {
  const signedIn = useIsAuthenticated();
  const query = useQuery({ queryKey: key, queryFn: read, enabled: signedIn && enabled });
  // The query object itself stays whole: it re-renders only for the fields a caller reads.
  return { query, list: (query.data ?? EMPTY) as readonly T[] };
}

/** The `users` rows the signed-in user may read. */
export function useUsers(): readonly UserRow[] {
  return useList(workKeys.users(), () => fetchUsers(workClient())).list;
}

export function useMemberDirectory(): readonly Member[] {
  const users = useUsers();
  return useMemo(() => users.map(memberFromUser), [users]);
}

export function useWorkspacesQuery() {
  const { list, query } = useList(workKeys.workspaces(), () => fetchWorkspaces(workClient()));
  return { workspaces: list, isLoading: query.isLoading, loaded: query.isSuccess, error: query.error };
}

export function useWorkspaces(): readonly Workspace[] {
  return useWorkspacesQuery().workspaces;
}

export function useWorkspacesLoading(): boolean {
  return useWorkspacesQuery().isLoading;
}

export function useProviderConnections() {
  const { list, query } = useList(workKeys.providerConnections(), () => fetchProviderConnections(workClient()));
  return { connections: list, isFetched: query.isFetched };
}

export function useProjects(): readonly Project[] {
  return useProjectsQuery().projects;
}

/** The reachable projects (shared ones included) with the state of their read. */
export function useProjectsQuery() {
  const { list, query } = useList(workKeys.projects(), () => fetchProjects(workClient()));
  return { projects: list, loaded: query.isSuccess, error: query.error };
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

/** A project's members as plain members for pickers: no role or project, a colour from the id. */
export function useProjectMemberModels(projectId?: string): Member[] {
  const members = useProjectMembers(projectId);
  return useMemo(
    () =>
      members.map(({ role: _role, projectId: _project, ...member }) => ({
        ...member,
        color: colorForId(member.id),
        userId: member.userId || '',
      })),
    [members],
  );
}

export function useWorkspaceRepos(workspaceId: string | undefined) {
  return useList(workKeys.workspaceRepos(workspaceId ?? ''), () => fetchWorkspaceRepos(workClient(), workspaceId ?? ''), !!workspaceId).list;
}

export function useWorkspaceMembers(workspaceId: string | undefined) {
  return useList(workKeys.workspaceMembers(workspaceId ?? ''), () => fetchWorkspaceMembers(workClient(), workspaceId ?? ''), !!workspaceId);
}

/** The open invitations of a workspace or project. */
export function useInvitations(scope: 'workspace' | 'project', scopeId: string | undefined) {
  const user = useSessionUser();
  return useList(
    workKeys.invitations(scope, scopeId ?? '', user?.id),
    () =>
      fetchInvitations(
        workClient(),
        scope === 'workspace' ? { scope, workspaceId: scopeId ?? '' } : { scope, projectId: scopeId ?? '' },
      ),
    !!scopeId,
  );
}

/** Invitations addressed to the signed-in user. */
export function useMyInvitations() {
  const user = useSessionUser();
  return useList(workKeys.myInvitations(user?.id), () => fetchMyInvitations(workClient()));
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

/** The own profile as a one-entry list; empty while nobody is signed in. */
export function useMyProfile() {
  const user = useSessionUser();
  const users = useUsers();
  return useMemo(() => {
    if (!user) return [];
    const row = users.find((candidate) => candidate.id === user.id);
    const local = user.email.split('@')[0];
    const name = row?.display_name || local;
    return [
      {
        id: 'default',
        name,
        email: user.email,
        handle: row?.account_name || local,
        color: colorForId(user.id),
        greetingName: name,
        ...(row?.avatar_url ? { avatarUrl: row.avatar_url } : {}),
      },
    ];
  }, [user, users]);
}

export function useMemberById(id: string | undefined): Member | undefined {
  const directory = useMemberDirectory();
  return id ? directory.find((member) => member.id === id || member.userId === id) : undefined;
}

/** The member with that id; else, given both id and login, a provider-only member; else none. */
export function resolveMember(directory: readonly Member[], id: string | null | undefined, login: string | null | undefined): Member | undefined {
  const known = id ? directory.find((member) => member.id === id || member.userId === id) : undefined;
  if (known) return known;
  return id && login ? agentMember(id, login) : undefined;
}

function useSharedList<T>(baseKey: readonly unknown[], read: (client: SupabaseClient) => Promise<T[]>) {
  const user = useSessionUser();
  const query = useQuery({
    queryKey: [...baseKey, 'shared', user?.id ?? ''],
    queryFn: () => {
      const client = workClient();
      return readAsUser(client, user?.id ?? '', () => read(client));
    },
    enabled: user !== null,
    staleTime: 0,
    refetchOnMount: 'always',
  });
  return {
    list: (query.isSuccess && !query.isFetching ? query.data : EMPTY) as readonly T[],
    isLoading: user === null || query.isFetching,
    isError: query.isError,
    retry: () => void query.refetch(),
  };
}

/** The workspaces for a share link: fresh on every mount, and only of the account that asked. */
export function useSharedWorkspaces() {
  const { list, ...rest } = useSharedList(workKeys.workspaces(), fetchWorkspaces);
  return { workspaces: list, ...rest };
}

export function useSharedProjects() {
  const { list, ...rest } = useSharedList(workKeys.projects(), fetchProjects);
  return { projects: list, ...rest };
}

const POLL_MS = 3_000;

/**
 * While given the ids of the workspaces known before, reads the workspaces at
 * once and every 3 s until a new one turns up; then refreshes the list and
 * hands the new workspace over.
 */
export function useGithubWorkspacePolling(knownIds: readonly string[] | null, onFound: (workspace: Workspace) => void): void {
  const signedIn = useIsAuthenticated();
  const queryClient = useQueryClient();
  const found = useRef(onFound);
  found.current = onFound;
  useEffect(() => {
    if (!signedIn || !knownIds) return;
    const known = new Set(knownIds);
    let timer: ReturnType<typeof setTimeout> | undefined;
    let stopped = false;
    const poll = async () => {
      try {
        const fresh = (await fetchWorkspaces(workClient())).find((workspace) => !known.has(workspace.id));
        if (stopped) return;
        if (fresh) {
          stopped = true;
          void queryClient.invalidateQueries({ queryKey: workKeys.workspaces() });
          found.current(fresh);
          return;
        }
      } catch (error) {
        logger.warn('[entities/work] github workspace polling failed:', { error: String(error) });
      }
      if (!stopped) timer = setTimeout(poll, POLL_MS);
    };
    void poll();
    return () => {
      stopped = true;
      clearTimeout(timer);
    };
  }, [signedIn, knownIds, queryClient]);
}

export type PrefetchLoader = 'issues' | 'projects' | 'workspaces' | 'sprints' | 'statusOptions' | 'members' | 'notifications';

// Each loader reads with the same query function as its list hook (issues with the outbox overlay).
const LOADERS: Record<PrefetchLoader, { key: readonly unknown[]; read: (client: SupabaseClient) => Promise<unknown> }> = {
  issues: { key: workKeys.issues(), read: loadIssues },
  projects: { key: workKeys.projects(), read: fetchProjects },
  workspaces: { key: workKeys.workspaces(), read: fetchWorkspaces },
  sprints: { key: workKeys.sprints(), read: fetchSprints },
  statusOptions: { key: workKeys.statusOptions(), read: fetchStatusOptions },
  members: { key: workKeys.members(), read: fetchProjectMembers },
  notifications: { key: notificationKeys.list(), read: fetchNotifications },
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
