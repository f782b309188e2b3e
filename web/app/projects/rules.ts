// Rules of projects: key and slug of a name, the project settings with their defaults, and where a
// new status goes in the list.
import { readDevAutomation, type DevAutomation } from '../providers/automation';
import { DEFAULT_STATUSES, type StatusOption } from '../work/issues';

export const PROJECT_COLORS = ['#5ed0b0', '#38bdf8', '#c084fc', '#f59e42', '#f4655b'] as const;
export const STATUS_COLORS = ['#38bdf8', '#c084fc', '#f59e42', '#f4655b', '#3fb97f', '#e2c04f'] as const;
export const STATUS_CATEGORIES = ['BACKLOG', 'TODO', 'IN_PROGRESS', 'DONE'] as const;
export type NewStatusCategory = (typeof STATUS_CATEGORIES)[number];

/** The key derived from a name: its first four letters or digits, upper-cased. */
export function projectKeyOf(name: string): string {
  return (name.match(/[A-Za-z0-9]/g) ?? []).slice(0, 4).join('').toUpperCase();
}

/** The slug of a name: lower case, each run of other characters one "-", none at either end; "project" when empty. */
export function slugOf(name: string): string {
  const slug = name.toLowerCase().replace(/[^a-z0-9-]+/g, '-').replace(/-+/g, '-').replace(/^-+|-+$/g, '');
  return slug || 'project';
}

export const SPRINT_WEEKS = [1, 2, 3, 4] as const;
export const START_DAYS = ['monday', 'tuesday', 'wednesday'] as const;
export const ESTIMATE_UNITS = ['storyPoints', 'hours', 'none'] as const;

export interface ProjectSettings {
  sprintWeeks: (typeof SPRINT_WEEKS)[number];
  startDay: (typeof START_DAYS)[number];
  estimateUnit: (typeof ESTIMATE_UNITS)[number];
  rollover: boolean;
  showVelocity: boolean;
  devAutomation: DevAutomation;
}

const oneOf = <T>(allowed: readonly T[], value: unknown, fallback: T): T => (allowed.includes(value as T) ? (value as T) : fallback);
const bool = (value: unknown, fallback: boolean) => (typeof value === 'boolean' ? value : fallback);

/** The project's settings from its stored display settings: every missing or invalid value takes its default. */
export function readProjectSettings(stored: unknown): ProjectSettings {
  const s = typeof stored === 'object' && stored !== null && !Array.isArray(stored) ? (stored as Record<string, unknown>) : {};
  return {
    sprintWeeks: oneOf(SPRINT_WEEKS, s.sprintWeeks, 2),
    startDay: oneOf(START_DAYS, s.startDay, 'monday'),
    estimateUnit: oneOf(ESTIMATE_UNITS, s.estimateUnit, 'storyPoints'),
    rollover: bool(s.rollover, true),
    showVelocity: bool(s.showVelocity, true),
    devAutomation: readDevAutomation(s),
  };
}

/** The status list with a new status before the first DONE-category one (at the end when none; into the built-in list when empty). */
export function insertStatus(statuses: readonly StatusOption[] | undefined, status: StatusOption): StatusOption[] {
  const list = statuses && statuses.length ? [...statuses] : [...DEFAULT_STATUSES];
  const firstDone = list.findIndex((entry) => entry.category === 'DONE');
  list.splice(firstDone === -1 ? list.length : firstDone, 0, status);
  return list;
}

/** Whether the delete confirmation matches: the exact name, untrimmed. */
export const deleteConfirmed = (typed: string, projectName: string) => typed === projectName;
