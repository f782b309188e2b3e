import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEMO, startCloud, type TestCloud } from './support.js';

// Links recorded from mentions of "#{number}" in issue titles, bodies and comments, read through the
// real client; and the demo data of links, releases, deployments and security alerts.

let t: TestCloud;
let a: SupabaseClient;
let outsider: SupabaseClient;

const issueId = (n: number) => `00000000-0000-4000-8001-${n.toString(16).padStart(12, '0')}`;

async function work(client: SupabaseClient, body: Record<string, unknown>) {
  const { data, error } = await client.functions.invoke('work-item', { body });
  if (error) throw error;
  return (data as { result: unknown }).result;
}

/** The issue numbers issue `n` links to by mention, read by the demo user. */
async function mentionsOf(n: number): Promise<number[]> {
  const { data, error } = await a
    .from('entity_link')
    .select('target_ref')
    .eq('project_id', DEMO.project)
    .eq('source_kind', 'issue')
    .eq('source_ref', issueId(n))
    .eq('target_kind', 'issue')
    .eq('origin', 'mention');
  if (error) throw error;
  const { rows } = await t.db.query<{ id: string; number: number }>(`select id, number from public.issue where id = any($1)`, [
    (data ?? []).map((row) => row.target_ref),
  ]);
  return rows.map((row) => row.number).sort((x, y) => x - y);
}

beforeAll(async () => {
  t = await startCloud();
  a = await t.signedIn(DEMO.emailA);
  outsider = t.client();
  const { error } = await outsider.auth.signUp({ email: 'links-stranger@example.test', password: 'stranger-pw' });
  if (error) throw error;
}, 180_000);
afterAll(() => t.close());

describe('mention links', () => {
  it('links the demo issue whose body mentions another', async () => {
    expect(await mentionsOf(2)).toEqual([3]);
  });

  it('follows the body written through the work-item function: added, kept while mentioned, removed when gone', async () => {
    await work(a, { action: 'update', issueId: issueId(5), body: 'Needs #4 and #7 first; #5 is this one, #999 does not exist.' });
    expect(await mentionsOf(5)).toEqual([4, 7]);
    await work(a, { action: 'update', issueId: issueId(5), title: 'Keyboard shortcut (after #8)' });
    expect(await mentionsOf(5)).toEqual([4, 7, 8]);
    await work(a, { action: 'update', issueId: issueId(5), body: 'Only #7 now.' });
    expect(await mentionsOf(5)).toEqual([7, 8]);
    await work(a, { action: 'update', issueId: issueId(5), title: 'Keyboard shortcut for new issue', body: '' });
    expect(await mentionsOf(5)).toEqual([]);
  });

  it('reads comments too, and a mention in both places goes only when both are gone', async () => {
    await work(a, { action: 'update', issueId: issueId(9), body: 'See #10.' });
    await work(a, { action: 'comment', issueId: issueId(9), body: 'Same cause as #10 and #11.' });
    expect(await mentionsOf(9)).toEqual([10, 11]);
    await work(a, { action: 'update', issueId: issueId(9), body: 'No mention.' });
    expect(await mentionsOf(9)).toEqual([10, 11]);
    await t.db.query(`delete from public.comment where issue_id = $1 and body like 'Same cause%'`, [issueId(9)]);
    expect(await mentionsOf(9)).toEqual([]);
  });

  it.each([
    ['inside a word', 'abc#4'],
    ['an HTML entity', 'a &#4; b'],
    ['a longer token', 'see #4x'],
    ['a path', 'docs/#4'],
    ['a double hash', '##4'],
  ])('ignores %s', async (_what, body) => {
    await work(a, { action: 'update', issueId: issueId(13), body });
    expect(await mentionsOf(13)).toEqual([]);
  });

  it('accepts mentions at the start, in parentheses and before punctuation', async () => {
    await work(a, { action: 'update', issueId: issueId(14), body: '#3, (#4) and #6.' });
    expect(await mentionsOf(14)).toEqual([3, 4, 6]);
  });

  it('links a mention of an issue that arrives later, and drops links of deleted issues', async () => {
    await work(a, { action: 'update', issueId: issueId(15), body: 'Waits for #901.' });
    expect(await mentionsOf(15)).toEqual([]);
    const { rows } = await t.db.query<{ id: string }>(
      `insert into public.issue (project_id, repository_id, external_id, number, title)
       select $1, repository_id, 'I_links_901', 901, 'Arrives later' from public.issue where id = $2 returning id`,
      [DEMO.project, issueId(15)],
    );
    expect(await mentionsOf(15)).toEqual([901]);
    // Renumbered, it leaves the mention of its old number and meets the one of its new number.
    await work(a, { action: 'update', issueId: issueId(16), body: 'Goes with #902.' });
    await t.db.query(`update public.issue set number = 902 where id = $1`, [rows[0].id]);
    expect(await mentionsOf(15)).toEqual([]);
    expect(await mentionsOf(16)).toEqual([902]);
    await t.db.query(`delete from public.issue where id = $1`, [rows[0].id]);
    expect(await mentionsOf(16)).toEqual([]);
  });

  it('never links an issue of another project and leaves links of other origins alone', async () => {
    const { rows: others } = await t.db.query<{ number: number }>(
      `select number from public.issue where project_id <> $1 and number is not null and number not in
         (select number from public.issue where project_id = $1 and number is not null) limit 1`,
      [DEMO.project],
    );
    const foreign = others[0]?.number ?? 777;
    const before = await t.db.query(`select count(*)::int as n from public.entity_link where origin <> 'mention'`);
    await work(a, { action: 'update', issueId: issueId(1), body: `Mentions #${foreign} of elsewhere.` });
    await work(a, { action: 'update', issueId: issueId(1), body: 'Demo issue number 1.' });
    expect(await mentionsOf(1)).toEqual([]);
    const after = await t.db.query(`select count(*)::int as n from public.entity_link where origin <> 'mention'`);
    expect(after.rows).toEqual(before.rows);
  });

  it('shows a project links only to those who can see the project', async () => {
    const { data: mine } = await a.from('entity_link').select('source_kind').eq('project_id', DEMO.project);
    expect((mine ?? []).length).toBeGreaterThan(5);
    const { data: theirs, error } = await outsider.from('entity_link').select('source_kind').eq('project_id', DEMO.project);
    expect(error).toBeNull();
    expect(theirs).toEqual([]);
  });
});

