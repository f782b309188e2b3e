import { FunctionsHttpError, type RealtimeChannel, type SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEMO, startCloud, until, type TestCloud } from './support.js';

// The work functions and tables through the real client: every action, who may see and write
// what, the change log with its wake broadcast, attachments and the refusals of bad input.

let t: TestCloud;
let a: SupabaseClient;
let outsider: SupabaseClient;
let appRepo: string;
let docsRepo: string;
let sprint1: string;
const LABS = '00000000-0000-4000-8000-0000000000c2';
const SPRINT2 = '00000000-0000-4000-8000-0000000000d2';
const EPIC = '00000000-0000-4000-8000-0000000000f1';
const LINKED_MILESTONE = '00000000-0000-4000-8000-0000000000e1';
const issueId = (n: number) => `00000000-0000-4000-8001-${n.toString(16).padStart(12, '0')}`;

type Answer = { status: number; result?: any; error?: string };

async function call(client: SupabaseClient, fn: string, body: Record<string, unknown>): Promise<Answer> {
  const { data, error } = await client.functions.invoke(fn, { body });
  if (!error) return { status: 200, result: (data as { result: unknown }).result };
  expect(error).toBeInstanceOf(FunctionsHttpError);
  const response = (error as FunctionsHttpError).context as Response;
  return { status: response.status, error: ((await response.json()) as { error: string }).error };
}

async function ok(client: SupabaseClient, fn: string, body: Record<string, unknown>): Promise<any> {
  const answer = await call(client, fn, body);
  expect(answer, JSON.stringify(answer)).toMatchObject({ status: 200 });
  return answer.result;
}

async function issueRow(id: string): Promise<Record<string, any>> {
  return (await t.db.query<Record<string, any>>(`select * from public.issue where id = $1`, [id])).rows[0];
}

async function get(client: SupabaseClient | null, query: string): Promise<Response> {
  const token = client ? (await client.auth.getSession()).data.session?.access_token : undefined;
  return t.cloud.fetch(`http://127.0.0.1:54321/functions/v1/work-item?${query}`, {
    headers: { apikey: t.cloud.settings.publishableKey, ...(token ? { authorization: `Bearer ${token}` } : {}) },
  });
}

function subscribe(channel: RealtimeChannel): Promise<string> {
  return new Promise((resolve) => channel.subscribe((status) => status !== 'CLOSED' && resolve(status)));
}

beforeAll(async () => {
  t = await startCloud();
  a = await t.signedIn(DEMO.emailA);
  outsider = t.client();
  const { error } = await outsider.auth.signUp({ email: 'stranger@example.test', password: 'stranger-pw' });
  if (error) throw error;
  const repos = (await t.db.query<{ id: string; name: string }>(`select id, name from public.repository`)).rows;
  appRepo = repos.find((repo) => repo.name === 'demo-app')!.id;
  docsRepo = repos.find((repo) => repo.name === 'demo-docs')!.id;
  sprint1 = (await t.db.query<{ id: string }>(`select id from public.sprint where name = 'Sprint 1'`)).rows[0].id;
}, 180_000);
afterAll(() => t.close());

