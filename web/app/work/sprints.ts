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
