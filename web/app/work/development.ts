// The development records of issues mirrored from the git host: pull requests, the links between
// issues and pull requests, branches made for issues, the relations between issues, releases,
// deployments and security alerts; and the writes on pull requests (links, reviews) with their changed files.
import { useMutation, useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { invokeWorkFunction } from '../cloud/functions';
import { invalidateAfterLastMutation } from '../query/query-client';
import { minutesSince } from './colors';
import { expectRows, type WorkClient } from './fetchers';
import { workKeys, workWriteKey } from './keys';
import { useIsAuthenticated, workClient } from './session';

export type PullRequestState = 'open' | 'merged' | 'draft' | 'closed';
export type ReviewDecision = 'none' | 'review_requested' | 'approved' | 'changes_requested';
export type CiStatus = 'none' | 'pending' | 'success' | 'failure';

export interface PullRequestRow {
  id: string;
  number: number;
  title: string;
  state: string | null;
  body: string | null;
  head_ref: string | null;
  changed_files: number | null;
  additions: number | null;
  deletions: number | null;
  author_login: string | null;
  merged_at: string | null;
  review_decision: string | null;
  ci_status: string | null;
  preview_links: unknown;
  source_created_at: string;
  repository: { name: string; project_id: string | null } | null;
}

export interface PullRequest {
  id: string;
  number: number;
  title: string;
  state: PullRequestState;
  body: string;
  branch: string | null;
  files: number;
  additions: number;
  deletions: number;
  authorLogin: string | null;
  mergedAt: string | null;
  reviewDecision: ReviewDecision;
  ciStatus: CiStatus;
  previewLinks: string[];
  createdAt: string;
  repo: string;
  /** The project of the pull request's repository (null for a repository of no project). */
  projectId: string | null;
}

const oneOf = <T extends string>(allowed: readonly T[], value: string | null, fallback: T): T =>
  value !== null && (allowed as readonly string[]).includes(value) ? (value as T) : fallback;

export function pullRequestFromRow(row: PullRequestRow): PullRequest {
  return {
    id: row.id,
    number: row.number,
    title: row.title,
    state: oneOf(['open', 'merged', 'draft', 'closed'], row.state, 'open'),
    body: row.body ?? '',
    branch: row.head_ref,
    files: row.changed_files ?? 0,
    additions: row.additions ?? 0,
    deletions: row.deletions ?? 0,
    authorLogin: row.author_login,
    mergedAt: row.merged_at,
    reviewDecision: oneOf(['none', 'review_requested', 'approved', 'changes_requested'], row.review_decision, 'none'),
    ciStatus: oneOf(['none', 'pending', 'success', 'failure'], row.ci_status, 'none'),
    previewLinks: Array.isArray(row.preview_links) ? row.preview_links.filter((entry): entry is string => typeof entry === 'string') : [],
    createdAt: row.source_created_at,
    repo: row.repository?.name ?? '',
    projectId: row.repository?.project_id ?? null,
  };
}

export interface PrLink {
  issueId: string;
  pullRequestId: string;
  isPrimary: boolean;
}

export interface IssueBranch {
  id: string;
  issueId: string;
  name: string;
  repo: string;
  createdAt: string;
}

export type RelationType = 'sub_issue' | 'depends_on' | 'blocks';

export interface IssueRelation {
  parentIssueId: string;
  childIssueId: string;
  type: RelationType;
}

const RELATION_TYPES: readonly string[] = ['sub_issue', 'depends_on', 'blocks'];

export async function fetchPullRequests(client: WorkClient): Promise<PullRequest[]> {
  const rows = await expectRows<PullRequestRow>(
    'pull requests',
    client
      .from('pull_request')
      .select(
        'id, number, title, state, body, head_ref, changed_files, additions, deletions, author_login, merged_at, review_decision, ' +
          'ci_status, preview_links, source_created_at, repository(name, project_id)',
      )
      .order('source_updated_at', { ascending: false }),
  );
  return rows.map(pullRequestFromRow);
}

export async function fetchPrLinks(client: WorkClient): Promise<PrLink[]> {
  const rows = await expectRows<{ issue_id: string; pull_request_id: string; is_primary: boolean }>(
    'pull request links',
    client.from('issue_pull_request').select('issue_id, pull_request_id, is_primary').order('created_at', { ascending: true }),
  );
  return rows.map((row) => ({ issueId: row.issue_id, pullRequestId: row.pull_request_id, isPrimary: row.is_primary }));
}

export async function fetchIssueBranches(client: WorkClient): Promise<IssueBranch[]> {
  const rows = await expectRows<{ id: string; issue_id: string; name: string; created_at: string; repository: { name: string } | null }>(
    'issue branches',
    client.from('issue_branch').select('id, issue_id, name, created_at, repository(name)').order('created_at', { ascending: true }),
  );
  return rows.map((row) => ({ id: row.id, issueId: row.issue_id, name: row.name, repo: row.repository?.name ?? '', createdAt: row.created_at }));
}

export async function fetchIssueRelations(client: WorkClient): Promise<IssueRelation[]> {
  const rows = await expectRows<{ parent_id: string; child_id: string; type: string }>(
    'issue relations',
    client.from('issue_relation').select('parent_id, child_id, type'),
  );
  return rows
    .filter((row) => RELATION_TYPES.includes(row.type))
    .map((row) => ({ parentIssueId: row.parent_id, childIssueId: row.child_id, type: row.type as RelationType }));
}

const EMPTY: readonly never[] = Object.freeze([]);

function useWorkList<T>(key: readonly unknown[], read: () => Promise<T[]>, staleTime?: number): readonly T[] {
  const signedIn = useIsAuthenticated();
  const query = useQuery({ queryKey: key, queryFn: read, enabled: signedIn, ...(staleTime !== undefined ? { staleTime } : {}) });
  return (query.data ?? EMPTY) as readonly T[];
}

export const usePullRequests = () => useWorkList(workKeys.pullRequests(), () => fetchPullRequests(workClient()));
export const usePrLinks = () => useWorkList(workKeys.prLinks(), () => fetchPrLinks(workClient()));
export const useIssueBranches = () => useWorkList(workKeys.issueBranches(), () => fetchIssueBranches(workClient()));
export const useIssueRelations = () => useWorkList(workKeys.issueRelations(), () => fetchIssueRelations(workClient()), Infinity);

// ---- releases and deployments ----

export type ReleaseState = 'draft' | 'prerelease' | 'published';

/** A release mirrored from the git host; `tag` and `isPublished` are the short forms the issue page reads. */
export interface Release {
  id: string;
  repositoryId: string;
  tagName: string;
  name: string | null;
  state: ReleaseState;
  url: string | null;
  publishedAt: string | null;
  repo: string;
  tag: string;
  isPublished: boolean;
}

export interface ReleaseRow {
  id: string;
  repository_id: string;
  tag_name: string | null;
  name: string | null;
  state: string | null;
  url: string | null;
  published_at: string | null;
  repository: { name: string } | null;
}

export function releaseFromRow(row: ReleaseRow): Release {
  const state = oneOf(['draft', 'prerelease', 'published'], row.state, 'draft');
  const tagName = row.tag_name ?? '';
  return {
    id: row.id,
    repositoryId: row.repository_id,
    tagName,
    name: row.name,
    state,
    url: row.url,
    publishedAt: row.published_at,
    repo: row.repository?.name ?? '',
    tag: tagName,
    isPublished: state === 'published',
  };
}

/** Latest publication first; rows without a time last. */
export async function fetchReleases(client: WorkClient): Promise<Release[]> {
  const rows = await expectRows<ReleaseRow>(
    'releases',
    client
      .from('release')
      .select('id, repository_id, tag_name, name, state, url, published_at, repository(name)')
      .order('published_at', { ascending: false, nullsFirst: false }),
  );
  return rows.map(releaseFromRow);
}

export type SecurityAlertKind = 'dependabot' | 'code_scanning' | 'secret_scanning';
export type SecurityAlertState = 'open' | 'fixed' | 'dismissed';
export type SecuritySeverity = 'low' | 'medium' | 'high' | 'critical' | 'unknown';

export interface SecurityAlert {
  id: string;
  repositoryId: string;
  kind: SecurityAlertKind;
  number: number;
  state: SecurityAlertState;
  severity: SecuritySeverity;
  title: string;
  url: string | null;
  repo: string;
  /** The last update on the git host; null without a time. */
  updatedAt: string | null;
  agoMinutes: number;
}

export interface SecurityAlertRow {
  id: string;
  repository_id: string;
  kind: string | null;
  number: number;
  state: string | null;
  severity: string | null;
  title: string | null;
  url: string | null;
  source_updated_at: string | null;
  repository: { name: string } | null;
}

export function securityAlertFromRow(row: SecurityAlertRow, now: number): SecurityAlert {
  return {
    id: row.id,
    repositoryId: row.repository_id,
    kind: oneOf(['dependabot', 'code_scanning', 'secret_scanning'], row.kind, 'dependabot'),
    number: row.number,
    state: oneOf(['open', 'fixed', 'dismissed'], row.state, 'open'),
    severity: oneOf(['low', 'medium', 'high', 'critical', 'unknown'], row.severity, 'unknown'),
    title: row.title ?? '',
    url: row.url,
    repo: row.repository?.name ?? '',
    updatedAt: row.source_updated_at,
    agoMinutes: row.source_updated_at ? minutesSince(row.source_updated_at, now) : 0,
  };
}

/** Newest update first; rows without a time last. */
export async function fetchSecurityAlerts(client: WorkClient): Promise<SecurityAlert[]> {
  const rows = await expectRows<SecurityAlertRow>(
    'security alerts',
    client
      .from('security_alert')
      .select('id, repository_id, kind, number, state, severity, title, url, source_updated_at, repository(name)')
      .order('source_updated_at', { ascending: false, nullsFirst: false }),
  );
  const now = Date.now();
  return rows.map((row) => securityAlertFromRow(row, now));
}

export type DeploymentState = 'pending' | 'success' | 'failure' | 'inactive';

export interface Deployment {
  id: string;
  repositoryId: string;
  environment: string;
  state: DeploymentState;
  sha: string | null;
  ref: string | null;
  environmentUrl: string | null;
  updatedAt: string | null;
  agoMinutes: number;
  repo: string;
}

export interface DeploymentRow {
  id: string;
  repository_id: string;
  environment: string;
  state: string | null;
  sha: string | null;
  ref: string | null;
  environment_url: string | null;
  source_updated_at: string | null;
  repository: { name: string } | null;
}

export function deploymentFromRow(row: DeploymentRow, now: number): Deployment {
  const time = row.source_updated_at ? Date.parse(row.source_updated_at) : Number.NaN;
  return {
    id: row.id,
    repositoryId: row.repository_id,
    environment: row.environment,
    state: oneOf(['pending', 'success', 'failure', 'inactive'], row.state, 'inactive'),
    sha: row.sha,
    ref: row.ref,
    environmentUrl: row.environment_url,
    updatedAt: row.source_updated_at,
    agoMinutes: Number.isNaN(time) ? 0 : Math.max(0, Math.floor((now - time) / 60_000)),
    repo: row.repository?.name ?? '',
  };
}

/** Newest update first; rows without a time last. */
export async function fetchDeployments(client: WorkClient): Promise<Deployment[]> {
  const rows = await expectRows<DeploymentRow>(
    'deployments',
    client
      .from('deployment')
      .select('id, repository_id, environment, state, sha, ref, environment_url, source_updated_at, repository(name)')
      .order('source_updated_at', { ascending: false, nullsFirst: false }),
  );
  const now = Date.now();
  return rows.map((row) => deploymentFromRow(row, now));
}

export const useReleases = () => useWorkList(workKeys.releases(), () => fetchReleases(workClient()));
export const useDeployments = () => useWorkList(workKeys.deployments(), () => fetchDeployments(workClient()));
export const useSecurityAlerts = () => useWorkList(workKeys.securityAlerts(), () => fetchSecurityAlerts(workClient()));

/** A list with its loading state and failure, for pages that must tell "none" from "not read". */
function useWorkListState<T>(key: readonly unknown[], read: () => Promise<T[]>): { list: readonly T[]; isLoading: boolean; error: Error | null } {
  const signedIn = useIsAuthenticated();
  const query = useQuery({ queryKey: key, queryFn: read, enabled: signedIn });
  return { list: (query.data ?? EMPTY) as readonly T[], isLoading: query.isLoading, error: query.error };
}

export const useReleasesState = () => useWorkListState(workKeys.releases(), () => fetchReleases(workClient()));
export const useSecurityAlertsState = () => useWorkListState(workKeys.securityAlerts(), () => fetchSecurityAlerts(workClient()));

// ---- pull-request writes ----

export interface PrLinkVariables {
  issueId: string;
  pullRequestId: string;
}

const sameLink = (link: PrLink, { issueId, pullRequestId }: PrLinkVariables) => link.issueId === issueId && link.pullRequestId === pullRequestId;

function settlePrLinks(queryClient: QueryClient) {
  invalidateAfterLastMutation(queryClient, workWriteKey('pr-link-write'), [workKeys.prLinks()]);
}

/** Links a pull request to an issue: the link shows at once (not closing) and goes again on failure. */
export function useLinkPullRequest() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationKey: workWriteKey('pr-link-write'),
    mutationFn: (variables: PrLinkVariables) => invokeWorkFunction('manage', { action: 'linkPullRequest', ...variables }),
    onMutate: async (variables) => {
      await queryClient.cancelQueries({ queryKey: workKeys.prLinks() });
      const links = queryClient.getQueryData<PrLink[]>(workKeys.prLinks()) ?? [];
      if (links.some((link) => sameLink(link, variables))) return { added: false };
      queryClient.setQueryData<PrLink[]>(workKeys.prLinks(), [...links, { ...variables, isPrimary: false }]);
      return { added: true };
    },
    onError: (_error, variables, context) => {
      if (!context?.added) return;
      queryClient.setQueryData<PrLink[]>(workKeys.prLinks(), (links) => links?.filter((link) => !sameLink(link, variables)));
    },
    onSettled: () => settlePrLinks(queryClient),
  });
}