describe('issue actions', () => {
  it.each([
    ['work-item', { action: 'setStatus', statusKey: 'done' }, { status_label: 'done', state: 'closed' }],
    ['work-item', { action: 'setStatus', statusKey: 'todo' }, { status_label: 'todo', state: 'open' }],
    ['work-item', { action: 'setPriority', priorityKey: 'urgent' }, { priority_label: 'urgent' }],
    ['work-item', { action: 'setMilestone', milestoneId: LINKED_MILESTONE }, { milestone_id: LINKED_MILESTONE }],
    ['work-item', { action: 'setMilestone', milestoneId: null }, { milestone_id: null }],
    ['work-item', { action: 'setAssignees', assigneeUserIds: [DEMO.userB, DEMO.userA] },
      { assignee_user_id: DEMO.userB, assignees: [{ externalId: DEMO.userB, login: 'teammate' }, { externalId: DEMO.userA, login: 'demo' }] }],
    ['work-item', { action: 'setAssignees', assigneeUserIds: [] }, { assignee_user_id: null, assignees: [] }],
    ['work-item', { action: 'addLabel', label: 'bug' }, { labels: ['enhancement', 'bug'] }],
    ['work-item', { action: 'addLabel', label: 'bug' }, { labels: ['enhancement', 'bug'] }],
    ['work-item', { action: 'removeLabel', label: 'enhancement' }, { labels: ['bug'] }],
    ['work-item', { action: 'setAgent', agentKey: 'claude' }, { labels: ['bug', 'agent:claude'] }],
    ['work-item', { action: 'setAgent', agentKey: 'codex' }, { labels: ['bug', 'agent:codex'] }],
    ['work-item', { action: 'setAgent', agentKey: null }, { labels: ['bug'] }],
    ['work-item', { action: 'update', title: ' Renamed ', body: 'New body' }, { title: 'Renamed', body: 'New body' }],
    ['scrum', { action: 'set_story_points', storyPoints: 13 }, { story_points: 13 }],
    ['scrum', { action: 'set_story_points', storyPoints: null }, { story_points: null }],
    ['scrum', { action: 'set_backlog_rank', backlogRank: '0k2' }, { backlog_rank: '0k2' }],
  ])('%s %o writes the row', async (fn, body, expected) => {
    await ok(a, fn, { ...body, issueId: issueId(1) });
    expect(await issueRow(issueId(1))).toMatchObject(expected);
  });

  it('moves an issue between sprints, one open sprint at a time', async () => {
    const sprintsOf = async (id: string) =>
      (await t.db.query<{ sprint_id: string }>(`select sprint_id from public.sprint_item where issue_id = $1 and not hidden`, [id])).rows.map((r) => r.sprint_id);
    await ok(a, 'scrum', { action: 'assign_sprint_item', sprintId: sprint1, issueId: issueId(20) });
    expect(await sprintsOf(issueId(20))).toEqual([sprint1]);
    await ok(a, 'scrum', { action: 'assign_sprint_item', sprintId: SPRINT2, issueId: issueId(20) });
    expect(await sprintsOf(issueId(20))).toEqual([SPRINT2]);
    // The link to the running sprint stays, hidden, for its report.
    expect((await t.db.query(`select 1 from public.sprint_item where issue_id = $1 and sprint_id = $2 and hidden`, [issueId(20), sprint1])).rows).toHaveLength(1);
    await ok(a, 'scrum', { action: 'remove_sprint_item', sprintId: SPRINT2, issueId: issueId(20) });
    expect(await sprintsOf(issueId(20))).toEqual([]);
  });

  it('creates issues in a repository with the next number and an external id, and drafts without', async () => {
    const { issue } = await ok(a, 'work-item', {
      action: 'create', repositoryId: appRepo, title: 'From the app', body: 'text', sprintId: sprint1,
      labels: ['bug'], statusKey: 'todo', priorityKey: 'high', assigneeUserIds: [DEMO.userB], points: 5,
    });
    expect(issue).toMatchObject({ number: 25, repository_id: appRepo, status_label: 'todo', priority_label: 'high', story_points: 5,
      labels: ['bug'], assignee_user_id: DEMO.userB, created_by: DEMO.userA, project_id: DEMO.project });
    expect(issue.external_id).toMatch(/^I_/);
    const second = await ok(a, 'work-item', { action: 'create', repositoryId: appRepo, title: 'Next', body: '' });
    expect(second.issue.number).toBe(26);

    const { issue: draft } = await ok(a, 'work-item', { action: 'create', projectId: DEMO.project, title: 'A draft', statusKey: 'todo', priorityKey: 'low' });
    expect(draft).toMatchObject({ external_id: null, number: null, repository_id: null, status_label: 'todo' });
    const published = await ok(a, 'work-item', { action: 'publish_draft', draftId: draft.id, repositoryId: appRepo, statusKey: 'in-progress', branchSlug: 'a-draft' });
    expect(published.issue).toMatchObject({ id: draft.id, number: 27, repository_id: appRepo, status_label: 'in-progress' });
    expect((await t.db.query(`select name from public.issue_branch where issue_id = $1`, [draft.id])).rows).toEqual([{ name: '27-a-draft' }]);
    expect(await call(a, 'work-item', { action: 'delete', issueId: draft.id })).toMatchObject({ status: 400 });

    const other = await ok(a, 'work-item', { action: 'create', projectId: DEMO.project, title: 'Gone soon' });
    await ok(a, 'work-item', { action: 'delete', issueId: other.issue.id });
    expect(await issueRow(other.issue.id)).toBeUndefined();
  });

  it('transfers an issue to another repository with a new number, and comments as the caller', async () => {
    const { issue } = await ok(a, 'work-item', { action: 'transfer', issueId: issueId(2), targetRepositoryId: docsRepo });
    expect(issue).toMatchObject({ repository_id: docsRepo, number: 1 });
    const { comment } = await ok(a, 'work-item', { action: 'comment', issueId: issueId(2), body: 'Looks good' });
    expect(comment).toMatchObject({ body: 'Looks good', author_user_id: DEMO.userA, issue_id: issueId(2) });
  });

  it('finds issues by text and by number', async () => {
    const { data } = await a.rpc('search_issue_ids', { search_query: 'burndown' });
    expect((data as { id: string }[]).map((row) => row.id).sort()).toEqual([issueId(6), issueId(18)]);
    const byNumber = await a.rpc('search_issue_ids', { search_query: '#7' });
    expect(byNumber.data).toEqual([{ id: issueId(7) }]);
    const wildcard = await a.rpc('search_issue_ids', { search_query: '%' });
    expect(wildcard.data).toEqual([]);
  });
});

