import { FunctionsHttpError, type SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEMO, startCloud, type TestCloud } from './support.js';

// Sprint runs through the real client: creation, the planned -> active -> completed moves with
// their fixed points, the daily burndown snapshot and the hidden link that makes a completed
// sprint's report list what was carried over.

let t: TestCloud;
let a: SupabaseClient;
let outsider: SupabaseClient;
let sprint1: string;
const SPRINT2 = '00000000-0000-4000-8000-0000000000d2';
const issueId = (n: number) => `00000000-0000-4000-8001-${n.toString(16).padStart(12, '0')}`;

async function call(client: SupabaseClient, body: Record<string, unknown>): Promise<{ status: number; result?: any; error?: string }> {
  const { data, error } = await client.functions.invoke('scrum', { body });
  if (!error) return { status: 200, result: (data as { result: unknown }).result };
  const response = (error as FunctionsHttpError).context as Response;
  return { status: response.status, error: ((await response.json()) as { error: string }).error };
}

async function ok(body: Record<string, unknown>): Promise<any> {
  const answer = await call(a, body);
  expect(answer, JSON.stringify(answer)).toMatchObject({ status: 200 });
  return answer.result;
}

/** The sprints an issue is in, as a signed-in member reads them. */
async function sprintsSeen(n: number): Promise<string[]> {
  const { data, error } = await a.from('sprint_item').select('sprint_id').eq('issue_id', issueId(n));
  if (error) throw error;
  return data.map((row) => row.sprint_id as string).sort();
}

const sprintRow = async (id: string) =>
  (await t.db.query<Record<string, any>>(`select * from public.sprint where id = $1`, [id])).rows[0];
const todaysSnapshot = async (id: string) =>
  (await t.db.query<{ remaining_points: number }>(
    `select remaining_points from public.sprint_snapshot where sprint_id = $1 and snapshot_on = (now() at time zone 'utc')::date`, [id])).rows[0]?.remaining_points;
const expectedPoints = async (id: string) =>
  (await t.db.query<{ committed: number; done: number }>(
    `select coalesce(sum(coalesce(i.story_points, 0)), 0)::int as committed,
            coalesce(sum(coalesce(i.story_points, 0)) filter (where i.status_label = 'done'), 0)::int as done
     from public.sprint_item si join public.issue i on i.id = si.issue_id where si.sprint_id = $1 and not si.hidden`, [id])).rows[0];

beforeAll(async () => {
  t = await startCloud();
  a = await t.signedIn(DEMO.emailA);
  outsider = t.client();
  const { error } = await outsider.auth.signUp({ email: 'sprint-outsider@example.test', password: 'outsider-pw' });
  if (error) throw error;
  sprint1 = (await t.db.query<{ id: string }>(`select id from public.sprint where name = 'Sprint 1'`)).rows[0].id;
}, 180_000);
afterAll(() => t.close());

describe('create_sprint', () => {
  it('creates a planned sprint with midnight dates and a trimmed name', async () => {
    const { sprint } = await ok({ action: 'create_sprint', projectId: DEMO.project, name: ' Sprint 3 ', goal: '',
      startDate: '2027-01-04T00:00:00.000Z', endDate: '2027-01-17T00:00:00.000Z' });
    expect(sprint).toMatchObject({ name: 'Sprint 3', goal: null, state: 'planned', project_id: DEMO.project, committed_points: null });
    expect(new Date(sprint.end_date).toISOString()).toBe('2027-01-17T00:00:00.000Z');
  });

  it.each([
    [{ name: 'Backwards', startDate: '2027-01-10', endDate: '2027-01-09' }, 400, /endDate/],
    [{ name: '   ', startDate: '2027-01-10', endDate: '2027-01-20' }, 400, /name/],
    [{ name: 'Bad date', startDate: 'soon' }, 400, /startDate/],
  ])('refuses %o', async (fields, status, message) => {
    const answer = await call(a, { action: 'create_sprint', projectId: DEMO.project, ...fields });
    expect(answer.status).toBe(status);
    expect(answer.error).toMatch(message);
  });

  it('refuses a project the caller cannot see', async () => {
    const answer = await call(outsider, { action: 'create_sprint', projectId: DEMO.project, name: 'Mine now' });
    expect(answer.status).toBe(404);
  });
});

