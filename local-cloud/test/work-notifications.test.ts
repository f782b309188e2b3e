import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEMO, startCloud, type TestCloud } from './support.js';

// The inbox rows of work items: assignments and mentions in issue comments reach the member they
// name, written by the database for the acting member's own writes through the work functions.

let t: TestCloud;
let a: SupabaseClient;
let b: SupabaseClient;
const issueId = (n: number) => `00000000-0000-4000-8001-${n.toString(16).padStart(12, '0')}`;

async function work(client: SupabaseClient, body: Record<string, unknown>): Promise<any> {
  const { data, error } = await client.functions.invoke('work-item', { body });
  if (error) throw error;
  return (data as { result: unknown }).result;
}

/** The inbox of a member as the member reads it, newest first. */
async function inbox(client: SupabaseClient): Promise<Array<Record<string, any>>> {
  const { data, error } = await client
    .from('notification')
    .select('type, workspace_id, project_id, actor_user_id, actor_login, subject_type, subject_id, title, snippet, url')
    .order('created_at', { ascending: false });
  if (error) throw error;
  return data;
}

beforeAll(async () => {
  t = await startCloud();
  a = await t.signedIn(DEMO.emailA);
  b = await t.signedIn(DEMO.emailB);
  const stranger = t.client();
  const { error } = await stranger.auth.signUp({ email: 'stranger@example.test', password: 'stranger-pw' });
  if (error) throw error;
}, 180_000);
afterAll(() => t.close());

describe('work notifications', () => {
  it('gives the new assignee one "assigned" row naming the issue and who assigned it', async () => {
    const before = (await inbox(b)).length;
    await work(a, { action: 'setAssignees', issueId: issueId(14), assigneeUserIds: [DEMO.userB] });
    const rows = await inbox(b);
    expect(rows.length).toBe(before + 1);
    expect(rows[0]).toEqual({
      type: 'assigned',
      workspace_id: DEMO.workspace,
      project_id: DEMO.project,
      actor_user_id: DEMO.userA,
      actor_login: 'demo',
      subject_type: 'issue',
      subject_id: issueId(14),
      title: '#14 Drag cards between columns (follow-up)',
      snippet: '',
      url: `/issues/${issueId(14)}`,
    });

    // The same assignee again, and a member assigning themself: nothing new.
    await work(a, { action: 'setAssignees', issueId: issueId(14), assigneeUserIds: [DEMO.userB, DEMO.userA] });
    await work(b, { action: 'setAssignees', issueId: issueId(15), assigneeUserIds: [DEMO.userB] });
    expect((await inbox(b)).length).toBe(before + 1);
  });

  it('gives each member named in an issue comment a "mention" row, never the author or someone outside', async () => {
    const beforeB = (await inbox(b)).length;
    const beforeA = (await inbox(a)).length;
    const { comment } = await work(a, { action: 'comment', issueId: issueId(16), body: 'Could @Teammate look? cc @demo and @stranger' });
    const rows = await inbox(b);
    expect(rows.length).toBe(beforeB + 1);
    expect(rows[0]).toMatchObject({
      type: 'mention',
      actor_user_id: DEMO.userA,
      subject_type: 'issue_comment',
      subject_id: comment.id,
      snippet: 'Could @Teammate look? cc @demo and @stranger',
      url: `/issues/${issueId(16)}?comment=${comment.id}`,
    });
    expect((await inbox(a)).length).toBe(beforeA);
    const { rows: strangers } = await t.db.query(
      `select 1 from public.notification n join public.users u on u.id = n.recipient_user_id where u.account_name = 'stranger'`,
    );
    expect(strangers).toEqual([]);
  });

  it('writes nothing for rows changed without an acting member', async () => {
    const before = (await inbox(b)).length;
    await t.db.query(`update public.issue set assignee_user_id = $1 where id = $2`, [DEMO.userB, issueId(17)]);
    await t.db.query(`insert into public.comment (issue_id, body) values ($1, 'synced from the host, @teammate')`, [issueId(17)]);
    expect((await inbox(b)).length).toBe(before);
  });
});
