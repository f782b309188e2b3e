// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { IssueRelation, PullRequest } from '../../app/work/development';
import { DEFAULT_STATUSES, type Issue, type TimelineEntry } from '../../app/work/issues';
import {
  buildIssueActivity,
  doneSuggestion,
  epicChangeSteps,
  filterActivity,
  findRouteIssue,
  hasPendingUpload,
  insertMention,
  insertPlaceholders,
  issueBranchName,
  mentionCandidates,
  mentionQueryAt,
  pullRequestsOfIssue,
  relationCandidates,
  relationsOf,
  releaseOfIssue,
  safeHttpUrl,
  settlePlaceholder,
  slotChoice,
  statusChoice,
  titleSlug,
  type Release,
} from './rules';

const NOW = Date.parse('2026-05-01T12:00:00Z');
const ago = (minutes: number) => new Date(NOW - minutes * 60_000).toISOString();

function issue(fields: Partial<Issue>): Issue {
  return {
    id: `github:${fields.issueId ?? 'x'}`,
    issueId: 'x',
    repositoryId: 'repo',
    number: 1,
    projectId: 'p1',
    title: 'T',
    state: 'open',
    statusKey: 'todo',
    priorityKey: 'medium',
    assigneeId: null,
    authorId: null,
    authorLogin: null,
    points: null,
    backlogRank: null,
    labels: [],
    agentKey: null,
    milestoneId: null,
    syncState: 'synced',
    repo: 'app',
    sprint: 'backlog',
    completedSprintIds: [],
    agoMinutes: 0,
    createdIso: ago(0),
    ...fields,
  };
}

const comment = (id: string, agoMinutes: number): TimelineEntry => ({
  commentId: id,
  authorId: 'u1',
  authorLogin: null,
  agoMinutes,
  text: id,
  bot: false,
});

describe('names', () => {
  it.each([
    ['Fix the Login Page!', 'fix-the-login-page'],
    ['  --Already--dashed--  ', 'already-dashed'],
    ['?!… ***', 'issue'],
    ['', 'issue'],
    ['Ünïcode Tïtle 2', 'n-code-t-tle-2'],
  ])('slug of %j is %j', (title, slug) => {
    expect(titleSlug(title)).toBe(slug);
  });

  it.each([
    [42, 'a'.repeat(80)],
    [7, 'word '.repeat(16)],
    [123, 'abcdefghi '.repeat(8)],
    [5, '!!!'],
  ])('branch name of issue %i stays within 60 characters and never ends in "-"', (number, title) => {
    const name = issueBranchName(number, title);
    expect(name.length).toBeLessThanOrEqual(60);
    expect(name.endsWith('-')).toBe(false);
    expect(name.startsWith(`${number}-`)).toBe(true);
  });

  it('cuts an 80-character title at a hyphen without leaving it', () => {
    // "12-" + 56 letters + "-" lands exactly on the cut: the trailing hyphen goes.
    const title = `${'a'.repeat(56)} ${'b'.repeat(23)}`;
    expect(title.length).toBe(80);
    expect(issueBranchName(12, title)).toBe(`12-${'a'.repeat(56)}`);
    expect(issueBranchName(12, 'b'.repeat(80))).toBe(`12-${'b'.repeat(57)}`);
  });
});

