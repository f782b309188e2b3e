import { asCaller, SERVICE, type Db, type Tx } from '../db.js';
import { emit } from '../standins/managed-agent.js';
import { CREDITS_EXHAUSTED, lockCreditBalance, recordCreditUsage } from '../functions/meeting-note.js';
import { nextCronRun } from '../../../web/agents/cron/cron.js';

// The scheduler of agent schedules. One step, at a given instant:
//   1. a queued local run whose claim deadline has passed becomes `missed` (`device_offline`);
//   2. every active schedule whose `next_run_at` has come makes its run: `skipped` (`overlap`) while
//      an earlier run of it is still going, else a `queued` run for the owner's device (local) or a
//      run of the managed-agent stand-in that ends `done` at once (managed); its `next_run_at` is
//      the schedule's next due time after that instant.
// A due schedule that cannot run pauses itself with a `skipped` run naming the reason: its owner is
// no longer in the project (`owner_left`), or, for a managed one, the workspace has no credits left
// (`credits_exhausted`). A managed run spends its credits from the workspace when it starts.
// A run that ends writes an `agent_run` notification for the schedule's owner. The server runs the
// step on a timer; `run_schedule_now` runs the same step. The clock is replaceable for tests.

export interface ScheduleClock {
  now(): Date;
}

const systemClock: ScheduleClock = { now: () => new Date() };
let clock: ScheduleClock = systemClock;

/** The scheduler's clock. */
export function scheduleNow(): Date {
  return clock.now();
}

/** Replaces the scheduler's clock (tests); null restores the system clock. */
export function setScheduleClock(replacement: ScheduleClock | null): void {
  clock = replacement ?? systemClock;
}

/** Credits a managed run costs per unit of its model's weight. */
export const CREDITS_PER_WEIGHT = 4;
export const MODEL_WEIGHTS: Readonly<Record<string, number>> = { opus: 2.5, sonnet: 1, haiku: 0.25, fable: 6 };
/** Statuses of a run that is still going. */
export const GOING = ['queued', 'working', 'awaiting_input'];
/** After this many failed runs in a row a schedule pauses itself. */
export const MAX_CONSECUTIVE_FAILURES = 3;

export interface ScheduleRow {
  id: string;
  project_id: string;
  owner_id: string;
  name: string;
  instruction: string;
  executor: string;
  model: string;
  local_agent: string;
  cron_expression: string;
  timezone: string;
  next_run_at: Date | null;
  claim_window_minutes: number;
  status: string;
}

export const SCHEDULE_COLUMNS = `id, project_id, owner_id, name, instruction, executor, model, local_agent, cron_expression,
  timezone, next_run_at, claim_window_minutes, status`;

/** The next due time after `from`, as the front end's search finds it (null: never). */
export function nextRunAfter(expression: string, timeZone: string, from: Date): Date | null {
  return nextCronRun(expression, timeZone, from);
}

export const runUrl = (runId: string) => `/agents/runs/${runId}`;

/** Writes the owner's inbox entry for a run that ended. */
export async function notifyRunEnded(tx: Tx, runId: string, now: Date): Promise<void> {
  const table = await tx.query<{ present: boolean }>(`select to_regclass('public.notification') is not null as present`);
  if (!table.rows[0]?.present) return;
  await tx.query(
    `insert into public.notification (recipient_user_id, type, workspace_id, project_id, subject_type, subject_id, title, snippet, url, created_at)
     select sc.owner_id, 'agent_run', p.workspace_id, s.project_id, 'agent_session', s.id::text,
            sc.name || ': ' || s.status, coalesce(nullif(s.summary, ''), s.error, ''), $2, $3
       from public.agent_session s
       join public.agent_schedule sc on sc.id = s.schedule_id
       join public.project p on p.id = s.project_id
      where s.id = $1::uuid`,
    [runId, runUrl(runId), now],
  );
}

async function insertRun(
  tx: Tx,
  schedule: ScheduleRow,
  fields: { status: string; error?: string | null; scheduledFor: Date; claimDeadline?: Date | null; model?: string | null },
  now: Date,
): Promise<string> {
  const res = await tx.query<{ id: string }>(
    `insert into public.agent_session (project_id, schedule_id, created_by, agent_kind, title, status, error, trigger, model,
       scheduled_for, claim_deadline, created_at, updated_at, last_activity_at)
     values ($1::uuid, $2::uuid, $3::uuid, $4, $5, $6, $7, 'schedule', $8, $9, $10, $11, $11, $11)
     returning id`,
    [
      schedule.project_id,
      schedule.id,
      schedule.owner_id,
      schedule.executor === 'local' ? 'local' : 'managed',
      schedule.name,
      fields.status,
      fields.error ?? null,
      fields.model ?? null,
      fields.scheduledFor,
      fields.claimDeadline ?? null,
      now,
    ],
  );
  return res.rows[0].id;
}

