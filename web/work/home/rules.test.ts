// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { agentFeedFromRows, type AgentFeedEntry, type AgentFeedRow } from '../../app/work/agent-sessions';
import { DEFAULT_STATUSES } from '../../app/work/issues';
import { browseLinks, feedOfProjects, greetingKey, greetingName, homeCounters, projectMark, recentIssues } from './rules';

describe('greeting', () => {
  it.each([
    [4.5, 'greetingEvening'],
    [4, 'greetingEvening'],
    [5, 'greetingMorning'],
    [10, 'greetingMorning'],
    [11, 'greetingAfternoon'],
    [17, 'greetingAfternoon'],
    [18, 'greetingEvening'],
    [23, 'greetingEvening'],
    [0, 'greetingEvening'],
    [null, 'greetingMorning'],
    [Number.NaN, 'greetingMorning'],
  ])('at hour %s says %s', (hour, key) => {
    expect(greetingKey(hour)).toBe(key);
  });

  it('reads the hour of a local time: 04:30 is evening, 05:00 morning, 11:00 afternoon', () => {
    const at = (time: string) => {
      const date = new Date(`2026-03-02T${time}:00`);
      return greetingKey(date.getHours() + date.getMinutes() / 60);
    };
    expect([at('04:30'), at('05:00'), at('11:00')]).toEqual(['greetingEvening', 'greetingMorning', 'greetingAfternoon']);
  });

  it.each([
    ['Demo User', 'demo@vexlor.local', 'Demo User'],
    ['', 'demo@vexlor.local', 'demo'],
    ['   ', 'first.last@example.com', 'first.last'],
    [null, 'a@b@c', 'a'],
    [undefined, 'no-at-sign', 'no-at-sign'],
  ])('greets %j <%s> as %j', (display, email, expected) => {
    expect(greetingName(display, email)).toBe(expected);
  });
});

const feedRow = (n: number, login: string, project: string, body = `note ${n}`): AgentFeedRow => ({
  body,
  author_login: login,
  author_user_id: null,
  source_created_at: new Date(Date.UTC(2026, 0, 1, 12, 60 - n)).toISOString(),
  issue: { id: `i${n}`, number: n, title: `Issue ${n}`, project_id: project, repository: { name: 'app', project_id: project } },
});

describe('the workspace feed', () => {
  const now = Date.UTC(2026, 0, 1, 13, 0);

  it('shows six of twelve agent comments, newest first', () => {
    const rows = Array.from({ length: 12 }, (_, i) => feedRow(i + 1, 'vexlor-agent', 'p1'));
    const shown = feedOfProjects(agentFeedFromRows(rows, now), new Set(['p1']));
    expect(shown.map((entry) => entry.issueNumber)).toEqual([1, 2, 3, 4, 5, 6]);
  });

  it('skips people and other workspaces before counting six', () => {
    const rows = [
      feedRow(1, 'octocat', 'p1'),
      feedRow(2, 'vexlor-agent', 'other'),
      ...Array.from({ length: 7 }, (_, i) => feedRow(i + 3, i % 2 ? 'renovate[bot]' : 'ci-agent', i % 2 ? 'p2' : 'p1')),
    ];
    const shown = feedOfProjects(agentFeedFromRows(rows, now), new Set(['p1', 'p2']));
    expect(shown.map((entry) => entry.issueNumber)).toEqual([3, 4, 5, 6, 7, 8]);
  });

  it('tags "Review requested" as review, though it does not say running', () => {
    const [entry] = agentFeedFromRows([feedRow(1, 'claude[bot]', 'p1', 'Review requested')], now);
    expect(entry!.tag).toEqual({ label: 'review', color: '#c084fc' });
  });

  it('drops an entry without a project', () => {
    const entry = { projectId: null } as AgentFeedEntry;
    expect(feedOfProjects([entry], new Set(['p1']))).toEqual([]);
  });
});

describe('project counters', () => {
  const issue = (projectId: string, statusKey: string) => ({ projectId, statusKey });

  it('counts an unknown status as open only', () => {
    expect(homeCounters([issue('p1', 'mystery')], 'p1', DEFAULT_STATUSES, 0)).toEqual({ open: 1, inProgress: 0, done: 0, members: 0 });
  });

  it('counts by category over the project only', () => {
    const issues = [
      issue('p1', 'backlog'),
      issue('p1', 'todo'),
      issue('p1', 'in-progress'),
      issue('p1', 'ready-for-agent'),
      issue('p1', 'in-review'),
      issue('p1', 'done'),
      issue('p1', 'done'),
      issue('p2', 'in-progress'),
      issue('p2', 'done'),
    ];
    expect(homeCounters(issues, 'p1', DEFAULT_STATUSES, 3)).toEqual({ open: 5, inProgress: 3, done: 2, members: 3 });
  });

  it('follows the category of a custom status, canceled counting as done', () => {
    const statuses = [
      { key: 'doing', category: 'IN_PROGRESS' as const },
      { key: 'wontfix', category: 'DONE' as const },
    ];
    expect(homeCounters([issue('p1', 'doing'), issue('p1', 'wontfix'), issue('p1', 'done')], 'p1', statuses, 1)).toEqual({
      open: 2,
      inProgress: 1,
      done: 1,
      members: 1,
    });
  });
});

describe('recent issues', () => {
  const issue = (id: string, projectId: string, agoMinutes: number) => ({ id, projectId, agoMinutes });

  it('keeps the five most recently updated of the project, ties in list order', () => {
    const issues = [
      issue('a', 'p1', 30),
      issue('b', 'p1', 5),
      issue('x', 'p2', 0),
      issue('c', 'p1', 5),
      issue('d', 'p1', 90),
      issue('e', 'p1', 1),
      issue('f', 'p1', 60),
      issue('g', 'p1', 2),
    ];
    expect(recentIssues(issues, 'p1').map((entry) => entry.id)).toEqual(['e', 'g', 'b', 'c', 'a']);
  });

  it('answers fewer when the project has fewer, none for another project', () => {
    expect(recentIssues([issue('a', 'p1', 3)], 'p1').map((entry) => entry.id)).toEqual(['a']);
    expect(recentIssues([issue('a', 'p1', 3)], 'p9')).toEqual([]);
  });
});

describe('browse links', () => {
  it('lists every area with counts above zero, settings outside guest workspaces', () => {
    expect(browseLinks({ docCount: 4, memberCount: 0, guest: false })).toEqual([
      { key: 'board', href: '/board', label: 'navBoard' },
      { key: 'sprints', href: '/sprints', label: 'navSprints' },
      { key: 'roadmap', href: '/roadmap', label: 'navRoadmap' },
      { key: 'releases', href: '/releases', label: 'navReleases' },
      { key: 'security', href: '/security', label: 'navSecurity' },
      { key: 'docs', href: '/docs', label: 'navDocs', count: 4 },
      { key: 'members', href: '/members', label: 'navMembers' },
      { key: 'settings', href: '/settings', label: 'navSettings' },
    ]);
    const guest = browseLinks({ docCount: 0, memberCount: 2, guest: true });
    expect(guest.map((link) => link.key)).not.toContain('settings');
    expect(guest.find((link) => link.key === 'members')?.count).toBe(2);
    expect(guest.find((link) => link.key === 'docs')?.count).toBeUndefined();
  });
});

describe('project mark', () => {
  it.each([
    ['demo project', 'D'],
    ['  web', 'W'],
    ['', '?'],
    ['éclair', 'É'],
    ['😀 smile', '😀'],
  ])('%j gives %j', (name, mark) => {
    expect(projectMark(name)).toBe(mark);
  });
});
