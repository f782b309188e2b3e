// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { buildQueuedSessionPrompt, isLocalAgentKind, queuedLocalSessions, toQueuedLocalSession, type QueuedSessionRow } from './queue-model';

const repo = (name: string | null, owner: string | null, branch = 'main') => ({ name, default_branch: branch, workspace: owner === null ? null : { name: owner } });
const row = (fields: Partial<QueuedSessionRow> = {}): QueuedSessionRow => ({
  id: 's1',
  agent_kind: 'local',
  title: 'Session',
  code_repository_id: null,
  issue: { number: 7, title: 'Fix the filter', repository: repo('demo-app', 'vexlor-demo') },
  code_repository: null,
  ...fields,
});

describe('queue rows', () => {
  it.each([
    ['local', true],
    [null, true],
    ['', true],
    ['claude-code-local', true],
    ['managed', false],
    ['copilot', false],
    ['claude', false],
    ['cursor', false],
  ])('kind %s is local: %s', (kind, local) => expect(isLocalAgentKind(kind)).toBe(local));

  it('maps a row through the issue repository', () => {
    expect(toQueuedLocalSession(row())).toEqual({
      id: 's1',
      agentKind: 'local',
      issueNumber: 7,
      issueTitle: 'Fix the filter',
      owner: 'vexlor-demo',
      repo: 'demo-app',
      defaultBranch: 'main',
    });
  });

  it('the code repository wins over the issue repository', () => {
    const session = toQueuedLocalSession(row({ code_repository_id: 'r2', code_repository: repo('api', 'acme', 'trunk') }));
    expect(session).toMatchObject({ owner: 'acme', repo: 'api', defaultBranch: 'trunk' });
  });

  it.each<[string, Partial<QueuedSessionRow>]>([
    ['no issue', { issue: null }],
    ['no repository at all', { issue: { number: 7, title: 'x', repository: null } }],
    ['a repository without a workspace name', { issue: { number: 7, title: 'x', repository: repo('demo-app', null) } }],
    ['a repository without a name', { issue: { number: 7, title: 'x', repository: repo(null, 'vexlor-demo') } }],
    ['an issue without a number', { issue: { number: null, title: 'x', repository: repo('demo-app', 'vexlor-demo') } }],
    ['a code repository without an owner', { code_repository: repo('api', null) }],
  ])('drops a row with %s', (_label, fields) => {
    expect(toQueuedLocalSession(row(fields))).toBeNull();
  });

  it('an issue without a title reads as the empty string', () => {
    expect(toQueuedLocalSession(row({ issue: { number: 3, title: null, repository: repo('demo-app', 'o') } }))?.issueTitle).toBe('');
  });

  it('keeps the local rows in the order given and drops the others', () => {
    const rows = [
      row({ id: 'old', agent_kind: null }),
      row({ id: 'managed', agent_kind: 'managed' }),
      row({ id: 'cloud', agent_kind: 'devin' }),
      row({ id: 'broken', issue: { number: 1, title: 't', repository: null } }),
      row({ id: 'new' }),
    ];
    expect(queuedLocalSessions(rows).map((session) => session.id)).toEqual(['old', 'new']);
  });
});

it('builds the first prompt of a session', () => {
  const session = toQueuedLocalSession(row({ id: '9f1c' }))!;
  expect(buildQueuedSessionPrompt(session)).toBe(
    'Use the vexlor MCP tools to work on issue #7 in vexlor-demo/demo-app. ' +
      'Call start_work with sessionId 9f1c to claim this queued session, ' +
      'implement the change on a branch, open a pull request that references the issue, ' +
      'and finish by calling complete_work with the same sessionId and the pull request URL.',
  );
});
