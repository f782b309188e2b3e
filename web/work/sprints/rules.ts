// The sprint screens' arithmetic: capacity against velocity, the burndown drawing, which issues
// the planning lanes show, and the figures of completion and the report.
import type { Issue } from '../../app/work/issues';
import { sprintPoints } from '../../app/work/sprints';

export type CapacityState = 'under' | 'warn' | 'over';

export interface Capacity {
  /** 0 to 100; 0 without a velocity. */
  percent: number;
  /** None without a velocity: the bar is empty and neutral. */
  state: CapacityState | null;
  velocity: number | null;
}

export function capacityOf(points: number, velocity: number | null): Capacity {
  if (velocity === null || !(velocity > 0)) return { percent: 0, state: null, velocity: null };
  const state: CapacityState = points > velocity ? 'over' : points > velocity * 0.9 ? 'warn' : 'under';
  return { percent: Math.min(100, Math.round((points / velocity) * 100)), state, velocity };
}

export const BURNDOWN = { width: 300, height: 116, margin: 6 } as const;

export interface BurndownGeometry {
  days: number;
  ideal: { x1: number; y1: number; x2: number; y2: number };
  actual: Array<{ x: number; y: number }>;
}

const round2 = (value: number) => Math.round(value * 100) / 100;

/**
 * The burndown drawing: day i at x, remaining points p at y. The day axis stretches to the last
 * snapshot when a sprint runs past its working days, so no point falls outside the drawing.
 */
export function burndownGeometry(workingDays: number, committed: number, burndown: readonly number[]): BurndownGeometry {
  const { width, height, margin } = BURNDOWN;
  const days = Math.max(workingDays, burndown.length - 1, 1);
  const top = Math.max(committed, 1);
  const x = (day: number) => round2(margin + (day / days) * (width - 2 * margin));
  const y = (points: number) => round2(margin + (1 - points / top) * (height - 2 * margin));
  return {
    days,
    ideal: { x1: x(0), y1: y(committed), x2: x(days), y2: y(0) },
    actual: burndown.map((points, day) => ({ x: x(day), y: y(points) })),
  };
}

/** The issues the planning lanes show: work finished in an earlier sprint stays out; drafts stay. */
export function planningIssues(issues: readonly Issue[]): Issue[] {
  return issues.filter((issue) => issue.isDraft || !(issue.sprint === 'backlog' && issue.completedSprintIds.length > 0));
}

export interface CompletionFigures {
  committed: number;
  delivered: number;
  completion: number;
  completed: number;
  notDone: number;
}

/** The figures of completing a sprint or of its report. */
export function completionFigures(
  issues: readonly Issue[],
  doneStatuses: ReadonlySet<string>,
  recorded: { committedPoints: number | null; completedPoints?: number | null },
): CompletionFigures {
  const points = sprintPoints(issues, doneStatuses);
  const committed = recorded.committedPoints ?? points.committed;
  const delivered = recorded.completedPoints ?? points.done;
  const completed = issues.filter((issue) => doneStatuses.has(issue.statusKey)).length;
  return {
    committed,
    delivered,
    completion: committed === 0 ? 0 : Math.round((delivered / committed) * 100),
    completed,
    notDone: issues.length - completed,
  };
}

export type RolloverTarget = 'backlog' | 'next';

/** The first choice of where unfinished issues go: the next sprint when rollover is on and there is one. */
export const initialRollover = (rollover: boolean, hasNext: boolean): RolloverTarget => (rollover && hasNext ? 'next' : 'backlog');