describe('labels and statuses', () => {
  it('creates, renames and deletes a label, rewriting the issues of the repository', async () => {
    expect((await ok(a, 'work-item', { action: 'listLabels', repositoryId: appRepo })).labels.map((l: any) => l.name))
      .toEqual(['bug', 'documentation', 'enhancement', 'good first issue']);
    expect((await ok(a, 'work-item', { action: 'createLabel', repositoryId: appRepo, name: 'ux', color: '#AbC' })).label)
      .toEqual({ name: 'ux', color: 'abc', description: '' });
    expect(await call(a, 'work-item', { action: 'createLabel', repositoryId: appRepo, name: 'ux', color: 'abcdef' }))
      .toMatchObject({ status: 409 });
    await ok(a, 'work-item', { action: 'addLabel', issueId: issueId(3), label: 'ux' });
    const before = (await issueRow(issueId(3))).labels;
    const renamed = await ok(a, 'work-item', { action: 'updateLabel', repositoryId: appRepo, name: 'ux', newName: 'design', color: '0e8a16' });
    expect(renamed.label).toEqual({ name: 'design', color: '0e8a16', description: '' });
    expect((await issueRow(issueId(3))).labels).toEqual(before.map((l: string) => (l === 'ux' ? 'design' : l)));
    await ok(a, 'work-item', { action: 'deleteLabel', repositoryId: appRepo, name: 'design' });
    expect((await issueRow(issueId(3))).labels).not.toContain('design');
    expect(await call(a, 'work-item', { action: 'deleteLabel', repositoryId: appRepo, name: 'design' })).toMatchObject({ status: 404 });
  });

  it('defines a status before the first done status, giving a project without statuses the defaults', async () => {
    const keysOf = async (project: string) =>
      (await t.db.query<{ key: string }>(`select key from public.status_option where project_id = $1 order by "order"`, [project])).rows.map((r) => r.key);
    await ok(a, 'manage', { action: 'define_status', projectId: DEMO.project, key: 'qa', displayName: 'QA', color: '#38bdf8', order: 6, category: 'todo' });
    expect(await keysOf(DEMO.project)).toEqual(['backlog', 'todo', 'in-progress', 'ready-for-agent', 'in-review', 'qa', 'done']);
    await ok(a, 'manage', { action: 'define_status', projectId: LABS, key: 'wontfix', displayName: "Won't fix", color: '#8b95a3', order: 6, category: 'done' });
    expect(await keysOf(LABS)).toEqual(['backlog', 'todo', 'in-progress', 'ready-for-agent', 'in-review', 'done', 'wontfix']);
    expect(await call(a, 'manage', { action: 'define_status', projectId: LABS, key: 'done', displayName: 'Done', color: '#3fb97f', order: 1, category: 'done' }))
      .toMatchObject({ status: 409 });
    // A custom closing status closes the issue it is set on.
    await ok(a, 'work-item', { action: 'setStatus', issueId: issueId(5), statusKey: 'qa' });
    expect(await issueRow(issueId(5))).toMatchObject({ status_label: 'qa', state: 'open' });
  });
});