describe('buildIssueActivity', () => {
  it('merges consecutive commits of one author and sorts oldest first', () => {
    const items = buildIssueActivity({
      timeline: [],
      branches: [],
      commits: [
        { headline: 'fourth', authorLogin: 'bo', agoMinutes: 10 },
        { headline: 'third', authorLogin: 'ann', agoMinutes: 20 },
        { headline: 'first', authorLogin: 'ann', agoMinutes: 40 },
        { headline: 'second', authorLogin: 'ann', agoMinutes: 30 },
      ],
      pullRequests: [],
      now: NOW,
    });
    expect(items).toEqual([
      { kind: 'commits_pushed', agoMinutes: 20, count: 3, headlines: ['first', 'second', 'third'], authorLogin: 'ann' },
      { kind: 'commits_pushed', agoMinutes: 10, count: 1, headlines: ['fourth'], authorLogin: 'bo' },
    ]);
  });

  it('keeps a comment before a branch of the same age and places pull-request events by their times', () => {
    const items = buildIssueActivity({
      timeline: [comment('c1', 30), comment('c2', 5)],
      branches: [{ name: '7-fix', createdAt: ago(30) }],
      commits: [],
      pullRequests: [{ number: 9, title: 'Fix', createdAt: ago(20), mergedAt: ago(1) }, { number: 8, title: 'Old', createdAt: ago(60), mergedAt: null }],
      now: NOW,
    });
    expect(items.map((item) => `${item.kind}:${item.agoMinutes}`)).toEqual([
      'pr_opened:60',
      'comment:30',
      'branch_created:30',
      'pr_opened:20',
      'comment:5',
      'pr_merged:1',
    ]);
    expect(filterActivity(items, 'comments').map((item) => item.kind)).toEqual(['comment', 'comment']);
    expect(filterActivity(items, 'development').some((item) => item.kind === 'comment')).toBe(false);
  });
});

describe('mentions', () => {
  const members = [
    { login: 'kai', name: 'Kai Tanaka' },
    { login: 'kaori', name: 'Kaori Ito' },
    { login: 'ben', name: 'Ben Oduya' },
    { login: 'mika', name: 'Mika Kato' },
  ];

  it.each<[string, { start: number; query: string } | null]>([
    ['mail me at me@ka', null],
    ['hi @ka', { start: 3, query: 'ka' }],
    ['@', { start: 0, query: '' }],
    ['(@ben', { start: 1, query: 'ben' }],
    ['@ka and more', null],
    ['x_@ka', null],
  ])('query in %j', (text, expected) => {
    expect(mentionQueryAt(text, text.length)).toEqual(expected);
  });

  it('lists members by account prefix or display-name substring, without case, at most the limit', () => {
    expect(mentionCandidates(members, 'ka').map((m) => m.login)).toEqual(['kai', 'kaori', 'mika']);
    expect(mentionCandidates(members, 'KA').map((m) => m.login)).toEqual(['kai', 'kaori', 'mika']);
    expect(mentionCandidates(members, '', 2).map((m) => m.login)).toEqual(['kai', 'kaori']);
    expect(mentionCandidates(members, 'zz')).toEqual([]);
  });

  it('replaces the typed mention and puts the caret after it', () => {
    expect(insertMention('hi @ka there', 6, 3, 'kaori')).toEqual({ text: 'hi @kaori  there', caret: 10 });
  });
});

describe('upload placeholders', () => {
  const files = [
    { name: 'a.png', id: 'id-a' },
    { name: 'b.png', id: 'id-b' },
  ];

  it.each([
    ['', 0, '![⏳ a.png]($uploading:id-a)\n![⏳ b.png]($uploading:id-b)\n'],
    ['text', 4, 'text\n![⏳ a.png]($uploading:id-a)\n![⏳ b.png]($uploading:id-b)\n'],
    ['line\n', 5, 'line\n![⏳ a.png]($uploading:id-a)\n![⏳ b.png]($uploading:id-b)\n'],
  ])('inserting into %j at %i', (text, caret, expected) => {
    const result = insertPlaceholders(text, caret, files);
    expect(result.text).toBe(expected);
    expect(result.caret).toBe(expected.length);
  });

  it('replaces a placeholder by the answer and removes a failed one without trace', () => {
    const { text } = insertPlaceholders('', 0, files);
    expect(hasPendingUpload(text)).toBe(true);
    const done = settlePlaceholder(text, 'a.png', 'id-a', '![a](https://cdn/a.png)');
    expect(done).toBe('![a](https://cdn/a.png)\n![⏳ b.png]($uploading:id-b)\n');
    const failed = settlePlaceholder(done, 'b.png', 'id-b', null);
    expect(failed).toBe('![a](https://cdn/a.png)\n');
    expect(hasPendingUpload(failed)).toBe(false);
    // Markdown holding "$&" is inserted as written.
    expect(settlePlaceholder(text, 'a.png', 'id-a', 'cost $& more')).toContain('cost $& more');
  });
});

