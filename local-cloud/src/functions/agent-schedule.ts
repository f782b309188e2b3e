import { FunctionError, type EdgeFunction, type FunctionContext } from '../functions.js';
import type { Tx } from '../db.js';
import {
  MODEL_WEIGHTS,
  OWNER_LEFT,
  SCHEDULE_COLUMNS,
  isInProject,
  skipAndPause,
  notifyRunEnded,
  nextRunAfter,
  recordOutcome,
  scheduleNow,
  schedulerStep,
  startScheduledRun,
  type PauseReason,
  type ScheduleRow,
} from '../agents/scheduler.js';
import { CREDITS_EXHAUSTED } from './meeting-note.js';
import { parseCron } from '../../../web/agents/cron/cron.js';
import { badRequest, conflict, id, notFound, optionalBoolean, optionalText, text, type Args } from './work-args.js';

// `agent-schedule`: creates and changes agent schedules, runs one now, and lets the owner's device
// claim and settle the local runs the scheduler queued for it. Every write is checked here; the
// tables are read-only to users.

const EXECUTORS = new Set(['managed', 'local']);
const LOCAL_AGENTS = new Set(['claude', 'codex']);
const STATUSES = new Set(['active', 'paused', 'archived']);
const SETTLED = new Set(['done', 'failed']);
const MAX_SUMMARY = 4000;
const CATCH_UP_HOURS = 24;
const MIN_INTERVAL_MINUTES = 60;

/** The refusal of a run that could not start because its schedule paused itself. */
function pausedRefusal(reason: PauseReason): FunctionError {
  return reason === CREDITS_EXHAUSTED
    ? new FunctionError(402, `${CREDITS_EXHAUSTED}: the workspace has no AI credits left this month`, { code: CREDITS_EXHAUSTED })
    : new FunctionError(409, `${OWNER_LEFT}: the schedule's owner is no longer in this project`, { code: OWNER_LEFT });
}

interface ScheduleInput {
  name: string;
  instruction: string;
  executor: string;
  model: string;
  localAgent: string;
  unattended: boolean;
  catchUp: boolean;
  cronExpression: string;
  timezone: string;
  pageContext: Record<string, string> | null;
}

function isTimeZone(zone: string): boolean {
  try {
    new Intl.DateTimeFormat('en-US', { timeZone: zone });
    return true;
  } catch {
    return false;
  }
}

function pageContextArg(args: Args): Record<string, string> | null {
  const value = args.pageContext;
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const record = value as Record<string, unknown>;
  if (typeof record.type !== 'string' || record.type === '') return null;
  const context: Record<string, string> = {};
  for (const key of ['type', 'label', 'docPath', 'issueId']) if (typeof record[key] === 'string') context[key] = record[key] as string;
  return context;
}

/** The editor's values, each refused with a reason the editor can show. */
function scheduleInput(args: Args): ScheduleInput {
  const name = text(args, 'name').trim();
  const instruction = text(args, 'instruction').trim();
  const executor = text(args, 'executor');
  if (!EXECUTORS.has(executor)) throw badRequest(`unknown executor: ${executor}`);
  const model = (optionalText(args, 'model') ?? '').trim();
  const localAgent = (optionalText(args, 'localAgent') ?? '').trim();
  if (executor === 'managed' && !Object.hasOwn(MODEL_WEIGHTS, model)) throw badRequest(`unknown model: ${model}`);
  if (executor === 'local' && !LOCAL_AGENTS.has(localAgent)) throw badRequest(`unknown local agent: ${localAgent}`);
  const cronExpression = text(args, 'cronExpression').trim();
  let minutes: number[];
  try {
    minutes = parseCron(cronExpression).minutes;
  } catch (error) {
    throw badRequest((error as Error).message);
  }
  if (minutes.length !== 1) throw badRequest(`invalid cron expression: schedules must run at most once per ${MIN_INTERVAL_MINUTES} minutes`);
  const timezone = text(args, 'timezone').trim();
  if (!isTimeZone(timezone)) throw badRequest(`unknown time zone: ${timezone}`);
  return {
    name,
    instruction,
    executor,
    model: executor === 'managed' ? model : '',
    localAgent: executor === 'local' ? localAgent : '',
    unattended: optionalBoolean(args, 'unattended') ?? true,
    catchUp: optionalBoolean(args, 'catchUp') ?? false,
    cronExpression,
    timezone,
    pageContext: pageContextArg(args),
  };
}

