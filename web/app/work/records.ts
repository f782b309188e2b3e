// Records shared by the whole front end, and the mappers from the cloud's rows.
import { AGENT_COLOR, colorForId, MEMBER_PALETTE, minutesSince, PROJECT_PALETTE } from './colors';

export interface UserRow {
  id: string;
  display_name: string | null;
  account_name: string;
  github_user_id: string | null;
  avatar_url: string | null;
}

export interface Member {
  id: string;
  name: string;
  color?: string;
  userId: string;
  accountName: string;
  githubLinked?: boolean;
  avatarUrl?: string;
  role?: MemberRole;
  projectId?: string;
  agent?: boolean;
}

export type MemberRole = 'Owner' | 'Admin' | 'Developer' | 'Member';

function memberBase(row: UserRow) {
  const id = row.github_user_id ?? row.id;
  return {
    id,
    name: row.display_name ? row.display_name : row.account_name,
    userId: row.id,
    accountName: row.account_name,
    githubLinked: row.github_user_id !== null,
    ...(row.avatar_url ? { avatarUrl: row.avatar_url } : {}),
  };
}

export function memberFromUser(row: UserRow): Member {
  const { id, name, ...rest } = memberBase(row);
  return { id, name, color: colorForId(id, MEMBER_PALETTE), ...rest };
}

export interface ProjectMembershipRow {
  project_id: string;
  role: string;
  users: UserRow | null;
}

const ROLES: Record<string, MemberRole> = { owner: 'Owner', admin: 'Admin', developer: 'Developer', member: 'Member' };

/** A project member; null for a row without its user. */
export function memberFromMembership(row: ProjectMembershipRow): Member | null {
  if (!row.users) return null;
  return { ...memberBase(row.users), role: ROLES[row.role] ?? 'Member', projectId: row.project_id };
}

/** A member known only by a provider id and login: an agent when the login is a bot's. */
export function agentMember(id: string, login: string): Member {
  const agent = login.endsWith('[bot]');
  return {
    id,
    name: login,
    accountName: login,
    userId: '',
    color: agent ? AGENT_COLOR : colorForId(id, MEMBER_PALETTE),
    ...(agent ? { agent: true } : {}),
  };
}

export interface WorkspaceRow {
  id: string;
  name: string;
  org_external_id: string | null;
  avatar_url: string | null;
  provider_avatar_url: string | null;
  plan: string;
  provider: string;
  provider_connection_id: string | null;
  membership: Array<{ id: string }> | null;
  tenant: { id: string } | null;
}

export interface Workspace {
  id: string;
  tenantId: string;
  accountId: string;
  name: string;
  mark: string;
  avatarUrl?: string;
  providerAvatarUrl?: string;
  hasCustomAvatar: boolean;
  external?: true;
  githubOrg: string;
  provider: string;
  providerConnectionId: string | null;
  plan: string;
  subtitle: string;
}

const capitalise = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);

export function workspaceFromRow(row: WorkspaceRow): Workspace {
  const external = (row.membership ?? []).length === 0;
  const plan = capitalise(row.plan);
  const avatarUrl = row.avatar_url ?? row.provider_avatar_url;
  return {
    id: row.id,
    tenantId: row.tenant?.id ?? '',
    accountId: 'default',
    name: row.name,
    mark: row.name ? [...row.name][0].toUpperCase() : '?',
    ...(avatarUrl !== null ? { avatarUrl } : {}),
    ...(row.provider_avatar_url !== null ? { providerAvatarUrl: row.provider_avatar_url } : {}),
    hasCustomAvatar: row.avatar_url !== null,
    ...(external ? { external: true as const } : {}),
    githubOrg: row.name,
    provider: row.provider,
    providerConnectionId: row.provider_connection_id,
    plan,
    subtitle: external ? 'Guest workspace' : `Workspace · ${plan} plan`,
  };
}

export interface ProviderConnectionRow {
  id: string;
  provider: string;
  external_user_id: string | null;
  login: string | null;
  avatar_url: string | null;
  base_url: string | null;
  scopes: string[];
}

export interface ProviderConnection {
  id: string;
  provider: string;
  externalUserId: string | null;
  login: string | null;
  avatarUrl: string | null;
  baseUrl: string | null;
  scopes: string[];
}