describe('epics and milestones', () => {
  it('creates and edits epics, links issues and refuses dependency cycles and other projects', async () => {
    const first = (await ok(a, 'scrum', { action: 'create_epic', projectId: DEMO.project, name: 'Sync', description: '', color: '#38bdf8', startDate: '2026-01-05', targetDate: null, order: 1 })).epic;
    expect(first).toMatchObject({ name: 'Sync', color: '#38bdf8', order: 1, archived: false });
    const second = (await ok(a, 'scrum', { action: 'create_epic', projectId: DEMO.project, name: 'Search', color: '#c084fc' })).epic;
    // Without an order a new epic goes last.
    const epics = (await t.db.query<{ n: number }>(`select count(*)::int as n from public.epic where project_id = $1`, [DEMO.project])).rows[0].n;
    expect(second.order).toBe(epics - 1);
    const edited = (await ok(a, 'scrum', { action: 'update_epic', epicId: first.id, name: 'Sync engine', archived: true, targetDate: '2026-03-01' })).epic;
    // Placed before an epic at order 0, a row takes a negative order.
    expect((await ok(a, 'scrum', { action: 'update_epic', epicId: second.id, order: -1024 })).epic.order).toBe(-1024);
    expect((await call(a, 'scrum', { action: 'update_epic', epicId: second.id, order: 1.5 })).status).toBe(400);
    expect(edited).toMatchObject({ name: 'Sync engine', archived: true, color: '#38bdf8' });

    await ok(a, 'scrum', { action: 'assign_epic_item', epicId: first.id, issueId: issueId(9) });
    await ok(a, 'scrum', { action: 'assign_epic_item', epicId: first.id, issueId: issueId(9) });
    expect((await t.db.query(`select 1 from public.epic_item where epic_id = $1`, [first.id])).rows).toHaveLength(1);
    await ok(a, 'scrum', { action: 'remove_epic_item', epicId: first.id, issueId: issueId(9) });
    expect((await t.db.query(`select 1 from public.epic_item where epic_id = $1`, [first.id])).rows).toHaveLength(0);

    await ok(a, 'scrum', { action: 'add_epic_dependency', epicId: first.id, dependsOnEpicId: second.id });
    await ok(a, 'scrum', { action: 'add_epic_dependency', epicId: second.id, dependsOnEpicId: EPIC });
    const cycle = await call(a, 'scrum', { action: 'add_epic_dependency', epicId: EPIC, dependsOnEpicId: first.id });
    expect(cycle.status).toBe(409);
    expect(cycle.error).toContain('conflict');
    const labs = (await ok(a, 'scrum', { action: 'create_epic', projectId: LABS, name: 'Elsewhere', color: '#f59e42' })).epic;
    const crossing = await call(a, 'scrum', { action: 'add_epic_dependency', epicId: first.id, dependsOnEpicId: labs.id });
    expect(crossing).toMatchObject({ status: 409 });
    expect(crossing.error).toContain('conflict');
    await ok(a, 'scrum', { action: 'remove_epic_dependency', epicId: second.id, dependsOnEpicId: EPIC });
    await ok(a, 'scrum', { action: 'add_epic_dependency', epicId: EPIC, dependsOnEpicId: first.id });
  });

  it('creates linked and unlinked milestones, binds, moves, and deletes one from every issue', async () => {
    const linked = (await ok(a, 'work-item', { action: 'createMilestone', projectId: DEMO.project, repositoryId: appRepo, title: 'GA', dueOn: '2026-06-01' })).milestone;
    expect(linked).toMatchObject({ title: 'GA', state: 'open', repositoryId: appRepo, number: 2 });
    expect(linked.externalId).toMatch(/^MI_/);
    const unlinked = (await ok(a, 'work-item', { action: 'createMilestone', projectId: DEMO.project, title: 'Idea' })).milestone;
    expect(unlinked).toMatchObject({ externalId: null, repositoryId: null });

    const updated = (await ok(a, 'work-item', { action: 'updateMilestone', milestoneId: linked.id, title: 'GA 1', dueOn: null, state: 'closed' })).milestone;
    expect(updated).toMatchObject({ title: 'GA 1', dueOn: null, state: 'closed' });
    const bound = (await ok(a, 'work-item', { action: 'bindMilestone', milestoneId: unlinked.id, repositoryId: appRepo })).milestone;
    expect(bound).toMatchObject({ id: unlinked.id, repositoryId: appRepo, number: 3 });
    expect(await call(a, 'work-item', { action: 'bindMilestone', milestoneId: unlinked.id, repositoryId: appRepo })).toMatchObject({ status: 400 });

    await ok(a, 'work-item', { action: 'setMilestone', issueId: issueId(10), milestoneId: bound.id });
    const moved = (await ok(a, 'work-item', { action: 'moveMilestone', milestoneId: bound.id, targetRepositoryId: docsRepo })).milestone;
    expect(moved).toMatchObject({ id: bound.id, repositoryId: docsRepo });
    expect(moved.externalId).not.toBe(bound.externalId);
    expect((await issueRow(issueId(10))).milestone_id).toBeNull();

    const holders = (await t.db.query(`select id from public.issue where milestone_id = $1`, [LINKED_MILESTONE])).rows;
    expect(holders.length).toBeGreaterThan(1);
    await ok(a, 'work-item', { action: 'deleteMilestone', milestoneId: LINKED_MILESTONE });
    expect((await t.db.query(`select id from public.issue where milestone_id = $1`, [LINKED_MILESTONE])).rows).toEqual([]);
  });
});

