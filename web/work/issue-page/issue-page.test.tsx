import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { authStore } from '../../app/auth/auth-store';
import { chatKeys } from '../../app/chat/keys';
import { sessionStorageKey, setSupabaseClientForTests } from '../../app/cloud/client';
import { workNavStore } from '../../app/context/work-nav-store';
import { TranslationsProvider } from '../../app/i18n/translations-provider';
import { createHistoryStore } from '../../app/router/history-store';
import { applyIssueSyncEvents } from '../../app/realtime/issue-sync';
import { HistoryNavAdapter } from '../../app/router/nav-adapter';
import { memorySessionStorage, sendJson, startLoopback, testCloudClient, type Loopback } from '../../app/testing/loopback';
import { toastStore } from '../../app/ui/toast';
import { DEFAULT_STATUSES, type Issue } from '../../app/work/issues';
import { workKeys } from '../../app/work/keys';
import type { Epic } from '../../app/work/planning';
import type { Project, Workspace } from '../../app/work/records';
import type { SprintSummary } from '../../app/work/sprints';
import { IssueDetailPage } from './issue-detail-page';
import { shareAccessState } from './share-access';

// The issue page against a real loopback cloud: reads answer with empty lists, function calls are recorded.
let server: Loopback;
let shareRows: unknown[] = [];
const calls = () => server.requests.filter((request) => request.method === 'POST').map((request) => JSON.parse(request.body) as Record<string, unknown>);

const session = {
  access_token: 'token',
  refresh_token: 'refresh',
  token_type: 'bearer',
  expires_in: 3600,
  expires_at: Math.floor(Date.now() / 1000) + 3600,
  user: { id: 'user-1', aud: 'authenticated', app_metadata: {}, user_metadata: {}, created_at: '', email: 'me@example.test' },
};

const workspace = { id: 'w1', tenantId: 't1', name: 'acme' } as Workspace;
const project: Project = {
  id: 'p1',
  workspaceId: 'w1',
  name: 'Demo',
  key: 'DEMO',
  color: '#fff',
  mode: 'scrum',
  sprintName: 'Sprint 1',
  repos: [{ id: 'app-repo', name: 'acme-app', isDocs: false, defaultBranch: 'main' }],
};
const sprint = { id: 's1', projectId: 'p1', slot: 'active', name: 'Sprint 1' } as SprintSummary;
const ROW_ID = '0b6c2f0e-1111-4c3a-9d7e-2a5f0e9b7c11';

function issue(fields: Partial<Issue>): Issue {
  return {
    id: 'github:I_1',
    issueId: ROW_ID,
    repositoryId: 'app-repo',
    number: 42,
    projectId: 'p1',
    title: 'Login fails on Safari',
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
    repo: 'acme-app',
    sprint: 'active',
    completedSprintIds: [],
    agoMinutes: 0,
    createdIso: '2026-05-01T00:00:00Z',
    ...fields,
  };
}

const epic = (id: string, issueIds: string[]): Epic =>
  ({ id, projectId: 'p1', name: `Epic ${id}`, color: '#38bdf8', archived: false, issueIds, issueCount: issueIds.length }) as Epic;

