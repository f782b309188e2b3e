import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { runSchedulerStep, setScheduleClock } from '../src/agents/scheduler.js';
import { DEMO, startCloud, type TestCloud } from './support.js';

// Agent schedules: the `agent-schedule` function's actions and refusals, and the scheduler's
// queued, missed, skipped and managed runs on a fake clock.

let t: TestCloud;
let a: SupabaseClient; // demo user, owner of the workspace
let b: SupabaseClient; // teammate, a member of the demo project
let outsider: SupabaseClient;
let clockNow: Date;

beforeAll(async () => {
  t = await startCloud();
  a = await t.signedIn(DEMO.emailA);
  b = await t.signedIn(DEMO.emailB);
  outsider = t.client();
  const { error } = await outsider.auth.signUp({ email: 'schedule-outsider@example.test', password: 'Outsider-pw1' });
  if (error) throw error;
});
afterAll(() => t.close());
afterEach(() => setScheduleClock(null));

/** Sets the scheduler's clock to a fixed instant. */
function at(iso: string | Date): Date {
  clockNow = new Date(iso);
  setScheduleClock({ now: () => clockNow });
  return clockNow;
}

interface Answer {
  status: number;
  body: any;
}

async function call(client: SupabaseClient, body: Record<string, unknown>): Promise<Answer> {
  const { data, error } = await client.functions.invoke('agent-schedule', { body });
  if (!error) return { status: 200, body: data };
  const response = (error as { context?: Response }).context!;
  return { status: response.status, body: await response.json() };
}

const INPUT = {
  name: 'Nightly notes',
  instruction: 'Write the notes.',
  executor: 'local',
  model: '',
  localAgent: 'claude',
  unattended: true,
  catchUp: true,
  cronExpression: '0 9 * * 1-5',
  timezone: 'Asia/Tokyo',
};

async function create(client: SupabaseClient, fields: Record<string, unknown> = {}): Promise<string> {
  const answer = await call(client, { action: 'create_schedule', projectId: DEMO.project, ...INPUT, ...fields });
  expect(answer).toMatchObject({ status: 200 });
  return answer.body.result.scheduleId;
}

async function schedule(id: string) {
  return (await t.db.query<Record<string, any>>(`select * from public.agent_schedule where id = $1`, [id])).rows[0];
}
async function run(id: string) {
  return (await t.db.query<Record<string, any>>(`select * from public.agent_session where id = $1`, [id])).rows[0];
}
async function runsOf(scheduleId: string) {
  return (await t.db.query<Record<string, any>>(`select * from public.agent_session where schedule_id = $1 order by created_at, scheduled_for`, [scheduleId])).rows;
}
async function setDue(scheduleId: string, dueAt: Date) {
  await t.db.query(`update public.agent_schedule set next_run_at = $2 where id = $1`, [scheduleId, dueAt]);
}