describe('who sees and writes', () => {
  it('shows a new account no issue and answers its writes 404 without a change', async () => {
    const { data, error } = await outsider.from('issue').select('id');
    expect(error).toBeNull();
    expect(data).toEqual([]);
    expect((await outsider.from('sync_log').select('id')).data).toEqual([]);
    const before = await issueRow(issueId(11));
    for (const [fn, body] of [
      ['work-item', { action: 'setStatus', issueId: issueId(11), statusKey: 'done' }],
      ['work-item', { action: 'comment', issueId: issueId(11), body: 'hi' }],
      ['work-item', { action: 'create', projectId: DEMO.project, title: 'x' }],
      ['work-item', { action: 'listLabels', repositoryId: appRepo }],
      ['scrum', { action: 'set_story_points', issueId: issueId(11), storyPoints: 3 }],
      ['scrum', { action: 'update_epic', epicId: EPIC, name: 'mine' }],
      ['manage', { action: 'define_status', projectId: DEMO.project, key: 'x', displayName: 'X', color: '#000000', order: 0, category: 'todo' }],
    ] as const) {
      expect(await call(outsider, fn, body), `${fn} ${body.action}`).toMatchObject({ status: 404 });
    }
    expect(await issueRow(issueId(11))).toEqual(before);
  });

  it('writes a sync_log row per change and wakes members on "sync:{projectId}", not the outsider', async () => {
    const member = await t.signedIn(DEMO.emailB);
    const topic = `sync:${DEMO.project}`;
    const wakes: unknown[] = [];
    member.realtime.setAuth((await member.auth.getSession()).data.session!.access_token);
    outsider.realtime.setAuth((await outsider.auth.getSession()).data.session!.access_token);
    const channel = member.channel(topic, { config: { private: true } }).on('broadcast', { event: 'wake' }, (m) => wakes.push(m));
    expect(await subscribe(channel)).toBe('SUBSCRIBED');
    expect(await subscribe(outsider.channel(topic, { config: { private: true } }))).toBe('CHANNEL_ERROR');

    const head = (await member.from('sync_log').select('id').order('id', { ascending: false }).limit(1)).data![0].id as number;
    await ok(a, 'work-item', { action: 'setPriority', issueId: issueId(12), priorityKey: 'low' });
    await ok(a, 'work-item', { action: 'comment', issueId: issueId(12), body: 'logged' });
    await ok(a, 'scrum', { action: 'remove_sprint_item', sprintId: SPRINT2, issueId: issueId(14) });
    const { data: rows } = await member.from('sync_log').select('id, table_name, row_id, op, row').gt('id', head).order('id');
    expect(rows!.map((row) => [row.table_name, row.op])).toEqual([
      ['issue', 'UPDATE'],
      ['comment', 'INSERT'],
      ['issue', 'UPDATE'],
      ['sprint_item', 'DELETE'],
      ['issue', 'UPDATE'],
    ]);
    expect(rows![0]).toMatchObject({ row_id: issueId(12), row: { id: issueId(12), priority_label: 'low' } });
    expect(rows![1].row).toMatchObject({ body: 'logged', issue_id: issueId(12) });
    expect(rows![3]).toMatchObject({ row: null });
    expect(rows!.every((row, i) => i === 0 || row.id > rows![i - 1].id)).toBe(true);
    await until(() => wakes.length >= 1);
    await member.removeAllChannels();
    await outsider.removeAllChannels();
  });
});

