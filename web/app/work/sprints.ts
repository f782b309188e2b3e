// The open sprints of a project as the planning screens read them.
export interface SprintRow {
  id: string;
  project_id: string;
  name: string;
  goal: string | null;
  state: string;
  start_date: string | null;
  end_date: string | null;
  committed_points: number | null;
  completed_points: number | null;
  sprint_snapshot: Array<{ snapshot_on: string; remaining_points: number }> | null;
}

export interface SprintSummary {
  id: string;
  name: string;
  projectId: string;
  slot: 'active' | 'next';
  goal: string;
  range: string;
  remainingDays: number;
  committedPoints: number | null;
  completedPoints: number | null;
  burndown: number[];
  workingDays: number;
}

const DAY_MS = 86_400_000;

const monthDay = (time: number) => {
  const date = new Date(time);
  return `${date.getUTCMonth() + 1}/${date.getUTCDate()}`;
};

/** "M/D – M/D" in UTC; empty when a date is missing. */
export function sprintRange(start: string | null, end: string | null): string {
  const from = start ? Date.parse(start) : NaN;
  const to = end ? Date.parse(end) : NaN;
  if (Number.isNaN(from) || Number.isNaN(to)) return '';
  return `${monthDay(from)} – ${monthDay(to)}`;
}

/** Monday-to-Friday days from the start to the end, both included; 10 without usable dates. */
export function workingDays(start: string | null, end: string | null): number {
  const from = start ? Date.parse(start) : NaN;
  const to = end ? Date.parse(end) : NaN;
  if (Number.isNaN(from) || Number.isNaN(to) || to < from) return 10;
  let days = 0;
  for (let time = from; time <= to; time += DAY_MS) {
    const weekday = new Date(time).getUTCDay();
    if (weekday !== 0 && weekday !== 6) days += 1;
  }
  return days;
}

export function sprintSummaryFromRow(row: SprintRow, now: number): SprintSummary {
  const end = row.end_date ? Date.parse(row.end_date) : NaN;
  return {
    id: row.id,
    name: row.name,
    projectId: row.project_id,
    slot: row.state === 'active' ? 'active' : 'next',
    goal: row.goal ?? '',
    range: sprintRange(row.start_date, row.end_date),
    remainingDays: Number.isNaN(end) ? 0 : Math.max(0, Math.ceil((end - now) / DAY_MS)),
    committedPoints: row.committed_points,
    completedPoints: row.completed_points,
    burndown: [...(row.sprint_snapshot ?? [])]
      .sort((a, b) => a.snapshot_on.localeCompare(b.snapshot_on))
      .map((snapshot) => snapshot.remaining_points),
    workingDays: workingDays(row.start_date, row.end_date),
  };
}

/** A completed sprint as the picker and the report show it. */
export interface CompletedSprint {
  id: string;
  projectId: string;
  name: string;
  goal: string;
  range: string;
  endedAtIso: string | null;
  committedPoints: number | null;
  completedPoints: number | null;
}

export function completedSprintFromRow(row: SprintRow): CompletedSprint {
  return {
    id: row.id,
    projectId: row.project_id,
    name: row.name,
    goal: row.goal ?? '',
    range: sprintRange(row.start_date, row.end_date),
    endedAtIso: row.end_date ? new Date(row.end_date).toISOString() : null,
    committedPoints: row.committed_points,
    completedPoints: row.completed_points,
  };
}

/** Latest end first; sprints without an end date last. */
export function sortCompletedSprints(sprints: readonly CompletedSprint[]): CompletedSprint[] {
  const end = (sprint: CompletedSprint) => (sprint.endedAtIso ? Date.parse(sprint.endedAtIso) : -Infinity);
  return [...sprints].sort((a, b) => end(b) - end(a));
}

/** The rounded mean of the delivered points of a project's three most recently ended sprints. */
export function velocityOf(completed: readonly CompletedSprint[], projectId: string): number | null {
  const points = sortCompletedSprints(completed.filter((sprint) => sprint.projectId === projectId))
    .slice(0, 3)
    .map((sprint) => sprint.completedPoints)
    .filter((value): value is number => typeof value === 'number');
  return points.length ? Math.round(points.reduce((sum, value) => sum + value, 0) / points.length) : null;
}

export interface SprintPoints {
  committed: number;
  done: number;
  remaining: number;
}

/** Points of a list of issues: all of them, those in a done status, and the difference. */
export function sprintPoints(issues: ReadonlyArray<{ points: number | null; statusKey: string }>, doneStatuses: ReadonlySet<string>): SprintPoints {
  let committed = 0;
  let done = 0;
  for (const issue of issues) {
    const points = issue.points ?? 0;
    committed += points;
    if (doneStatuses.has(issue.statusKey)) done += points;
  }
  return { committed, done, remaining: committed - done };
}

/** The optimistic record of a sprint being created: it shows in the picker until the answer comes. */
export function optimisticSprint(input: { projectId: string; name: string; goal: string; startDate: string; endDate: string }): SprintSummary {
  const days = Math.round((Date.parse(input.endDate) - Date.parse(input.startDate)) / DAY_MS) + 1;
  return {
    id: `sprint-${input.name.toLowerCase().replace(/\s+/g, '-')}`,
    name: input.name,
    projectId: input.projectId,
    slot: 'next',
    goal: input.goal,
    range: '',
    remainingDays: days,
    committedPoints: null,
    completedPoints: null,
    burndown: [],
    workingDays: Math.round((days * 5) / 7),
  };
}

const WEEKDAY_INDEX = { monday: 1, tuesday: 2, wednesday: 3 } as const;

/** The next start weekday strictly after today (UTC), as "YYYY-MM-DD": 1 to 7 days ahead. */
export function defaultSprintStart(now: number, startDay: keyof typeof WEEKDAY_INDEX): string {
  const today = new Date(now);
  const ahead = ((WEEKDAY_INDEX[startDay] - today.getUTCDay() + 7) % 7) || 7;
  return isoDate(Date.UTC(today.getUTCFullYear(), today.getUTCMonth(), today.getUTCDate() + ahead));
}

/** The last day of a sprint of `weeks` weeks starting on `start` ("YYYY-MM-DD"). */
export function sprintEndDate(start: string, weeks: number): string {
  return isoDate(Date.parse(`${start}T00:00:00.000Z`) + (7 * weeks - 1) * DAY_MS);
}

function isoDate(time: number): string {
  return new Date(time).toISOString().slice(0, 10);
}
