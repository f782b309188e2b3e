import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { cleanup, render, screen, waitFor, within } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { authStore } from '../../app/auth/auth-store';
import { sessionStorageKey, setSupabaseClientForTests } from '../../app/cloud/client';
import { workNavStore } from '../../app/context/work-nav-store';
import { TranslationsProvider } from '../../app/i18n/translations-provider';
import { NavAdapterProvider, type NavAdapter } from '../../app/router/nav-adapter';
import { memorySessionStorage, sendJson, startLoopback, testCloudClient, type Loopback } from '../../app/testing/loopback';
import type { AgentFeedEntry } from '../../app/work/agent-sessions';
import { DEFAULT_STATUSES, type Issue } from '../../app/work/issues';
import { workKeys } from '../../app/work/keys';
import type { Member, Project, UserRow, Workspace } from '../../app/work/records';
import type { SprintSummary } from '../../app/work/sprints';
import { MyWorkPage } from './my-work-page';
import { ProjectHomePage } from './project-home-page';

// Both pages over a seeded query cache; reads the cache does not hold go to a loopback server
// that answers empty lists.
let server: Loopback;

const ME = 'user-1';
const session = {
  access_token: 'token', refresh_token: 'refresh', token_type: 'bearer', expires_in: 3600,
  expires_at: Math.floor(Date.now() / 1000) + 3600,
  user: { id: ME, aud: 'authenticated', app_metadata: {}, user_metadata: {}, created_at: '', email: 'demo@example.test' },
};
const workspace = (id: string, fields: Partial<Workspace> = {}) => ({ id, tenantId: 't', name: id, accountId: 'default', ...fields }) as Workspace;
const project = (id: string, workspaceId: string, fields: Partial<Project> = {}) =>
  ({ id, workspaceId, name: `Project ${id}`, key: id.toUpperCase(), color: '#5ed0b0', mode: 'kanban', sprintName: null, repos: [], ...fields }) as Project;
const issue = (n: number, fields: Partial<Issue> = {}): Issue => ({
  id: `github:I_${n}`, issueId: `issue-${n}`, repositoryId: 'r1', number: n, projectId: 'p1', title: `Issue ${n}`, state: 'open',
  statusKey: 'todo', priorityKey: 'medium', assigneeId: null, authorId: null, authorLogin: null, points: null, backlogRank: null,
  labels: [], agentKey: null, milestoneId: null, syncState: 'synced', repo: 'demo-app', sprint: 'backlog', completedSprintIds: [],
  agoMinutes: n, createdIso: '2026-01-01T00:00:00Z', ...fields,
});
const feedEntry = (n: number, projectId: string, text = `Agent note ${n}`): AgentFeedEntry => ({
  text, ref: `demo-app#${n}`, agoMinutes: n * 3, tag: { label: 'done', color: '#3fb97f' }, issueNumber: n, issueId: `issue-${n}`, projectId,
});
const member = (id: string, projectId: string): Member => ({ id, name: id, color: '#fff', userId: id, accountName: id, projectId, role: 'Member' });
const users: UserRow[] = [{ id: ME, display_name: 'Demo User', account_name: 'demo', github_user_id: null, avatar_url: null }];

const adapter: NavAdapter = { pathname: '/', push: () => {}, replace: () => {}, back: () => {}, LinkComponent: (props) => <a {...props} /> };

interface Cache {
  workspaces?: Workspace[];
  projects?: Project[];
  issues?: Issue[];
  feed?: AgentFeedEntry[];
  members?: Member[];
  sprints?: SprintSummary[];
  users?: UserRow[];
}