/** Counts a finished run against its schedule: failures in a row pause it, a success resets the count. */
export async function recordOutcome(tx: Tx, scheduleId: string, failed: boolean, now: Date): Promise<void> {
  if (!failed) {
    await tx.query(`update public.agent_schedule set consecutive_failures = 0, updated_at = $2 where id = $1::uuid`, [scheduleId, now]);
    return;
  }
  await tx.query(
    `update public.agent_schedule
        set consecutive_failures = consecutive_failures + 1, updated_at = $3,
            status = case when consecutive_failures + 1 >= $2 and status = 'active' then 'paused' else status end,
            paused_reason = case when consecutive_failures + 1 >= $2 and status = 'active'
                                 then '{"type": "consecutive_failures"}'::jsonb else paused_reason end,
            next_run_at = case when consecutive_failures + 1 >= $2 and status = 'active' then null else next_run_at end
      where id = $1::uuid`,
    [scheduleId, MAX_CONSECUTIVE_FAILURES, now],
  );
}

/** The credits a managed run of the model costs. */
export function managedRunCredits(model: string): number {
  return Math.round(CREDITS_PER_WEIGHT * (MODEL_WEIGHTS[model] ?? 1));
}

/** A managed run played by the stand-in from start to end: its events, a summary and its credits. */
async function playManagedRun(tx: Tx, schedule: ScheduleRow, runId: string, workspaceId: string, now: Date): Promise<void> {
  const projectName =
    (await tx.query<{ name: string }>(`select name from public.project where id = $1::uuid`, [schedule.project_id])).rows[0]?.name ?? '';
  const summary = `Local stand-in agent ran "${schedule.name}" in ${projectName}: ${schedule.instruction.trim().split('\n')[0]}`;
  const credits = managedRunCredits(schedule.model);
  await recordCreditUsage(tx, workspaceId, schedule.owner_id, 'agent', credits);
  await emit(tx, runId, { kind: 'status', status: 'running', sessionStatus: 'working' });
  await emit(tx, runId, { kind: 'thought', text: `Reading the project "${projectName}" for the scheduled run.` });
  await emit(tx, runId, { kind: 'action', toolName: 'list_work_items', detail: projectName });
  await emit(tx, runId, { kind: 'response', text: summary });
  await tx.query(
    `update public.agent_session set status = 'done', summary = $2, credits_used = $3, updated_at = $4, last_activity_at = $4
      where id = $1::uuid`,
    [runId, summary, credits, now],
  );
  await recordOutcome(tx, schedule.id, false, now);
  await notifyRunEnded(tx, runId, now);
}

export const OWNER_LEFT = 'owner_left';
export type PauseReason = typeof OWNER_LEFT | typeof CREDITS_EXHAUSTED;

/** Whether the user still sees the project: a member of it or of its workspace. */
export async function isInProject(tx: Tx, projectId: string, userId: string): Promise<boolean> {
  const res = await tx.query<{ member: boolean }>(
    `select exists (select 1 from public.project_membership pm where pm.project_id = $1::uuid and pm.user_id = $2::uuid)
         or exists (select 1 from public.project p join public.membership m on m.workspace_id = p.workspace_id
                     where p.id = $1::uuid and m.user_id = $2::uuid) as member`,
    [projectId, userId],
  );
  return res.rows[0]?.member === true;
}

/** Pauses a schedule for a reason of the system's own; it plans no next run until resumed. */
export async function pauseSchedule(tx: Tx, scheduleId: string, reason: PauseReason, now: Date): Promise<void> {
  await tx.query(
    `update public.agent_schedule set status = 'paused', paused_reason = jsonb_build_object('type', $2::text), next_run_at = null,
            updated_at = $3
      where id = $1::uuid and status = 'active'`,
    [scheduleId, reason, now],
  );
}

/** A run that could not start: `skipped` with the reason, the owner told, the schedule paused. */
export async function skipAndPause(tx: Tx, schedule: ScheduleRow, runId: string | null, reason: PauseReason, dueAt: Date, now: Date): Promise<string> {
  let id = runId;
  if (id === null) id = await insertRun(tx, schedule, { status: 'skipped', error: reason, scheduledFor: dueAt }, now);
  else {
    await tx.query(`update public.agent_session set status = 'skipped', error = $2, updated_at = $3, last_activity_at = $3 where id = $1::uuid`, [
      id,
      reason,
      now,
    ]);
  }
  await pauseSchedule(tx, schedule.id, reason, now);
  await notifyRunEnded(tx, id, now);
  return id;
}

