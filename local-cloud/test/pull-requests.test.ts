import { FunctionsHttpError, type SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEMO, startCloud, type TestCloud } from './support.js';

// Linking pull requests to issues, their changed files and reviews, through the real client over
// the demo pull requests.

let t: TestCloud;
let a: SupabaseClient;
let b: SupabaseClient;
let outsider: SupabaseClient;

const ISSUE_2 = '00000000-0000-4000-8001-000000000002';
const PR_31 = '00000000-0000-4000-8003-000000000031';
const PR_36 = '00000000-0000-4000-8003-000000000036';
const PR_37 = '00000000-0000-4000-8003-000000000037';
const FOREIGN_PR = '00000000-0000-4000-8003-0000000000f1';

type Answer = { status: number; result?: any; error?: string };

async function call(client: SupabaseClient, name: 'work-item' | 'manage', body: Record<string, unknown>): Promise<Answer> {
  const { data, error } = await client.functions.invoke(name, { body });
  if (!error) return { status: 200, result: (data as { result: unknown }).result };
  expect(error).toBeInstanceOf(FunctionsHttpError);
  const response = (error as FunctionsHttpError).context as Response;
  return { status: response.status, error: ((await response.json()) as { error: string }).error };
}

const linksOf = async (issueId: string) =>
  (await t.db.query<{ pull_request_id: string; is_primary: boolean }>(
    `select pull_request_id, is_primary from public.issue_pull_request where issue_id = $1 order by created_at`, [issueId])).rows;

beforeAll(async () => {
  t = await startCloud();
  a = await t.signedIn(DEMO.emailA);
  b = await t.signedIn(DEMO.emailB);
  outsider = t.client();
  const { error } = await outsider.auth.signUp({ email: 'pr-stranger@example.test', password: 'stranger-pw' });
  if (error) throw error;
  // A pull request in the guests' workspace, which only the teammate belongs to.
  await t.db.query(
    `insert into public.pull_request (id, repository_id, number, title) select $1, id, 1, 'Handbook typo' from public.repository where name = 'handbook'`,
    [FOREIGN_PR]);
}, 180_000);
afterAll(() => t.close());

describe('linkPullRequest and unlinkPullRequest', () => {
  it('links once as a further pull request and unlinks', async () => {
    expect(await linksOf(ISSUE_2)).toEqual([]);
    const first = await call(a, 'manage', { action: 'linkPullRequest', issueId: ISSUE_2, pullRequestId: PR_37 });
    expect(first.result).toEqual({ issueId: ISSUE_2, pullRequestId: PR_37, isPrimary: false, linked: true });
    const again = await call(a, 'manage', { action: 'linkPullRequest', issueId: ISSUE_2, pullRequestId: PR_37 });
    expect(again.result).toMatchObject({ isPrimary: false, linked: false });
    expect(await linksOf(ISSUE_2)).toEqual([{ pull_request_id: PR_37, is_primary: false }]);
    // The closing link of another issue keeps its flag when that pull request is linked here too.
    await call(a, 'manage', { action: 'linkPullRequest', issueId: ISSUE_2, pullRequestId: PR_31 });
    expect((await t.db.query(`select is_primary from public.issue_pull_request where pull_request_id = $1 and issue_id <> $2`, [PR_31, ISSUE_2])).rows)
      .toEqual([{ is_primary: true }]);

    expect((await call(a, 'manage', { action: 'unlinkPullRequest', issueId: ISSUE_2, pullRequestId: PR_37 })).result).toEqual({ removed: true });
    expect((await call(a, 'manage', { action: 'unlinkPullRequest', issueId: ISSUE_2, pullRequestId: PR_37 })).result).toEqual({ removed: false });
    expect(await linksOf(ISSUE_2)).toEqual([{ pull_request_id: PR_31, is_primary: false }]);
  });

  it.each([
    ['an account outside the workspace', () => outsider, { issueId: ISSUE_2, pullRequestId: PR_37 }, 404],
    ['a pull request the caller cannot see', () => a, { issueId: ISSUE_2, pullRequestId: FOREIGN_PR }, 404],
    ['a pull request of another workspace', () => b, { issueId: ISSUE_2, pullRequestId: FOREIGN_PR }, 400],
    ['an id that is not a UUID', () => a, { issueId: ISSUE_2, pullRequestId: 'pr-37' }, 400],
  ])('refuses %s', async (_, client, args, status) => {
    const before = await linksOf(ISSUE_2);
    expect((await call(client(), 'manage', { action: 'linkPullRequest', ...args })).status).toBe(status);
    expect(await linksOf(ISSUE_2)).toEqual(before);
  });
});

