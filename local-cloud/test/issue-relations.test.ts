import { FunctionsHttpError, type SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { branchNameFor } from '../src/functions/issue-relations.js';
import { DEMO, startCloud, type TestCloud } from './support.js';

// Relations between issues and the working branch of an issue, through the real client.

let t: TestCloud;
let a: SupabaseClient;
let outsider: SupabaseClient;
let issues: { id: string; number: number; title: string; repository_id: string }[];

type Answer = { status: number; result?: any; error?: string };

async function call(client: SupabaseClient, body: Record<string, unknown>): Promise<Answer> {
  const { data, error } = await client.functions.invoke('work-item', { body });
  if (!error) return { status: 200, result: (data as { result: unknown }).result };
  expect(error).toBeInstanceOf(FunctionsHttpError);
  const response = (error as FunctionsHttpError).context as Response;
  return { status: response.status, error: ((await response.json()) as { error: string }).error };
}

async function relations(): Promise<string[]> {
  const ids = issues.map((issue) => issue.id);
  const { rows } = await t.db.query<{ parent_id: string; child_id: string; type: string }>(
    `select parent_id, child_id, type from public.issue_relation where parent_id = any($1) and child_id = any($1) order by created_at, type`, [ids]);
  const n = (rowId: string) => ids.indexOf(rowId);
  return rows.map((row) => `${n(row.parent_id)} ${row.type} ${n(row.child_id)}`);
}

beforeAll(async () => {
  t = await startCloud();
  a = await t.signedIn(DEMO.emailA);
  outsider = t.client();
  const { error } = await outsider.auth.signUp({ email: 'relation-stranger@example.test', password: 'stranger-pw' });
  if (error) throw error;
  // Four numbered issues of one repository, with no relations between them yet.
  const { rows } = await t.db.query<{ id: string; number: number; title: string; repository_id: string }>(
    `select i.id, i.number, i.title, i.repository_id from public.issue i
      where i.number is not null and i.repository_id = (select repository_id from public.issue where number is not null order by number limit 1)
      order by i.number limit 4`);
  issues = rows;
  await t.db.query(`delete from public.issue_relation where parent_id = any($1) or child_id = any($1)`, [rows.map((row) => row.id)]);
}, 180_000);
afterAll(() => t.close());

describe('relations', () => {
  it('adds sub-issues and dependencies and refuses self, duplicates and cycles with 409', async () => {
    const [i0, i1, i2] = issues.map((issue) => issue.id);
    expect(issues.length).toBe(4);
    expect((await call(a, { action: 'addSubIssue', parentIssueId: i0, childIssueId: i1 })).status).toBe(200);
    expect((await call(a, { action: 'addSubIssue', parentIssueId: i1, childIssueId: i2 })).status).toBe(200);
    expect((await call(a, { action: 'addDependency', fromIssueId: i0, toIssueId: i2, type: 'blocks' })).status).toBe(200);
    for (const [body, status] of [
      [{ action: 'addSubIssue', parentIssueId: i0, childIssueId: i0 }, 409],
      [{ action: 'addSubIssue', parentIssueId: i0, childIssueId: i1 }, 409],
      [{ action: 'addSubIssue', parentIssueId: i2, childIssueId: i0 }, 409],
      [{ action: 'addDependency', fromIssueId: i0, toIssueId: i2, type: 'blocks' }, 409],
      [{ action: 'addDependency', fromIssueId: i0, toIssueId: i2, type: 'duplicates' }, 400],
      [{ action: 'addSubIssue', parentIssueId: i0, childIssueId: 'not-a-uuid' }, 400],
    ] as const) {
      expect((await call(a, body)).status, JSON.stringify(body)).toBe(status);
    }
    expect(await relations()).toEqual(['0 sub_issue 1', '1 sub_issue 2', '0 blocks 2']);
    expect((await call(a, { action: 'removeSubIssue', parentIssueId: i1, childIssueId: i2 })).result).toEqual({ removed: true });
    expect((await call(a, { action: 'removeDependency', fromIssueId: i0, toIssueId: i2, type: 'blocks' })).result).toEqual({ removed: true });
    expect(await relations()).toEqual(['0 sub_issue 1']);
  });

  it('answers an account that cannot see the issues 404 and changes nothing', async () => {
    const [, , i2, i3] = issues.map((issue) => issue.id);
    expect((await call(outsider, { action: 'addSubIssue', parentIssueId: i2, childIssueId: i3 })).status).toBe(404);
    expect(await relations()).toEqual(['0 sub_issue 1']);
  });
});

describe('create_branch', () => {
  it.each([
    [7, 'Fix the Login Page!', '7-fix-the-login-page'],
    [5, '?!', '5-issue'],
    [12, `${'a'.repeat(56)} ${'b'.repeat(23)}`, `12-${'a'.repeat(56)}`],
  ])('names issue %i "%s" as %s', (number, title, expected) => {
    const name = branchNameFor(number, title);
    expect(name).toBe(expected);
    expect(name.length).toBeLessThanOrEqual(60);
  });

  it('creates the branch once and reports an existing one', async () => {
    const issue = issues[3];
    const expected = branchNameFor(issue.number, issue.title);
    expect((await call(a, { action: 'create_branch', issueId: issue.id })).result).toEqual({ branchName: expected, created: true });
    expect((await call(a, { action: 'create_branch', issueId: issue.id })).result).toEqual({ branchName: expected, created: false });
    expect((await call(a, { action: 'create_branch', issueId: issue.id, branchName: 'feature/custom' })).result).toEqual({
      branchName: 'feature/custom',
      created: true,
    });
    expect((await call(a, { action: 'create_branch', issueId: issue.id, branchName: '--bad..name' })).status).toBe(400);
    const { rows } = await t.db.query<{ name: string }>(`select name from public.issue_branch where issue_id = $1 order by created_at, name`, [issue.id]);
    expect(rows.map((row) => row.name).filter((name) => name === expected || name === 'feature/custom').sort()).toEqual([expected, 'feature/custom'].sort());
    expect((await call(outsider, { action: 'create_branch', issueId: issue.id })).status).toBe(404);
  });
});