function mount(node: ReactNode, cache: Cache = {}) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false, staleTime: Infinity } } });
  client.setQueryData(workKeys.workspaces(), cache.workspaces ?? [workspace('w1'), workspace('w2')]);
  client.setQueryData(workKeys.projects(), cache.projects ?? [project('p1', 'w1'), project('p2', 'w1'), project('p9', 'w2')]);
  client.setQueryData(workKeys.issues(), cache.issues ?? []);
  client.setQueryData(workKeys.agentFeed(), cache.feed ?? []);
  client.setQueryData(workKeys.members(), cache.members ?? []);
  client.setQueryData(workKeys.sprints(), cache.sprints ?? []);
  client.setQueryData(workKeys.statusOptions(), DEFAULT_STATUSES);
  client.setQueryData(workKeys.users(), cache.users ?? users);
  render(
    <TranslationsProvider>
      <QueryClientProvider client={client}>
        <NavAdapterProvider adapter={adapter}>{node}</NavAdapterProvider>
      </QueryClientProvider>
    </TranslationsProvider>,
  );
}

beforeAll(async () => {
  server = await startLoopback((_request, response) => sendJson(response, 200, []));
  const storage = memorySessionStorage();
  storage.items.set(sessionStorageKey(server.url), JSON.stringify(session));
  setSupabaseClientForTests(testCloudClient(server.url, storage));
  authStore.getState().setAuth(session as never);
});

afterAll(async () => {
  setSupabaseClientForTests(null);
  authStore.getState().reset();
  await server.close();
});