describe('list_pr_files', () => {
  it('answers the files in their order with patches, null for a binary file', async () => {
    const { result } = await call(a, 'work-item', { action: 'list_pr_files', pullRequestId: PR_31 });
    expect(result.files.map((file: { filename: string }) => file.filename)).toEqual([
      'web/board/columns.ts',
      'web/board/columns.test.ts',
      'docs/board.png',
    ]);
    expect(result.files[0]).toMatchObject({ status: 'modified', additions: 30, deletions: 10 });
    expect(result.files[0].patch.split('\n')[0]).toMatch(/^@@ /);
    expect(result.files[2].patch).toBeNull();
  });

  it('answers 404 to a caller who cannot see the pull request', async () => {
    expect((await call(outsider, 'work-item', { action: 'list_pr_files', pullRequestId: PR_31 })).status).toBe(404);
    expect((await call(a, 'work-item', { action: 'list_pr_files', pullRequestId: FOREIGN_PR })).status).toBe(404);
  });
});

describe('submit_review', () => {
  const decision = async () =>
    (await t.db.query<{ review_decision: string }>(`select review_decision from public.pull_request where id = $1`, [PR_36])).rows[0].review_decision;
  const reviews = async () =>
    (await t.db.query<{ event: string; body: string | null; user_id: string }>(
      `select event, body, user_id from public.pull_request_review where pull_request_id = $1 order by created_at`, [PR_36])).rows;

  it('records each review and moves the decision; a plain comment leaves it', async () => {
    expect(await decision()).toBe('review_requested');
    const steps = [
      [{ event: 'request_changes', body: '  Please split this.  ' }, 'changes_requested'],
      [{ event: 'comment', body: 'Looks closer now' }, 'changes_requested'],
      [{ event: 'approve' }, 'approved'],
    ] as const;
    for (const [args, expected] of steps) {
      const answer = await call(a, 'work-item', { action: 'submit_review', pullRequestId: PR_36, ...args });
      expect(answer.result?.reviewDecision, JSON.stringify(args)).toBe(expected);
      expect(await decision()).toBe(expected);
    }
    expect(await reviews()).toEqual([
      { event: 'request_changes', body: 'Please split this.', user_id: DEMO.userA },
      { event: 'comment', body: 'Looks closer now', user_id: DEMO.userA },
      { event: 'approve', body: null, user_id: DEMO.userA },
    ]);
  });

  it.each([
    [{ event: 'comment', body: '   ' }, 400],
    [{ event: 'request_changes' }, 400],
    [{ event: 'merge' }, 400],
    [{ event: 'approve', body: 7 }, 400],
  ])('refuses %j with %i and records nothing', async (args, status) => {
    const before = await reviews();
    expect((await call(a, 'work-item', { action: 'submit_review', pullRequestId: PR_36, ...args })).status).toBe(status);
    expect(await reviews()).toEqual(before);
  });

  it('answers 404 to a caller who cannot see the pull request', async () => {
    expect((await call(outsider, 'work-item', { action: 'submit_review', pullRequestId: PR_36, event: 'approve' })).status).toBe(404);
  });
});
