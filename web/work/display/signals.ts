// The small computations behind the issue display elements: relative times, status dots, the
// development signal, the agent badge and the link index that turns references into chips.
import type { IssueBranch, IssueRelation, PrLink, PullRequest } from '../../app/work/development';
import type { Issue } from '../../app/work/issues';
import type { AgentSession, Member } from '../../app/work/records';

// ---- time and status ----

export type TimeUnit = 'minute' | 'hour' | 'day' | 'week';

const HOUR = 60;
const DAY = 1440;
const WEEK = 10080;

/** The whole amount and unit of a number of minutes ago. */
export function relativeAmount(minutes: number): { value: number; unit: TimeUnit } {
  if (minutes < HOUR) return { value: Math.floor(minutes), unit: 'minute' };
  if (minutes < DAY) return { value: Math.floor(minutes / HOUR), unit: 'hour' };
  if (minutes < WEEK) return { value: Math.floor(minutes / DAY), unit: 'day' };
  return { value: Math.floor(minutes / WEEK), unit: 'week' };
}

export function compactRelative(minutes: number): string {
  const { value, unit } = relativeAmount(minutes);
  return `${value}${unit[0]}`;
}

// Making a formatter costs far more than formatting: long lists share one per locale.
const relativeFormats = new Map<string, Intl.RelativeTimeFormat>();

export function localizedRelative(minutes: number, locale: string): string {
  const { value, unit } = relativeAmount(minutes);
  let format = relativeFormats.get(locale);
  if (!format) relativeFormats.set(locale, (format = new Intl.RelativeTimeFormat(locale)));
  return format.format(-value, unit);
}

/** The diameter of a partly filled status's centre dot. */
export const statusDotDiameter = (fill: number, size: number) => Math.round((9 * fill * size) / 15);

/** The short name of a repository: the part after its last hyphen, or all of it. */
export function repoShortName(name: string): string {
  const at = name.lastIndexOf('-');
  const tail = at >= 0 ? name.slice(at + 1) : '';
  return tail === '' ? name : tail;
}

// ---- development signal ----

export type DevSignal = 'merged' | 'changes_requested' | 'ci_failing' | 'in_review' | 'pr_open' | 'branch';

export const DEV_SIGNAL_STYLE: Record<DevSignal, { color: string; key: string }> = {
  merged: { color: '#a78bfa', key: 'devSignalMerged' },
  changes_requested: { color: '#f4655b', key: 'devSignalChangesRequested' },
  ci_failing: { color: '#f4655b', key: 'devSignalCiFailing' },
  in_review: { color: '#c084fc', key: 'devSignalInReview' },
  pr_open: { color: '#3fb97f', key: 'devSignalPrOpen' },
  branch: { color: '#646d79', key: 'devSignalBranch' },
};

/** The signal of a set of pull requests (each counted once); `hasBranch` decides when there are none. */
export function signalOf(pullRequests: readonly PullRequest[], hasBranch: boolean): DevSignal | null {
  if (pullRequests.length === 0) return hasBranch ? 'branch' : null;
  if (pullRequests.every((pr) => pr.state === 'merged')) return 'merged';
  if (pullRequests.some((pr) => pr.reviewDecision === 'changes_requested')) return 'changes_requested';
  if (pullRequests.some((pr) => pr.ciStatus === 'failure')) return 'ci_failing';
  if (pullRequests.some((pr) => pr.state === 'open' && pr.reviewDecision !== 'none')) return 'in_review';
  return 'pr_open';
}

export interface DevelopmentData {
  relations: readonly IssueRelation[];
  links: readonly PrLink[];
  pullRequests: readonly PullRequest[];
  branches: readonly IssueBranch[];
}

/**
 * A lookup of the development signal by issue row id: the pull requests linked to the issue and
 * to its sub-issues, each once; a branch only when there are none.
 */
export function devSignalIndex({ relations, links, pullRequests, branches }: DevelopmentData): (issueId: string) => DevSignal | null {
  const byId = new Map(pullRequests.map((pr) => [pr.id, pr]));
  const linked = new Map<string, string[]>();
  for (const link of links) {
    const list = linked.get(link.issueId);
    if (list) list.push(link.pullRequestId);
    else linked.set(link.issueId, [link.pullRequestId]);
  }
  const children = new Map<string, string[]>();
  for (const relation of relations) {
    if (relation.type !== 'sub_issue') continue;
    const list = children.get(relation.parentIssueId);
    if (list) list.push(relation.childIssueId);
    else children.set(relation.parentIssueId, [relation.childIssueId]);
  }
  const withBranch = new Set(branches.map((branch) => branch.issueId));
  return (issueId) => {
    if (!issueId) return null;
    const ids = new Set<string>();
    for (const owner of [issueId, ...(children.get(issueId) ?? [])]) for (const id of linked.get(owner) ?? []) ids.add(id);
    const prs = [...ids].flatMap((id) => {
      const pr = byId.get(id);
      return pr ? [pr] : [];
    });
    return signalOf(prs, withBranch.has(issueId));
  };
}

// ---- agent badge ----

export const AGENT_STATUS_KEYS: Record<string, 'badge_queued' | 'badge_working' | 'badge_awaiting_input'> = {
  queued: 'badge_queued',
  working: 'badge_working',
  awaiting_input: 'badge_awaiting_input',
};