beforeEach(() => {
  workNavStore.setState({ workspaceId: 'w1', projectId: 'p1' });
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const section = (slot: string) => document.querySelector(`[data-slot="${slot}"]`) as HTMLElement | null;

describe('MyWorkPage', () => {
  it.each([
    ['04:30', 'Good evening, Demo User'],
    ['05:00', 'Good morning, Demo User'],
    ['11:00', 'Good afternoon, Demo User'],
  ])('greets at %s local time with %j', (time, greeting) => {
    vi.useFakeTimers({ toFake: ['Date'], now: new Date(`2026-03-02T${time}:00`) });
    mount(<MyWorkPage />);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe(greeting);
    expect(screen.getByText('Issues assigned to you, and what the agent has been up to.')).toBeTruthy();
  });

  it.each([
    ['no display name', null],
    ['an empty display name', ''],
    ['a display name of blanks only', '   '],
  ])('greets by the part of the e-mail address before the at sign when the user has %s', (_what, displayName) => {
    vi.useFakeTimers({ toFake: ['Date'], now: new Date('2026-03-02T12:00:00') });
    mount(<MyWorkPage />, { users: [{ ...users[0]!, display_name: displayName as string }] });
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Good afternoon, demo');
  });

  it('greets by the display name without its surrounding blanks', () => {
    vi.useFakeTimers({ toFake: ['Date'], now: new Date('2026-03-02T12:00:00') });
    mount(<MyWorkPage />, { users: [{ ...users[0]!, display_name: '  Demo User ' }] });
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Good afternoon, Demo User');
  });

  it('shows six of the workspace’s agent entries, never another workspace’s, each linking to its issue', () => {
    const feed = [feedEntry(1, 'p9'), ...Array.from({ length: 12 }, (_, i) => feedEntry(i + 2, i % 2 ? 'p2' : 'p1'))];
    feed[1] = { ...feed[1]!, text: 'Review requested', tag: { label: 'review', color: '#c084fc' } };
    mount(<MyWorkPage />, { feed });
    const entries = section('agent-feed')!.querySelectorAll('[data-slot="agent-feed-entry"]');
    expect(Array.from(entries, (entry) => entry.getAttribute('href'))).toEqual(['/issues/issue-2', '/issues/issue-3', '/issues/issue-4', '/issues/issue-5', '/issues/issue-6', '/issues/issue-7']);
    const first = within(entries[0] as HTMLElement);
    expect(first.getByText('Review requested')).toBeTruthy();
    expect(first.getByText('In review')).toBeTruthy();
    expect(first.getByText('demo-app#2')).toBeTruthy();
    expect(first.getByText('✦')).toBeTruthy();
    expect(within(entries[1] as HTMLElement).getByText('Done')).toBeTruthy();
  });

  it('lists the issues assigned to the member in this workspace, without repository chip or time', () => {
    const issues = [
      issue(1, { assigneeId: ME, agoMinutes: 90 }),
      issue(2, { assigneeId: 'someone-else' }),
      issue(3, { assigneeId: ME, projectId: 'p2' }),
      issue(4, { assigneeId: ME, projectId: 'p9' }),
      issue(5),
    ];
    mount(<MyWorkPage />, { issues });
    const rows = section('assigned')!.querySelectorAll('[data-slot="issue-row"]');
    expect(Array.from(rows, (row) => row.getAttribute('data-issue'))).toEqual(['issue-1', 'issue-3']);
    expect(section('assigned')!.querySelector('[data-slot="repo-chip"]')).toBeNull();
    expect(section('assigned')!.querySelector('[data-slot="relative-time"]')).toBeNull();
  });

  it('renders a long assignment list whole, the first rows at once and the rest right after', async () => {
    const issues = Array.from({ length: 260 }, (_, i) => issue(i + 1, { assigneeId: ME }));
    mount(<MyWorkPage />, { issues });
    const rows = () => section('assigned')!.querySelectorAll('[data-slot="issue-row"]');
    expect(rows().length).toBeGreaterThan(0);
    expect(rows().length).toBeLessThan(260);
    await waitFor(() => expect(rows().length).toBe(260));
    expect(rows()[259]!.getAttribute('data-issue')).toBe('issue-260');
  });

  it('says so when there is nothing to show, and places the shell’s banner under the greeting', () => {
    mount(<MyWorkPage banner={<p>Shell notice</p>} />);
    expect(screen.getByText('No agent activity yet.')).toBeTruthy();
    expect(screen.getByText('No issues assigned to you.')).toBeTruthy();
    const banner = screen.getByText('Shell notice');
    expect(screen.getByRole('heading', { level: 1 }).compareDocumentPosition(banner) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    expect(banner.compareDocumentPosition(section('agent-feed')!) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
  });

  it('shows no agent activity in a guest workspace', () => {
    workNavStore.setState({ workspaceId: 'w2', projectId: 'p9' });
    mount(<MyWorkPage />, { feed: [feedEntry(1, 'p9')], workspaces: [workspace('w1'), workspace('w2', { external: true })] });
    expect(section('agent-feed')).toBeNull();
    expect(screen.queryByText('Agent · Activity')).toBeNull();
    expect(screen.getByText('Assigned to you')).toBeTruthy();
  });
});

describe('ProjectHomePage', () => {
  const counter = (name: string) => document.querySelector(`[data-counter="${name}"] [data-slot="home-counter-value"]`)?.textContent;

  it('counts by status category, an unknown status as open only, and the project’s members', () => {
    const issues = [
      issue(1, { statusKey: 'todo' }),
      issue(2, { statusKey: 'in-progress' }),
      issue(3, { statusKey: 'in-review' }),
      issue(4, { statusKey: 'done' }),
      issue(5, { statusKey: 'renamed-status' }),
      issue(6, { statusKey: 'in-progress', projectId: 'p2' }),
    ];
    mount(<ProjectHomePage />, { issues, members: [member('a', 'p1'), member('b', 'p1'), member('c', 'p2')] });
    expect([counter('open'), counter('inProgress'), counter('done'), counter('members')]).toEqual(['4', '2', '1', '2']);
    const browse = section('browse')!;
    expect(browse.querySelector('[data-browse="members"]')!.textContent).toBe('Members2');
    expect(browse.querySelector('[data-browse="docs"]')!.textContent).toBe('Docs');
    expect(Array.from(browse.querySelectorAll('a'), (a) => a.getAttribute('href'))).toEqual([
      '/board', '/sprints', '/roadmap', '/releases', '/security', '/docs', '/members', '/settings',
    ]);
  });

  it('shows the header, both share links for a project of the current workspace and the agent launcher', () => {
    mount(<ProjectHomePage />, { projects: [project('p1', 'w1', { name: 'demo project', key: 'DEMO', mode: 'scrum' })] });
    expect(section('project-tile')!.textContent).toBe('D');
    expect(section('project-name')!.textContent).toBe('demo project');
    expect(section('project-key')!.textContent).toBe('DEMO · Sprints');
    expect(screen.getByRole('button', { name: 'Copy project link' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Copy workspace link' })).toBeTruthy();
    expect(section('agent-launcher-hero')).toBeTruthy();
  });

  it('offers no workspace link for a project of another workspace, and no settings in a guest workspace', () => {
    workNavStore.setState({ workspaceId: 'w1', projectId: 'p9' });
    mount(<ProjectHomePage />, { workspaces: [workspace('w1'), workspace('w2', { external: true })] });
    expect(section('project-key')!.textContent).toBe('P9 · Board');
    expect(screen.getByRole('button', { name: 'Copy project link' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Copy workspace link' })).toBeNull();
    expect(section('browse')!.querySelector('[data-browse="settings"]')).toBeNull();
  });

  it('shows the active sprint with its range, goal and days left, and not a planned one', () => {
    const sprint = (fields: Partial<SprintSummary>): SprintSummary => ({
      id: 's1', projectId: 'p1', name: 'Sprint 4', slot: 'active', goal: 'Ship it', range: '5/4 – 5/15', remainingDays: 6,
      committedPoints: null, completedPoints: null, burndown: [], workingDays: 10, ...fields,
    });
    mount(<ProjectHomePage />, { sprints: [sprint({ id: 's0', projectId: 'p2', name: 'Other' }), sprint({ id: 's2', slot: 'next', name: 'Sprint 5' }), sprint({})] });
    const card = section('active-sprint-link')!;
    expect(card.getAttribute('href')).toBe('/sprints');
    expect(card.textContent).toBe('Sprint 45/4 – 5/15 — Ship it6 days left');
  });

  it.each([['no goal', ''], ['a goal of blanks only', '  ']])('shows the range without a dash for an active sprint with %s', (_what, goal) => {
    const sprint: SprintSummary = {
      id: 's1', projectId: 'p1', name: 'Sprint 4', slot: 'active', goal, range: '5/4 – 5/15', remainingDays: 6,
      committedPoints: null, completedPoints: null, burndown: [], workingDays: 10,
    };
    mount(<ProjectHomePage />, { sprints: [sprint] });
    expect(section('active-sprint-link')!.textContent).toBe('Sprint 45/4 – 5/156 days left');
  });

  it('has no sprint card without an active sprint', () => {
    mount(<ProjectHomePage />, { sprints: [] });
    expect(section('active-sprint')).toBeNull();
  });

  it('lists the five issues updated last with a link to all issues', () => {
    const issues = [40, 3, 7, 1, 90, 2, 5].map((ago, at) => issue(at + 1, { agoMinutes: ago }));
    mount(<ProjectHomePage />, { issues: [...issues, issue(20, { projectId: 'p2', agoMinutes: 0 })] });
    const rows = section('recent-issues')!.querySelectorAll('[data-slot="issue-row"]');
    expect(Array.from(rows, (row) => row.getAttribute('data-issue'))).toEqual(['issue-4', 'issue-6', 'issue-2', 'issue-7', 'issue-3']);
    expect(within(section('recent-issues')!).getByText('View all').getAttribute('href')).toBe('/issues');
  });

  it('says so without issues and without a project', () => {
    mount(<ProjectHomePage />);
    expect(screen.getByText('No issues yet')).toBeTruthy();
    cleanup();
    mount(<ProjectHomePage />, { projects: [], workspaces: [] });
    expect(screen.getByText('No project selected')).toBeTruthy();
  });
});
