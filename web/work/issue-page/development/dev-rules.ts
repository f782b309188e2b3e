// Pure rules of the development panel: deployments of an issue's commits, diff line colours,
// file status marks, the pull requests a picker offers, and the pull requests of sub-issues.
import type { Deployment, PrLink, PullRequest } from '../../../app/work/development';
import type { Issue } from '../../../app/work/issues';
import { pullRequestsOfIssue, safeHttpUrl } from '../rules';

export const DEPLOYMENT_COLOURS: Record<Deployment['state'], string> = {
  pending: '#f5b544',
  success: '#3fb97f',
  failure: '#f4655b',
  inactive: '#8b95a3',
};

const updatedTime = (deployment: Pick<Deployment, 'updatedAt'>) => {
  const time = deployment.updatedAt ? Date.parse(deployment.updatedAt) : Number.NaN;
  return Number.isNaN(time) ? null : time;
};

/**
 * Among the deployments whose commit is one of the issue's, the most recently updated per
 * environment (rows without a time count as the oldest), newest first.
 */
export function issueDeployments<D extends Pick<Deployment, 'sha' | 'environment' | 'updatedAt'>>(
  commitShas: readonly string[],
  deployments: readonly D[],
): D[] {
  const shas = new Set(commitShas);
  const ordered = deployments
    .filter((deployment) => deployment.sha !== null && shas.has(deployment.sha))
    .map((deployment, index) => ({ deployment, index, time: updatedTime(deployment) }))
    .sort((a, b) => (b.time ?? -Infinity) - (a.time ?? -Infinity) || a.index - b.index);
  const seen = new Set<string>();
  const out: D[] = [];
  for (const { deployment } of ordered) {
    if (seen.has(deployment.environment)) continue;
    seen.add(deployment.environment);
    out.push(deployment);
  }
  return out;
}

export type DiffLineKind = 'hunk' | 'added' | 'removed' | 'context';

export const DIFF_COLOURS: Record<DiffLineKind, string> = { added: '#3fb97f', removed: '#f4655b', hunk: '#7c8b9d', context: '#8b95a3' };

export function diffLineKind(line: string): DiffLineKind {
  if (line.startsWith('@@')) return 'hunk';
  if (line.startsWith('+')) return 'added';
  if (line.startsWith('-')) return 'removed';
  return 'context';
}

export function fileStatusMark(status: string): 'A' | 'D' | 'R' | 'M' {
  if (status === 'added') return 'A';
  if (status === 'removed') return 'D';
  if (status === 'renamed') return 'R';
  return 'M';
}

/** What a preview link shows: the host of an http(s) address, else the text itself. */
export function previewLabel(link: string): { host: string; href: string | null } {
  const href = safeHttpUrl(link);
  return { host: href ? new URL(href).host : link, href };
}

/**
 * The pull requests the link picker offers: those of the project's repositories not linked to this
 * issue, highest number first.
 */
export function linkCandidates(issueId: string, projectId: string, links: readonly PrLink[], pullRequests: readonly PullRequest[]): PullRequest[] {
  const linked = new Set(links.filter((link) => link.issueId === issueId).map((link) => link.pullRequestId));
  return pullRequests.filter((pr) => pr.projectId === projectId && !linked.has(pr.id)).sort((a, b) => a.repo.localeCompare(b.repo) || b.number - a.number);
}

export interface SubIssuePrs<I> {
  issue: I;
  pullRequests: { pr: PullRequest; isPrimary: boolean }[];
}

/**
 * Each sub-issue with its pull requests, leaving out those already listed: the given ones and
 * those of earlier sub-issues.
 */
export function subIssuePullRequests<I extends Pick<Issue, 'issueId'>>(
  subIssues: readonly I[],
  shownIds: Iterable<string>,
  links: readonly PrLink[],
  pullRequests: readonly PullRequest[],
): SubIssuePrs<I>[] {
  const shown = new Set(shownIds);
  return subIssues.map((issue) => {
    const own = pullRequestsOfIssue(issue.issueId, links, pullRequests).filter((entry) => !shown.has(entry.pr.id));
    for (const entry of own) shown.add(entry.pr.id);
    return { issue, pullRequests: own };
  });
}

export interface FixSummary<I> {
  count: number;
  direct: { pr: PullRequest; isPrimary: boolean }[];
  groups: SubIssuePrs<I>[];
}

/** The pull requests that resolved an issue: its own, then per sub-issue those not yet listed. */
export function fixSummary<I extends Pick<Issue, 'issueId'>>(
  issueId: string,
  subIssues: readonly I[],
  links: readonly PrLink[],
  pullRequests: readonly PullRequest[],
): FixSummary<I> {
  const direct = pullRequestsOfIssue(issueId, links, pullRequests);
  const groups = subIssuePullRequests(subIssues, direct.map((entry) => entry.pr.id), links, pullRequests);
  return { count: direct.length + groups.reduce((sum, group) => sum + group.pullRequests.length, 0), direct, groups };
}

/** The pull request's changed-files page on GitHub, when the workspace is a GitHub organisation. */
export function githubFilesUrl(workspace: { provider: string; githubOrg: string } | undefined, repo: string, number: number): string | null {
  if (!workspace || workspace.provider !== 'github' || !workspace.githubOrg || !repo) return null;
  return `https://github.com/${encodeURIComponent(workspace.githubOrg)}/${encodeURIComponent(repo)}/pull/${number}/files`;
}