describe('the change log', () => {
  it('shows rows only to those who see the project and takes no writes from clients', async () => {
    const member = await t.signedIn(DEMO.emailB);
    const head = (await t.db.query<{ id: number }>('select max(id)::int as id from public.sync_log')).rows[0].id;
    await ok(a, 'scrum', { action: 'create_epic', projectId: LABS, name: 'Labs only', color: '#38bdf8' });
    await ok(a, 'work-item', { action: 'setPriority', issueId: issueId(13), priorityKey: 'high' });
    const read = async (c: SupabaseClient) =>
      ((await c.from('sync_log').select('table_name').gt('id', head).order('id')).data ?? []).map((row) => row.table_name);
    expect(await read(a)).toEqual(['epic', 'issue']);
    // The teammate sees the demo project but not the other workspace's Labs project.
    expect(await read(member)).toEqual(['issue']);

    const count = async () => (await t.db.query<{ n: number }>('select count(*)::int as n from public.sync_log')).rows[0].n;
    const before = await count();
    const forged = await member.from('sync_log').insert({ project_id: DEMO.project, table_name: 'issue', row_id: issueId(1), op: 'DELETE' });
    expect(forged.error).not.toBeNull();
    const edited = await a.from('sync_log').update({ op: 'DELETE' }).gt('id', head).select('id');
    expect(edited.data ?? []).toEqual([]);
    const removed = await a.from('sync_log').delete().gt('id', head).select('id');
    expect(removed.data ?? []).toEqual([]);
    expect(await count()).toBe(before);
    expect(await read(a)).toEqual(['epic', 'issue']);
  });

  it('logs and wakes only when the change commits', async () => {
    const member = await t.signedIn(DEMO.emailB);
    await member.realtime.setAuth((await member.auth.getSession()).data.session!.access_token);
    const wakes: unknown[] = [];
    const channel = member.channel(`sync:${DEMO.project}`, { config: { private: true } }).on('broadcast', { event: 'wake' }, (m) => wakes.push(m));
    expect(await subscribe(channel)).toBe('SUBSCRIBED');

    await t.db
      .transaction(async (tx) => {
        await tx.query(`update public.issue set title = 'Rolled back' where id = $1`, [issueId(14)]);
        throw new Error('abandoned');
      })
      .catch(() => {});
    await t.db.query(`update public.issue set title = 'Committed' where id = $1`, [issueId(14)]);
    await until(() => wakes.length >= 1);
    await t.cloud.realtime.settled();
    expect(wakes).toHaveLength(1);
    const { rows } = await t.db.query<{ title: string }>(
      `select "row" ->> 'title' as title from public.sync_log where row_id = $1 and table_name = 'issue' order by id`, [issueId(14)]);
    expect(rows.map((row) => row.title)).not.toContain('Rolled back');
    expect(rows.at(-1)?.title).toBe('Committed');
    await member.removeAllChannels();
  });
});