describe('release of an issue', () => {
  const release = (id: string, publishedAt: string | null, repo = 'app', isPublished = true): Release => ({
    id,
    tag: id,
    url: null,
    repo,
    publishedAt,
    isPublished,
  });
  const closing = (committedAt: string | null, extra: Partial<{ isClosing: boolean; onDefaultBranch: boolean }> = {}) => ({
    isClosing: true,
    onDefaultBranch: true,
    committedAt,
    ...extra,
  });

  it.each<[string, ReturnType<typeof closing>[], Release[], string | null]>([
    ['no closing commit', [closing(ago(50), { isClosing: false })], [release('v1', ago(10))], null],
    ['closing commit off the default branch', [closing(ago(50), { onDefaultBranch: false })], [release('v1', ago(10))], null],
    ['release before the commit', [closing(ago(50))], [release('v0', ago(60))], null],
    ['earliest release after the latest closing commit', [closing(ago(90)), closing(ago(50))], [release('v3', ago(5)), release('v1', ago(70)), release('v2', ago(40))], 'v2'],
    ['draft and other-repository releases ignored', [closing(ago(50))], [release('d', ago(45), 'app', false), release('o', ago(44), 'other'), release('v4', ago(30))], 'v4'],
    ['commit without time', [closing(null)], [release('v1', ago(10))], null],
  ])('%s', (_, commits, releases, expected) => {
    expect(releaseOfIssue(commits, releases, 'app')?.id ?? null).toBe(expected);
  });
});

describe('done suggestion', () => {
  const doneKeys = new Set(['done', 'shipped']);
  const merged = { state: 'merged' as const };

  it.each<[string, string, { state: PullRequest['state'] }[], { statusKey: string }[], ReturnType<typeof doneSuggestion>]>([
    ['status done', 'done', [merged], [], { kind: 'none' }],
    ['custom done status of another key', 'shipped', [merged], [], { kind: 'ready' }],
    ['no pull requests', 'in-review', [], [], { kind: 'none' }],
    ['one still open', 'in-review', [merged, { state: 'open' }], [], { kind: 'none' }],
    ['sub-issues unfinished', 'in-review', [merged], [{ statusKey: 'todo' }, { statusKey: 'shipped' }, { statusKey: 'in-progress' }], { kind: 'remaining', count: 2 }],
    ['sub-issues finished', 'in-review', [merged], [{ statusKey: 'done' }], { kind: 'ready' }],
  ])('%s', (_, statusKey, prs, subs, expected) => {
    expect(doneSuggestion(statusKey, prs, subs, doneKeys)).toEqual(expected);
  });
});

describe('relations', () => {
  const relations: IssueRelation[] = [
    { parentIssueId: 'parent', childIssueId: 'me', type: 'sub_issue' },
    { parentIssueId: 'me', childIssueId: 'child', type: 'sub_issue' },
    { parentIssueId: 'blocker', childIssueId: 'me', type: 'blocks' },
    { parentIssueId: 'me', childIssueId: 'dep', type: 'depends_on' },
    { parentIssueId: 'a', childIssueId: 'b', type: 'blocks' },
  ];

  it('reads every relation from the issue side', () => {
    const mine = relationsOf('me', relations);
    expect(mine.parents).toEqual(['parent']);
    expect(mine.subIssues).toEqual(['child']);
    expect(mine.blockedBy.map((r) => r.parentIssueId)).toEqual(['blocker']);
    expect(mine.dependsOn.map((r) => r.childIssueId)).toEqual(['dep']);
    expect(mine.blocks).toEqual([]);
    expect(mine.requiredBy).toEqual([]);
  });

  it('offers only unrelated issues of the same project with a row id', () => {
    const all = ['me', 'parent', 'child', 'blocker', 'dep', 'a', 'free'].map((id) => issue({ issueId: id }));
    all.push(issue({ issueId: 'elsewhere', projectId: 'p2' }), issue({ issueId: '' }));
    expect(relationCandidates(issue({ issueId: 'me' }), all, relations).map((i) => i.issueId)).toEqual(['a', 'free']);
  });

  it('orders the pull requests of an issue primary first, then highest number, skipping unknown ones', () => {
    const pr = (id: string, number: number) => ({ id, number }) as PullRequest;
    const result = pullRequestsOfIssue(
      'me',
      [
        { issueId: 'me', pullRequestId: 'p3', isPrimary: false },
        { issueId: 'me', pullRequestId: 'p1', isPrimary: true },
        { issueId: 'me', pullRequestId: 'gone', isPrimary: false },
        { issueId: 'other', pullRequestId: 'p9', isPrimary: false },
        { issueId: 'me', pullRequestId: 'p5', isPrimary: false },
      ],
      [pr('p1', 1), pr('p3', 3), pr('p5', 5), pr('p9', 9)],
    );
    expect(result.map((entry) => entry.pr.number)).toEqual([1, 5, 3]);
  });
});

