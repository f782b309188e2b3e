// The work-item record and its fixed vocabularies: statuses, priorities, story points, sync
// states and sprint slots, and the mappers from the cloud's `issue`, `comment` and reaction rows.
import { colorForId, minutesSince } from './colors';

export type IssueState = 'open' | 'closed';
export type PriorityKey = 'urgent' | 'high' | 'medium' | 'low';
export type SyncState = 'synced' | 'pending' | 'conflict' | 'detached';
export type SprintSlot = 'active' | 'next' | 'backlog';

export interface Issue {
  id: string;
  issueId: string;
  repositoryId: string;
  number: number | null;
  projectId: string;
  title: string;
  state: IssueState;
  statusKey: string;
  priorityKey: PriorityKey;
  assigneeId: string | null;
  assigneeLogin?: string | null;
  authorId: string | null;
  authorLogin: string | null;
  points: number | null;
  backlogRank: string | null;
  labels: string[];
  agentKey: string | null;
  milestoneId: string | null;
  syncState: SyncState;
  repo: string;
  sprint: SprintSlot;
  completedSprintIds: string[];
  agoMinutes: number;
  createdIso: string;
  isDraft?: true;
  progress?: { done: number; total: number };
}

export interface IssueRow {
  id: string;
  repository_id: string | null;
  project_id: string | null;
  provider: string | null;
  external_id: string | null;
  number: number | null;
  sync_state: string | null;
  title: string;
  state: string | null;
  status_label: string | null;
  priority_label: string | null;
  assignees: unknown;
  labels: unknown;
  milestone_id: string | null;
  author_external_id: string | null;
  author_login: string | null;
  created_by: string | null;
  story_points: number | null;
  backlog_rank: string | null;
  assignee_user_id: string | null;
  source_updated_at: string;
  source_created_at: string;
  repository: { name: string; project_id: string | null } | null;
  sprint_item: Array<{ sprint: { id: string; state: string } | null }> | null;
}

export const ISSUE_COLUMNS =
  'id, repository_id, project_id, provider, external_id, number, sync_state, title, state, status_label, priority_label, ' +
  'assignees, labels, milestone_id, author_external_id, author_login, created_by, story_points, backlog_rank, ' +
  'assignee_user_id, source_updated_at, source_created_at, repository(name, project_id), sprint_item(sprint(id, state))';

export const AGENT_LABEL_PREFIX = 'agent:';
const PRIORITY_KEYS: readonly string[] = ['urgent', 'high', 'medium', 'low'];
const SYNC_STATES: readonly string[] = ['synced', 'pending', 'conflict', 'detached'];

const statusKeyOf = (label: string | null | undefined) => (label ? label : 'backlog');
const priorityKeyOf = (label: string | null | undefined): PriorityKey =>
  label && PRIORITY_KEYS.includes(label) ? (label as PriorityKey) : 'medium';
export const syncStateOf = (value: string | null | undefined): SyncState =>
  value && SYNC_STATES.includes(value) ? (value as SyncState) : 'synced';

/** The user labels and the agent of a `labels` column: "agent:{key}" marks the agent and is not a label. */
export function splitLabels(value: unknown): { labels: string[]; agentKey: string | null } {
  const labels: string[] = [];
  let agentKey: string | null = null;
  if (!Array.isArray(value)) return { labels, agentKey };
  for (const entry of value) {
    if (typeof entry !== 'string') continue;
    if (entry.startsWith(AGENT_LABEL_PREFIX)) agentKey ??= entry.slice(AGENT_LABEL_PREFIX.length);
    else labels.push(entry);
  }
  return { labels, agentKey };
}

/** The first assignee entry with a text `externalId`, with its login when that is text. */
function firstAssignee(value: unknown): { externalId: string; login: string | null } | null {
  if (!Array.isArray(value)) return null;
  for (const entry of value) {
    if (typeof entry !== 'object' || entry === null) continue;
    const { externalId, login } = entry as { externalId?: unknown; login?: unknown };
    if (typeof externalId === 'string') return { externalId, login: typeof login === 'string' ? login : null };
  }
  return null;
}