describe('agent-schedule: schedules', () => {
  it('creates a schedule owned by the caller, with its next run found in its time zone', async () => {
    // Friday 2026-03-06 10:00 in Tokyo: the next weekday 09:00 there is Monday.
    at('2026-03-06T01:00:00Z');
    const id = await create(a, { pageContext: { type: 'doc', docPath: 'docs/a.md', extra: 1 } });
    const row = await schedule(id);
    expect(row).toMatchObject({ owner_id: DEMO.userA, executor: 'local', local_agent: 'claude', model: '', status: 'active', catch_up: true });
    expect(row.next_run_at.toISOString()).toBe('2026-03-09T00:00:00.000Z');
    expect(row.page_context).toEqual({ type: 'doc', docPath: 'docs/a.md' });
    // Readable by whoever sees the project, not by others.
    expect((await b.from('agent_schedule').select('id').eq('id', id)).data).toEqual([{ id }]);
    expect((await outsider.from('agent_schedule').select('id').eq('id', id)).data).toEqual([]);
  });

  it.each([
    [{ cronExpression: '0 9 * * MON' }, 'invalid cron expression: day-of-week: "MON" is not a number'],
    [{ cronExpression: '*/30 * * * *' }, 'invalid cron expression: schedules must run at most once per 60 minutes'],
    [{ timezone: 'Mars/Olympus' }, 'unknown time zone: Mars/Olympus'],
    [{ executor: 'cloud' }, 'unknown executor: cloud'],
    [{ localAgent: 'gemini' }, 'unknown local agent: gemini'],
    [{ executor: 'managed', model: 'gpt' }, 'unknown model: gpt'],
    [{ name: '   ' }, 'name must not be empty'],
  ])('refuses %j with 400', async (fields, message) => {
    const answer = await call(a, { action: 'create_schedule', projectId: DEMO.project, ...INPUT, ...fields });
    expect(answer).toEqual({ status: 400, body: { error: message } });
  });

  it('refuses a project the caller does not see', async () => {
    const answer = await call(outsider, { action: 'create_schedule', projectId: DEMO.project, ...INPUT });
    expect(answer.status).toBe(403);
  });

  it('lets only the owner change a local schedule; a managed one any member', async () => {
    at('2026-03-06T01:00:00Z');
    const local = await create(a);
    const managed = await create(a, { executor: 'managed', model: 'opus', localAgent: '' });
    for (const body of [
      { action: 'update_schedule', scheduleId: local, ...INPUT, name: 'Mine now' },
      { action: 'set_schedule_status', scheduleId: local, status: 'paused' },
      { action: 'run_schedule_now', scheduleId: local },
    ]) {
      expect(await call(b, body)).toEqual({ status: 403, body: { error: 'only the owner can change a local schedule' } });
    }
    expect((await call(outsider, { action: 'set_schedule_status', scheduleId: managed, status: 'paused' })).status).toBe(404);
    expect((await call(b, { action: 'update_schedule', scheduleId: managed, ...INPUT, executor: 'managed', model: 'haiku', name: 'Shared' })).status).toBe(200);
    expect(await schedule(managed)).toMatchObject({ name: 'Shared', model: 'haiku', local_agent: '', owner_id: DEMO.userA });
    // Turning someone else's managed schedule into a local one would run it on the owner's device.
    expect((await call(b, { action: 'update_schedule', scheduleId: managed, ...INPUT })).status).toBe(403);
    // Users never write the table themselves.
    const direct = await a.from('agent_schedule').insert({ project_id: DEMO.project, owner_id: DEMO.userA, name: 'x', instruction: 'x', executor: 'managed', cron_expression: '0 9 * * *' });
    expect(direct.error).not.toBeNull();
  });

  it('pauses (manual, no next run), resumes (next run again, reason and failures cleared) and archives', async () => {
    at('2026-03-06T01:00:00Z');
    const id = await create(a);
    await t.db.query(`update public.agent_schedule set consecutive_failures = 2 where id = $1`, [id]);
    expect((await call(a, { action: 'set_schedule_status', scheduleId: id, status: 'paused' })).status).toBe(200);
    expect(await schedule(id)).toMatchObject({ status: 'paused', paused_reason: { type: 'manual' }, next_run_at: null });
    at('2026-03-10T01:00:00Z');
    expect((await call(a, { action: 'set_schedule_status', scheduleId: id, status: 'active' })).status).toBe(200);
    const resumed = await schedule(id);
    expect(resumed).toMatchObject({ status: 'active', paused_reason: null, consecutive_failures: 0 });
    expect(resumed.next_run_at.toISOString()).toBe('2026-03-11T00:00:00.000Z');
    expect((await call(a, { action: 'set_schedule_status', scheduleId: id, status: 'gone' })).status).toBe(400);
    expect((await call(a, { action: 'set_schedule_status', scheduleId: id, status: 'archived' })).status).toBe(200);
    expect((await call(a, { action: 'run_schedule_now', scheduleId: id })).status).toBe(409);
  });
});