export type AgentBadgeLabel = { kind: 'session'; key: 'badge_queued' | 'badge_working' | 'badge_awaiting_input' } | { kind: 'text'; text: string };

/** The agent badge of an issue, or null when it shows none. */
export function agentBadgeOf(
  issue: Pick<Issue, 'agentKey'>,
  assignee: Pick<Member, 'agent'> | undefined,
  liveSession: Pick<AgentSession, 'status'> | undefined,
): AgentBadgeLabel | null {
  const key = liveSession ? AGENT_STATUS_KEYS[liveSession.status] : undefined;
  if (key) return { kind: 'session', key };
  if (issue.agentKey) return { kind: 'text', text: issue.agentKey };
  if (assignee?.agent) return { kind: 'text', text: 'agent' };
  return null;
}

// ---- references ----

export interface PrLinkIndex {
  issueByNumber: Map<number, Issue>;
  prByNumber: Map<number, PullRequest>;
  issueByKey: Map<string, Issue>;
  prByKey: Map<string, PullRequest>;
  org: string;
}

const refKey = (repo: string, number: number) => `${repo.toLowerCase()}#${number}`;

/** The project's issues and pull requests by number and by repository and number. */
export function buildPrLinkIndex(
  issues: readonly Issue[],
  pullRequests: readonly PullRequest[],
  repoNames: readonly string[],
  org: string,
): PrLinkIndex {
  const repos = new Set(repoNames.map((name) => name.toLowerCase()));
  const index: PrLinkIndex = { issueByNumber: new Map(), prByNumber: new Map(), issueByKey: new Map(), prByKey: new Map(), org };
  for (const issue of issues) {
    if (issue.number === null || !repos.has(issue.repo.toLowerCase())) continue;
    if (!index.issueByNumber.has(issue.number)) index.issueByNumber.set(issue.number, issue);
    index.issueByKey.set(refKey(issue.repo, issue.number), issue);
  }
  for (const pr of pullRequests) {
    if (!repos.has(pr.repo.toLowerCase())) continue;
    if (!index.prByNumber.has(pr.number)) index.prByNumber.set(pr.number, pr);
    index.prByKey.set(refKey(pr.repo, pr.number), pr);
  }
  return index;
}

export type ReferenceRun =
  | { type: 'text'; value: string }
  | { type: 'issue'; value: string; issue: Issue }
  | { type: 'pr'; value: string; pr: PullRequest };

const GITHUB_ADDRESS = /https?:\/\/github\.com\/([A-Za-z0-9-]+)\/([A-Za-z0-9._-]+)\/(issues|pull)\/(\d+)\/?(?:[?#][^\s<>()]*)?(?![\w/])/g;
const NUMBER_REFERENCE = /(?<![\w&#/])#(\d+)(?![\w#])/g;

/** What a GitHub address of an issue or pull request stands for in the index, if anything. */
export function resolveGithubAddress(address: string, index: PrLinkIndex): ReferenceRun | null {
  GITHUB_ADDRESS.lastIndex = 0;
  const match = GITHUB_ADDRESS.exec(address);
  if (!match || match.index !== 0 || match[0].length !== address.length) return null;
  return resolveMatch(match, index);
}

function resolveMatch(match: RegExpExecArray, index: PrLinkIndex): ReferenceRun | null {
  const [value, owner, repo, kind, digits] = match;
  if (!index.org || owner.toLowerCase() !== index.org.toLowerCase()) return null;
  const key = refKey(repo, Number(digits));
  if (kind === 'issues') {
    const issue = index.issueByKey.get(key);
    return issue ? { type: 'issue', value, issue } : null;
  }
  const pr = index.prByKey.get(key);
  return pr ? { type: 'pr', value, pr } : null;
}

function splitNumbers(text: string, index: PrLinkIndex, out: ReferenceRun[]): void {
  let last = 0;
  for (const match of text.matchAll(NUMBER_REFERENCE)) {
    const number = Number(match[1]);
    const issue = index.issueByNumber.get(number);
    const pr = issue ? undefined : index.prByNumber.get(number);
    if (!issue && !pr) continue;
    if (match.index > last) out.push({ type: 'text', value: text.slice(last, match.index) });
    out.push(issue ? { type: 'issue', value: match[0], issue } : { type: 'pr', value: match[0], pr: pr as PullRequest });
    last = match.index + match[0].length;
  }
  if (last < text.length) out.push({ type: 'text', value: text.slice(last) });
}

/** A text run split at issue references and GitHub addresses the index knows; the rest stays text. */
export function splitReferences(text: string, index: PrLinkIndex): ReferenceRun[] {
  const runs: ReferenceRun[] = [];
  let last = 0;
  for (const match of text.matchAll(GITHUB_ADDRESS)) {
    const resolved = resolveMatch(match, index);
    if (!resolved) continue;
    splitNumbers(text.slice(last, match.index), index, runs);
    runs.push(resolved);
    last = match.index + match[0].length;
  }
  splitNumbers(text.slice(last), index, runs);
  // Neighbouring text pieces read as one.
  return runs.reduce<ReferenceRun[]>((merged, run) => {
    const previous = merged[merged.length - 1];
    if (run.type === 'text' && previous?.type === 'text') previous.value += run.value;
    else if (run.value !== '' || run.type !== 'text') merged.push(run.type === 'text' ? { ...run } : run);
    return merged;
  }, []);
}