describe('reactions, saved views and sprints', () => {
  it('writes reactions and saved views only under the caller\'s own id', async () => {
    const commentId = (await t.db.query<{ id: string }>(`select id from public.comment where issue_id = $1 limit 1`, [issueId(1)])).rows[0].id;
    const own = await a.from('comment_reaction').insert({ comment_id: commentId, emoji: '👍' }).select('user_id').single();
    expect(own.error).toBeNull();
    expect(own.data).toEqual({ user_id: DEMO.userA });
    const forged = await a.from('comment_reaction').insert({ comment_id: commentId, emoji: '🎉', user_id: DEMO.userB });
    expect(forged.error).not.toBeNull();
    const stranger = await outsider.from('comment_reaction').insert({ comment_id: commentId, emoji: '👀' });
    expect(stranger.error).not.toBeNull();
    const b = await t.signedIn(DEMO.emailB);
    await b.from('comment_reaction').delete().eq('comment_id', commentId);
    expect((await a.from('comment_reaction').select('emoji').eq('comment_id', commentId)).data).toEqual([{ emoji: '👍' }]);

    const view = await a.from('saved_view').insert({ name: 'Mine', layout: 'board', filter: { priority: ['high'] } }).select('id, owner_id').single();
    expect(view.data?.owner_id).toBe(DEMO.userA);
    expect((await a.from('saved_view').insert({ name: 'Forged', owner_id: DEMO.userB })).error).not.toBeNull();
    expect((await b.from('saved_view').select('id')).data).toEqual([]);
    await b.from('saved_view').delete().eq('id', view.data!.id);
    expect((await a.from('saved_view').select('name').eq('id', view.data!.id)).data).toEqual([{ name: 'Mine' }]);
  });

  it('keeps sprints to planned, active and completed', async () => {
    await expect(t.db.query(`update public.sprint set state = 'closed' where id = $1`, [SPRINT2])).rejects.toThrow(/sprint_state_check/);
    await t.db.query(`update public.sprint set state = 'completed' where id = $1`, [SPRINT2]);
    expect((await a.from('sprint').select('state, goal, start_date').eq('id', SPRINT2).single()).data).toMatchObject({
      state: 'completed', goal: 'Polish and release', start_date: expect.any(String),
    });
    await t.db.query(`update public.sprint set state = 'planned' where id = $1`, [SPRINT2]);
  });
});

describe('attachments', () => {
  const bytes = new Uint8Array([137, 80, 78, 71, 0, 1, 2, 255]);

  it('stores bytes privately and serves them only to those who see the issue', async () => {
    const result = await ok(a, 'work-item', {
      action: 'attach', issueId: issueId(13), fileName: 'shot.png', contentType: 'image/png', contentBase64: Buffer.from(bytes).toString('base64'),
    });
    expect(result.url).toBe(`http://127.0.0.1:54321/functions/v1/work-item?attachment=${result.id}`);
    expect(result.markdown).toBe(`![shot.png](${result.url})`);
    const query = `attachment=${result.id}`;
    const mine = await get(a, query);
    expect(mine.status).toBe(200);
    expect(mine.headers.get('content-type')).toBe('image/png');
    expect(new Uint8Array(await mine.arrayBuffer())).toEqual(bytes);
    expect((await get(outsider, query)).status).toBe(404);
    expect((await get(null, query)).status).toBe(401);
    // The bucket itself is private: the storage API does not hand the object out.
    const listed = await outsider.storage.from('issue-attachments').list(DEMO.project);
    expect(listed.data ?? []).toEqual([]);
  });

  it.each([
    ['https://github.com/user-attachments/assets/abc', 404],
    ['https://github.com.evil.test/user-attachments/assets/abc', 400],
    ['https://evil.test/?https://github.com/user-attachments/x', 400],
    ['http://github.com/user-attachments/assets/abc', 400],
    ['https://github.com/someone/repo/raw/x.png', 400],
    ['https://user@github.com/user-attachments/assets/abc', 400],
  ])('asset_url %s answers %i', async (address, status) => {
    expect((await get(a, `asset_url=${encodeURIComponent(address)}`)).status).toBe(status);
  });

  it.each([
    ['an override', 'Q3-report-\u202Efdp.html'],
    ['an isolate', 'notes\u2067.txt'],
    ['a mark', 'a\u200Fb.png'],
  ])('refuses a file name holding %s and stores nothing', async (_what, fileName) => {
    const count = async () => (await t.db.query(`select count(*)::int as n from public.issue_attachment`)).rows[0];
    const before = await count();
    const res = await call(a, 'work-item', { action: 'attach', issueId: issueId(13), fileName, contentBase64: Buffer.from(bytes).toString('base64') });
    expect(res).toMatchObject({ status: 400, error: expect.stringMatching(/bidirectional/) });
    expect(await count()).toEqual(before);
  });

  it('refuses an attachment over 25 MB with 413 and stores nothing', async () => {
    const count = async () => (await t.db.query(`select count(*)::int as n from public.issue_attachment`)).rows[0];
    const before = await count();
    const big = Buffer.alloc(25 * 1024 * 1024 + 1).toString('base64');
    expect(await call(a, 'work-item', { action: 'attach', issueId: issueId(13), fileName: 'big.bin', contentBase64: big })).toMatchObject({ status: 413 });
    expect(await count()).toEqual(before);
  });
});