describe('agent-schedule: claiming and settling local runs', () => {
  it('claims a queued run once, only for its owner, and settles it only for the claimer while it works', async () => {
    const now = at('2026-04-01T09:00:00Z');
    const id = await create(a);
    const { runId } = (await call(a, { action: 'run_schedule_now', scheduleId: id })).body.result;
    expect(await run(runId)).toMatchObject({ status: 'queued', trigger: 'schedule', agent_kind: 'local', title: INPUT.name });
    expect((await run(runId)).claim_deadline.getTime() - now.getTime()).toBe(30 * 60_000);

    expect((await call(b, { action: 'claim_run', runId })).status).toBe(403);
    expect((await call(a, { action: 'settle_run', runId, status: 'done', summary: 'x' })).status).toBe(409);
    expect((await call(a, { action: 'claim_run', runId })).status).toBe(200);
    expect((await call(a, { action: 'claim_run', runId })).status).toBe(409);
    expect(await run(runId)).toMatchObject({ status: 'working', claimed_by: DEMO.userA });

    expect((await call(a, { action: 'settle_run', runId, status: 'skipped' })).status).toBe(400);
    const long = 'y'.repeat(4100);
    expect((await call(a, { action: 'settle_run', runId, status: 'done', summary: long })).status).toBe(200);
    expect(await run(runId)).toMatchObject({ status: 'done', error: null, summary: 'y'.repeat(4000) });
    expect((await call(a, { action: 'settle_run', runId, status: 'failed' })).status).toBe(409);

    const notes = await t.db.query(`select type, url, recipient_user_id from public.notification where subject_id = $1`, [runId]);
    expect(notes.rows).toEqual([{ type: 'agent_run', url: `/agents/runs/${runId}`, recipient_user_id: DEMO.userA }]);
  });

  it.each([
    ['a missed run of a catch-up schedule due 3 hours ago', true, 3, 200],
    ['a missed run of a catch-up schedule due 25 hours ago', true, 25, 409],
    ['a missed run of a schedule without catch-up', false, 3, 409],
  ])('claims %s: %s', async (_what, catchUp, hoursAgo, status) => {
    const now = at('2026-04-02T09:00:00Z');
    const id = await create(a, { catchUp });
    const { rows } = await t.db.query<{ id: string }>(
      `insert into public.agent_session (project_id, schedule_id, agent_kind, title, status, error, trigger, scheduled_for)
       values ($1, $2, 'local', 'x', 'missed', 'device_offline', 'schedule', $3) returning id`,
      [DEMO.project, id, new Date(now.getTime() - hoursAgo * 3_600_000)],
    );
    expect((await call(a, { action: 'claim_run', runId: rows[0].id })).status).toBe(status);
  });

  it('settles a failed run with agent_error; three failures in a row pause the schedule', async () => {
    at('2026-04-03T09:00:00Z');
    const id = await create(a);
    for (let i = 0; i < 3; i++) {
      const { runId } = (await call(a, { action: 'run_schedule_now', scheduleId: id })).body.result;
      expect((await call(a, { action: 'claim_run', runId })).status).toBe(200);
      expect((await call(a, { action: 'settle_run', runId, status: 'failed', summary: '' })).status).toBe(200);
      expect(await run(runId)).toMatchObject({ status: 'failed', error: 'agent_error' });
    }
    expect(await schedule(id)).toMatchObject({ status: 'paused', paused_reason: { type: 'consecutive_failures' }, consecutive_failures: 3, next_run_at: null });
  });
});