export function providerConnectionFromRow(row: ProviderConnectionRow): ProviderConnection {
  return {
    id: row.id,
    provider: row.provider,
    externalUserId: row.external_user_id,
    login: row.login,
    avatarUrl: row.avatar_url,
    baseUrl: row.base_url,
    scopes: row.scopes,
  };
}

export interface ProjectRow {
  id: string;
  workspace_id: string;
  name: string;
  key: string;
  color: string | null;
  mode: string;
  repository: Array<{ id: string; name: string; is_docs: boolean; default_branch: string }> | null;
  sprint: Array<{ name: string; state: string }> | null;
}

export interface ProjectRepo {
  id: string;
  name: string;
  isDocs: boolean;
  defaultBranch: string;
}

export interface Project {
  id: string;
  workspaceId: string;
  name: string;
  key: string;
  color: string;
  mode: 'scrum' | 'kanban';
  sprintName: string | null;
  repos: ProjectRepo[];
}

export function projectFromRow(row: ProjectRow): Project {
  return {
    id: row.id,
    workspaceId: row.workspace_id,
    name: row.name,
    key: row.key,
    color: row.color || colorForId(row.id, PROJECT_PALETTE),
    mode: row.mode === 'scrum' ? 'scrum' : 'kanban',
    sprintName: (row.sprint ?? []).find((sprint) => sprint.state === 'active')?.name ?? null,
    repos: (row.repository ?? []).map((repo) => ({
      id: repo.id,
      name: repo.name,
      isDocs: repo.is_docs,
      defaultBranch: repo.default_branch,
    })),
  };
}

export interface WorkspaceRepoRow {
  id: string;
  name: string;
  is_docs: boolean;
  default_branch: string;
  project_id: string | null;
}

export interface WorkspaceRepo extends ProjectRepo {
  projectId: string | null;
}

export function workspaceRepoFromRow(row: WorkspaceRepoRow): WorkspaceRepo {
  return { id: row.id, name: row.name, isDocs: row.is_docs, defaultBranch: row.default_branch, projectId: row.project_id };
}

export interface LinkableRepo {
  id: string;
  name: string;
}

export interface AgentSessionRow {
  id: string;
  issue_id: string;
  agent_kind: string;
  title: string;
  status: string;
  branch_name: string | null;
  pr_url: string | null;
  summary: string | null;
  last_activity_at: string;
}

export interface AgentSession {
  id: string;
  issueId: string;
  agentKind: string;
  title: string;
  status: string;
  branchName: string | null;
  prUrl: string | null;
  summary: string | null;
  agoMinutes: number;
}

export function agentSessionFromRow(row: AgentSessionRow, now: number): AgentSession {
  return {
    id: row.id,
    issueId: row.issue_id,
    agentKind: row.agent_kind,
    title: row.title,
    status: row.status,
    branchName: row.branch_name,
    prUrl: row.pr_url,
    summary: row.summary,
    agoMinutes: minutesSince(row.last_activity_at, now),
  };
}

export interface AgentSessionEventRow {
  id: string;
  kind: string;
  body: string;
  created_at: string;
}

export interface AgentSessionEvent {
  id: string;
  kind: string;
  body: string;
  agoMinutes: number;
}

export function agentSessionEventFromRow(row: AgentSessionEventRow, now: number): AgentSessionEvent {
  return { id: row.id, kind: row.kind, body: row.body, agoMinutes: minutesSince(row.created_at, now) };
}

const ACTIVE_SESSION = new Set(['queued', 'working', 'awaiting_input']);

/** Of the active sessions, one per issue: awaiting input first, then the most recent. */
export function sessionsByIssue(sessions: readonly AgentSession[]): Map<string, AgentSession> {
  const chosen = new Map<string, AgentSession>();
  for (const session of sessions) {
    if (!ACTIVE_SESSION.has(session.status)) continue;
    const current = chosen.get(session.issueId);
    if (!current) {
      chosen.set(session.issueId, session);
      continue;
    }
    const awaiting = session.status === 'awaiting_input';
    const currentAwaiting = current.status === 'awaiting_input';
    if (awaiting !== currentAwaiting ? awaiting : session.agoMinutes < current.agoMinutes) chosen.set(session.issueId, session);
  }
  return chosen;
}

/** The members of one project; without a project every member once, the first row of an id winning. */
export function membersOf(members: readonly Member[], projectId?: string): Member[] {
  if (projectId) return members.filter((member) => member.projectId === projectId);
  const seen = new Set<string>();
  return members.filter((member) => !seen.has(member.id) && (seen.add(member.id), true));
}
