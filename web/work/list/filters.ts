// The shared criteria of the issue list and the board: filtering, stable sorting and grouping.
import { PRIORITIES, type Issue, type PriorityKey, type StatusOption } from '../../app/work/issues';

export interface IssueCriteria {
  status?: string[];
  priority?: PriorityKey[];
  /** User ids; null stands for "unassigned". */
  assignee?: Array<string | null>;
  labels?: string[];
  text?: string;
}

export type SortField = 'priority' | 'points' | 'number' | 'updated';
export type SortDir = 'asc' | 'desc';
export type IssueSort = { field: SortField; dir: SortDir } | null;

export const SORT_FIELDS: readonly SortField[] = ['priority', 'points', 'number', 'updated'];
export const SORT_DIRS: readonly SortDir[] = ['asc', 'desc'];

const WEIGHT: Record<string, number> = Object.fromEntries(PRIORITIES.map((priority) => [priority.key, priority.weight]));

/** Whether the text finds the issue by title (without case) or by its number ("42" or "#42"). */
export function textMatches(issue: Pick<Issue, 'title' | 'number'>, text: string): boolean {
  const trimmed = text.trim();
  if (trimmed === '') return true;
  if (issue.title.toLowerCase().includes(trimmed.toLowerCase())) return true;
  const digits = trimmed.startsWith('#') ? trimmed.slice(1) : trimmed;
  return /^\d+$/.test(digits) && issue.number !== null && String(issue.number) === digits;
}

/** The issues every given criterion holds for; `searchIds` are the row ids the full-text search found. */
export function filterIssues<T extends Issue>(issues: readonly T[], criteria: IssueCriteria, searchIds?: ReadonlySet<string>): T[] {
  const status = criteria.status?.length ? new Set(criteria.status) : null;
  const priority = criteria.priority?.length ? new Set<string>(criteria.priority) : null;
  const assignee = criteria.assignee?.length ? new Set(criteria.assignee) : null;
  const labels = criteria.labels?.length ? new Set(criteria.labels) : null;
  const text = criteria.text;
  return issues.filter(
    (issue) =>
      (!status || status.has(issue.statusKey)) &&
      (!priority || priority.has(issue.priorityKey)) &&
      (!assignee || assignee.has(issue.assigneeId)) &&
      (!labels || issue.labels.some((label) => labels.has(label))) &&
      (text === undefined || textMatches(issue, text) || (searchIds?.has(issue.issueId) ?? false)),
  );
}

/** The issues in the sort's order; ties keep their incoming order. */
export function sortIssues<T extends Issue>(issues: readonly T[], sort: IssueSort): T[] {
  if (!sort) return [...issues];
  const d = sort.dir === 'asc' ? 1 : -1;
  const compare = (a: T, b: T): number => {
    switch (sort.field) {
      case 'priority':
        return ((WEIGHT[a.priorityKey] ?? 0) - (WEIGHT[b.priorityKey] ?? 0)) * d;
      case 'points':
        if (a.points === null || b.points === null) return (a.points === null ? 1 : 0) - (b.points === null ? 1 : 0);
        return (a.points - b.points) * d;
      case 'number':
        return ((a.number ?? 0) - (b.number ?? 0)) * d;
      case 'updated':
        return (a.agoMinutes - b.agoMinutes) * -d;
    }
  };
  // Array.prototype.sort is stable; the index keeps it so for equal keys whatever the engine.
  return issues
    .map((issue, index) => ({ issue, index }))
    .sort((a, b) => compare(a.issue, b.issue) || a.index - b.index)
    .map((entry) => entry.issue);
}

export interface StatusGroup<T> {
  status: StatusOption;
  issues: T[];
}

/** The issues grouped by status in the status list's order; statuses without issues are left out. */
export function groupByStatus<T extends Pick<Issue, 'statusKey'>>(issues: readonly T[], statuses: readonly StatusOption[]): StatusGroup<T>[] {
  const byKey = new Map<string, T[]>();
  for (const issue of issues) {
    const list = byKey.get(issue.statusKey);
    if (list) list.push(issue);
    else byKey.set(issue.statusKey, [issue]);
  }
  return statuses.flatMap((status) => {
    const list = byKey.get(status.key);
    return list ? [{ status, issues: list }] : [];
  });
}

/** Whether any control of the filter bar is set (the "Clear" button shows). */
export const hasActiveFilter = (criteria: IssueCriteria, sort: IssueSort) =>
  (criteria.status?.length ?? 0) + (criteria.priority?.length ?? 0) > 0 || (criteria.text ?? '').trim() !== '' || sort !== null;

/** The criteria as stored in a saved view: empty lists dropped, the text trimmed, a blank text dropped. */
export function storedCriteria(criteria: IssueCriteria): IssueCriteria {
  const stored: IssueCriteria = {};
  if (criteria.status?.length) stored.status = [...criteria.status];
  if (criteria.priority?.length) stored.priority = [...criteria.priority];
  if (criteria.assignee?.length) stored.assignee = [...criteria.assignee];
  if (criteria.labels?.length) stored.labels = [...criteria.labels];
  const text = criteria.text?.trim();
  if (text) stored.text = text;
  return stored;
}