describe('the scheduler on a fake clock', () => {
  it('queues a due local run, marks it missed after its claim window, and skips a run due while one still waits', async () => {
    at('2026-05-04T00:00:00Z');
    const id = await create(a, { cronExpression: '0 * * * *', timezone: 'UTC' });
    const due = new Date('2026-05-04T00:00:00Z');
    await setDue(id, due);
    await t.db.query(`update public.agent_schedule set claim_window_minutes = 90 where id = $1`, [id]);

    await runSchedulerStep(t.db, at('2026-05-04T00:00:20Z'));
    let runs = await runsOf(id);
    expect(runs.map((r) => [r.status, r.scheduled_for.toISOString(), r.claim_deadline.toISOString()])).toEqual([
      ['queued', '2026-05-04T00:00:00.000Z', '2026-05-04T01:30:00.000Z'],
    ]);
    expect((await schedule(id)).next_run_at.toISOString()).toBe('2026-05-04T01:00:00.000Z');
    expect((await schedule(id)).last_run_at.toISOString()).toBe('2026-05-04T00:00:00.000Z');

    // Nothing is due in between.
    await runSchedulerStep(t.db, at('2026-05-04T00:30:00Z'));
    expect(await runsOf(id)).toHaveLength(1);

    // 01:00 is due while the first still waits for a device: skipped, overlap.
    await runSchedulerStep(t.db, at('2026-05-04T01:00:05Z'));
    runs = await runsOf(id);
    expect(runs.map((r) => [r.status, r.error])).toEqual([
      ['queued', null],
      ['skipped', 'overlap'],
    ]);

    // Past the claim deadline the first is missed: the device was offline.
    await runSchedulerStep(t.db, at('2026-05-04T01:31:00Z'));
    runs = await runsOf(id);
    expect(runs.map((r) => [r.status, r.error])).toEqual([
      ['missed', 'device_offline'],
      ['skipped', 'overlap'],
    ]);
    const notified = await t.db.query<{ subject_id: string }>(`select subject_id from public.notification where subject_id = any($1::text[]) order by created_at`, [runs.map((r) => r.id)]);
    expect(notified.rows.map((row) => row.subject_id).sort()).toEqual(runs.map((r) => r.id).sort());

    // 02:00 comes due with nothing waiting: a new queued run.
    await runSchedulerStep(t.db, at('2026-05-04T02:00:00Z'));
    expect((await runsOf(id)).map((r) => r.status)).toEqual(['missed', 'skipped', 'queued']);
  });

  it('runs a due managed schedule on the stand-in: events stored, done with a summary and credits by the model weight', async () => {
    at('2026-05-05T00:00:00Z');
    const cases = [
      ['opus', 10],
      ['haiku', 1],
    ] as const;
    for (const [model, credits] of cases) {
      const id = await create(a, { executor: 'managed', model, localAgent: '', cronExpression: '0 9 * * *', timezone: 'UTC' });
      await setDue(id, new Date('2026-05-05T09:00:00Z'));
      await runSchedulerStep(t.db, at('2026-05-05T09:00:30Z'));
      const [managedRun] = await runsOf(id);
      expect(managedRun).toMatchObject({ status: 'done', agent_kind: 'managed', model, credits_used: String(credits) });
      expect(managedRun.summary).toContain(INPUT.instruction);
      const events = await t.db.query<{ kind: string }>(`select kind from public.agent_session_event where session_id = $1 order by seq`, [managedRun.id]);
      expect(events.rows.map((e) => e.kind)).toEqual(['status', 'thought', 'action', 'response']);
      expect((await schedule(id)).next_run_at.toISOString()).toBe('2026-05-06T09:00:00.000Z');
      const note = await t.db.query(`select url from public.notification where subject_id = $1`, [managedRun.id]);
      expect(note.rows).toEqual([{ url: `/agents/runs/${managedRun.id}` }]);
      await call(a, { action: 'set_schedule_status', scheduleId: id, status: 'archived' });
    }
  });

  it('takes the same step inside run_schedule_now', async () => {
    at('2026-05-06T00:00:00Z');
    const waiting = await create(a, { cronExpression: '0 * * * *', timezone: 'UTC' });
    await setDue(waiting, new Date('2026-05-06T00:00:00Z'));
    const other = await create(a, { executor: 'managed', model: 'sonnet', localAgent: '' });
    at('2026-05-06T00:10:00Z');
    expect((await call(a, { action: 'run_schedule_now', scheduleId: other })).status).toBe(200);
    expect((await runsOf(waiting)).map((r) => r.status)).toEqual(['queued']);
    expect((await runsOf(other)).map((r) => [r.status, r.credits_used])).toEqual([['done', '4']]);
  });
});