async function checkProjectVisible(ctx: FunctionContext, projectId: string): Promise<void> {
  const res = await ctx.asUser((tx) => tx.query(`select 1 from public.project where id = $1::uuid and private.can_see_project(id)`, [projectId]));
  if (res.rows.length === 0) throw new FunctionError(403, 'not a member of this project');
}

/**
 * Runs `fn` with service rights on the schedule the caller may change: one of a project they see
 * (read under their own rights first), and a local one only when they own it.
 */
async function withChangeableSchedule<T>(ctx: FunctionContext, scheduleId: string, fn: (tx: Tx, schedule: ScheduleRow) => Promise<T>): Promise<T> {
  const visible = await ctx.asUser((tx) => tx.query(`select 1 from public.agent_schedule where id = $1::uuid`, [scheduleId]));
  if (visible.rows.length === 0) throw notFound('schedule');
  return ctx.asService(async (tx) => {
    const res = await tx.query<ScheduleRow>(`select ${SCHEDULE_COLUMNS} from public.agent_schedule where id = $1::uuid for update`, [scheduleId]);
    const schedule = res.rows[0];
    if (!schedule) throw notFound('schedule');
    if (schedule.executor === 'local' && schedule.owner_id !== ctx.userId) {
      throw new FunctionError(403, 'only the owner can change a local schedule');
    }
    return fn(tx, schedule);
  });
}

interface RunRow {
  id: string;
  project_id: string;
  status: string;
  claimed_by: string | null;
  scheduled_for: Date | null;
  executor: string;
  owner_id: string;
  catch_up: boolean;
  schedule_id: string;
}

async function scheduledRun(tx: Tx, runId: string): Promise<RunRow> {
  const res = await tx.query<RunRow>(
    `select s.id, s.project_id, s.status, s.claimed_by, s.scheduled_for, sc.executor, sc.owner_id, sc.catch_up, sc.id as schedule_id
       from public.agent_session s join public.agent_schedule sc on sc.id = s.schedule_id
      where s.id = $1::uuid for update of s`,
    [runId],
  );
  if (!res.rows[0]) throw notFound('run');
  return res.rows[0];
}

