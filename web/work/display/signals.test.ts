// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { PullRequest } from '../../app/work/development';
import { optimisticIssue, type Issue } from '../../app/work/issues';
import {
  agentBadgeOf,
  buildPrLinkIndex,
  compactRelative,
  devSignalIndex,
  localizedRelative,
  repoShortName,
  splitReferences,
  statusDotDiameter,
} from './signals';

function pr(id: string, fields: Partial<PullRequest> = {}): PullRequest {
  return {
    id,
    number: 1,
    title: `PR ${id}`,
    state: 'open',
    body: '',
    branch: null,
    files: 0,
    additions: 0,
    deletions: 0,
    authorLogin: null,
    mergedAt: null,
    reviewDecision: 'none',
    ciStatus: 'none',
    previewLinks: [],
    createdAt: '',
    repo: 'demo-app',
    projectId: null,
    ...fields,
  };
}

function issue(number: number | null, repo = 'demo-app', title = `Issue ${number}`): Issue {
  return {
    ...optimisticIssue({ projectId: 'p', repositoryId: 'r', repo, title, statusKey: 'todo', priorityKey: 'medium' }),
    id: `gh:${repo}:${number}`,
    issueId: `row-${repo}-${number}`,
    number,
  };
}

describe('relative time and small rules', () => {
  it.each([
    [0, '0m'],
    [59, '59m'],
    [60, '1h'],
    [90, '1h'],
    [1439, '23h'],
    [1440, '1d'],
    [10079, '6d'],
    [10080, '1w'],
    [30000, '2w'],
  ])('%i minutes is %s', (minutes, text) => {
    expect(compactRelative(minutes)).toBe(text);
  });

  it('writes the localized form back from now', () => {
    expect(localizedRelative(90, 'en')).toBe('1 hour ago');
    expect(localizedRelative(2 * 10080, 'en')).toBe('2 weeks ago');
  });

  it.each([
    [0.55, 15, 5],
    [0.55, 14, 5],
    [0.4, 15, 4],
    [0.8, 12, 6],
    [0.55, 12, 4],
  ])('fill %f at size %i gives a dot of %i px', (fill, size, diameter) => {
    expect(statusDotDiameter(fill, size)).toBe(diameter);
  });

  it.each([
    ['demo-app', 'app'],
    ['website', 'website'],
    ['a-b-c', 'c'],
    ['trailing-', 'trailing-'],
  ])('repository %s shows as %s', (name, short) => {
    expect(repoShortName(name)).toBe(short);
  });
});

describe('development signal', () => {
  const links = (pairs: Array<[string, string]>) => pairs.map(([issueId, pullRequestId]) => ({ issueId, pullRequestId, isPrimary: false }));
  const sub = (parent: string, child: string) => ({ parentIssueId: parent, childIssueId: child, type: 'sub_issue' as const });

  it.each([
    ['none at all', [], [], false, null],
    ['only a branch', [], [], true, 'branch'],
    ['all merged', [pr('a', { state: 'merged' }), pr('b', { state: 'merged' })], [['X', 'a'], ['X', 'b']], false, 'merged'],
    ['changes requested wins over CI', [pr('a', { reviewDecision: 'changes_requested' }), pr('b', { ciStatus: 'failure' })], [['X', 'a'], ['X', 'b']], false, 'changes_requested'],
    ['CI failing', [pr('a', { ciStatus: 'failure' }), pr('b', { state: 'merged' })], [['X', 'a'], ['X', 'b']], false, 'ci_failing'],
    ['in review', [pr('a', { reviewDecision: 'approved' })], [['X', 'a']], false, 'in_review'],
    ['a draft under review is not in review', [pr('a', { state: 'draft', reviewDecision: 'approved' })], [['X', 'a']], false, 'pr_open'],
    ['open', [pr('a')], [['X', 'a']], true, 'pr_open'],
    ['a link to an unknown PR counts as none', [], [['X', 'gone']], false, null],
  ] as const)('%s', (_name, prs, pairs, branch, expected) => {
    const signal = devSignalIndex({
      relations: [],
      links: links(pairs as unknown as Array<[string, string]>),
      pullRequests: prs,
      branches: branch ? [{ id: 'b', issueId: 'X', name: 'x', repo: 'r', createdAt: '' }] : [],
    });
    expect(signal('X')).toBe(expected);
  });

  it('counts the pull requests of sub-issues, each once', () => {
    const signal = devSignalIndex({
      relations: [sub('P', 'C1'), sub('P', 'C2'), { parentIssueId: 'P', childIssueId: 'D', type: 'blocks' }],
      links: links([
        ['C1', 'm'],
        ['C2', 'm'],
        ['D', 'open'],
      ]),
      pullRequests: [pr('m', { state: 'merged' }), pr('open')],
      branches: [],
    });
    // Only sub-issue PRs: merged; the blocked issue's open PR does not count.
    expect(signal('P')).toBe('merged');
    expect(signal('C2')).toBe('merged');
    expect(signal('D')).toBe('pr_open');
  });
});