/** The slot of an issue from the states of its sprints: any active, else any planned, else the backlog. */
export function sprintSlotOf(states: readonly string[]): SprintSlot {
  if (states.includes('active')) return 'active';
  if (states.includes('planned')) return 'next';
  return 'backlog';
}

/** One `issue` row as a record; `now` is the one instant of the fetch. */
export function issueFromRow(row: IssueRow, now: number): Issue {
  const draft = row.external_id === null;
  const sprints = (row.sprint_item ?? []).flatMap((item) => (item.sprint ? [item.sprint] : []));
  const { labels, agentKey } = splitLabels(row.labels);
  const assignee = draft ? null : firstAssignee(row.assignees);
  const record: Issue = {
    id: draft ? `draft:${row.id}` : `${row.provider ?? 'github'}:${row.external_id}`,
    issueId: row.id,
    repositoryId: draft ? '' : (row.repository_id ?? ''),
    number: draft ? null : row.number,
    projectId: draft ? (row.project_id ?? '') : (row.repository?.project_id ?? ''),
    title: row.title,
    state: !draft && row.state === 'closed' ? 'closed' : 'open',
    statusKey: statusKeyOf(row.status_label),
    priorityKey: priorityKeyOf(row.priority_label),
    assigneeId: draft ? row.assignee_user_id : (row.assignee_user_id ?? assignee?.externalId ?? null),
    authorId: draft ? row.created_by : (row.created_by ?? row.author_external_id),
    authorLogin: draft ? null : row.author_login,
    points: row.story_points,
    backlogRank: row.backlog_rank,
    labels,
    agentKey: draft ? null : agentKey,
    milestoneId: row.milestone_id,
    syncState: syncStateOf(row.sync_state),
    repo: draft ? '' : (row.repository?.name ?? ''),
    sprint: sprintSlotOf(sprints.map((sprint) => sprint.state)),
    completedSprintIds: sprints.filter((sprint) => sprint.state === 'completed').map((sprint) => sprint.id),
    agoMinutes: minutesSince(row.source_updated_at, now),
    createdIso: row.source_created_at,
  };
  if (!draft) record.assigneeLogin = assignee?.login ?? null;
  if (draft) record.isDraft = true;
  return record;
}

/** The issue reference shown everywhere: "#" and the number; empty for a draft. */
export const issueRef = (issue: Pick<Issue, 'number'>) => (issue.number === null ? '' : `#${issue.number}`);

/**
 * The fields of a changed `issue` row image (realtime and catch-up updates), only for the columns
 * the image holds.
 */
export function issuePatchFromRow(row: Record<string, unknown>, now: number = Date.now()): Partial<Issue> {
  const patch: Partial<Issue> = {};
  if (typeof row.title === 'string') patch.title = row.title;
  if ('state' in row) patch.state = row.state === 'closed' ? 'closed' : 'open';
  if ('status_label' in row) patch.statusKey = statusKeyOf(row.status_label as string | null);
  if ('priority_label' in row) patch.priorityKey = priorityKeyOf(row.priority_label as string | null);
  if ('labels' in row) Object.assign(patch, splitLabels(row.labels));
  if ('assignees' in row) {
    const assignee = firstAssignee(row.assignees);
    if (assignee) {
      patch.assigneeId = assignee.externalId;
      patch.assigneeLogin = assignee.login;
    }
  }
  if ('milestone_id' in row) patch.milestoneId = (row.milestone_id as string | null) ?? null;
  if (typeof row.repository_id === 'string') patch.repositoryId = row.repository_id;
  if (typeof row.source_updated_at === 'string') patch.agoMinutes = minutesSince(row.source_updated_at, now);
  return patch;
}

// ---- statuses ----

export type StatusCategory = 'BACKLOG' | 'TODO' | 'IN_PROGRESS' | 'DONE';

export interface StatusOption {
  key: string;
  name: string;
  category: StatusCategory;
  color: string;
  fill: number;
  dashed?: boolean;
  agent?: boolean;
}