export const agentScheduleFunction: EdgeFunction = {
  actions: {
    async create_schedule(args, ctx) {
      const projectId = id(args, 'projectId');
      const input = scheduleInput(args);
      await checkProjectVisible(ctx, projectId);
      const now = scheduleNow();
      const res = await ctx.asService((tx) =>
        tx.query<{ id: string }>(
          `insert into public.agent_schedule (project_id, owner_id, name, instruction, page_context, executor, model, local_agent,
             unattended, catch_up, cron_expression, timezone, next_run_at, created_at, updated_at)
           values ($1::uuid, $2::uuid, $3, $4, $5::jsonb, $6, $7, $8, $9, $10, $11, $12, $13, $14, $14) returning id`,
          [
            projectId,
            ctx.userId,
            input.name,
            input.instruction,
            input.pageContext === null ? null : JSON.stringify(input.pageContext),
            input.executor,
            input.model,
            input.localAgent,
            input.unattended,
            input.catchUp,
            input.cronExpression,
            input.timezone,
            nextRunAfter(input.cronExpression, input.timezone, now),
            now,
          ],
        ),
      );
      return { scheduleId: res.rows[0].id };
    },

    async update_schedule(args, ctx) {
      const scheduleId = id(args, 'scheduleId');
      const input = scheduleInput(args);
      const now = scheduleNow();
      await withChangeableSchedule(ctx, scheduleId, async (tx, schedule) => {
        if (input.executor === 'local' && schedule.owner_id !== ctx.userId) {
          throw new FunctionError(403, 'only the owner can run a schedule locally');
        }
        const next = schedule.status === 'active' ? nextRunAfter(input.cronExpression, input.timezone, now) : null;
        await tx.query(
          `update public.agent_schedule set name = $2, instruction = $3, executor = $4, model = $5, local_agent = $6, unattended = $7,
                  catch_up = $8, cron_expression = $9, timezone = $10, next_run_at = $11, updated_at = $12
            where id = $1::uuid`,
          [
            scheduleId,
            input.name,
            input.instruction,
            input.executor,
            input.model,
            input.localAgent,
            input.unattended,
            input.catchUp,
            input.cronExpression,
            input.timezone,
            next,
            now,
          ],
        );
      });
      return { scheduleId };
    },

    async set_schedule_status(args, ctx) {
      const scheduleId = id(args, 'scheduleId');
      const status = text(args, 'status');
      if (!STATUSES.has(status)) throw badRequest(`unknown status: ${status}`);
      const now = scheduleNow();
      await withChangeableSchedule(ctx, scheduleId, async (tx, schedule) => {
        const active = status === 'active';
        await tx.query(
          `update public.agent_schedule
              set status = $2, updated_at = $3, next_run_at = $4,
                  paused_reason = case when $2 = 'active' then null when $2 = 'paused' then '{"type": "manual"}'::jsonb else paused_reason end,
                  consecutive_failures = case when $2 = 'active' then 0 else consecutive_failures end
            where id = $1::uuid`,
          [scheduleId, status, now, active ? nextRunAfter(schedule.cron_expression, schedule.timezone, now) : null],
        );
      });
      return { scheduleId, status };
    },

    async run_schedule_now(args, ctx) {
      const scheduleId = id(args, 'scheduleId');
      const now = scheduleNow();
      // A run that cannot start still records its skipped run and the pause before the refusal.
      const run = await withChangeableSchedule(ctx, scheduleId, async (tx, schedule) => {
        if (schedule.status === 'archived') throw conflict('the schedule is archived');
        // The timer's step first (deadlines passed, schedules due), then this schedule's run now.
        await schedulerStep(tx, now);
        return startScheduledRun(tx, schedule, now, now);
      });
      if (run.paused !== null) throw pausedRefusal(run.paused);
      return { runId: run.runId };
    },

    async claim_run(args, ctx) {
      const runId = id(args, 'runId');
      const now = scheduleNow();
      const ownerLeft = await ctx.asService(async (tx) => {
        const run = await scheduledRun(tx, runId);
        if (run.executor !== 'local' || run.owner_id !== ctx.userId) throw new FunctionError(403, 'not your local schedule');
        const catchUpFrom = now.getTime() - CATCH_UP_HOURS * 3_600_000;
        const claimable =
          run.status === 'queued' ||
          (run.status === 'missed' && run.catch_up && run.scheduled_for !== null && run.scheduled_for.getTime() >= catchUpFrom);
        if (!claimable) throw conflict(`the run cannot be claimed (${run.status})`);
        if (!(await isInProject(tx, run.project_id, ctx.userId))) {
          // The owner left the project since the run was queued: it is skipped and the schedule paused.
          const schedule = (
            await tx.query<ScheduleRow>(`select ${SCHEDULE_COLUMNS} from public.agent_schedule where id = $1::uuid for update`, [run.schedule_id])
          ).rows[0];
          await skipAndPause(tx, schedule, runId, OWNER_LEFT, run.scheduled_for ?? now, now);
          return true;
        }
        await tx.query(
          `update public.agent_session set status = 'working', error = null, claimed_by = $2::uuid, updated_at = $3, last_activity_at = $3
            where id = $1::uuid`,
          [runId, ctx.userId, now],
        );
        return false;
      });
      if (ownerLeft) throw new FunctionError(403, `${OWNER_LEFT}: you are no longer in this project`, { code: OWNER_LEFT });
      return { runId, status: 'working' };
    },

    async settle_run(args, ctx) {
      const runId = id(args, 'runId');
      const status = text(args, 'status');
      if (!SETTLED.has(status)) throw badRequest(`unknown status: ${status}`);
      const summary = (optionalText(args, 'summary') ?? '').slice(0, MAX_SUMMARY);
      const now = scheduleNow();
      await ctx.asService(async (tx) => {
        const run = await scheduledRun(tx, runId);
        if (run.claimed_by !== ctx.userId || run.status !== 'working') throw conflict(`the run is not yours to settle (${run.status})`);
        await tx.query(
          `update public.agent_session set status = $2, summary = $3, error = $4, updated_at = $5, last_activity_at = $5
            where id = $1::uuid`,
          [runId, status, summary, status === 'failed' ? 'agent_error' : null, now],
        );
        await recordOutcome(tx, run.schedule_id, status === 'failed', now);
        await notifyRunEnded(tx, runId, now);
      });
      return { runId, status };
    },
  },
};
