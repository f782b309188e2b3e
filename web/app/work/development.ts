// The development records of issues mirrored from the git host: pull requests, the links between
// issues and pull requests, branches made for issues and the relations between issues.
import { useQuery } from '@tanstack/react-query';
import { expectRows, type WorkClient } from './fetchers';
import { workKeys } from './keys';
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
  repository: { name: string } | null;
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
          'ci_status, preview_links, source_created_at, repository(name)',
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