describe('properties panel rules', () => {
  it.each<[string, Partial<Issue>, string, 'unchanged' | 'refused' | 'write']>([
    ['same status', { statusKey: 'todo', sprint: 'active' }, 'todo', 'unchanged'],
    ['backlog in the current sprint', { statusKey: 'todo', sprint: 'active' }, 'backlog', 'refused'],
    ['backlog in the next sprint', { statusKey: 'todo', sprint: 'next' }, 'backlog', 'refused'],
    ['backlog without a sprint', { statusKey: 'todo', sprint: 'backlog' }, 'backlog', 'write'],
    ['done in the sprint', { statusKey: 'todo', sprint: 'active' }, 'done', 'write'],
  ])('status: %s', (_, fields, key, expected) => {
    expect(statusChoice(issue(fields), key, DEFAULT_STATUSES)).toBe(expected);
  });

  it.each<[string, Partial<Issue>, 'active' | 'next' | 'backlog', 'unchanged' | 'refused' | 'write']>([
    ['same slot', { statusKey: 'todo', sprint: 'next' }, 'next', 'unchanged'],
    ['backlog issue to the current sprint', { statusKey: 'backlog', sprint: 'backlog' }, 'active', 'refused'],
    ['backlog issue out of a sprint', { statusKey: 'backlog', sprint: 'next' }, 'backlog', 'write'],
    ['todo issue to the current sprint', { statusKey: 'todo', sprint: 'backlog' }, 'active', 'write'],
  ])('iteration: %s', (_, fields, slot, expected) => {
    expect(slotChoice(issue(fields), slot, DEFAULT_STATUSES)).toBe(expected);
  });

  it.each<[string | null, string | null, ReturnType<typeof epicChangeSteps>]>([
    ['A', 'B', [{ op: 'assign', epicId: 'B' }, { op: 'remove', epicId: 'A' }]],
    ['A', null, [{ op: 'remove', epicId: 'A' }]],
    [null, 'B', [{ op: 'assign', epicId: 'B' }]],
    ['A', 'A', []],
  ])('epic %s to %s', (from, to, expected) => {
    expect(epicChangeSteps(from, to)).toEqual(expected);
  });

  it('finds the route issue by row id, else by number in the current project', () => {
    const issues = [issue({ issueId: 'row-42', number: 7 }), issue({ issueId: 'row-7', number: 42 }), issue({ issueId: 'other', number: 42, projectId: 'p2' })];
    expect(findRouteIssue(issues, 'row-42', 'p1')?.issueId).toBe('row-42');
    expect(findRouteIssue(issues, '42', 'p1')?.issueId).toBe('row-7');
    expect(findRouteIssue(issues, '42', 'p2')?.issueId).toBe('other');
    expect(findRouteIssue(issues, '42', null)).toBeUndefined();
    expect(findRouteIssue(issues, 'missing', 'p1')).toBeUndefined();
  });

  it.each([
    ['https://preview.example.com/x', 'https://preview.example.com/x'],
    ['http://a.test/', 'http://a.test/'],
    ['javascript:alert(1)', null],
    ['data:text/html,x', null],
    ['not a url', null],
  ])('live link for %j', (value, expected) => {
    expect(safeHttpUrl(value)).toBe(expected);
  });
});
