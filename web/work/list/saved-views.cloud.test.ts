// @vitest-environment node
// Saved views and the development reads against the in-process local cloud with its demo data.
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { fetchIssueBranches, fetchIssueRelations, fetchPrLinks, fetchPullRequests } from '../../app/work/development';
import { DEMO_USERS, signedInClient, startLocalCloud, type LocalCloud } from '../../app/testing/local-cloud';
import { devSignalIndex } from '../display/signals';
import { crossProjectResult, fetchCrossProjectData } from './cross-project';
import { deleteSavedView, fetchSavedViews, insertSavedView, savedViewInsert, type NewSavedView } from './saved-views';

const TENANT = '00000000-0000-4000-8000-0000000000a0';
const PROJECT = '00000000-0000-4000-8000-0000000000c0';
const ISSUE = (n: number) => `00000000-0000-4000-8001-${n.toString(16).padStart(12, '0')}`;

let cloud: LocalCloud;
let demo: SupabaseClient;
let teammate: SupabaseClient;

beforeAll(async () => {
  cloud = await startLocalCloud();
  demo = await signedInClient(cloud, DEMO_USERS.a.email);
  teammate = await signedInClient(cloud, DEMO_USERS.b.email);
}, 180_000);
afterAll(async () => {
  await cloud?.close();
});

const view = (name: string): NewSavedView => ({
  tenantId: TENANT,
  name,
  path: '/board',
  projectId: PROJECT,
  criteria: { status: ['todo'], priority: [], text: ' drag ' },
  sort: { field: 'points', dir: 'desc' },
});

describe('saved views in the cloud', () => {
  it('reads the demo views of their owner only, oldest first', async () => {
    const mine = await fetchSavedViews(demo);
    expect(mine.map((entry) => entry.name)).toEqual(['Urgent and high', 'Everything in review']);
    expect(mine[0]).toMatchObject({ layout: 'List', scopeProjectId: PROJECT, criteria: { priority: ['urgent', 'high'] }, sort: { field: 'number', dir: 'asc' } });
    expect(mine[1]).toMatchObject({ layout: 'Board', scopeSupported: false, scopeDefinition: { kind: 'tenant' } });
    expect(await fetchSavedViews(teammate)).toEqual([]);
  });

  it('inserts a view owned by the signed-in user, refuses another owner and deletes only its own', async () => {
    const id = await insertSavedView(demo, view('Board todo'));
    const stored = (await fetchSavedViews(demo)).find((entry) => entry.id === id);
    expect(stored).toMatchObject({ name: 'Board todo', layout: 'Board', criteria: { status: ['todo'], text: 'drag' }, sort: { field: 'points', dir: 'desc' } });

    // Another owner's id is refused by the row rules.
    const forged = await teammate.from('saved_view').insert(savedViewInsert(view('Forged'), DEMO_USERS.a.id)).select('id');
    expect(forged.error).not.toBeNull();
    expect((await fetchSavedViews(demo)).some((entry) => entry.name === 'Forged')).toBe(false);

    // Someone else's delete leaves the view in place.
    await deleteSavedView(teammate, id);
    expect((await fetchSavedViews(demo)).some((entry) => entry.id === id)).toBe(true);
    await deleteSavedView(demo, id);
    expect((await fetchSavedViews(demo)).some((entry) => entry.id === id)).toBe(false);
  });

  it('refuses a save without a session', async () => {
    const anonymous = (await import('../../app/testing/local-cloud')).localCloudClient(cloud);
    await expect(insertSavedView(anonymous, view('Nobody'))).rejects.toThrow('You must be signed in to save a view');
  });

  it('resolves the tenant view across projects, grouped by raw status key', async () => {
    const [, tenantView] = await fetchSavedViews(demo);
    const data = await fetchCrossProjectData(demo, tenantView.criteria.text);
    const result = crossProjectResult(tenantView, data);
    expect(result.kind).toBe('board');
    if (result.kind !== 'board') return;
    expect(result.columns.map((column) => column.statusKey)).toEqual(['in-review']);
    expect(result.columns[0].issues.length).toBe(4);
    expect(crossProjectResult({ ...tenantView, tenantId: null }, data)).toEqual({ kind: 'unsupported' });
  });
});

describe('development reads', () => {
  it('reads pull requests, links, branches and relations and signals the demo issues', async () => {
    const [pullRequests, links, branches, relations] = await Promise.all([
      fetchPullRequests(demo),
      fetchPrLinks(demo),
      fetchIssueBranches(demo),
      fetchIssueRelations(demo),
    ]);
    // demo-app's 31–39 and demo-docs' 7.
    expect(pullRequests.map((pr) => pr.number).sort((a, b) => a - b)).toEqual([7, 31, 32, 33, 34, 35, 36, 37, 38, 39]);
    expect(pullRequests.find((pr) => pr.number === 33)).toMatchObject({ repo: 'demo-app', ciStatus: 'failure', reviewDecision: 'none', branch: '6-sprint-burndown-chart' });
    const signal = devSignalIndex({ relations, links, pullRequests, branches });
    expect([1, 2, 3, 4, 5, 6, 7, 9, 10, 12].map((n) => signal(ISSUE(n)))).toEqual([
      'merged',
      'branch',
      'pr_open',
      'in_review',
      'changes_requested',
      'ci_failing',
      'ci_failing',
      'in_review',
      null,
      'merged',
    ]);
  });
});
