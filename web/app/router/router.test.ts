// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { createHistoryStore, HISTORY_LIMIT } from './history-store';
import { isRememberablePath, isRememberablePathFor } from './paths';
import { parseRoute } from './route-params';
import { resolveRoute } from './route-table';

const UUID_A = '0f8fad5b-d9cb-469f-a165-70867728950e';
const UUID_B = '7C9E6679-7425-40DE-944B-E07FC1F90AE7';

describe('history', () => {
  it('ignores pushing the current path and drops forward entries on push', () => {
    const store = createHistoryStore();
    const { push, back } = store.getState();
    push('/issues');
    push('/issues');
    expect(store.getState().stack).toEqual(['/', '/issues']);
    push('/board');
    push('/docs');
    back();
    back();
    expect(store.getState()).toMatchObject({ pathname: '/issues', index: 1 });
    push('/members');
    expect(store.getState()).toMatchObject({ stack: ['/', '/issues', '/members'], index: 2, pathname: '/members' });
  });

  it('keeps the last 100 entries and stops going back at the oldest kept', () => {
    const store = createHistoryStore();
    for (let i = 1; i < HISTORY_LIMIT; i++) store.getState().push(`/p${i}`);
    expect(store.getState().stack[0]).toBe('/');
    store.getState().push('/p100');
    const { stack, index } = store.getState();
    expect(stack).toHaveLength(HISTORY_LIMIT);
    expect(stack[0]).toBe('/p1');
    expect(index).toBe(HISTORY_LIMIT - 1);
    store.getState().push('/p101');
    expect(store.getState().stack[0]).toBe('/p2');
    for (let i = 0; i < 150; i++) store.getState().back();
    expect(store.getState()).toMatchObject({ pathname: '/p2', index: 0 });
  });

  it('replaces in place: after a restored path, back cannot reach "/"', () => {
    const store = createHistoryStore();
    store.getState().replace('/board');
    store.getState().back();
    expect(store.getState()).toMatchObject({ pathname: '/board', index: 0, stack: ['/board'] });
    store.getState().forward();
    expect(store.getState().index).toBe(0);
  });

  it('moves forward again after going back', () => {
    const store = createHistoryStore();
    store.getState().push('/a');
    store.getState().back();
    store.getState().forward();
    expect(store.getState()).toMatchObject({ pathname: '/a', index: 1 });
  });
});

describe('route parameters', () => {
  it.each([
    ['/views?shared=v1', { kind: 'view', viewId: 'v1' }],
    ['/views?shared=v1&x=1', null],
    ['/board?shared=p1', { kind: 'board', projectId: 'p1' }],
    ['/project?workspace=w1', { kind: 'workspace', workspaceId: 'w1' }],
    ['/project?workspace=w1&shared=p1', { kind: 'project', projectId: 'p1' }],
    ['/project?workspace=w1&workspace=w2', null],
    ['/sprints?shared=s1&project=p1', { kind: 'sprint', sprintId: 's1', projectId: 'p1' }],
    ['/sprints?shared=s1&project=', null],
    [`/call/${UUID_A}?call=${UUID_B}`, { kind: 'call', channelId: UUID_A, callId: UUID_B }],
    [`/call/${UUID_A}?call=nope`, null],
    [`/call/${UUID_A}?call=${UUID_B}&x=1`, null],
    [`/shared-document/${UUID_A}`, { kind: 'document', identityId: UUID_A }],
    [`/shared-document/${UUID_A}?anchor=h2`, { kind: 'document', identityId: UUID_A, anchor: 'h2' }],
    [`/shared-document/${UUID_A}?anchor=`, null],
    [`/shared-document/${UUID_A}?anchor=${'a'.repeat(257)}`, null],
    [`/shared-document/${UUID_A}?anchor=a&anchor=b`, null],
    ['/issues/i1?comment=c1&fromShare=1', { kind: 'issue', issueId: 'i1', commentId: 'c1', fromShare: true }],
    ['/issues/i1?fromShare=1&fromShare=1', { kind: 'issue', issueId: 'i1', fromShare: false }],
    ['/issues/i1/extra', null],
    ['/issues/', null],
    ['/messages/c1?m=m1&thread=1', { kind: 'message', channelId: 'c1', messageId: 'm1', openThread: true, fromShare: false }],
  ])('%s', (path, expected) => {
    expect(parseRoute(path)).toEqual(expected);
  });
});