describe('a sprint run', () => {
  it('keeps the burndown snapshot of today current as the sprint\'s issues change', async () => {
    const before = await todaysSnapshot(sprint1);
    const { committed, done } = await expectedPoints(sprint1);
    expect(before).toBe(committed - done);
    // Issue 2 is in Sprint 1 with 2 points and not done.
    await t.db.query(`update public.issue set status_label = 'done' where id = $1`, [issueId(2)]);
    expect(await todaysSnapshot(sprint1)).toBe(before! - 2);
  });

  it('hides a link to the running sprint when the issue moves on, and shows it once the sprint is completed', async () => {
    expect(await sprintsSeen(4)).toEqual([sprint1]);
    await ok({ action: 'assign_sprint_item', sprintId: SPRINT2, issueId: issueId(4) });
    expect(await sprintsSeen(4)).toEqual([SPRINT2]);
    await ok({ action: 'remove_sprint_item', sprintId: sprint1, issueId: issueId(5) });
    expect(await sprintsSeen(5)).toEqual([]);
    // Back into the running sprint: the same link shows again.
    await ok({ action: 'assign_sprint_item', sprintId: sprint1, issueId: issueId(5) });
    expect(await sprintsSeen(5)).toEqual([sprint1]);
    await ok({ action: 'remove_sprint_item', sprintId: sprint1, issueId: issueId(5) });
    // A planned sprint's link goes for good.
    await ok({ action: 'remove_sprint_item', sprintId: SPRINT2, issueId: issueId(4) });
    await ok({ action: 'assign_sprint_item', sprintId: SPRINT2, issueId: issueId(4) });
    expect(await sprintsSeen(4)).toEqual([SPRINT2]);

    const refused = await call(a, { action: 'transition_sprint', sprintId: SPRINT2, state: 'active' });
    expect(refused).toMatchObject({ status: 409, error: expect.stringMatching(/another sprint/) });

    const { done } = await expectedPoints(sprint1);
    const { sprint } = await ok({ action: 'transition_sprint', sprintId: sprint1, state: 'completed' });
    expect(sprint).toMatchObject({ state: 'completed', completed_points: done });
    expect(await sprintsSeen(4)).toEqual([sprint1, SPRINT2].sort());
    expect(await sprintsSeen(5)).toEqual([sprint1]);

    const { committed } = await expectedPoints(SPRINT2);
    const started = await ok({ action: 'transition_sprint', sprintId: SPRINT2, state: 'active' });
    expect(started.sprint).toMatchObject({ state: 'active', committed_points: committed });
    expect(await todaysSnapshot(SPRINT2)).toBe(committed - (await expectedPoints(SPRINT2)).done);
    // Started sprints keep their baseline when issues join later.
    await ok({ action: 'assign_sprint_item', sprintId: SPRINT2, issueId: issueId(8) });
    expect((await sprintRow(SPRINT2)).committed_points).toBe(committed);
  });

  it.each([
    ['a completed sprint cannot start', () => sprint1, 'active', 409],
    ['an active sprint cannot start again', () => SPRINT2, 'active', 409],
    ['an unknown state', () => SPRINT2, 'closed', 400],
  ])('%s', async (_name, sprint, state, status) => {
    expect((await call(a, { action: 'transition_sprint', sprintId: sprint(), state })).status).toBe(status);
  });

  it('lets only those who see the project move a sprint', async () => {
    expect((await call(outsider, { action: 'transition_sprint', sprintId: SPRINT2, state: 'completed' })).status).toBe(404);
  });
});
