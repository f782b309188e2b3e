// The issue page's pure rules: branch names and draft slugs, the activity list, mention
// detection, upload placeholders, the release of an issue, the "mark done" suggestion,
// relation candidates and the refusals of the properties panel.
import type { PrLink, PullRequest, PullRequestState, IssueRelation } from '../../app/work/development';
import type { Issue, SprintSlot, StatusOption, TimelineEntry } from '../../app/work/issues';
import { violatesBacklogSprintRule } from '../../app/work/issues';

// ---- names ----

/** Lower case, runs of anything but a–z, 0–9 and "-" become one "-", no "-" at either end; "issue" when empty. */
export function titleSlug(title: string): string {
  const slug = title
    .toLowerCase()
    .replace(/[^a-z0-9-]+/g, '-')
    .replace(/-+/g, '-')
    .replace(/^-+|-+$/g, '');
  return slug === '' ? 'issue' : slug;
}

export const MAX_BRANCH_NAME = 60;

/** The working branch of an issue: "{number}-{slug}", at most 60 characters, never ending in "-". */
export function issueBranchName(number: number, title: string): string {
  const name = `${number}-${titleSlug(title)}`.slice(0, MAX_BRANCH_NAME);
  return name.replace(/-+$/, '');
}

// ---- activity ----

export interface IssueCommit {
  id: string;
  issueId: string;
  sha: string;
  shortSha: string;
  headline: string;
  authorLogin: string | null;
  isClosing: boolean;
  onDefaultBranch: boolean;
  committedAt: string | null;
  agoMinutes: number;
}

export type ActivityItem =
  | { kind: 'comment'; agoMinutes: number; entry: TimelineEntry }
  | { kind: 'branch_created'; agoMinutes: number; name: string }
  | { kind: 'commits_pushed'; agoMinutes: number; count: number; headlines: string[]; authorLogin: string }
  | { kind: 'pr_opened'; agoMinutes: number; number: number; title: string }
  | { kind: 'pr_merged'; agoMinutes: number; number: number; title: string };

export interface ActivitySources {
  timeline: readonly TimelineEntry[];
  branches: readonly { name: string; createdAt: string }[];
  commits: readonly Pick<IssueCommit, 'headline' | 'authorLogin' | 'agoMinutes'>[];
  pullRequests: readonly Pick<PullRequest, 'number' | 'title' | 'createdAt' | 'mergedAt'>[];
  now: number;
}

const minutesAgo = (iso: string | null, now: number): number => {
  if (!iso) return 0;
  const then = Date.parse(iso);
  return Number.isNaN(then) ? 0 : Math.max(0, Math.floor((now - then) / 60_000));
};

/**
 * Comments, branches, pushed commit runs and pull-request events, oldest first. Items of the same
 * age keep the order of their kinds as listed here (the sort is stable).
 */
export function buildIssueActivity({ timeline, branches, commits, pullRequests, now }: ActivitySources): ActivityItem[] {
  const items: ActivityItem[] = timeline.map((entry) => ({ kind: 'comment', agoMinutes: entry.agoMinutes, entry }));
  for (const branch of branches) items.push({ kind: 'branch_created', agoMinutes: minutesAgo(branch.createdAt, now), name: branch.name });
  // Oldest first: the largest age first; a stable sort keeps the given order between equals.
  const ordered = [...commits].sort((a, b) => b.agoMinutes - a.agoMinutes);
  let run: Extract<ActivityItem, { kind: 'commits_pushed' }> | null = null;
  for (const commit of ordered) {
    const login = commit.authorLogin ?? '';
    if (run && run.authorLogin === login) {
      run.count += 1;
      run.headlines.push(commit.headline);
      run.agoMinutes = Math.min(run.agoMinutes, commit.agoMinutes);
      continue;
    }
    run = { kind: 'commits_pushed', agoMinutes: commit.agoMinutes, count: 1, headlines: [commit.headline], authorLogin: login };
    items.push(run);
  }
  for (const pr of pullRequests) {
    items.push({ kind: 'pr_opened', agoMinutes: minutesAgo(pr.createdAt, now), number: pr.number, title: pr.title });
    if (pr.mergedAt) items.push({ kind: 'pr_merged', agoMinutes: minutesAgo(pr.mergedAt, now), number: pr.number, title: pr.title });
  }
  return items.sort((a, b) => b.agoMinutes - a.agoMinutes);
}

export type ActivityFilter = 'all' | 'comments' | 'development';

export function filterActivity(items: readonly ActivityItem[], filter: ActivityFilter): ActivityItem[] {
  if (filter === 'comments') return items.filter((item) => item.kind === 'comment');
  if (filter === 'development') return items.filter((item) => item.kind !== 'comment');
  return [...items];
}

// ---- mentions ----

const HANDLE_CHAR = /[A-Za-z0-9_-]/;

