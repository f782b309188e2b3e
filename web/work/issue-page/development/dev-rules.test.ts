// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { PrLink, PullRequest } from '../../../app/work/development';
import { diffLineKind, fileStatusMark, fixSummary, githubFilesUrl, issueDeployments, linkCandidates, previewLabel, subIssuePullRequests } from './dev-rules';

const deployment = (id: string, environment: string, sha: string | null, updatedAt: string | null) => ({ id, environment, sha, updatedAt });

describe('deployments of an issue', () => {
  it.each([
    [
      'two to production show once, the most recent',
      [deployment('old', 'production', 'a1', '2026-05-01T10:00:00Z'), deployment('new', 'production', 'a2', '2026-05-02T10:00:00Z')],
      ['new'],
    ],
    [
      'newest first across environments, whatever the given order',
      [deployment('stg', 'staging', 'a1', '2026-05-01T09:00:00Z'), deployment('prod', 'production', 'a1', '2026-05-03T09:00:00Z')],
      ['prod', 'stg'],
    ],
    [
      'a row without a time loses to a timed one of its environment',
      [deployment('untimed', 'production', 'a1', null), deployment('timed', 'production', 'a2', '2026-05-01T00:00:00Z')],
      ['timed'],
    ],
    [
      'commits of other issues and rows without a commit are left out',
      [deployment('other', 'production', 'zz', '2026-05-05T00:00:00Z'), deployment('none', 'preview', null, '2026-05-05T00:00:00Z'), deployment('mine', 'production', 'a1', '2026-05-01T00:00:00Z')],
      ['mine'],
    ],
  ])('%s', (_, rows, expected) => {
    expect(issueDeployments(['a1', 'a2'], rows).map((row) => row.id)).toEqual(expected);
  });
});

describe('diff lines and file marks', () => {
  it.each([
    ['@@ -1,2 +1,3 @@ fn()', 'hunk'],
    ['+added', 'added'],
    ['-removed', 'removed'],
    [' context', 'context'],
    ['', 'context'],
    ['\\ No newline at end of file', 'context'],
  ])('%j is a %s line', (line, kind) => {
    expect(diffLineKind(line)).toBe(kind);
  });

  it.each([
    ['added', 'A'],
    ['removed', 'D'],
    ['renamed', 'R'],
    ['modified', 'M'],
    ['copied', 'M'],
  ])('%s is marked %s', (status, mark) => {
    expect(fileStatusMark(status)).toBe(mark);
  });
});

describe('preview links', () => {
  it.each([
    ['https://pr-1.preview.example.test/path?q=1', 'pr-1.preview.example.test', 'https://pr-1.preview.example.test/path?q=1'],
    ['http://localhost:5173', 'localhost:5173', 'http://localhost:5173/'],
    ['javascript:alert(1)', 'javascript:alert(1)', null],
    ['data:text/html,<b>x</b>', 'data:text/html,<b>x</b>', null],
    ['preview pending', 'preview pending', null],
  ])('%s shows %s and links to %s', (link, host, href) => {
    expect(previewLabel(link)).toEqual({ host, href });
  });
});

const pr = (id: string, number: number, repo = 'app', projectId: string | null = 'proj'): PullRequest => ({
  id,
  number,
  title: `PR ${number}`,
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
  createdAt: '2026-05-01T00:00:00Z',
  repo,
  projectId,
});
const link = (issueId: string, pullRequestId: string, isPrimary = false): PrLink => ({ issueId, pullRequestId, isPrimary });

describe('pull requests around an issue', () => {
  const prs = [pr('p1', 1), pr('p2', 2), pr('p3', 3), pr('p4', 4), pr('d7', 7, 'docs')];

  it('offers only pull requests not linked to the issue, by repository then highest number', () => {
    const links = [link('issue', 'p2', true), link('other', 'p3'), link('other', 'p2')];
    expect(linkCandidates('issue', 'proj', links, prs).map((entry) => entry.id)).toEqual(['p4', 'p3', 'p1', 'd7']);
  });

  it("offers only the pull requests of the project's repositories", () => {
    const elsewhere = [pr('x1', 5, 'other-app', 'other-project'), pr('x2', 6, 'loose', null)];
    expect(linkCandidates('issue', 'proj', [], [...prs, ...elsewhere]).map((entry) => entry.id)).toEqual(['p4', 'p3', 'p2', 'p1', 'd7']);
  });

  it('lists each pull request once across the issue and its sub-issues', () => {
    // p1 is the issue's own; sub A has p1 and p2; sub B has p2 and p3 (closing).
    const links = [link('issue', 'p1', true), link('a', 'p1'), link('a', 'p2'), link('b', 'p2'), link('b', 'p3', true)];
    const subs = [{ issueId: 'a' }, { issueId: 'b' }, { issueId: 'c' }];
    const groups = subIssuePullRequests(subs, ['p1'], links, prs);
    expect(groups.map((group) => [group.issue.issueId, group.pullRequests.map((entry) => entry.pr.id)])).toEqual([
      ['a', ['p2']],
      ['b', ['p3']],
      ['c', []],
    ]);
    const summary = fixSummary('issue', subs, links, prs);
    expect(summary.count).toBe(3);
    expect(summary.direct.map((entry) => entry.pr.id)).toEqual(['p1']);
  });

  it('counts nothing for an issue without pull requests', () => {
    expect(fixSummary('lonely', [{ issueId: 'a' }], [link('other', 'p1')], prs)).toMatchObject({ count: 0, direct: [] });
  });
});

describe('the diff on the git host', () => {
  it.each([
    [{ provider: 'github', githubOrg: 'acme' }, 'app', 12, 'https://github.com/acme/app/pull/12/files'],
    [{ provider: 'github', githubOrg: 'a b' }, 'x/y', 3, 'https://github.com/a%20b/x%2Fy/pull/3/files'],
    [{ provider: 'gitlab', githubOrg: 'acme' }, 'app', 12, null],
    [{ provider: 'github', githubOrg: '' }, 'app', 12, null],
    [undefined, 'app', 12, null],
  ])('%j %s #%i: %s', (workspace, repo, number, expected) => {
    expect(githubFilesUrl(workspace, repo, number)).toBe(expected);
  });
});
