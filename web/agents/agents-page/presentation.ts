// How the Agents page shows schedules and runs: status looks, reason texts,
// durations, clock texts, recurrence summaries and the credit estimate.
import { cronToSchedulePreset } from '../cron/cron';
import type { AgentSchedule, ScheduleRun } from '../schedules/records';

export type Tone = 'success' | 'danger' | 'agent' | 'warning' | 'muted';

const STATUS_LOOKS: Record<string, { tone: Tone; label: string }> = {
  done: { tone: 'success', label: 'statusDone' },
  failed: { tone: 'danger', label: 'statusFailed' },
  working: { tone: 'agent', label: 'statusRunning' },
  awaiting_input: { tone: 'warning', label: 'statusNeedsInput' },
  in_review: { tone: 'agent', label: 'statusInReview' },
  queued: { tone: 'muted', label: 'statusQueued' },
  skipped: { tone: 'muted', label: 'statusSkipped' },
  missed: { tone: 'muted', label: 'statusMissed' },
};

/** The tone and message key of a run's status; any other status shows as canceled. */
export function scheduleStatusLook(status: string): { tone: Tone; label: string } {
  return Object.hasOwn(STATUS_LOOKS, status) ? STATUS_LOOKS[status] : { tone: 'muted', label: 'statusCanceled' };
}

export const TONE_TEXT: Record<Tone, string> = {
  success: 'text-primary',
  danger: 'text-destructive',
  agent: 'text-violet-500',
  warning: 'text-amber-600 dark:text-amber-400',
  muted: 'text-muted-foreground/70',
};

const RUN_ERRORS: Record<string, string> = {
  overlap: 'errorOverlap',
  credits_exhausted: 'errorCredits',
  owner_left: 'errorOwnerLeft',
  plan_limit: 'errorPlanLimit',
  device_offline: 'errorDeviceOffline',
  agent_error: 'errorAgent',
};

/** The message key of a run's error reason, or null when it has none to show. */
export function runErrorKey(error: string | null): string | null {
  return error !== null && Object.hasOwn(RUN_ERRORS, error) ? RUN_ERRORS[error] : null;
}

const PAUSED_REASONS: Record<string, string> = {
  credits_exhausted: 'pausedCredits',
  consecutive_failures: 'pausedFailures',
  owner_left: 'pausedOwnerLeft',
  plan_limit: 'pausedPlanLimit',
};

export function pausedReasonKey(reason: string | null): string {
  return reason !== null && Object.hasOwn(PAUSED_REASONS, reason) ? PAUSED_REASONS[reason] : 'paused';
}

/** A paused schedule with a reason other than the user's own pause. */
export function needsAttention(schedule: AgentSchedule): boolean {
  return schedule.status === 'paused' && schedule.pausedReason !== null && schedule.pausedReason !== 'manual';
}

/** Those that need attention first, the order kept otherwise. */
export function sortByAttention(schedules: readonly AgentSchedule[]): AgentSchedule[] {
  return [...schedules.filter(needsAttention), ...schedules.filter((schedule) => !needsAttention(schedule))];
}

export function canEditSchedule(schedule: AgentSchedule, userId: string | null): boolean {
  return schedule.executor !== 'local' || schedule.ownerId === userId;
}

/** "59s", "1m 15s". */
export function formatDuration(seconds: number): string {
  return seconds < 60 ? `${seconds}s` : `${Math.floor(seconds / 60)}m ${seconds % 60}s`;
}

/** Hour and minute as two digits each with a colon. */
export function clockText(hour: number, minute: number): string {
  return `${String(hour).padStart(2, '0')}:${String(minute).padStart(2, '0')}`;
}

export const WEEKDAY_NAMES = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'] as const;

export type Summary =
  | { key: 'daily' | 'weekdays'; values: { time: string } }
  | { key: 'weekly'; values: { days: string; time: string } }
  | { key: 'monthly'; values: { day: number; time: string } }
  | { key: null; text: string };

/** The recurrence summary of an expression: a message key with its values, or the expression itself. */
export function recurrenceSummary(expression: string): Summary {
  const preset = cronToSchedulePreset(expression);
  const time = clockText(preset.hour, preset.minute);
  switch (preset.preset) {
    case 'daily':
    case 'weekdays':
      return { key: preset.preset, values: { time } };
    case 'weekly':
      return { key: 'weekly', values: { days: (preset.weekdays ?? []).map((day) => WEEKDAY_NAMES[day]).join('・'), time } };
    case 'monthly':
      return { key: 'monthly', values: { day: preset.dayOfMonth ?? 1, time } };
    default:
      return { key: null, text: expression };
  }
}

/** The mean credits of the newest five done runs that used any, rounded; null without such runs. */
export function averageRunCredits(runs: readonly ScheduleRun[]): number | null {
  const charged = runs.filter((run) => run.status === 'done' && run.creditsUsed > 0).slice(0, 5);
  if (charged.length === 0) return null;
  return Math.round(charged.reduce((sum, run) => sum + run.creditsUsed, 0) / charged.length);
}

/** The time zone the system reports, or "UTC". */
export function deviceTimeZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || 'UTC';
  } catch {
    return 'UTC';
  }
}

export function timeZoneChoices(current: string): string[] {
  return [...new Set([current, deviceTimeZone(), 'UTC', 'Asia/Tokyo', 'America/New_York', 'America/Los_Angeles', 'Europe/London'])];
}
