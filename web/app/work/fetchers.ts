// One fetcher per table and question of the work data; each fails with
// "Failed to fetch {what}: {message}" after logging the error.
import type { SupabaseClient } from '@supabase/supabase-js';
import { describeFunctionFailure, invokeEdgeFunction } from '../cloud/functions';
import { logger } from '../log/logger';
import {
  memberFromMembership,
  projectFromRow,
  providerConnectionFromRow,
  workspaceFromRow,
  workspaceRepoFromRow,
  type LinkableRepo,
  type Member,
  type Project,
  type ProjectMembershipRow,
  type ProviderConnection,
  type ProviderConnectionRow,
  type ProjectRow,
  type UserRow,
  type Workspace,
  type WorkspaceRepo,
  type WorkspaceRepoRow,
  type WorkspaceRow,
} from './records';

export type WorkClient = SupabaseClient;

interface ReadResult {
  data: unknown;
  error: { message: string } | null;
}

/** The rows of a read (typed by the caller, who names the columns), or the error in the layer's words. */
export async function expectRows<T>(what: string, read: PromiseLike<ReadResult>): Promise<T[]> {
  const { data, error } = await read;
  if (error) {
    logger.error(`[entities/work] failed to fetch ${what}:`, { error: error.message });
    throw new Error(`Failed to fetch ${what}: ${error.message}`);
  }
  return (data as T[] | null) ?? [];
}

export const USER_COLUMNS = 'id, display_name, account_name, github_user_id, avatar_url';
export const WORKSPACE_COLUMNS =
  'id, name, org_external_id, avatar_url, provider_avatar_url, plan, provider, provider_connection_id, membership(id), tenant(id)';
export const PROJECT_COLUMNS = 'id, workspace_id, name, key, color, mode, repository(id, name, is_docs, default_branch), sprint(name, state)';

export async function fetchUsers(client: WorkClient): Promise<UserRow[]> {
  return expectRows<UserRow>('users', client.from('users').select(USER_COLUMNS));
}

export async function fetchWorkspaces(client: WorkClient): Promise<Workspace[]> {
  const rows = await expectRows<WorkspaceRow>(
    'workspaces',
    client.from('workspace').select(WORKSPACE_COLUMNS).order('created_at', { ascending: true }),
  );
  return rows.map(workspaceFromRow);
}

export async function fetchProviderConnections(client: WorkClient): Promise<ProviderConnection[]> {
  const rows = await expectRows<ProviderConnectionRow>(
    'provider connections',
    client
      .from('provider_connection')
      .select('id, provider, external_user_id, login, avatar_url, base_url, scopes')
      .order('created_at', { ascending: true }),
  );
  return rows.map(providerConnectionFromRow);
}

export async function fetchProjects(client: WorkClient): Promise<Project[]> {
  const rows = await expectRows<ProjectRow>(
    'projects',
    client.from('project').select(PROJECT_COLUMNS).eq('archived', false).order('created_at', { ascending: true }),
  );
  return rows.map(projectFromRow);
}

/** Every project membership the user may read, oldest first, as members with their role and project. */
export async function fetchProjectMembers(client: WorkClient): Promise<Member[]> {
  const rows = await expectRows<ProjectMembershipRow>(
    'members',
    client.from('project_membership').select(`project_id, role, users(${USER_COLUMNS})`).order('created_at', { ascending: true }),
  );
  return rows.map(memberFromMembership).filter((member): member is Member => member !== null);
}

export async function fetchWorkspaceRepos(client: WorkClient, workspaceId: string): Promise<WorkspaceRepo[]> {
  const rows = await expectRows<WorkspaceRepoRow>(
    'workspace repositories',
    client
      .from('repository')
      .select('id, name, is_docs, default_branch, project_id')
      .eq('workspace_id', workspaceId)
      .order('name', { ascending: true }),
  );
  return rows.map(workspaceRepoFromRow);
}

export async function fetchLinkableRepos(client: WorkClient, workspaceId: string): Promise<LinkableRepo[]> {
  return expectRows<LinkableRepo>(
    'linkable repos',
    client.from('repository').select('id, name').eq('workspace_id', workspaceId).is('project_id', null).order('name', { ascending: true }),
  );
}

/** The stored settings object of a project, or null when it has none. */
export async function fetchProjectSettings(client: WorkClient, projectId: string): Promise<unknown> {
  const { data, error } = await client
    .from('display_setting')
    .select('settings')
    .eq('scope', 'project')
    .eq('scope_id', projectId)
    .maybeSingle<{ settings: unknown }>();
  if (error) {
    logger.error('[entities/work] failed to fetch project settings:', { error: error.message });
    throw new Error(`Failed to fetch project settings: ${error.message}`);
  }
  return data?.settings ?? null;
}

/** A workspace member as the `workspace` function describes it. */
export type WorkspaceMember = Record<string, unknown> & { userId: string; role: string };

export async function fetchWorkspaceMembers(client: WorkClient, workspaceId: string): Promise<WorkspaceMember[]> {
  const { data, error } = await client.functions.invoke('workspace', { body: { action: 'members', workspaceId } });
  if (error) {
    const failure = await describeFunctionFailure(error);
    logger.error('[entities/work] failed to fetch workspace members:', { error: error.message, detail: failure.detail ?? '' });
    throw new Error(failure.message, { cause: error });
  }
  return (data as { members?: WorkspaceMember[] } | null)?.members ?? [];
}

/** An invitation as the `manage` function lists it. */
export type Invitation = Record<string, unknown> & { id: string };

export type InvitationScope = { scope: 'workspace'; workspaceId: string } | { scope: 'project'; projectId: string };

export async function fetchInvitations(client: WorkClient, scope: InvitationScope): Promise<Invitation[]> {
  const answer = await invokeEdgeFunction<{ invitations?: Invitation[] }>(client, 'manage', { action: 'list_invitations', ...scope });
  return answer?.invitations ?? [];
}

export async function fetchMyInvitations(client: WorkClient): Promise<Invitation[]> {
  const answer = await invokeEdgeFunction<{ invitations?: Invitation[] }>(client, 'manage', { action: 'my_invitations' });
  return answer?.invitations ?? [];
}