describe('route table', () => {
  it.each([
    [`/call/${UUID_A}?call=${UUID_B}`, 'call', { channelId: UUID_A, expectedCallId: UUID_B }],
    [`/shared-document/${UUID_A}?anchor=x`, 'sharedDocument', { identityId: UUID_A, anchor: 'x' }],
    ['/issues/i1?comment=c2', 'issueDetail', { issueId: 'i1', commentId: 'c2', fromShare: false }],
    ['/issues/i1/x', 'issues', {}],
    ['/issues?status=open', 'issues', {}],
    ['/issuesfoo', 'issues', {}],
    ['/drafts/d1', 'issueDetail', { issueId: 'd1' }],
    ['/drafts/', 'board', {}],
    ['/board?shared=p9', 'board', {}],
    ['/project?workspace=w1', 'workspaceScope', { workspaceId: 'w1' }],
    ['/project?workspace=w1&shared=p1', 'projectHome', {}],
    ['/project', 'projectHome', {}],
    ['/sprints?shared=s1&project=p1', 'sprints', { sharedSprintId: 's1' }],
    ['/meetings', 'meetings', {}],
    ['/messages/c1?m=m1', 'messages', { channelId: 'c1', messageId: 'm1', openThread: false, fromShare: false }],
    ['/messagesfoo', 'messages', {}],
    ['/agents/runs/r1', 'agentRuns', { initialRunId: 'r1' }],
    ['/agents/runs/', 'agentRuns', {}],
    ['/agents', 'agentRuns', {}],
    ['/views?shared=v1', 'sharedView', { viewId: 'v1' }],
    ['/views', 'savedViews', {}],
    ['/workspace-settings', 'workspaceSettings', {}],
    ['/settingsanything', 'projectSettings', {}],
    ['/docs', 'docs', { routeSlug: undefined }],
    ['/docs/', 'docs', { routeSlug: undefined }],
    ['/docs/guide//intro', 'docs', { routeSlug: ['guide', 'intro'] }],
    ['/accounts/add?from=rail', 'addAccount', {}],
    ['/no-access', 'noAccess', {}],
    ['/billing', 'billing', {}],
    ['/', 'myWork', {}],
    ['/account', 'myWork', {}],
    ['/somewhere', 'myWork', {}],
  ])('%s shows %s', (path, page, props) => {
    const match = resolveRoute(path);
    expect(match.page).toBe(page);
    expect(match.props).toEqual(props);
  });

  it('opens shared scopes inside the project gate, a sprint afresh per pair', () => {
    expect(resolveRoute('/board?shared=p9').projectGate).toBe('p9');
    expect(resolveRoute('/project?shared=p1').projectGate).toBe('p1');
    expect(resolveRoute('/sprints?shared=s1&project=p1')).toMatchObject({ projectGate: 'p1', key: 'p1:s1' });
    expect(resolveRoute('/board').projectGate).toBeUndefined();
  });
});

describe('remembered paths', () => {
  it.each([
    ['/issues', true],
    ['/', true],
    ['/accounts/add', false],
    ['/accounts', false],
    ['/accountsettings', true],
    ['/onboarding', false],
    ['/auth/callback', false],
    ['issues', false],
  ])('%s -> %s', (path, allowed) => {
    expect(isRememberablePath(path)).toBe(allowed);
  });

  it.each([
    ['/project?workspace=ws-b', false],
    ['/project?workspace=ws-a', true],
    ['/project?workspace=ws-b&shared=p1', true],
    ['/project', true],
    ['/accounts/add', false],
  ])('workspace ws-a may keep %s -> %s', (path, allowed) => {
    expect(isRememberablePathFor('ws-a', path)).toBe(allowed);
  });
});