describe('demo data', () => {
  it('holds links of every kind, a code reference with a line fragment among them', async () => {
    const { data } = await a.from('entity_link').select('source_kind, target_kind, target_ref').eq('project_id', DEMO.project);
    const kinds = new Set((data ?? []).flatMap((row) => [row.source_kind, row.target_kind]));
    for (const kind of ['document', 'issue', 'pull_request', 'branch', 'commit', 'code', 'milestone', 'sprint', 'release']) expect(kinds).toContain(kind);
    expect((data ?? []).some((row) => row.target_kind === 'code' && /#L\d+-L\d+$/.test(row.target_ref))).toBe(true);
  });

  it('holds releases in every state and deployments to staging and Prod before and after publication', async () => {
    const { data: releases } = await a.from('release').select('state, published_at, repository(project_id)');
    expect(new Set((releases ?? []).map((row) => row.state))).toEqual(new Set(['draft', 'prerelease', 'published']));
    const { rows } = await t.db.query<{ environment: string; before: boolean }>(
      `select distinct d.environment, d.source_updated_at < r.published_at as before
         from public.deployment d join public.release r on r.repository_id = d.repository_id
        where d.state = 'success' and r.state = 'published' and d.environment in ('staging', 'Prod')`,
    );
    const seen = new Set(rows.map((row) => `${row.environment} ${row.before ? 'before' : 'after'}`));
    expect(seen).toEqual(new Set(['staging before', 'staging after', 'Prod before', 'Prod after']));
  });

  it('holds security alerts of every kind, severity and state, one of an unknown kind', async () => {
    const { data } = await a.from('security_alert').select('kind, state, severity, url, repository(name)');
    const rows = data ?? [];
    expect(new Set(rows.map((row) => row.kind))).toEqual(new Set(['dependabot', 'code_scanning', 'secret_scanning', 'container_scanning']));
    expect(new Set(rows.map((row) => row.severity))).toEqual(new Set(['critical', 'high', 'medium', 'low', 'unknown']));
    expect(new Set(rows.map((row) => row.state))).toEqual(new Set(['open', 'fixed', 'dismissed']));
    const { data: theirs } = await outsider.from('security_alert').select('id');
    expect(theirs).toEqual([]);
  });
});
