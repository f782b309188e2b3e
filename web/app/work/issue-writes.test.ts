// @vitest-environment node
import { MutationObserver, onlineManager, QueryClient } from '@tanstack/react-query';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { authStore } from '../auth/auth-store';
import { setSupabaseClientForTests, type CloudClient } from '../cloud/client';
import { flushWorkOutbox, getWorkOutbox, reloadWorkOutboxForTests } from '../outbox/work-outbox';
import { DEMO_PASSWORD, DEMO_USERS, localCloudClient, startLocalCloud, type LocalCloud } from '../testing/local-cloud';
import { MemoryWebStorage } from '../testing/loopback';
import { fetchCommentReactions, fetchIssueDetail, fetchSprints, fetchStatusOptions, loadIssues, searchIssueIds } from './issue-fetchers';
import { issueWriteOptions, setIssueStatusSpec, sprintMoveRequest, updateDraftOptions, updateIssueOptions } from './issue-writes';
import type { Issue } from './issues';
import { invokeWorkFunction } from '../cloud/functions';
import { prefetchForRoute } from './hooks';
import { workKeys } from './keys';
import { defineStatusOptions } from '../projects/api';
import { scheduleLabelRefresh } from './labels';
import { deleteMilestoneOptions, fetchEpicDependencies, fetchEpics, fetchMilestones } from './planning';

// The issue writes and reads against the in-process local cloud through the real client.

const PROJECT = '00000000-0000-4000-8000-0000000000c0';
const MILESTONE = '00000000-0000-4000-8000-0000000000e1';
const EPIC = '00000000-0000-4000-8000-0000000000f1';
const issueId = (n: number) => `00000000-0000-4000-8001-${n.toString(16).padStart(12, '0')}`;
const draftId = (n: number) => `00000000-0000-4000-8002-${n.toString(16).padStart(12, '0')}`;

vi.stubGlobal('localStorage', new MemoryWebStorage());
let cloud: LocalCloud;
let client: CloudClient;
let queryClient: QueryClient;

async function serverIssue(id: string): Promise<Record<string, any>> {
  return (await cloud.db.query<Record<string, any>>(`select * from public.issue where id = $1`, [id])).rows[0];
}

const cachedIssue = (id: string) => queryClient.getQueryData<Issue[]>(workKeys.issues())!.find((issue) => issue.issueId === id)!;

function run<V>(options: object, variables: V): Promise<unknown> {
  return new MutationObserver(queryClient, options as never).mutate(variables as never);
}

beforeAll(async () => {
  cloud = await startLocalCloud();
  client = localCloudClient(cloud);
  const { data, error } = await client.auth.signInWithPassword({ email: DEMO_USERS.a.email, password: DEMO_PASSWORD });
  if (error) throw error;
  authStore.getState().setAuth(data.session);
  setSupabaseClientForTests(client);
}, 180_000);

afterAll(async () => {
  setSupabaseClientForTests(null);
  authStore.getState().reset();
  await cloud?.close();
});

beforeEach(async () => {
  localStorage.clear();
  reloadWorkOutboxForTests();
  onlineManager.setOnline(true);
  queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  queryClient.setQueryData(workKeys.issues(), await loadIssues(client));
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
  queryClient.clear();
});

