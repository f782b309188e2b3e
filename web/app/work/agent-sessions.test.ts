// @vitest-environment node
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEMO_USERS, signedInClient, startLocalCloud, type LocalCloud } from '../testing/local-cloud';
import {
  activeSessionsByIssue,
  agentFeedFromRows,
  agentFeedTag,
  fetchAgentFeed,
  fetchAgentSessionEvents,
  fetchAgentSessions,
  type AgentFeedRow,
  type AgentSession,
} from './agent-sessions';

const WORKING = '00000000-0000-4000-8007-000000000001';
const PROJECT = '00000000-0000-4000-8000-0000000000c0';
const issue = (n: number) => `00000000-0000-4000-8001-${n.toString(16).padStart(12, '0')}`;

let cloud: LocalCloud;
let demo: SupabaseClient;
let outsider: SupabaseClient;

beforeAll(async () => {
  cloud = await startLocalCloud();
  demo = await signedInClient(cloud, DEMO_USERS.a.email);
  outsider = (await import('../testing/local-cloud')).localCloudClient(cloud);
  const { error } = await outsider.auth.signUp({ email: 'agent-reads-outsider@example.test', password: 'Outsider-pw1' });
  if (error) throw error;
}, 180_000);
afterAll(async () => {
  await cloud?.close();
});

describe('agent session reads against the local cloud', () => {
  it('lists the sessions of visible projects, newest activity first, with minutes since the activity', async () => {
    const now = Date.now();
    const all = await fetchAgentSessions(demo, now);
    // The demo schedules' runs (no issue) are older than the sessions on issues and come after them.
    const sessions = all.filter((s) => s.issueId !== null);
    expect(all.slice(0, sessions.length)).toEqual(sessions);
    expect(all.filter((s) => s.issueId === null).map((s) => s.title)).toEqual(['Morning digest', 'Morning digest', 'Morning digest', 'Issue triage', 'Weekly report']);
    expect(sessions.map((s) => [s.title, s.status, s.agentKind])).toEqual([
      ['Filter issues by label', 'working', 'managed'],
      ['Share link to an issue', 'awaiting_input', 'local'],
      ['Filter issues by label (follow-up)', 'queued', 'local'],
      ['Share link to an issue (follow-up)', 'queued', 'copilot'],
      ['Keyboard shortcut for new issue', 'in_review', 'managed'],
    ]);
    expect(sessions[0]).toMatchObject({ id: WORKING, issueId: issue(4), branchName: 'agent/4-filter-by-label', prUrl: null });
    expect(sessions.map((s) => s.agoMinutes)).toEqual([2, 25, 40, 60, 180]);
    expect(await fetchAgentSessions(outsider)).toEqual([]);
  });

  it('reads one session’s events oldest first, and none of a session the reader cannot see', async () => {
    const events = await fetchAgentSessionEvents(demo, WORKING);
    expect(events.map((e) => [e.kind, e.body, e.agoMinutes])).toEqual([
      ['thought', 'Reading how the issue list filters today.', 11],
      ['action', 'Listing work items', 10],
      ['response', 'The label filter needs a chip row above the list.', 2],
    ]);
    expect(await fetchAgentSessionEvents(outsider, WORKING)).toEqual([]);
  });

  it('refuses every write from a client', async () => {
    const insert = await demo.from('agent_session').insert({ project_id: PROJECT, title: 'forged' });
    expect(insert.error).not.toBeNull();
    const update = await demo.from('agent_session').update({ status: 'done' }).eq('id', WORKING).select('id');
    expect(update.error !== null || update.data?.length === 0).toBe(true);
    expect((await fetchAgentSessions(demo))[0].status).toBe('working');
    const event = await demo.from('agent_session_event').insert({ session_id: WORKING, kind: 'response', body: 'forged' });
    expect(event.error).not.toBeNull();
  });

  it('keeps agents’ comments in the feed, newest first, tagged by what they say', async () => {
    const feed = await fetchAgentFeed(demo);
    expect(feed.map((e) => [e.ref, e.tag.label, e.text])).toEqual([
      ['demo-app#4', 'running', 'Starting on the label filter: reading the list and its filters.'],
      ['demo-app#2', 'review', 'Review requested: drag and drop between columns is ready.'],
      ['demo-app#7', 'running', 'Running the picker tests against the new point scale.'],
      ['demo-app#8', 'done', 'Label mirroring finished: 4 labels imported.'],
      ['demo-app#11', 'running', 'オフライン時の状態変更の処理を開始しました。'],
      ['demo-app#5', 'review', 'Pull request #41 is ready for review.'],
      ['demo-app#13', 'done', 'Updated the column order rule and its tests.'],
      ['demo-app#16', 'done', 'Bumped the filter parser to its latest patch.'],
      // "preview" holds "review": the rule looks for the word anywhere.
      ['demo-app#1', 'review', 'CI passed on the preview build.'],
      ['demo-app#3', 'review', 'クイック追加の変更をレビューしてください。'],
    ]);
    expect(feed[0]).toMatchObject({ issueNumber: 4, issueId: issue(4), projectId: PROJECT });
  });
});