/** Unlinks a pull request from an issue: the link goes at once and comes back in its place on failure. */
export function useUnlinkPullRequest() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationKey: workWriteKey('pr-link-write'),
    mutationFn: (variables: PrLinkVariables) => invokeWorkFunction('manage', { action: 'unlinkPullRequest', ...variables }),
    onMutate: async (variables) => {
      await queryClient.cancelQueries({ queryKey: workKeys.prLinks() });
      const links = queryClient.getQueryData<PrLink[]>(workKeys.prLinks()) ?? [];
      const index = links.findIndex((link) => sameLink(link, variables));
      if (index < 0) return { removed: null };
      queryClient.setQueryData<PrLink[]>(workKeys.prLinks(), links.filter((_, at) => at !== index));
      return { removed: { link: links[index], index } };
    },
    onError: (_error, variables, context) => {
      const removed = context?.removed;
      if (!removed) return;
      queryClient.setQueryData<PrLink[]>(workKeys.prLinks(), (links = []) =>
        links.some((link) => sameLink(link, variables)) ? links : [...links.slice(0, removed.index), removed.link, ...links.slice(removed.index)],
      );
    },
    onSettled: () => settlePrLinks(queryClient),
  });
}

export interface PrFile {
  filename: string;
  status: string;
  additions: number;
  deletions: number;
  patch: string | null;
}

export const PR_FILES_FRESH_MS = 60_000;

/** The changed files of a pull request, read through the `work-item` function; fresh for a minute. */
export function usePrFiles(pullRequestId: string) {
  return useQuery({
    queryKey: workKeys.prFiles(pullRequestId),
    queryFn: async () => (await invokeWorkFunction<{ files: PrFile[] }>('work-item', { action: 'list_pr_files', pullRequestId }))?.files ?? [],
    staleTime: PR_FILES_FRESH_MS,
  });
}

export type ReviewEvent = 'approve' | 'request_changes' | 'comment';

export function useSubmitPrReview() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: ({ pullRequestId, event, body }: { pullRequestId: string; event: ReviewEvent; body: string }) =>
      invokeWorkFunction<{ reviewDecision: string }>('work-item', {
        action: 'submit_review',
        pullRequestId,
        event,
        ...(body.trim() !== '' ? { body: body.trim() } : {}),
      }),
    onSettled: () => void queryClient.invalidateQueries({ queryKey: workKeys.pullRequests(), exact: true }),
  });
}