describe('issue reads', () => {
  it('reads the demo issues, a detail with its timeline, the search and the open sprints', async () => {
    const issues = await loadIssues(client);
    expect(issues).toHaveLength(30);
    expect(issues.filter((issue) => issue.isDraft)).toHaveLength(6);
    expect(issues.find((issue) => issue.issueId === issueId(3))).toMatchObject({
      id: 'github:I_demo_3', number: 3, repo: 'demo-app', projectId: PROJECT, sprint: 'active', labels: ['documentation'], agentKey: 'claude',
    });
    const detail = await fetchIssueDetail(client, issueId(1));
    expect(detail.body).toBe('Demo issue number 1.');
    expect(detail.timeline.map((entry) => [entry.authorLogin, entry.bot])).toEqual([['demo', false], [null, false], ['github-actions[bot]', true]]);
    expect(await fetchIssueDetail(client, '00000000-0000-4000-8001-0000000fffff')).toEqual({ body: '', timeline: [] });
    expect(await searchIssueIds(client, 'burndown')).toEqual(new Set([issueId(6), issueId(18)]));
    const sprints = await fetchSprints(client);
    expect(sprints.map((sprint) => [sprint.name, sprint.slot])).toEqual([['Sprint 1', 'active'], ['Sprint 2', 'next']]);
    expect(sprints[0]!.remainingDays).toBeGreaterThan(8);
    const comment = (await cloud.db.query<{ id: string }>(`select id from public.comment where issue_id = $1 limit 1`, [issueId(1)])).rows[0]!;
    expect((await client.from('comment_reaction').insert({ comment_id: comment.id, emoji: '👍' })).error).toBeNull();
    expect(await fetchCommentReactions(client, issueId(1))).toMatchObject([{ commentId: comment.id, userId: DEMO_USERS.a.id, emoji: '👍' }]);
    expect(await fetchCommentReactions(client, issueId(4))).toEqual([]);
  });

  it('reads epics with their visible issues, dependencies and milestones with undated ones last', async () => {
    const epics = await fetchEpics(client);
    expect(epics.map((epic) => epic.name)).toEqual(['Task management core', 'Sprint planning', 'Roadmap']);
    expect(epics[0]).toMatchObject({ id: EPIC, issueCount: 6, doneCount: 1 });
    expect(epics[0]!.issueIds).toHaveLength(6);
    const seeded = await fetchEpicDependencies(client);
    const second = (await invokeWorkFunction<{ epic: { id: string } }>('scrum', { action: 'create_epic', projectId: PROJECT, name: 'Later', color: '#38bdf8' }))!.epic;
    await invokeWorkFunction('scrum', { action: 'add_epic_dependency', epicId: second.id, dependsOnEpicId: EPIC });
    const added = (await fetchEpicDependencies(client)).filter((dependency) => !seeded.some((d) => d.epicId === dependency.epicId && d.dependsOnEpicId === dependency.dependsOnEpicId));
    expect(added).toMatchObject([{ epicId: second.id, dependsOnEpicId: EPIC, projectId: PROJECT }]);
    const milestones = await fetchMilestones(client);
    expect(milestones.map((milestone) => [milestone.title, milestone.isDraft ?? false, milestone.repo])).toEqual([
      ['Public Beta', false, 'demo-app'],
      ['Planning review', true, ''],
      ['Long-term support', true, ''],
      ['Design freeze', true, ''],
    ]);
  });
});

describe('route prefetch', () => {
  it('warms issues (with the outbox overlay), sprints and statuses under their keys', async () => {
    const cold = new QueryClient();
    onlineManager.setOnline(false);
    await run(issueWriteOptions(queryClient, setIssueStatusSpec(queryClient)), { issueId: issueId(9), statusKey: 'done' });
    onlineManager.setOnline(true);
    await prefetchForRoute(cold, client, ['issues', 'sprints', 'statusOptions', 'unknown']);
    expect(cold.getQueryData<Issue[]>(workKeys.issues())!.find((issue) => issue.issueId === issueId(9))!.statusKey).toBe('done');
    expect(cold.getQueryData<unknown[]>(workKeys.sprints())).toHaveLength(2);
    expect(cold.getQueryData<Array<{ key: string }>>(workKeys.statusOptions())!.map((s) => s.key)).toContain('in-review');
    cold.clear();
  });
});

describe('queued issue writes', () => {
  it('online: patches every list at once, sends the write and leaves nothing queued', async () => {
    const pending = run(issueWriteOptions(queryClient, setIssueStatusSpec(queryClient)), { issueId: issueId(2), statusKey: 'done' });
    await vi.waitFor(() => expect(cachedIssue(issueId(2))).toMatchObject({ statusKey: 'done', state: 'closed' }));
    await pending;
    expect(await serverIssue(issueId(2))).toMatchObject({ status_label: 'done', state: 'closed' });
    expect(getWorkOutbox()).toEqual([]);
  });

  it('offline: completes at once without a request, survives a reload, and is sent when the connection returns', async () => {
    onlineManager.setOnline(false);
    await run(issueWriteOptions(queryClient, setIssueStatusSpec(queryClient)), { issueId: issueId(4), statusKey: 'in-review' });
    expect(cachedIssue(issueId(4)).statusKey).toBe('in-review');
    expect(getWorkOutbox()).toMatchObject([{ issueId: issueId(4), inflight: false, userId: DEMO_USERS.a.id, patch: { statusKey: 'in-review' } }]);
    expect((await serverIssue(issueId(4))).status_label).toBe('ready-for-agent');
    reloadWorkOutboxForTests();
    expect((await loadIssues(client)).find((issue) => issue.issueId === issueId(4))!.statusKey).toBe('in-review');
    onlineManager.setOnline(true);
    await flushWorkOutbox();
    expect((await serverIssue(issueId(4))).status_label).toBe('in-review');
    expect(getWorkOutbox()).toEqual([]);
  });

  it('failing: a refused write restores every list and leaves nothing queued', async () => {
    const before = cachedIssue(issueId(5));
    await expect(run(issueWriteOptions(queryClient, setIssueStatusSpec(queryClient)), { issueId: issueId(5), statusKey: 'shipped' })).rejects.toThrow(
      /statusKey/,
    );
    expect(cachedIssue(issueId(5))).toEqual(before);
    expect(getWorkOutbox()).toEqual([]);
    expect((await serverIssue(issueId(5))).status_label).toBe('in-review');
  });

  it('a request that cannot be built fails before anything is queued or patched', async () => {
    const before = cachedIssue(issueId(7));
    const options = issueWriteOptions(queryClient, { request: sprintMoveRequest, patch: { sprint: 'backlog' } });
    await expect(run(options, { issueId: issueId(7), slot: 'backlog', currentSprintId: null })).rejects.toThrow();
    expect(getWorkOutbox()).toEqual([]);
    expect(cachedIssue(issueId(7))).toEqual(before);
  });
});