describe('agent session rules', () => {
  const session = (id: string, issueId: string | null, status: string, agoMinutes: number): AgentSession => ({
    id, issueId, agentKind: 'managed', title: id, status, branchName: null, prUrl: null, summary: null, agoMinutes,
  });

  it.each([
    ['waiting for input beats a more recent working one', [session('w', 'i', 'working', 1), session('a', 'i', 'awaiting_input', 60)], 'a'],
    ['the more recent of two working ones', [session('old', 'i', 'working', 9), session('new', 'i', 'working', 3)], 'new'],
    ['the more recent of two waiting ones', [session('a1', 'i', 'awaiting_input', 2), session('a2', 'i', 'awaiting_input', 8)], 'a1'],
    ['queued counts as live', [session('q', 'i', 'queued', 5)], 'q'],
    ['finished sessions are ignored', [session('d', 'i', 'done', 0), session('r', 'i', 'in_review', 0), session('f', 'i', 'failed', 0)], undefined],
    ['a session without an issue is ignored', [session('x', null, 'working', 0)], undefined],
  ])('one live session per issue: %s', (_label, sessions, expected) => {
    expect(activeSessionsByIssue(sessions).get('i')?.id).toBe(expected);
  });

  it.each([
    ['Ready for REVIEW', 'review', '#c084fc'],
    ['レビューをお願いします', 'review', '#c084fc'],
    ['Review started, Running tests', 'review', '#c084fc'],
    ['Starting now', 'running', '#f5b544'],
    ['処理を開始しました', 'running', '#f5b544'],
    ['Tests are RUNNING', 'running', '#f5b544'],
    ['Merged.', 'done', '#3fb97f'],
  ])('tags %j as %s', (body, label, color) => {
    expect(agentFeedTag(body)).toEqual({ label, color });
  });

  it('drops comments without an issue or by people, and takes the project from the repository first', () => {
    const row = (login: string | null, issueValue: AgentFeedRow['issue']): AgentFeedRow => ({
      body: 'x', author_login: login, author_user_id: null, source_created_at: '2026-01-01T00:00:00Z', issue: issueValue,
    });
    const base = { id: 'i1', number: 7, title: 't', project_id: 'issue-project', repository: { name: 'repo', project_id: 'repo-project' } };
    const entries = agentFeedFromRows(
      [row('ci-agent', base), row('octocat', base), row('renovate[bot]', null), row(null, base), row('x[bot]', { ...base, repository: null })],
      Date.parse('2026-01-01T00:10:00Z'),
    );
    expect(entries.map((e) => [e.ref, e.projectId, e.agoMinutes])).toEqual([
      ['repo#7', 'repo-project', 10],
      ['#7', 'issue-project', 10],
    ]);
  });
});