/**
 * The mention being typed before the caret: the run of handle characters after an "@" that
 * does not follow a handle character. Null when the caret is not inside such a run.
 */
export function mentionQueryAt(text: string, caret: number): { start: number; query: string } | null {
  let index = Math.min(caret, text.length) - 1;
  while (index >= 0 && HANDLE_CHAR.test(text[index])) index -= 1;
  if (index < 0 || text[index] !== '@') return null;
  const before = index > 0 ? text[index - 1] : '';
  if (before !== '' && HANDLE_CHAR.test(before)) return null;
  return { start: index, query: text.slice(index + 1, caret) };
}

export interface MentionMember {
  login: string;
  name: string;
}

export const MENTION_LIMIT = 8;

/** Members whose account name starts with the query or whose display name contains it, without case. */
export function mentionCandidates<M extends MentionMember>(members: readonly M[], query: string, limit = MENTION_LIMIT): M[] {
  const needle = query.toLowerCase();
  return members
    .filter((member) => needle === '' || member.login.toLowerCase().startsWith(needle) || member.name.toLowerCase().includes(needle))
    .slice(0, limit);
}

/** The text after choosing a member for the mention at `start`, and where the caret goes. */
export function insertMention(text: string, caret: number, start: number, login: string): { text: string; caret: number } {
  const inserted = `@${login} `;
  return { text: text.slice(0, start) + inserted + text.slice(caret), caret: start + inserted.length };
}

// ---- upload placeholders ----

export const uploadPlaceholder = (fileName: string, id: string) => `![⏳ ${fileName}]($uploading:${id})`;

export const hasPendingUpload = (text: string) => text.includes('](' + '$uploading:');

/** Placeholder lines inserted at the caret: a break first unless at the start of a line, one after. */
export function insertPlaceholders(
  text: string,
  caret: number,
  files: readonly { name: string; id: string }[],
): { text: string; caret: number } {
  const before = text.slice(0, caret);
  const lead = before !== '' && !before.endsWith('\n') ? '\n' : '';
  const block = lead + files.map((file) => uploadPlaceholder(file.name, file.id)).join('\n') + '\n';
  return { text: before + block + text.slice(caret), caret: caret + block.length };
}

/** Replaces the placeholder of one upload by the answer's Markdown, or removes it with its line break. */
export function settlePlaceholder(text: string, fileName: string, id: string, markdown: string | null): string {
  const placeholder = uploadPlaceholder(fileName, id);
  if (markdown !== null) return text.replace(placeholder, () => markdown);
  const withBreak = text.indexOf(placeholder + '\n');
  if (withBreak >= 0) return text.slice(0, withBreak) + text.slice(withBreak + placeholder.length + 1);
  return text.replace(placeholder, '');
}

// ---- release, suggestion, relations ----

export interface Release {
  id: string;
  tag: string;
  url: string | null;
  repo: string;
  publishedAt: string | null;
  isPublished: boolean;
}

/** The earliest published release not before the latest closing commit on the default branch. */
export function releaseOfIssue(
  commits: readonly Pick<IssueCommit, 'isClosing' | 'onDefaultBranch' | 'committedAt'>[],
  releases: readonly Release[],
  repo: string | null,
): Release | null {
  const times = commits
    .filter((commit) => commit.isClosing && commit.onDefaultBranch && commit.committedAt)
    .map((commit) => Date.parse(commit.committedAt as string))
    .filter((time) => !Number.isNaN(time));
  if (times.length === 0) return null;
  const latest = Math.max(...times);
  let best: { release: Release; time: number } | null = null;
  for (const release of releases) {
    if (!release.isPublished || !release.publishedAt) continue;
    if (repo && release.repo !== repo) continue;
    const time = Date.parse(release.publishedAt);
    if (Number.isNaN(time) || time < latest) continue;
    if (!best || time < best.time) best = { release, time };
  }
  return best?.release ?? null;
}

export type DoneSuggestion = { kind: 'none' } | { kind: 'remaining'; count: number } | { kind: 'ready' };

/**
 * Whether to suggest Done: never for the status key `done`; otherwise when the issue's own and its
 * sub-issues' pull requests are not empty and all merged.
 */
export function doneSuggestion(
  statusKey: string,
  pullRequests: readonly Pick<PullRequest, 'state'>[],
  subIssues: readonly Pick<Issue, 'statusKey'>[],
  doneKeys: ReadonlySet<string>,
): DoneSuggestion {
  if (statusKey === 'done') return { kind: 'none' };
  if (pullRequests.length === 0 || pullRequests.some((pr) => pr.state !== 'merged')) return { kind: 'none' };
  const remaining = subIssues.filter((sub) => !doneKeys.has(sub.statusKey)).length;
  return remaining > 0 ? { kind: 'remaining', count: remaining } : { kind: 'ready' };
}

const PR_STATE_ORDER: readonly PullRequestState[] = ['open', 'merged', 'draft', 'closed'];