describe('bad input', () => {
  it.each([
    ['work-item', { action: 'nope' }, 400, 'unknown action'],
    ['work-item', { action: 'setStatus', statusKey: 'done' }, 400, 'issueId'],
    ['work-item', { action: 'setStatus', issueId: 42, statusKey: 'done' }, 400, 'issueId'],
    ['work-item', { action: 'setStatus', issueId: 'not-a-uuid', statusKey: 'done' }, 400, 'issueId'],
    ['work-item', { action: 'setStatus', issueId: issueId(14), statusKey: 'shipped' }, 400, 'statusKey'],
    ['work-item', { action: 'setPriority', issueId: issueId(14), priorityKey: 'critical' }, 400, 'priorityKey'],
    ['work-item', { action: 'setAssignees', issueId: issueId(14), assigneeUserIds: 'me' }, 400, 'assigneeUserIds'],
    ['work-item', { action: 'createLabel', repositoryId: '', name: 'x', color: 'fff' }, 400, 'repositoryId'],
    ['work-item', { action: 'setStatus', issueId: '00000000-0000-4000-8001-0000000fffff', statusKey: 'done' }, 404, 'issue'],
    ['scrum', { action: 'set_story_points', issueId: issueId(14), storyPoints: 4 }, 400, 'storyPoints'],
    ['scrum', { action: 'set_story_points', issueId: issueId(14) }, 400, 'storyPoints'],
    ['scrum', { action: 'set_backlog_rank', issueId: issueId(14), backlogRank: 'A1' }, 400, 'backlogRank'],
    ['scrum', { action: 'set_backlog_rank', issueId: issueId(14), backlogRank: 'a-1' }, 400, 'backlogRank'],
    ['scrum', { action: 'create_epic', projectId: DEMO.project, name: 'x', color: 'red' }, 400, 'color'],
    ['manage', { action: 'define_status', projectId: DEMO.project, key: 'x', displayName: 'X', color: '#12345g', order: 0, category: 'todo' }, 400, 'color'],
    ['manage', { action: 'define_status', projectId: DEMO.project, key: 'x', displayName: 'X', color: '#123456', order: 0, category: 'later' }, 400, 'category'],
  ])('%s %o answers %i naming %s', async (fn, body, status, named) => {
    const before = await issueRow(issueId(14));
    const answer = await call(a, fn, body);
    expect(answer.status).toBe(status);
    expect(answer.error).toContain(named);
    expect(await issueRow(issueId(14))).toEqual(before);
  });

  it('refuses label colours that are not hex', async () => {
    const answer = await call(a, 'work-item', { action: 'createLabel', repositoryId: appRepo, name: 'x', color: 'zzzzzz' });
    expect(answer).toMatchObject({ status: 400 });
    expect(answer.error).toContain('color');
  });
});