beforeAll(async () => {
  server = await startLoopback((request, response) => {
    if (request.method !== 'POST') {
      if ((request.url ?? '').startsWith('/rest/v1/issue?')) return sendJson(response, 200, shareRows);
      return sendJson(response, 200, []);
    }
    sendJson(response, 200, { result: {} });
  });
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
  server.requests.length = 0;
  shareRows = [];
  toastStore.setState({ message: null });
  workNavStore.setState({ workspaceId: 'w1', projectId: 'p1' });
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const NOW = Date.now();
const ago = (minutes: number) => new Date(NOW - minutes * 60_000).toISOString();
const timeline = [
  { commentId: 'c1', authorId: 'ext-1', authorLogin: 'octo', agoMinutes: 90, text: 'First look', bot: false },
  { commentId: 'c2', authorId: 'ext-2', authorLogin: 'vexlor-agent[bot]', agoMinutes: 10, text: 'Agent note', bot: true },
];

const pr = (id: string, number: number, state: string, previewLinks: string[] = []) => ({
  id, number, title: `PR ${number}`, state, body: '', branch: `42-fix-${number}`, files: 2, additions: 5, deletions: 1, authorLogin: 'octo',
  mergedAt: state === 'merged' ? ago(3) : null, reviewDecision: 'approved', ciStatus: 'success', previewLinks, createdAt: ago(20), repo: 'acme-app',
  projectId: 'p1',
});

function mount(node: ReactNode, issues: Issue[], epics: Epic[] = [], extra: (client: QueryClient) => void = () => {}) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false, staleTime: Infinity } } });
  client.setQueryData(workKeys.projects(), [project]);
  client.setQueryData(workKeys.workspaces(), [workspace]);
  client.setQueryData(workKeys.sprints(), [sprint]);
  client.setQueryData(workKeys.statusOptions(), [...DEFAULT_STATUSES]);
  client.setQueryData(workKeys.issues(), issues);
  client.setQueryData(workKeys.epics(), epics);
  client.setQueryData(workKeys.milestones(), []);
  client.setQueryData(workKeys.issueDetail(ROW_ID), { body: 'The **body**', timeline: [] });
  for (const key of [workKeys.issueBranches(), workKeys.issueCommits(), workKeys.prLinks(), workKeys.pullRequests(), workKeys.issueRelations()]) client.setQueryData(key, []);
  client.setQueryData(chatKeys.members('p1'), []);
  extra(client);
  render(
    <TranslationsProvider>
      <QueryClientProvider client={client}>
        <HistoryNavAdapter store={createHistoryStore()}>{node}</HistoryNavAdapter>
      </QueryClientProvider>
    </TranslationsProvider>,
  );
  return client;
}

const properties = () => within(screen.getByRole('region', { name: 'Properties' }));
const pick = async (row: string, option: string | RegExp) => {
  fireEvent.click(properties().getByRole('button', { name: row }));
  fireEvent.click(await screen.findByRole('option', { name: option }));
};

describe('share-link access', () => {
  it.each<[string, Parameters<typeof shareAccessState>[1], string]>([
    ['42', { status: 'success', rows: [{ id: '42' }] }, 'unavailable'],
    [ROW_ID, { status: 'pending' }, 'loading'],
    [ROW_ID, { status: 'error' }, 'temporary'],
    [ROW_ID, { status: 'success', rows: [] }, 'unavailable'],
    [ROW_ID.toUpperCase(), { status: 'success', rows: [{ id: ROW_ID }] }, 'allowed'],
  ])('%s with %j is %s', (routeId, read, expected) => {
    expect(shareAccessState(routeId, read)).toBe(expected);
  });

  it('shows a non-UUID link as unavailable without asking the cloud', async () => {
    mount(<IssueDetailPage issueId="42" fromShare />, [issue({})]);
    expect(screen.getByText('This content is unavailable or you do not have access to it.')).toBeTruthy();
    expect(server.requests.some((request) => request.path.startsWith('/rest/v1/issue?'))).toBe(false);
  });

  it('opens the issue once the cloud returns its row', async () => {
    shareRows = [{ id: ROW_ID }];
    mount(<IssueDetailPage issueId={ROW_ID} fromShare />, [issue({})]);
    expect(await screen.findByRole('button', { name: /Edit title/ })).toBeTruthy();
  });

  it('checks again at once when the issue sync reports the issue gone', async () => {
    shareRows = [{ id: ROW_ID }];
    const client = mount(<IssueDetailPage issueId={ROW_ID} fromShare />, [issue({})]);
    expect(await screen.findByRole('button', { name: /Edit title/ })).toBeTruthy();
    shareRows = [];
    applyIssueSyncEvents(client, [{ table: 'issue', eventType: 'DELETE', row: { id: ROW_ID } }]);
    expect(await screen.findByText('This content is unavailable or you do not have access to it.')).toBeTruthy();
  });
});