export function prStateCounts(pullRequests: readonly Pick<PullRequest, 'state'>[]): { state: PullRequestState; count: number }[] {
  return PR_STATE_ORDER.map((state) => ({ state, count: pullRequests.filter((pr) => pr.state === state).length })).filter(
    (entry) => entry.count > 0,
  );
}

/** The pull requests of an issue: its links resolved (unknown ones skipped), primary first, then highest number. */
export function pullRequestsOfIssue(issueId: string, links: readonly PrLink[], pullRequests: readonly PullRequest[]) {
  const byId = new Map(pullRequests.map((pr) => [pr.id, pr]));
  const resolved: { pr: PullRequest; isPrimary: boolean }[] = [];
  for (const link of links) {
    if (link.issueId !== issueId) continue;
    const pr = byId.get(link.pullRequestId);
    if (pr) resolved.push({ pr, isPrimary: link.isPrimary });
  }
  return resolved.sort((a, b) => Number(b.isPrimary) - Number(a.isPrimary) || b.pr.number - a.pr.number);
}

export interface IssueRelations {
  parents: string[];
  subIssues: string[];
  blocks: IssueRelation[];
  blockedBy: IssueRelation[];
  dependsOn: IssueRelation[];
  requiredBy: IssueRelation[];
}

export function relationsOf(issueId: string, relations: readonly IssueRelation[]): IssueRelations {
  const out: IssueRelations = { parents: [], subIssues: [], blocks: [], blockedBy: [], dependsOn: [], requiredBy: [] };
  for (const relation of relations) {
    const asParent = relation.parentIssueId === issueId;
    const asChild = relation.childIssueId === issueId;
    if (!asParent && !asChild) continue;
    if (relation.type === 'sub_issue') {
      if (asParent) out.subIssues.push(relation.childIssueId);
      else out.parents.push(relation.parentIssueId);
    } else if (relation.type === 'blocks') {
      (asParent ? out.blocks : out.blockedBy).push(relation);
    } else {
      (asParent ? out.dependsOn : out.requiredBy).push(relation);
    }
  }
  return out;
}

/** Issues that may be related to this one: same project, with a row id, not itself and not related in any way. */
export function relationCandidates(issue: Pick<Issue, 'issueId' | 'projectId'>, issues: readonly Issue[], relations: readonly IssueRelation[]): Issue[] {
  const related = new Set<string>([issue.issueId]);
  for (const relation of relations) {
    if (relation.parentIssueId === issue.issueId) related.add(relation.childIssueId);
    if (relation.childIssueId === issue.issueId) related.add(relation.parentIssueId);
  }
  return issues.filter((other) => other.projectId === issue.projectId && other.issueId !== '' && !related.has(other.issueId));
}

// ---- properties panel ----

/** What choosing a status does: nothing, a refusal by the backlog-sprint rule, or the write. */
export function statusChoice(
  issue: Pick<Issue, 'statusKey' | 'sprint'>,
  statusKey: string,
  statuses: readonly StatusOption[],
): 'unchanged' | 'refused' | 'write' {
  if (statusKey === issue.statusKey) return 'unchanged';
  return violatesBacklogSprintRule(statusKey, issue.sprint, statuses) ? 'refused' : 'write';
}

/** What choosing an iteration slot does, by the same rule seen from the slot. */
export function slotChoice(
  issue: Pick<Issue, 'statusKey' | 'sprint'>,
  slot: SprintSlot,
  statuses: readonly StatusOption[],
): 'unchanged' | 'refused' | 'write' {
  if (slot === issue.sprint) return 'unchanged';
  return violatesBacklogSprintRule(issue.statusKey, slot, statuses) ? 'refused' : 'write';
}

export type EpicStep = { op: 'assign'; epicId: string } | { op: 'remove'; epicId: string };

/** Changing the epic: assign to the new one first, then remove from the former one. */
export function epicChangeSteps(current: string | null, next: string | null): EpicStep[] {
  if (current === next) return [];
  const steps: EpicStep[] = [];
  if (next) steps.push({ op: 'assign', epicId: next });
  if (current) steps.push({ op: 'remove', epicId: current });
  return steps;
}

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
export const isUuid = (value: string) => UUID.test(value);

/** The issue a route id names: a row id, else (for a number) the current project's issue with that number. */
export function findRouteIssue(issues: readonly Issue[], routeId: string, projectId: string | null | undefined): Issue | undefined {
  const byId = issues.find((issue) => issue.issueId === routeId);
  if (byId) return byId;
  if (!/^\d+$/.test(routeId) || !projectId) return undefined;
  const number = Number(routeId);
  return issues.find((issue) => issue.projectId === projectId && issue.number === number);
}

/** Only http and https addresses of mirrored rows become live links. */
export function safeHttpUrl(value: string): string | null {
  try {
    const url = new URL(value);
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : null;
  } catch {
    return null;
  }
}