export interface StartedRun {
  runId: string;
  /** Set when the schedule could not run and paused itself. */
  paused: PauseReason | null;
}

/** Makes the run of a schedule due at `dueAt`. */
export async function startScheduledRun(tx: Tx, schedule: ScheduleRow, dueAt: Date, now: Date): Promise<StartedRun> {
  if (!(await isInProject(tx, schedule.project_id, schedule.owner_id))) {
    return { runId: await skipAndPause(tx, schedule, null, OWNER_LEFT, dueAt, now), paused: OWNER_LEFT };
  }
  const going = await tx.query(
    `select 1 from public.agent_session where schedule_id = $1::uuid and status = any($2::text[]) limit 1`,
    [schedule.id, GOING],
  );
  if (going.rows.length > 0) {
    const runId = await insertRun(tx, schedule, { status: 'skipped', error: 'overlap', scheduledFor: dueAt }, now);
    await notifyRunEnded(tx, runId, now);
    return { runId, paused: null };
  }
  if (schedule.executor === 'local') {
    const claimDeadline = new Date(dueAt.getTime() + schedule.claim_window_minutes * 60_000);
    return { runId: await insertRun(tx, schedule, { status: 'queued', scheduledFor: dueAt, claimDeadline }, now), paused: null };
  }
  const balance = await lockCreditBalance(tx, schedule.project_id);
  if (!balance.canSpend) {
    return { runId: await skipAndPause(tx, schedule, null, CREDITS_EXHAUSTED, dueAt, now), paused: CREDITS_EXHAUSTED };
  }
  const runId = await insertRun(tx, schedule, { status: 'working', scheduledFor: dueAt, model: schedule.model || null }, now);
  await playManagedRun(tx, schedule, runId, balance.workspaceId, now);
  return { runId, paused: null };
}

/** Step 1: queued runs nobody claimed in time. */
async function markMissed(tx: Tx, now: Date): Promise<string[]> {
  const res = await tx.query<{ id: string }>(
    `update public.agent_session set status = 'missed', error = 'device_offline', updated_at = $1, last_activity_at = $1
      where status = 'queued' and schedule_id is not null and claim_deadline is not null and claim_deadline < $1
      returning id`,
    [now],
  );
  for (const row of res.rows) await notifyRunEnded(tx, row.id, now);
  return res.rows.map((row) => row.id);
}

export interface StepOutcome {
  missed: string[];
  started: string[];
}

/** One scheduler step at `now`, inside the caller's transaction (service rights). */
export async function schedulerStep(tx: Tx, now: Date): Promise<StepOutcome> {
  const missed = await markMissed(tx, now);
  const due = await tx.query<ScheduleRow>(
    `select ${SCHEDULE_COLUMNS} from public.agent_schedule
      where status = 'active' and next_run_at is not null and next_run_at <= $1
      order by next_run_at, id`,
    [now],
  );
  const started: string[] = [];
  for (const schedule of due.rows) {
    const dueAt = schedule.next_run_at as Date;
    const run = await startScheduledRun(tx, schedule, dueAt, now);
    started.push(run.runId);
    // A schedule that paused itself keeps no next run.
    await tx.query(
      `update public.agent_schedule set last_run_at = $2, next_run_at = case when status = 'active' then $3::timestamptz else null end, updated_at = $4
        where id = $1::uuid`,
      [schedule.id, dueAt, nextRunAfter(schedule.cron_expression, schedule.timezone, now), now],
    );
  }
  return { missed, started };
}

/** Runs a step with service rights at the scheduler's clock. */
export function runSchedulerStep(db: Db, now: Date = scheduleNow()): Promise<StepOutcome> {
  return asCaller(db, SERVICE, (tx) => schedulerStep(tx, now));
}

/** The server's timer: a step every `intervalMs` (steps never overlap); `stop` ends it. */
export function startScheduler(db: Db, intervalMs = 30_000): { stop(): void } {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let stopped = false;
  const tick = async () => {
    try {
      await runSchedulerStep(db);
    } catch (error) {
      console.error('[local-cloud] agent scheduler: a step failed:', (error as Error).message);
    }
    if (!stopped) timer = setTimeout(() => void tick(), intervalMs);
  };
  timer = setTimeout(() => void tick(), 0);
  return {
    stop() {
      stopped = true;
      if (timer) clearTimeout(timer);
    },
  };
}