describe('other issue writes', () => {
  it('a two-field draft update sends both fields', async () => {
    await run(updateDraftOptions(queryClient), { issueId: draftId(1), changes: { priorityKey: 'urgent', title: 'Checklist v2' } });
    expect(await serverIssue(draftId(1))).toMatchObject({ priority_label: 'urgent', title: 'Checklist v2' });
  });

  it('a failed draft update restores the lists and the detail', async () => {
    queryClient.setQueryData(workKeys.issueDetail(draftId(2)), { body: 'old', timeline: [] });
    const before = cachedIssue(draftId(2));
    await expect(run(updateDraftOptions(queryClient), { issueId: draftId(2), changes: { storyPoints: 4, body: 'new' } })).rejects.toThrow();
    expect(cachedIssue(draftId(2))).toEqual(before);
    expect(queryClient.getQueryData(workKeys.issueDetail(draftId(2)))).toEqual({ body: 'old', timeline: [] });
  });

  it('updates a title in the lists and the body in the detail', async () => {
    queryClient.setQueryData(workKeys.issueDetail(issueId(8)), { body: 'old', timeline: [] });
    await run(updateIssueOptions(queryClient), { issueId: issueId(8), title: 'Retitled', body: 'Rebodied' });
    expect(cachedIssue(issueId(8)).title).toBe('Retitled');
    expect(await serverIssue(issueId(8))).toMatchObject({ title: 'Retitled', body: 'Rebodied' });
  });

  it('a deleted milestone leaves every issue at once', async () => {
    const holders = (await loadIssues(client)).filter((issue) => issue.milestoneId === MILESTONE).map((issue) => issue.issueId);
    expect(holders.length).toBeGreaterThan(1);
    const pending = run(deleteMilestoneOptions(queryClient), { milestoneId: MILESTONE });
    await vi.waitFor(() => expect(queryClient.getQueryData<Issue[]>(workKeys.issues())!.filter((issue) => issue.milestoneId === MILESTONE)).toEqual([]));
    await pending;
    expect((await cloud.db.query(`select id from public.issue where milestone_id = $1`, [MILESTONE])).rows).toEqual([]);
  });

  it('a new status shows before Done at once and the server keeps that order', async () => {
    queryClient.setQueryData(workKeys.statusOptions(), await fetchStatusOptions(client));
    const pending = run(defineStatusOptions(queryClient), {
      projectId: PROJECT, key: 'qa', name: 'QA', category: 'TODO', color: '#38bdf8', order: 6,
    });
    await vi.waitFor(() =>
      expect(queryClient.getQueryData<Array<{ key: string }>>(workKeys.statusOptions())!.map((s) => s.key).slice(-2)).toEqual(['qa', 'done']),
    );
    await pending;
    expect((await fetchStatusOptions(client)).map((s) => s.key).slice(-2)).toEqual(['qa', 'done']);
  });

  it('re-reads issues 15 s after the last label change', async () => {
    vi.useFakeTimers();
    const invalidate = vi.spyOn(queryClient, 'invalidateQueries');
    scheduleLabelRefresh(queryClient);
    vi.advanceTimersByTime(10_000);
    scheduleLabelRefresh(queryClient);
    vi.advanceTimersByTime(10_000);
    expect(invalidate).not.toHaveBeenCalled();
    vi.advanceTimersByTime(5_000);
    expect(invalidate).toHaveBeenCalledWith({ queryKey: workKeys.issues() });
    expect(invalidate).toHaveBeenCalledWith({ queryKey: workKeys.issueDetails() });
  });
});