describe('agent badge', () => {
  it.each([
    ['nothing', { agentKey: null }, undefined, undefined, null],
    ['an agent key', { agentKey: 'claude' }, undefined, undefined, { kind: 'text', text: 'claude' }],
    ['an agent assignee', { agentKey: null }, { agent: true }, undefined, { kind: 'text', text: 'agent' }],
    ['a live session wins', { agentKey: 'claude' }, undefined, { status: 'awaiting_input' }, { kind: 'session', key: 'badge_awaiting_input' }],
    ['a finished session is no live one', { agentKey: null }, undefined, { status: 'done' }, null],
  ] as const)('%s', (_name, issueFields, assignee, session, expected) => {
    expect(agentBadgeOf(issueFields, assignee, session)).toEqual(expected);
  });
});

describe('reference splitting', () => {
  const issues = [issue(12), issue(7), issue(3, 'other-repo'), issue(9, 'demo-docs')];
  const index = buildPrLinkIndex(issues, [pr('p12', { number: 12 }), pr('p30', { number: 30 }), pr('p30b', { number: 30, repo: 'demo-docs' })], ['Demo-App', 'demo-docs'], 'vexlor');
  const shape = (text: string) =>
    splitReferences(text, index).map((run) => (run.type === 'text' ? run.value : `[${run.type}:${run.type === 'issue' ? run.issue.number : run.pr.id}]`));

  it.each([
    ['see #12 now', ['see ', '[issue:12]', ' now']],
    ['#12', ['[issue:12]']],
    ['(#7)', ['(', '[issue:7]', ')']],
    ['a#12', ['a#12']],
    ['&#12', ['&#12']],
    ['/#12', ['/#12']],
    ['##12', ['##12']],
    ['#12a', ['#12a']],
    ['#12#', ['#12#']],
    ['#3 is in another repository', ['#3 is in another repository']],
    ['only a PR: #30', ['only a PR: ', '[pr:p30]']],
    ['#99 unknown', ['#99 unknown']],
    ['https://github.com/vexlor/demo-app/issues/12', ['[issue:12]']],
    ['https://github.com/VEXLOR/demo-docs/pull/30?w=1 fixed', ['[pr:p30b]', ' fixed']],
    ['https://github.com/vexlor/demo-app/pull/12/', ['[pr:p12]']],
    ['https://github.com/elsewhere/demo-app/pull/12', ['https://github.com/elsewhere/demo-app/pull/12']],
    ['https://github.com.evil.test/vexlor/demo-app/pull/12', ['https://github.com.evil.test/vexlor/demo-app/pull/12']],
    ['https://github.com/vexlor/demo-app/pull/12/files', ['https://github.com/vexlor/demo-app/pull/12/files']],
  ])('%s', (text, expected) => {
    expect(shape(text)).toEqual(expected);
  });

  it('keeps only the repositories of the project and the first PR of a shared number', () => {
    expect(index.issueByNumber.has(3)).toBe(false);
    expect(index.prByNumber.get(30)?.id).toBe('p30');
    expect(index.issueByKey.get('demo-docs#9')?.number).toBe(9);
  });
});