export const DEFAULT_STATUSES: readonly StatusOption[] = Object.freeze([
  { key: 'backlog', name: 'Backlog', category: 'BACKLOG', color: '#8b95a3', fill: 0, dashed: true },
  { key: 'todo', name: 'Todo', category: 'TODO', color: '#b6c2d1', fill: 0 },
  { key: 'in-progress', name: 'In Progress', category: 'IN_PROGRESS', color: '#f5b544', fill: 0.55 },
  { key: 'ready-for-agent', name: 'Agent Queue', category: 'IN_PROGRESS', color: '#38bdf8', fill: 0.4, agent: true },
  { key: 'in-review', name: 'In Review', category: 'IN_PROGRESS', color: '#c084fc', fill: 0.8 },
  { key: 'done', name: 'Done', category: 'DONE', color: '#3fb97f', fill: 1 },
]);

export interface StatusOptionRow {
  key: string;
  display_name: string;
  color: string;
  category: string;
}

const CATEGORY_MAP: Record<string, { category: StatusCategory; fill: number; dashed?: boolean }> = {
  backlog: { category: 'BACKLOG', fill: 0, dashed: true },
  todo: { category: 'TODO', fill: 0 },
  in_progress: { category: 'IN_PROGRESS', fill: 0.55 },
  done: { category: 'DONE', fill: 1 },
  canceled: { category: 'DONE', fill: 1 },
};

/** The status list of every visible project: the first row of a key wins. */
export function statusOptionsFromRows(rows: readonly StatusOptionRow[]): StatusOption[] {
  const seen = new Set<string>();
  const options: StatusOption[] = [];
  for (const row of rows) {
    if (seen.has(row.key)) continue;
    seen.add(row.key);
    const mapped = CATEGORY_MAP[row.category] ?? CATEGORY_MAP.todo;
    options.push({
      key: row.key,
      name: row.display_name,
      category: mapped.category,
      color: row.color,
      fill: mapped.fill,
      ...(mapped.dashed ? { dashed: true } : {}),
      ...(row.key === 'ready-for-agent' ? { agent: true } : {}),
    });
  }
  return options;
}

/** The statuses to show: the loaded list, or the defaults while it is empty. */
export const statusesOrDefault = (statuses: readonly StatusOption[] | undefined): readonly StatusOption[] =>
  statuses && statuses.length ? statuses : DEFAULT_STATUSES;

export function doneStatusKeys(statuses: readonly StatusOption[] | undefined): Set<string> {
  return new Set(statusesOrDefault(statuses).filter((status) => status.category === 'DONE').map((status) => status.key));
}

/** The backlog-sprint rule: a status of category Backlog may not sit in the active or next sprint. */
export function violatesBacklogSprintRule(statusKey: string, slot: SprintSlot, statuses: readonly StatusOption[] | undefined): boolean {
  if (slot === 'backlog') return false;
  return statusesOrDefault(statuses).find((status) => status.key === statusKey)?.category === 'BACKLOG';
}

// ---- priorities, points, labels, sync states ----

export interface Priority {
  key: PriorityKey;
  name: string;
  color: string;
  glyph: string;
  weight: number;
}

export const PRIORITIES: readonly Priority[] = Object.freeze([
  { key: 'urgent', name: 'Urgent', color: '#f4655b', glyph: '!!', weight: 4 },
  { key: 'high', name: 'High', color: '#f59e42', glyph: '▲', weight: 3 },
  { key: 'medium', name: 'Medium', color: '#e2c04f', glyph: '●', weight: 2 },
  { key: 'low', name: 'Low', color: '#7c8b9d', glyph: '▽', weight: 1 },
]);

export const STORY_POINT_SCALE: readonly number[] = Object.freeze([1, 2, 3, 5, 8, 13, 21]);

export const LABEL_PALETTE = ['#38bdf8', '#c084fc', '#f59e42', '#f4655b', '#3fb97f', '#e2c04f'] as const;

/** The palette colour of a label name that the repository's list does not know. */
export const fallbackLabelColor = (name: string) => colorForId(name, LABEL_PALETTE);