describe('IssueDetailPage', () => {
  it('finds the current project issue by number and says when nothing matches', () => {
    mount(<IssueDetailPage issueId="42" />, [issue({})]);
    expect(screen.getByRole('heading', { name: /Login fails on Safari/ })).toBeTruthy();
    cleanup();
    mount(<IssueDetailPage issueId="43" />, [issue({})]);
    expect(screen.getByText('Issue not found')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Back' })).toBeTruthy();
  });

  it('keeps the title when the new one is blank and saves a changed one trimmed', async () => {
    mount(<IssueDetailPage issueId={ROW_ID} />, [issue({})]);
    fireEvent.click(screen.getByRole('button', { name: /Edit title/ }));
    const input = screen.getByRole('textbox', { name: 'Edit title' });
    fireEvent.change(input, { target: { value: '   ' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(screen.getByRole('heading', { name: /Login fails on Safari/ })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /Edit title/ }));
    fireEvent.change(screen.getByRole('textbox', { name: 'Edit title' }), { target: { value: '  Login fails everywhere ' } });
    fireEvent.keyDown(screen.getByRole('textbox', { name: 'Edit title' }), { key: 'Enter' });
    await waitFor(() => expect(calls()).toEqual([{ action: 'update', issueId: ROW_ID, title: 'Login fails everywhere' }]));
  });

  it('saves a changed description and blocks Save while an upload placeholder remains', async () => {
    mount(<IssueDetailPage issueId={ROW_ID} />, [issue({})]);
    fireEvent.click(screen.getByRole('button', { name: 'Edit' }));
    const field = screen.getByRole('textbox', { name: 'Description' });
    fireEvent.change(field, { target: { value: 'Steps\n![⏳ a.png]($uploading:x)\n' } });
    expect((screen.getByRole('button', { name: 'Save' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(field, { target: { value: 'Steps to reproduce' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(calls()).toEqual([{ action: 'update', issueId: ROW_ID, body: 'Steps to reproduce' }]));
  });

  it('refuses Backlog for an issue in the current sprint and sends nothing for the same status', async () => {
    mount(<IssueDetailPage issueId={ROW_ID} />, [issue({})]);
    await pick('Status', /Backlog/);
    expect(toastStore.getState().message).toMatch(/Backlog-status issue can't be assigned to a sprint/);
    await pick('Status', /Todo/);
    await pick('Status', /In Progress/);
    await waitFor(() => expect(calls()).toEqual([{ action: 'setStatus', issueId: ROW_ID, statusKey: 'in-progress' }]));
  });

  it('refuses moving a Backlog issue into the sprint', async () => {
    mount(<IssueDetailPage issueId={ROW_ID} />, [issue({ statusKey: 'backlog', sprint: 'backlog' })]);
    await pick('Iteration', 'Sprint 1');
    expect(toastStore.getState().message).toMatch(/Backlog-status issue/);
    await pick('Iteration', 'No sprint');
    expect(calls()).toEqual([]);
  });

  it('assigns the new epic before removing the former one', async () => {
    mount(<IssueDetailPage issueId={ROW_ID} />, [issue({})], [epic('A', [ROW_ID]), epic('B', [])]);
    await pick('Epic', 'Epic B');
    await waitFor(() =>
      expect(calls()).toEqual([
        { action: 'assign_epic_item', epicId: 'B', issueId: ROW_ID },
        { action: 'remove_epic_item', epicId: 'A', issueId: ROW_ID },
      ]),
    );
  });
});

describe('IssueActivity', () => {
  const withActivity = (client: QueryClient) => {
    client.setQueryData(workKeys.issueDetail(ROW_ID), { body: '', timeline });
    client.setQueryData(workKeys.issueBranches(), [{ id: 'b1', issueId: ROW_ID, name: '42-login-fails', repo: 'acme-app', createdAt: ago(60) }]);
    client.setQueryData(workKeys.issueCommits(), [
      { id: 'k2', issueId: ROW_ID, sha: 'bbbbbbbbb', shortSha: 'bbbbbbb', headline: 'Fix cookie', authorLogin: 'octo', isClosing: true, onDefaultBranch: true, committedAt: ago(40), agoMinutes: 40 },
      { id: 'k1', issueId: ROW_ID, sha: 'aaaaaaaaa', shortSha: 'aaaaaaa', headline: 'Add test', authorLogin: 'octo', isClosing: false, onDefaultBranch: false, committedAt: ago(50), agoMinutes: 50 },
      { id: 'k9', issueId: 'other', sha: 'ccccccccc', shortSha: 'ccccccc', headline: 'Elsewhere', authorLogin: 'octo', isClosing: false, onDefaultBranch: false, committedAt: ago(45), agoMinutes: 45 },
    ]);
    client.setQueryData(workKeys.prLinks(), [{ issueId: ROW_ID, pullRequestId: 'pr1', isPrimary: true }]);
    client.setQueryData(workKeys.pullRequests(), [{ ...pr('pr1', 7, 'merged'), title: 'Fix login', createdAt: ago(30), mergedAt: ago(5) }]);
  };
  const activity = () => within(screen.getByRole('region', { name: 'Activity' }));
  const lines = () =>
    Array.from(screen.getByRole('region', { name: 'Activity' }).querySelectorAll('[data-slot="issue-comment"], [data-slot="issue-dev-event"]')).map((node) =>
      node.getAttribute('data-slot') === 'issue-comment' ? `comment:${node.id}` : node.getAttribute('data-kind'),
    );

  it('interleaves comments with development events oldest first and filters them', () => {
    mount(<IssueDetailPage issueId={ROW_ID} />, [issue({})], [], withActivity);
    expect(lines()).toEqual(['comment:issue-comment-c1', 'branch_created', 'commits_pushed', 'pr_opened', 'comment:issue-comment-c2', 'pr_merged']);
    expect(activity().getByText('octo pushed 2 commits')).toBeTruthy();
    expect(activity().getByText('Branch 42-login-fails created')).toBeTruthy();
    expect(activity().getByText('BOT')).toBeTruthy();
    fireEvent.click(activity().getByRole('button', { name: 'Comments' }));
    expect(lines()).toEqual(['comment:issue-comment-c1', 'comment:issue-comment-c2']);
    fireEvent.click(activity().getByRole('button', { name: 'Development' }));
    expect(lines()).toEqual(['branch_created', 'commits_pushed', 'pr_opened', 'pr_merged']);
  });

  it('scrolls a linked comment into view once, and says when the comment is gone', () => {
    const scroll = vi.fn();
    Element.prototype.scrollIntoView = scroll;
    mount(<IssueDetailPage issueId={ROW_ID} commentId="c2" />, [issue({})], [], withActivity);
    expect(scroll).toHaveBeenCalledTimes(1);
    expect(document.activeElement?.id).toBe('issue-comment-c2');
    fireEvent.click(activity().getByRole('button', { name: 'Development' }));
    fireEvent.click(activity().getByRole('button', { name: 'All' }));
    expect(scroll).toHaveBeenCalledTimes(1);
    cleanup();
    mount(<IssueDetailPage issueId={ROW_ID} commentId="gone" />, [issue({})], [], withActivity);
    expect(screen.getByText('The requested comment was not found. Showing the issue instead.')).toBeTruthy();
  });

  it('sends a trimmed comment only when no upload placeholder is left', async () => {
    mount(<IssueDetailPage issueId={ROW_ID} />, [issue({})]);
    const field = activity().getByRole('textbox', { name: /Add a comment/ });
    const send = () => activity().getByRole('button', { name: 'Comment' }) as HTMLButtonElement;
    expect(send().disabled).toBe(true);
    fireEvent.change(field, { target: { value: 'See ![⏳ shot.png]($uploading:1)' } });
    expect(send().disabled).toBe(true);
    fireEvent.change(field, { target: { value: '  Looks good @octo  ' } });
    fireEvent.click(send());
    await waitFor(() => expect(calls()).toEqual([{ action: 'comment', issueId: ROW_ID, body: 'Looks good @octo' }]));
    await waitFor(() => expect(toastStore.getState().message).toBe('Comment sent'));
    expect((field as HTMLTextAreaElement).value).toBe('');
  });
});

describe('IssueRelationsPanel', () => {
  const sub = (n: number, statusKey: string) => issue({ id: `github:S${n}`, issueId: `sub-${n}`, number: 100 + n, title: `Sub ${n}`, statusKey });
  const all = [issue({}), sub(1, 'done'), sub(2, 'todo'), issue({ id: 'github:F', issueId: 'free', number: 200, title: 'Free issue' }), issue({ id: 'github:B', issueId: 'blocker', number: 300, title: 'Blocker' })];
  const withRelations = (client: QueryClient) => {
    client.setQueryData(workKeys.issueRelations(), [
      { parentIssueId: ROW_ID, childIssueId: 'sub-1', type: 'sub_issue' },
      { parentIssueId: ROW_ID, childIssueId: 'sub-2', type: 'sub_issue' },
      { parentIssueId: 'blocker', childIssueId: ROW_ID, type: 'blocks' },
    ]);
    client.setQueryData(workKeys.prLinks(), [
      { issueId: 'sub-1', pullRequestId: 'pr1', isPrimary: true },
      { issueId: 'sub-2', pullRequestId: 'pr2', isPrimary: true },
      { issueId: 'sub-2', pullRequestId: 'pr3', isPrimary: false },
      { issueId: ROW_ID, pullRequestId: 'pr3', isPrimary: false },
    ]);
    client.setQueryData(workKeys.pullRequests(), [
      pr('pr1', 1, 'merged'),
      pr('pr2', 2, 'open'),
      pr('pr3', 3, 'open'),
    ]);
  };
  const panel = () => within(screen.getByRole('region', { name: 'Sub-issues' }));

  it('shows progress and the sub-issue PRs not linked to the issue itself', () => {
    mount(<IssueDetailPage issueId={ROW_ID} />, all, [], withRelations);
    expect(panel().getByText('1/2 · PR 1 open / 1 merged')).toBeTruthy();
    expect(panel().getByText('Blocked by')).toBeTruthy();
    // Each sub-issue shows its first pull request and how many more it has.
    expect(panel().getAllByText((_, node) => node?.getAttribute('data-slot') === 'sub-issue-pr').map((node) => node.textContent)).toEqual(['#1', '#2 +1 more linked PRs']);
  });

  it('offers only unrelated issues as sub-issues and removes a dependency by its own ends', async () => {
    mount(<IssueDetailPage issueId={ROW_ID} />, all, [], withRelations);
    fireEvent.click(panel().getByRole('button', { name: 'Add sub-issue' }));
    expect((await screen.findAllByRole('option')).map((option) => option.textContent)).toEqual(['#200 Free issue']);
    fireEvent.click(screen.getByRole('option', { name: '#200 Free issue' }));
    await waitFor(() => expect(calls()).toEqual([{ action: 'addSubIssue', parentIssueId: ROW_ID, childIssueId: 'free' }]));
    // The write refetches the lists from a cloud that knows none of these issues: start afresh.
    cleanup();
    server.requests.length = 0;
    mount(<IssueDetailPage issueId={ROW_ID} />, all, [], withRelations);
    fireEvent.click(panel().getByRole('button', { name: 'Remove #300 Blocker' }));
    await waitFor(() => expect(calls()).toEqual([{ action: 'removeDependency', fromIssueId: 'blocker', toIssueId: ROW_ID, type: 'blocks' }]));
  });
});

describe('IssueDevelopmentPanel', () => {
  const withPrs = (prs: ReturnType<typeof pr>[]) => (client: QueryClient) => {
    client.setQueryData(workKeys.pullRequests(), prs);
    client.setQueryData(workKeys.prLinks(), prs.map((entry, index) => ({ issueId: ROW_ID, pullRequestId: entry.id, isPrimary: index === 0 })));
  };
  const panel = () => within(screen.getByRole('region', { name: 'Development' }));

  it('suggests Done once every PR is merged, and sends it', async () => {
    mount(<IssueDetailPage issueId={ROW_ID} />, [issue({ statusKey: 'in-review' })], [], withPrs([pr('p1', 8, 'merged'), pr('p2', 9, 'merged')]));
    expect(panel().getByText('2 Merged · #8 closes')).toBeTruthy();
    fireEvent.click(panel().getByRole('button', { name: 'Mark Done' }));
    await waitFor(() => expect(calls()).toEqual([{ action: 'setStatus', issueId: ROW_ID, statusKey: 'done' }]));
    await waitFor(() => expect(toastStore.getState().message).toBe('Moved #42 to Done'));
  });

  it('shows no suggestion while a PR is open and makes only http(s) preview links live', () => {
    mount(<IssueDetailPage issueId={ROW_ID} />, [issue({ statusKey: 'in-review' })], [], withPrs([pr('p1', 8, 'open', ['https://pr-8.preview.test/app', 'javascript:alert(1)'])]));
    expect(panel().queryByRole('button', { name: 'Mark Done' })).toBeNull();
    expect(panel().getByRole('link', { name: 'Preview: pr-8.preview.test' }).getAttribute('href')).toBe('https://pr-8.preview.test/app');
    expect(panel().getByText('Preview: javascript:alert(1)').tagName).toBe('SPAN');
    expect(panel().getByText('CI passed')).toBeTruthy();
  });

  it('creates the issue branch and says whether it already existed', async () => {
    mount(<IssueDetailPage issueId={ROW_ID} />, [issue({})]);
    expect(panel().getByText(/No PRs yet/)).toBeTruthy();
    fireEvent.click(panel().getByRole('button', { name: 'Create branch' }));
    await waitFor(() => expect(calls()).toEqual([{ action: 'create_branch', issueId: ROW_ID }]));
  });
});

describe('DraftBlocks', () => {
  it('proposes a branch slug and links the draft to the chosen repository', async () => {
    mount(<IssueDetailPage issueId={ROW_ID} />, [issue({ id: `draft:${ROW_ID}`, number: null, isDraft: true, repo: '', repositoryId: '', title: '  Fix the Login Page! ' })]);
    const panel = within(screen.getByRole('region', { name: 'Repository' }));
    expect((panel.getByRole('textbox', { name: 'Branch (optional)' }) as HTMLInputElement).value).toBe('fix-the-login-page');
    const link = panel.getByRole('button', { name: 'Link to repository' }) as HTMLButtonElement;
    expect(link.disabled).toBe(true);
    fireEvent.click(panel.getByRole('button', { name: 'Repository' }));
    fireEvent.click(await screen.findByRole('option', { name: 'acme-app' }));
    expect(link.disabled).toBe(false);
    fireEvent.click(link);
    await waitFor(() =>
      expect(calls()).toEqual([{ action: 'publish_draft', draftId: ROW_ID, repositoryId: 'app-repo', statusKey: 'todo', branchSlug: 'fix-the-login-page' }]),
    );
    expect(screen.queryByRole('region', { name: 'Development' })).toBeNull();
  });
});

describe('mentions in the composer', () => {
  const members = (client: QueryClient) =>
    client.setQueryData(chatKeys.members('p1'), [
      { userId: 'u1', accountName: 'kai', displayName: 'Kai Tanaka', avatarUrl: null },
      { userId: 'u2', accountName: 'kaori', displayName: 'Kaori Ito', avatarUrl: null },
      { userId: 'u3', accountName: 'ben', displayName: 'Ben Oduya', avatarUrl: null },
    ]);
  const type = (field: HTMLElement, value: string) => fireEvent.change(field, { target: { value, selectionStart: value.length, selectionEnd: value.length } });

  it('lists members after "@", never inside a word, and inserts the chosen one', () => {
    mount(<IssueDetailPage issueId={ROW_ID} />, [issue({})], [], members);
    const field = screen.getByRole('textbox', { name: /Add a comment/ }) as HTMLTextAreaElement;
    type(field, 'mail me@ka');
    expect(screen.queryByRole('listbox', { name: 'Members to mention' })).toBeNull();
    type(field, 'thanks @ka');
    const list = screen.getByRole('listbox', { name: 'Members to mention' });
    expect(within(list).getAllByRole('option').map((option) => option.textContent)).toEqual(['Kai Tanaka @kai', 'Kaori Ito @kaori']);
    fireEvent.keyDown(field, { key: 'ArrowDown' });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(field.value).toBe('thanks @kaori ');
    expect(screen.queryByRole('listbox', { name: 'Members to mention' })).toBeNull();
  });
});
