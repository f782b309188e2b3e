// Agent schedules and their runs as the front end reads them from the
// `agent_schedule` and `agent_session` rows, and the query keys over them.
import type { PageContext } from '../../app/shell/page-context';

export type ScheduleExecutor = 'managed' | 'local';
export type ScheduleStatus = 'active' | 'paused' | 'archived';
export type PausedReason = 'manual' | 'credits_exhausted' | 'owner_left' | 'consecutive_failures' | 'plan_limit';

export interface AgentSchedule {
  id: string;
  projectId: string;
  ownerId: string;
  name: string;
  instruction: string;
  pageContext: PageContext | null;
  executor: ScheduleExecutor | string;
  model: string;
  localAgent: string;
  unattended: boolean;
  cronExpression: string;
  timezone: string;
  nextRunAt: string | null;
  lastRunAt: string | null;
  status: ScheduleStatus | string;
  pausedReason: PausedReason | null;
  consecutiveFailures: number;
  catchUp: boolean;
  claimWindowMinutes: number;
  createdAt: string;
}

export interface ScheduleRun {
  id: string;
  scheduleId: string | null;
  projectId: string;
  status: string;
  title: string;
  summary: string;
  error: string | null;
  agentKind: string;
  trigger: string;
  scheduledFor: string | null;
  claimDeadline: string | null;
  creditsUsed: number;
  externalSessionId: string | null;
  createdAt: string;
  updatedAt: string;
  lastActivityAt: string;
  durationSeconds: number | null;
}

/** The editor's values, sent on create and update. */
export interface ScheduleInput {
  name: string;
  instruction: string;
  executor: ScheduleExecutor;
  model: string;
  localAgent: string;
  unattended: boolean;
  catchUp: boolean;
  cronExpression: string;
  timezone: string;
}

export const AGENT_SCHEDULE_COLUMNS =
  'id, project_id, owner_id, name, instruction, page_context, executor, model, local_agent, unattended, cron_expression, timezone, next_run_at, last_run_at, status, paused_reason, consecutive_failures, catch_up, claim_window_minutes, created_at, updated_at';
export const SCHEDULE_RUN_COLUMNS =
  'id, schedule_id, project_id, status, title, summary, error, agent_kind, trigger, scheduled_for, claim_deadline, credits_used, external_session_id, created_at, updated_at, last_activity_at';

export type Row = Record<string, unknown>;

const PAUSED_REASONS: readonly PausedReason[] = ['manual', 'credits_exhausted', 'owner_left', 'consecutive_failures', 'plan_limit'];
const TIMED_STATUSES = new Set(['working', 'awaiting_input', 'in_review', 'done', 'failed']);

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);
const textOf = (value: unknown): string => (typeof value === 'string' ? value : '');
const textOrNull = (value: unknown): string | null => (typeof value === 'string' ? value : null);
const numberOf = (value: unknown): number => {
  const number = typeof value === 'number' ? value : typeof value === 'string' ? Number(value) : NaN;
  return Number.isFinite(number) ? number : 0;
};

/** The page context a schedule was made from: kept only as an object with a non-empty text `type`. */
export function readPageContext(value: unknown): PageContext | null {
  if (!isObject(value) || typeof value.type !== 'string' || value.type === '') return null;
  const context: PageContext = { type: value.type };
  for (const key of ['label', 'docPath', 'issueId'] as const) {
    if (typeof value[key] === 'string') context[key] = value[key];
  }
  return context;
}

export function readPausedReason(value: unknown): PausedReason | null {
  if (!isObject(value)) return null;
  const type = value.type;
  return PAUSED_REASONS.find((reason) => reason === type) ?? null;
}

export function scheduleFromRow(row: Row): AgentSchedule {
  return {
    id: textOf(row.id),
    projectId: textOf(row.project_id),
    ownerId: textOf(row.owner_id),
    name: textOf(row.name),
    instruction: textOf(row.instruction),
    pageContext: readPageContext(row.page_context),
    executor: textOf(row.executor),
    model: textOf(row.model),
    localAgent: textOf(row.local_agent),
    unattended: row.unattended === true,
    cronExpression: textOf(row.cron_expression),
    timezone: textOf(row.timezone),
    nextRunAt: textOrNull(row.next_run_at),
    lastRunAt: textOrNull(row.last_run_at),
    status: textOf(row.status),
    pausedReason: readPausedReason(row.paused_reason),
    consecutiveFailures: numberOf(row.consecutive_failures),
    catchUp: row.catch_up === true,
    claimWindowMinutes: numberOf(row.claim_window_minutes),
    createdAt: textOf(row.created_at),
  };
}

/** Seconds from creation to the last activity for runs that started; null otherwise or when a time does not parse. */
export function runDurationSeconds(status: string, createdAt: unknown, lastActivityAt: unknown): number | null {
  if (!TIMED_STATUSES.has(status) || typeof createdAt !== 'string' || typeof lastActivityAt !== 'string') return null;
  const start = Date.parse(createdAt);
  const end = Date.parse(lastActivityAt);
  if (Number.isNaN(start) || Number.isNaN(end)) return null;
  return Math.round((end - start) / 1000);
}

export function scheduleRunFromRow(row: Row): ScheduleRun {
  const status = textOf(row.status);
  return {
    id: textOf(row.id),
    scheduleId: textOrNull(row.schedule_id),
    projectId: textOf(row.project_id),
    status,
    title: textOf(row.title),
    summary: textOf(row.summary),
    error: textOrNull(row.error),
    agentKind: textOf(row.agent_kind),
    trigger: textOf(row.trigger),
    scheduledFor: textOrNull(row.scheduled_for),
    claimDeadline: textOrNull(row.claim_deadline),
    creditsUsed: numberOf(row.credits_used),
    externalSessionId: textOrNull(row.external_session_id),
    createdAt: textOf(row.created_at),
    updatedAt: textOf(row.updated_at),
    lastActivityAt: textOf(row.last_activity_at),
    durationSeconds: runDurationSeconds(status, row.created_at, row.last_activity_at),
  };
}

export const agentScheduleKeys = {
  all: ['agent-schedules'] as const,
  list: (projectId: string | null | undefined) => ['agent-schedules', 'list', projectId || 'all'] as const,
  runsAll: ['agent-schedules', 'runs'] as const,
  runs: (projectId: string | null | undefined) => ['agent-schedules', 'runs', projectId || 'all'] as const,
  scheduleRuns: (scheduleId: string) => ['agent-schedules', 'runs', 'schedule', scheduleId] as const,
  run: (runId: string) => ['agent-schedules', 'runs', 'run', runId] as const,
};

export const AGENT_SCHEDULE_WRITE_KEY = ['agent-schedule-write'] as const;