/** The badge of a sync state: only `pending` and `conflict` show one. */
export function syncStateBadge(state: SyncState): { key: 'pending' | 'conflict'; tone: 'warning' | 'destructive' } | null {
  if (state === 'pending') return { key: 'pending', tone: 'warning' };
  if (state === 'conflict') return { key: 'conflict', tone: 'destructive' };
  return null;
}

// ---- detail, timeline and reactions ----

export interface CommentRow {
  id: string;
  body: string;
  author_external_id: string | null;
  author_login: string | null;
  author_user_id: string | null;
  source_created_at: string;
}

export interface TimelineEntry {
  commentId: string | null;
  authorId: string;
  authorLogin: string | null;
  agoMinutes: number;
  text: string;
  bot: boolean;
}

export interface IssueDetail {
  body: string;
  timeline: TimelineEntry[];
}

export const isBotLogin = (login: string) => login.includes('agent') || login.endsWith('[bot]');

export function timelineEntryFromRow(row: CommentRow, now: number): TimelineEntry {
  const viaApp = row.author_user_id !== null;
  return {
    commentId: row.id,
    authorId: row.author_user_id ?? row.author_external_id ?? '',
    authorLogin: viaApp ? null : row.author_login,
    agoMinutes: minutesSince(row.source_created_at, now),
    text: row.body,
    bot: !viaApp && row.author_login !== null && isBotLogin(row.author_login),
  };
}

export function issueDetailFromRow(row: { body: string | null; comment: CommentRow[] | null } | null, now: number): IssueDetail {
  if (!row) return { body: '', timeline: [] };
  return { body: row.body ?? '', timeline: (row.comment ?? []).map((comment) => timelineEntryFromRow(comment, now)) };
}

export interface CommentReaction {
  id: string;
  commentId: string;
  userId: string;
  emoji: string;
  createdAt: string;
}

export interface ReactionGroup {
  emoji: string;
  count: number;
  reactedByMe: boolean;
}

/** The reactions of one comment, one entry per emoji in order of first appearance. */
export function groupReactions(reactions: readonly CommentReaction[], userId: string | null | undefined): ReactionGroup[] {
  const groups = new Map<string, ReactionGroup>();
  for (const reaction of reactions) {
    const group = groups.get(reaction.emoji) ?? { emoji: reaction.emoji, count: 0, reactedByMe: false };
    group.count += 1;
    if (userId && reaction.userId === userId) group.reactedByMe = true;
    groups.set(reaction.emoji, group);
  }
  return [...groups.values()];
}

/** A new issue made by the client before the server has it. */
export function optimisticIssue(
  fields: Pick<Issue, 'projectId' | 'repositoryId' | 'repo' | 'title' | 'statusKey' | 'priorityKey'> &
    Partial<Pick<Issue, 'assigneeId' | 'points' | 'labels' | 'sprint'>>,
  now: number = Date.now(),
): Issue {
  return {
    id: `optimistic:${fields.projectId}:${now.toString(36)}`,
    issueId: '',
    repositoryId: fields.repositoryId,
    number: null,
    projectId: fields.projectId,
    title: fields.title,
    state: 'open',
    statusKey: fields.statusKey,
    priorityKey: fields.priorityKey,
    assigneeId: fields.assigneeId ?? null,
    authorId: null,
    authorLogin: null,
    points: fields.points ?? null,
    backlogRank: null,
    labels: fields.labels ?? [],
    agentKey: null,
    milestoneId: null,
    syncState: 'detached',
    repo: fields.repo,
    sprint: fields.sprint ?? 'backlog',
    completedSprintIds: [],
    agoMinutes: 0,
    createdIso: new Date(now).toISOString(),
  };
}

export function optimisticDraft(fields: Pick<Issue, 'projectId' | 'title' | 'statusKey' | 'priorityKey'>, now: number = Date.now()): Issue {
  return { ...optimisticIssue({ ...fields, repositoryId: '', repo: '', sprint: 'backlog' }, now), isDraft: true };
}
