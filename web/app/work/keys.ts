import type { QueryClient } from '@tanstack/react-query';

const ALL = 'all';
type Id = string | undefined | null;
const orAll = (value: Id) => value || ALL;
const withOptional = <T extends readonly unknown[]>(key: T, value: Id) => (value ? ([...key, value] as const) : key);

/** Query keys of the work data; every one begins with "work" so `all` covers them. */
export const workKeys = {
  all: ['work'] as const,
  users: () => ['work', 'users'] as const,
  workspaces: () => ['work', 'workspaces'] as const,
  providerConnections: () => ['work', 'provider-connections'] as const,
  projects: (scope?: Id) => ['work', 'projects', orAll(scope)] as const,
  issues: (scope?: Id) => ['work', 'issues', orAll(scope)] as const,
  issueDetails: () => ['work', 'issue-detail'] as const,
  issueDetail: (issueId: string) => ['work', 'issue-detail', issueId] as const,
  sharedIssueAccessAll: () => ['work', 'shared-issue-access'] as const,
  sharedIssueAccess: (issueId: string) => ['work', 'shared-issue-access', issueId] as const,
  commentReactionsAll: () => ['work', 'comment-reactions'] as const,
  commentReactions: (issueId: string) => ['work', 'comment-reactions', issueId] as const,
  members: (scope?: Id) => ['work', 'members', orAll(scope)] as const,
  invitations: (scope: string, scopeId: string, userId?: Id) => withOptional(['work', 'invitations', scope, scopeId] as const, userId),
  myInvitations: (userId?: Id) => withOptional(['work', 'my-invitations'] as const, userId),
  invitationPreview: (token: string, second?: Id) => withOptional(['work', 'invitation-preview', token] as const, second),
  workspaceMembers: (workspaceId: string) => ['work', 'workspace-members', workspaceId] as const,
  workspaceRepos: (workspaceId: string) => ['work', 'workspace-repos', workspaceId] as const,
  workspaceGithubStatus: (workspaceId: string) => ['work', 'workspace-github-status', workspaceId] as const,
  workspaceBilling: (workspaceId: string) => ['work', 'workspace-billing', workspaceId] as const,
  workspaceBillingBreakdown: (workspaceId: string) => ['work', 'workspace-billing-breakdown', workspaceId] as const,
  sprints: (scope?: Id) => ['work', 'sprints', orAll(scope)] as const,
  completedSprints: () => ['work', 'completed-sprints'] as const,
  velocityScopes: () => ['work', 'velocity'] as const,
  velocity: (projectId?: Id) => ['work', 'velocity', orAll(projectId)] as const,
  statusOptions: () => ['work', 'status-options'] as const,
  repoLabels: (repositoryId: string) => ['work', 'repo-labels', repositoryId] as const,
  savedViews: (userId?: Id) => withOptional(['work', 'saved-views'] as const, userId),
  linkableRepos: (workspaceId: string) => ['work', 'linkable-repos', workspaceId] as const,
  projectSettings: (projectId: string) => ['work', 'project-settings', projectId] as const,
  docsAll: () => ['work', 'docs'] as const,
  docs: (projectId?: Id) => ['work', 'docs', orAll(projectId)] as const,
  docBody: (projectId: Id, path: string) => [...workKeys.docs(projectId), 'body', path] as const,
  docBodies: (projectId?: Id) => [...workKeys.docs(projectId), 'bodies'] as const,
  entityLinks: (projectId?: Id) => ['work', 'entity-links', orAll(projectId)] as const,
  docSources: () => ['work', 'doc-source'] as const,
  docSource: (repositoryId: string, path: string) => ['work', 'doc-source', repositoryId, path] as const,
  docBlobUrlsAll: () => ['work', 'doc-blob-url'] as const,
  docBlobUrls: (projectId: string) => ['work', 'doc-blob-url', projectId] as const,
  docBlobUrl: (projectId: string, sha: string, path: string) => ['work', 'doc-blob-url', projectId, sha, path] as const,
  docBlobBytesAll: () => ['work', 'doc-blob-bytes'] as const,
  docBlobBytes: (projectId: string, sha: string, path: string) => ['work', 'doc-blob-bytes', projectId, sha, path] as const,
  docComments: (repositoryId: string, path: string) => ['work', 'doc-comment', repositoryId, path] as const,
  docHistories: () => ['work', 'doc-history'] as const,
  docHistory: (repositoryId: string, path: string) => ['work', 'doc-history', repositoryId, path] as const,
  docVersion: (repositoryId: string, path: string, commit: string) => ['work', 'doc-source', repositoryId, path, 'at', commit] as const,
  pullRequests: () => ['work', 'pull-requests'] as const,
  prFiles: (pullRequestId: string) => ['work', 'pull-requests', pullRequestId, 'files'] as const,
  milestones: () => ['work', 'milestones'] as const,
  releases: () => ['work', 'releases'] as const,
  deployments: () => ['work', 'deployments'] as const,
  securityAlerts: () => ['work', 'security-alerts'] as const,
  prLinks: () => ['work', 'pr-links'] as const,
  issueBranches: () => ['work', 'issue-branches'] as const,
  issueCommits: () => ['work', 'issue-commits'] as const,
  issueRelations: () => ['work', 'issue-relations'] as const,
  issueSearch: (text: string) => ['work', 'issue-search', text] as const,
  epics: (scope?: Id) => ['work', 'epics', orAll(scope)] as const,
  epicDependencies: () => ['work', 'epic-dependencies'] as const,
  agentFeed: () => ['work', 'agent-feed'] as const,
  agentSessions: () => ['work', 'agent-sessions'] as const,
  agentSessionEvents: (sessionId?: Id) => ['work', 'agent-sessions', sessionId || 'none', 'events'] as const,
};

/** Mutation keys of the work writes. */
export const WORK_WRITE_KEYS = [
  'issue-write',
  'epic-write',
  'milestone-write',
  'draft-write',
  'epic-dependency-write',
  'pr-link-write',
  'member-write',
  'doc-write',
  'comment-write',
  'comment-reaction-write',
  'sprint-write',
  'relation-write',
] as const;

export type WorkWriteKey = (typeof WORK_WRITE_KEYS)[number];
export const workWriteKey = (name: WorkWriteKey) => [name] as const;

/** Whether any work write is running; catch-up and refreshes wait while it is. */
export function isWorkWriteInFlight(client: QueryClient): boolean {
  return WORK_WRITE_KEYS.some((name) => client.isMutating({ mutationKey: [name] }) > 0);
}