describe('credits and pauses the system makes', () => {
  // Schedules left by earlier tests would come due on these clocks and spend credits too.
  beforeEach(() => t.db.query(`update public.agent_schedule set status = 'archived', next_run_at = null where status <> 'archived'`));

  const agentCredits = async () =>
    Number(
      (await t.db.query<{ n: string }>(`select coalesce(sum(credits), 0)::text as n from public.credit_usage where workspace_id = $1 and feature = 'agent'`, [DEMO.workspace]))
        .rows[0].n,
    );

  /** Runs `fn` while the demo workspace has spent its whole month's grant. */
  async function withoutCredits(fn: () => Promise<void>): Promise<void> {
    const { rows } = await t.db.query<{ id: string }>(
      `insert into public.credit_usage (workspace_id, user_id, feature, credits) values ($1, $2, 'meeting_stt', 1000000) returning id`,
      [DEMO.workspace, DEMO.userB],
    );
    try {
      await fn();
    } finally {
      await t.db.query(`delete from public.credit_usage where id = $1`, [rows[0].id]);
    }
  }

  it('spends a managed run\'s credits from the workspace, charged to the schedule\'s owner', async () => {
    at('2026-06-01T00:00:00Z');
    const id = await create(a, { executor: 'managed', model: 'opus', localAgent: '', cronExpression: '0 9 * * *', timezone: 'UTC' });
    const before = await agentCredits();
    const byOwner = `select count(*)::int as n from public.credit_usage where user_id = $1 and feature = 'agent' and credits = 10`;
    const ownerBefore = (await t.db.query<{ n: number }>(byOwner, [DEMO.userA])).rows[0].n;
    // Another member's "Run now" still charges the owner's schedule.
    expect((await call(b, { action: 'run_schedule_now', scheduleId: id })).status).toBe(200);
    expect((await agentCredits()) - before).toBe(10);
    expect((await t.db.query<{ n: number }>(byOwner, [DEMO.userA])).rows[0].n).toBe(ownerBefore + 1);
    // A local run spends nothing.
    const local = await create(a);
    expect((await call(a, { action: 'run_schedule_now', scheduleId: local })).status).toBe(200);
    expect((await agentCredits()) - before).toBe(10);
  });

  it('pauses a due managed schedule when the workspace is out of credits; a local one still queues; resuming plans again', async () => {
    at('2026-06-02T00:00:00Z');
    const managed = await create(a, { executor: 'managed', model: 'sonnet', localAgent: '', cronExpression: '0 9 * * *', timezone: 'UTC' });
    const local = await create(a, { cronExpression: '0 9 * * *', timezone: 'UTC' });
    await setDue(managed, new Date('2026-06-02T09:00:00Z'));
    await setDue(local, new Date('2026-06-02T09:00:00Z'));
    const before = await agentCredits();
    await withoutCredits(async () => {
      await runSchedulerStep(t.db, at('2026-06-02T09:00:10Z'));
    });
    expect(await agentCredits()).toBe(before);
    const [skipped] = await runsOf(managed);
    expect(skipped).toMatchObject({ status: 'skipped', error: 'credits_exhausted', credits_used: '0' });
    expect(skipped.scheduled_for.toISOString()).toBe('2026-06-02T09:00:00.000Z');
    expect(await schedule(managed)).toMatchObject({ status: 'paused', paused_reason: { type: 'credits_exhausted' }, next_run_at: null });
    const note = await t.db.query(`select recipient_user_id, url from public.notification where subject_id = $1`, [skipped.id]);
    expect(note.rows).toEqual([{ recipient_user_id: DEMO.userA, url: `/agents/runs/${skipped.id}` }]);
    expect((await runsOf(local)).map((r) => r.status)).toEqual(['queued']);
    expect((await schedule(local)).status).toBe('active');

    // Paused: later steps make nothing.
    await runSchedulerStep(t.db, at('2026-06-03T09:00:10Z'));
    expect(await runsOf(managed)).toHaveLength(1);
    // Resumed once credits are back: the next scheduled time, reason cleared.
    at('2026-06-03T10:00:00Z');
    expect((await call(a, { action: 'set_schedule_status', scheduleId: managed, status: 'active' })).status).toBe(200);
    const resumed = await schedule(managed);
    expect(resumed).toMatchObject({ status: 'active', paused_reason: null });
    expect(resumed.next_run_at.toISOString()).toBe('2026-06-04T09:00:00.000Z');
  });

  it('refuses "Run now" of a managed schedule without credits, recording the skipped run and the pause', async () => {
    at('2026-06-05T00:00:00Z');
    const id = await create(a, { executor: 'managed', model: 'haiku', localAgent: '' });
    await withoutCredits(async () => {
      const answer = await call(a, { action: 'run_schedule_now', scheduleId: id });
      expect(answer).toEqual({
        status: 402,
        body: { error: 'credits_exhausted: the workspace has no AI credits left this month', code: 'credits_exhausted' },
      });
    });
    expect((await runsOf(id)).map((r) => [r.status, r.error])).toEqual([['skipped', 'credits_exhausted']]);
    expect(await schedule(id)).toMatchObject({ status: 'paused', paused_reason: { type: 'credits_exhausted' } });
  });

  it('pauses the schedules of an owner who leaves the project at once, skipping the runs waiting for their device', async () => {
    at('2026-06-06T00:00:00Z');
    const { data: session } = await outsider.auth.getSession();
    const leaverId = session.session!.user.id;
    await t.db.query(`insert into public.project_membership (project_id, user_id, role) values ($1, $2, 'member')`, [DEMO.project, leaverId]);
    try {
      const local = await create(outsider, { cronExpression: '0 9 * * *', timezone: 'UTC' });
      const managed = await create(outsider, { executor: 'managed', model: 'sonnet', localAgent: '', cronExpression: '0 9 * * *', timezone: 'UTC' });
      const paused = await create(outsider, { executor: 'managed', model: 'haiku', localAgent: '' });
      await call(outsider, { action: 'set_schedule_status', scheduleId: paused, status: 'paused' });
      const archived = await create(outsider, { executor: 'managed', model: 'haiku', localAgent: '' });
      await call(outsider, { action: 'set_schedule_status', scheduleId: archived, status: 'archived' });
      const { runId: queued } = (await call(outsider, { action: 'run_schedule_now', scheduleId: local })).body.result;
      // A schedule of someone who stays is left alone.
      const stays = await create(a, { cronExpression: '0 9 * * *', timezone: 'UTC' });

      await t.db.query(`delete from public.project_membership where project_id = $1 and user_id = $2`, [DEMO.project, leaverId]);
      for (const id of [local, managed, paused]) {
        expect(await schedule(id)).toMatchObject({ status: 'paused', paused_reason: { type: 'owner_left' }, next_run_at: null });
      }
      expect((await schedule(archived)).status).toBe('archived');
      expect(await schedule(stays)).toMatchObject({ status: 'active', paused_reason: null });
      expect(await run(queued)).toMatchObject({ status: 'skipped', error: 'owner_left' });
      expect((await call(outsider, { action: 'claim_run', runId: queued })).status).toBe(409);
    } finally {
      await t.db.query(`delete from public.project_membership where project_id = $1 and user_id = $2`, [DEMO.project, leaverId]);
    }
  });

  it('pauses them when the owner leaves the workspace, unless they stay a member of the project', async () => {
    at('2026-06-06T12:00:00Z');
    const { data: session } = await outsider.auth.getSession();
    const leaverId = session.session!.user.id;
    await t.db.query(`insert into public.membership (workspace_id, user_id, role) values ($1, $2, 'member')`, [DEMO.workspace, leaverId]);
    try {
      const id = await create(outsider, { executor: 'managed', model: 'haiku', localAgent: '' });
      // Still in the project by its own membership: nothing changes.
      await t.db.query(`insert into public.project_membership (project_id, user_id, role) values ($1, $2, 'member')`, [DEMO.project, leaverId]);
      await t.db.query(`delete from public.membership where workspace_id = $1 and user_id = $2`, [DEMO.workspace, leaverId]);
      expect((await schedule(id)).status).toBe('active');
      await t.db.query(`insert into public.membership (workspace_id, user_id, role) values ($1, $2, 'member')`, [DEMO.workspace, leaverId]);
      await t.db.query(`delete from public.project_membership where project_id = $1 and user_id = $2`, [DEMO.project, leaverId]);
      expect((await schedule(id)).status).toBe('active');
      // Out of both: paused.
      await t.db.query(`delete from public.membership where workspace_id = $1 and user_id = $2`, [DEMO.workspace, leaverId]);
      expect(await schedule(id)).toMatchObject({ status: 'paused', paused_reason: { type: 'owner_left' } });
    } finally {
      await t.db.query(`delete from public.membership where workspace_id = $1 and user_id = $2`, [DEMO.workspace, leaverId]);
      await t.db.query(`delete from public.project_membership where project_id = $1 and user_id = $2`, [DEMO.project, leaverId]);
    }
  });

  it('pauses again, at its due time or on "Run now", a schedule resumed although its owner has left; refuses that owner\'s claim', async () => {
    at('2026-06-07T00:00:00Z');
    const { data: session } = await outsider.auth.getSession();
    const leaverId = session.session!.user.id;
    await t.db.query(`insert into public.project_membership (project_id, user_id, role) values ($1, $2, 'member')`, [DEMO.project, leaverId]);
    let local: string;
    let managed: string;
    let queued: string;
    try {
      local = await create(outsider, { cronExpression: '0 9 * * *', timezone: 'UTC' });
      managed = await create(outsider, { executor: 'managed', model: 'sonnet', localAgent: '', cronExpression: '0 9 * * *', timezone: 'UTC' });
      queued = (await call(outsider, { action: 'run_schedule_now', scheduleId: local })).body.result.runId;
    } finally {
      await t.db.query(`delete from public.project_membership where project_id = $1 and user_id = $2`, [DEMO.project, leaverId]);
    }
    // A remaining member resumes the managed one; it comes due.
    expect((await call(a, { action: 'set_schedule_status', scheduleId: managed, status: 'active' })).status).toBe(200);
    await setDue(managed, new Date('2026-06-07T09:00:00Z'));
    const before = await agentCredits();
    await runSchedulerStep(t.db, at('2026-06-07T09:00:10Z'));
    expect((await runsOf(managed)).map((r) => [r.status, r.error])).toEqual([['skipped', 'owner_left']]);
    expect(await schedule(managed)).toMatchObject({ status: 'paused', paused_reason: { type: 'owner_left' }, next_run_at: null });
    expect((await call(a, { action: 'set_schedule_status', scheduleId: managed, status: 'active' })).status).toBe(200);
    expect(await call(a, { action: 'run_schedule_now', scheduleId: managed })).toEqual({
      status: 409,
      body: { error: "owner_left: the schedule's owner is no longer in this project", code: 'owner_left' },
    });
    expect(await agentCredits()).toBe(before);
    expect((await runsOf(managed)).map((r) => r.error)).toEqual(['owner_left', 'owner_left']);

    // A run still queued for the departed owner however it came to be: their claim is refused and the run skipped.
    await t.db.query(`update public.agent_session set status = 'queued', error = null where id = $1`, [queued]);
    await t.db.query(`update public.agent_schedule set status = 'active', paused_reason = null where id = $1`, [local]);
    expect(await call(outsider, { action: 'claim_run', runId: queued })).toEqual({
      status: 403,
      body: { error: 'owner_left: you are no longer in this project', code: 'owner_left' },
    });
    expect(await run(queued)).toMatchObject({ status: 'skipped', error: 'owner_left', claimed_by: null });
    expect(await schedule(local)).toMatchObject({ status: 'paused', paused_reason: { type: 'owner_left' }, next_run_at: null });
  });
});
