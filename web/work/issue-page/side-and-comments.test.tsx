import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { authStore } from '../../app/auth/auth-store';
import { chatKeys } from '../../app/chat/keys';
import { sessionStorageKey, setSupabaseClientForTests } from '../../app/cloud/client';
import { workNavStore } from '../../app/context/work-nav-store';
import { TranslationsProvider } from '../../app/i18n/translations-provider';
import type { Logger } from '../../app/log/logger';
import { createHistoryStore } from '../../app/router/history-store';
import { HistoryNavAdapter } from '../../app/router/nav-adapter';
import { setShareMetricsSink } from '../../app/share/metrics';
import { PageHeader } from '../../app/shell/page-header';
import { agentDrawerStore } from '../../app/shell/page-context';
import { memorySessionStorage, sendJson, startLoopback, testCloudClient, type Loopback } from '../../app/testing/loopback';
import { toastStore } from '../../app/ui/toast';
import { DEFAULT_STATUSES, type CommentReaction, type Issue } from '../../app/work/issues';
import { workKeys } from '../../app/work/keys';
import type { Project, Workspace } from '../../app/work/records';
import type { SprintSummary } from '../../app/work/sprints';
import { githubIssueUrl } from './github-card';
import { IssueDetailPage } from './issue-detail-page';
import { commentReactionOptions, NO_USER_MESSAGE, toggledReactions } from './reactions';
import { filesOfTransfer } from './uploads';

// The issue page's side panel and comment features against a real loopback cloud that records
// every request; function calls answer by action, table writes by a per-test rule.
// Generous waits: the machine running the suite may be busy. Nothing here measures time.
vi.setConfig({ testTimeout: 60_000 });
let server: Loopback;
type Answer = { status: number; body: unknown };
let functionAnswer: (fn: string, body: Record<string, unknown>) => Answer | Promise<Answer>;
let restAnswer: (method: string, path: string) => Answer | Promise<Answer>;

const posts = () =>
  server.requests
    .filter((request) => request.method === 'POST' && request.path.startsWith('/functions/v1/'))
    .map((request): Record<string, unknown> => ({ fn: request.path.slice('/functions/v1/'.length), ...(JSON.parse(request.body) as Record<string, unknown>) }));
const tableWrites = () =>
  server.requests.filter((request) => request.path.startsWith('/rest/v1/comment_reaction') && request.method !== 'GET').map((request) => ({
    method: request.method,
    path: decodeURIComponent(request.path),
    body: request.body,
  }));

const session = {
  access_token: 'token',
  refresh_token: 'refresh',
  token_type: 'bearer',
  expires_in: 3600,
  expires_at: Math.floor(Date.now() / 1000) + 3600,
  user: { id: 'user-1', aud: 'authenticated', app_metadata: {}, user_metadata: {}, created_at: '', email: 'me@example.test' },
};

const workspace = { id: 'w1', tenantId: 't1', name: 'acme', githubOrg: 'acme-org' } as Workspace;
const project: Project = {
  id: 'p1',
  workspaceId: 'w1',
  name: 'Demo',
  key: 'DEMO',
  color: '#fff',
  mode: 'scrum',
  sprintName: 'Sprint 1',
  repos: [
    { id: 'docs-repo', name: 'acme-docs', isDocs: true, defaultBranch: 'main' },
    { id: 'app-repo', name: 'acme-app', isDocs: false, defaultBranch: 'main' },
    { id: 'api-repo', name: 'acme-api', isDocs: false, defaultBranch: 'main' },
  ],
};
const sprint = { id: 's1', projectId: 'p1', slot: 'active', name: 'Sprint 1' } as SprintSummary;
const ROW_ID = '0b6c2f0e-1111-4c3a-9d7e-2a5f0e9b7c11';

function issue(fields: Partial<Issue> = {}): Issue {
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

beforeAll(async () => {
  server = await startLoopback(async (request, response) => {
    const path = request.url ?? '';
    if (path.startsWith('/functions/v1/')) {
      const answer = await functionAnswer(path.slice('/functions/v1/'.length), JSON.parse(request.body || '{}'));
      return sendJson(response, answer.status, answer.body);
    }
    const answer = await restAnswer(request.method ?? 'GET', decodeURIComponent(path));
    if (answer.status === 204) {
      response.writeHead(204);
      return response.end();
    }
    sendJson(response, answer.status, answer.body);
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
  functionAnswer = () => ({ status: 200, body: { result: {} } });
  restAnswer = (method) => (method === 'GET' ? { status: 200, body: [] } : { status: 201, body: [] });
  toastStore.setState({ message: null });
  workNavStore.setState({ workspaceId: 'w1', projectId: 'p1' });
  agentDrawerStore.setState({ pageContext: null });
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const timeline = [
  { commentId: 'c1', authorId: 'ext-1', authorLogin: 'octo', agoMinutes: 90, text: 'First look', bot: false },
  { commentId: 'c2', authorId: 'ext-2', authorLogin: 'kai', agoMinutes: 10, text: 'Second look', bot: false },
];

function mount(node: ReactNode, issues: Issue[], extra: (client: QueryClient) => void = () => {}, path = '/') {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false, staleTime: Infinity } } });
  client.setQueryData(workKeys.projects(), [project]);
  client.setQueryData(workKeys.workspaces(), [workspace]);
  client.setQueryData(workKeys.sprints(), [sprint]);
  client.setQueryData(workKeys.statusOptions(), [...DEFAULT_STATUSES]);
  client.setQueryData(workKeys.issues(), issues);
  client.setQueryData(workKeys.epics(), []);
  client.setQueryData(workKeys.milestones(), []);
  client.setQueryData(workKeys.issueDetail(ROW_ID), { body: 'The body', timeline });
  client.setQueryData(workKeys.commentReactions(ROW_ID), []);
  client.setQueryData(workKeys.agentSessions(), []);
  for (const key of [workKeys.issueBranches(), workKeys.issueCommits(), workKeys.prLinks(), workKeys.pullRequests(), workKeys.issueRelations()]) client.setQueryData(key, []);
  client.setQueryData(chatKeys.members('p1'), []);
  extra(client);
  const history = createHistoryStore();
  history.getState().replace(path);
  render(
    <TranslationsProvider>
      <QueryClientProvider client={client}>
        <HistoryNavAdapter store={history}>{node}</HistoryNavAdapter>
      </QueryClientProvider>
    </TranslationsProvider>,
  );
  return client;
}

const region = (name: string | RegExp) => within(screen.getByRole('region', { name }));
const openMenu = (trigger: HTMLElement) => fireEvent.keyDown(trigger, { key: 'Enter' });

describe('page header crumb', () => {
  it.each<[string, Issue[], string, Record<string, unknown>]>([
    ['a numbered issue', [issue()], '#42 Login fails on Safari', { type: 'issue', label: '#42 Login fails on Safari', issueId: ROW_ID }],
    [
      'a draft',
      [issue({ id: `draft:${ROW_ID}`, number: null, repositoryId: '', repo: '', title: 'Sketch the flow' })],
      'Sketch the flow',
      { type: 'issue', label: 'Sketch the flow', issueId: ROW_ID },
    ],
    ['no issue found', [], 'Issues', { type: 'issue', label: undefined, issueId: undefined }],
  ])('shows %s, and gives the agent drawer its context', async (_case, issues, crumb, context) => {
    mount(
      <>
        <PageHeader />
        <IssueDetailPage issueId={ROW_ID} />
      </>,
      issues,
      () => {},
      `/issues/${ROW_ID}`,
    );
    await waitFor(() => expect(document.querySelector('[data-slot="page-title"]')?.textContent).toBe(crumb));
    expect(agentDrawerStore.getState().pageContext).toMatchObject(context);
  });
});

describe('labels and transfer', () => {
  it('shows at most eight label chips and toggles labels from the repository picker', async () => {
    const names = Array.from({ length: 10 }, (_, index) => `label-${index}`);
    functionAnswer = (_fn, body) =>
      body.action === 'listLabels'
        ? { status: 200, body: { result: { labels: [{ name: 'bug', color: 'd73a4a' }, { name: 'label-0', color: '0e8a16' }] } } }
        : { status: 200, body: { result: {} } };
    mount(<IssueDetailPage issueId={ROW_ID} />, [issue({ labels: names })]);
    const labels = region('Labels');
    expect(labels.getAllByText(/^label-/).map((chip) => chip.textContent)).toEqual(names.slice(0, 8));
    expect(labels.getByText('+2')).toBeTruthy();
    fireEvent.click(labels.getByRole('button', { name: 'Add label' }));
    fireEvent.click(await screen.findByRole('option', { name: /bug/ }));
    fireEvent.click(await screen.findByRole('option', { name: /label-0/ }));
    await waitFor(() =>
      expect(posts().filter((call) => call.action !== 'listLabels')).toEqual([
        { fn: 'work-item', action: 'addLabel', issueId: ROW_ID, label: 'bug' },
        { fn: 'work-item', action: 'removeLabel', issueId: ROW_ID, label: 'label-0' },
      ]),
    );
    expect(posts().find((call) => call.action === 'listLabels')).toEqual({ fn: 'work-item', action: 'listLabels', repositoryId: 'app-repo' });
  });

  it('lists code repositories before the docs one and transfers only after the warning is confirmed', async () => {
    mount(<IssueDetailPage issueId={ROW_ID} />, [issue()]);
    const properties = region('Properties');
    fireEvent.click(properties.getByRole('button', { name: 'Repository' }));
    expect((await screen.findAllByRole('option')).map((option) => option.textContent)).toEqual(['acme-app', 'acme-api', 'Not tied to a repository (docs)']);
    // The current repository again: no dialog.
    fireEvent.click(screen.getByRole('option', { name: 'acme-app' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.click(properties.getByRole('button', { name: 'Repository' }));
    fireEvent.click(await screen.findByRole('option', { name: 'acme-api' }));
    const dialog = within(await screen.findByRole('dialog', { name: 'Transfer repository' }));
    expect(dialog.getByText('Moves #42 to another repository')).toBeTruthy();
    expect(dialog.getByText(/transferred from acme-app to acme-api\. On GitHub the issue moves/)).toBeTruthy();
    expect(posts()).toEqual([]);
    fireEvent.click(dialog.getByRole('button', { name: 'Transfer' }));
    await waitFor(() => expect(posts()).toEqual([{ fn: 'work-item', action: 'transfer', issueId: ROW_ID, targetRepositoryId: 'api-repo' }]));
    await waitFor(() => expect(toastStore.getState().message).toBe('Transferred to acme-api'));
  });

  it('has no repository row when the issue is a draft', () => {
    mount(<IssueDetailPage issueId={ROW_ID} />, [issue({ id: `draft:${ROW_ID}`, number: null, repositoryId: '', repo: '' })]);
    expect(region('Properties').queryByRole('button', { name: 'Repository' })).toBeNull();
  });
});

describe('comment reactions', () => {
  const reaction = (id: string, commentId: string, userId: string, emoji: string): CommentReaction => ({ id, commentId, userId, emoji, createdAt: '2026-05-01T00:00:00Z' });

  it.each<[string, CommentReaction[], { commentId: string; emoji: string; add: boolean }, string[]]>([
    ['adds an optimistic row', [reaction('r1', 'c1', 'other', '👍')], { commentId: 'c1', emoji: '👍', add: true }, ['r1', 'optimistic-n']],
    ['adds nothing twice', [reaction('r1', 'c1', 'me', '👍')], { commentId: 'c1', emoji: '👍', add: true }, ['r1']],
    ['removes only my row of that comment and emoji', [reaction('r1', 'c1', 'me', '👍'), reaction('r2', 'c1', 'other', '👍'), reaction('r3', 'c2', 'me', '👍'), reaction('r4', 'c1', 'me', '🎉')], { commentId: 'c1', emoji: '👍', add: false }, ['r2', 'r3', 'r4']],
  ])('%s', (_case, list, toggle, ids) => {
    expect(toggledReactions(list, toggle, 'me', 'n', 'now').map((entry) => entry.id)).toEqual(ids);
  });

  it('refuses to react without a signed-in user and sends nothing', async () => {
    const client = new QueryClient();
    client.setQueryData(workKeys.commentReactions(ROW_ID), [reaction('r1', 'c1', 'other', '👍')]);
    const user = authStore.getState().user;
    authStore.setState({ user: null });
    try {
      const options = commentReactionOptions(client, ROW_ID);
      await expect(options.mutationFn!({ commentId: 'c1', emoji: '👍', add: true }, undefined as never)).rejects.toThrow(NO_USER_MESSAGE);
    } finally {
      authStore.setState({ user });
    }
    expect(client.getQueryData<CommentReaction[]>(workKeys.commentReactions(ROW_ID))?.map((entry) => entry.id)).toEqual(['r1']);
    expect(tableWrites()).toEqual([]);
  });

  const chips = (comment: string) =>
    Array.from(document.querySelectorAll(`#issue-comment-${comment} [data-slot="reaction-chip"]`)).map(
      (chip) => `${chip.textContent}${chip.getAttribute('aria-pressed') === 'true' ? '*' : ''}`,
    );

  it('removes the pressed reaction with a straight delete, and restores the list when the table refuses', async () => {
    const withReactions = (client: QueryClient) =>
      client.setQueryData(workKeys.commentReactions(ROW_ID), [reaction('r1', 'c1', 'user-1', '👍'), reaction('r2', 'c1', 'other', '👍'), reaction('r3', 'c1', 'other', '🎉')]);
    let refuse = false;
    // Table writes wait for the test's go, so the optimistic state can be seen before the answer.
    let release: () => void = () => {};
    const row = (id: string, userId: string, emoji: string) => ({ id, comment_id: 'c1', user_id: userId, emoji, created_at: '' });
    restAnswer = async (method, path) => {
      if (method === 'GET' && path.startsWith('/rest/v1/comment_reaction')) {
        return { status: 200, body: [row('r2', 'other', '👍'), row('r3', 'other', '🎉')] };
      }
      if (method === 'GET') return { status: 200, body: [] };
      await new Promise<void>((resolve) => (release = resolve));
      if (refuse) return { status: 403, body: { message: 'new row violates row-level security policy', code: '42501' } };
      return { status: 204, body: null };
    };
    mount(<IssueDetailPage issueId={ROW_ID} />, [issue()], withReactions);
    expect(chips('c1')).toEqual(['👍2*', '🎉1']);
    expect(chips('c2')).toEqual([]);
    fireEvent.click(screen.getAllByRole('button', { name: /👍/ })[0]);
    await waitFor(() => expect(tableWrites()).toHaveLength(1));
    expect(chips('c1')).toEqual(['👍1', '🎉1']);
    expect(tableWrites()[0].method).toBe('DELETE');
    expect(tableWrites()[0].path).toContain('comment_id=eq.c1');
    expect(tableWrites()[0].path).toContain('user_id=eq.user-1');
    expect(tableWrites()[0].path).toContain('emoji=eq.👍');
    release();
    await waitFor(() => expect(server.requests.filter((request) => request.method === 'GET' && request.path.startsWith('/rest/v1/comment_reaction')).length).toBe(1));
    await waitFor(() => expect(chips('c1')).toEqual(['👍1', '🎉1']));

    // Adding 🎉 is refused by the table: the chip goes back to how it was and the failure shows.
    refuse = true;
    fireEvent.click(screen.getAllByRole('button', { name: /🎉/ })[0]);
    await waitFor(() => expect(tableWrites()).toHaveLength(2));
    expect(chips('c1')).toEqual(['👍1', '🎉2*']);
    expect(tableWrites()[1]).toMatchObject({ method: 'POST' });
    expect(JSON.parse(tableWrites()[1].body)).toEqual({ comment_id: 'c1', emoji: '🎉' });
    release();
    await waitFor(() => expect(toastStore.getState().message).toMatch(/row-level security/));
    expect(chips('c1')).toEqual(['👍1', '🎉1']);
  });

  it('gives each comment its link, share sheet and share-to-chat controls once pointed at or focused', () => {
    mount(<IssueDetailPage issueId={ROW_ID} />, [issue()]);
    const element = document.getElementById('issue-comment-c2') as HTMLElement;
    const comment = within(element);
    expect(comment.queryByRole('button', { name: 'Copy link' })).toBeNull();
    fireEvent.pointerEnter(element);
    expect(comment.getByRole('button', { name: 'Copy link' })).toBeTruthy();
    expect(comment.getByRole('button', { name: 'Share…' })).toBeTruthy();
    expect(comment.getByRole('button', { name: 'Share to chat' })).toBeTruthy();
    const other = document.getElementById('issue-comment-c1') as HTMLElement;
    fireEvent.focus(other);
    expect(within(other).getByRole('button', { name: 'Copy link' })).toBeTruthy();
  });
});

describe('a long activity', () => {
  const many = Array.from({ length: 100 }, (_, i) => ({ commentId: `m${i}`, authorId: 'ext-1', authorLogin: 'octo', agoMinutes: 1000 - i, text: `Note ${i}`, bot: false }));
  const withMany = (client: QueryClient) => client.setQueryData(workKeys.issueDetail(ROW_ID), { body: '', timeline: many });
  const renderedIds = () => Array.from(document.querySelectorAll('[data-slot="issue-comment"]')).map((node) => node.id);

  it('renders a first screenful at once and the rest right after, oldest first', async () => {
    mount(<IssueDetailPage issueId={ROW_ID} />, [issue()], withMany);
    expect(renderedIds()).toEqual(many.slice(0, 12).map((entry) => `issue-comment-${entry.commentId}`));
    await waitFor(() => expect(renderedIds()).toHaveLength(100));
    expect(renderedIds().at(-1)).toBe('issue-comment-m99');
  });

  it('renders up to a linked comment far down at once and scrolls to it', () => {
    const scroll = vi.fn();
    Element.prototype.scrollIntoView = scroll;
    mount(<IssueDetailPage issueId={ROW_ID} commentId="m80" />, [issue()], withMany);
    expect(renderedIds()).toHaveLength(81);
    expect(scroll).toHaveBeenCalledTimes(1);
    expect(document.activeElement?.id).toBe('issue-comment-m80');
  });
});

describe('comment deep link from a share link', () => {
  it('records the destination once, after the comment was found', async () => {
    const events: unknown[] = [];
    const sink = { info: (_message: string, fields: unknown) => events.push(fields) } as unknown as Logger;
    const previous = setShareMetricsSink(sink);
    Element.prototype.scrollIntoView = vi.fn();
    try {
      restAnswer = (method, path) => (method === 'GET' && path.startsWith('/rest/v1/issue?') ? { status: 200, body: [{ id: ROW_ID }] } : { status: 200, body: [] });
      mount(<IssueDetailPage issueId={ROW_ID} commentId="c2" fromShare />, [issue()]);
      await screen.findByRole('region', { name: 'Activity' });
      await waitFor(() => expect(events).toEqual([{ name: 'destination_opened', targetKind: 'issue' }]));
      fireEvent.click(region('Activity').getByRole('button', { name: 'Comments' }));
      fireEvent.click(region('Activity').getByRole('button', { name: 'All' }));
      expect(events).toHaveLength(1);
      expect(Element.prototype.scrollIntoView).toHaveBeenCalledTimes(1);
    } finally {
      setShareMetricsSink(previous);
    }
  });

  it('records nothing when the comment is missing or the page was not opened from a share link', async () => {
    const events: unknown[] = [];
    const previous = setShareMetricsSink({ info: (_message: string, fields: unknown) => events.push(fields) } as unknown as Logger);
    try {
      restAnswer = (method, path) => (method === 'GET' && path.startsWith('/rest/v1/issue?') ? { status: 200, body: [{ id: ROW_ID }] } : { status: 200, body: [] });
      mount(<IssueDetailPage issueId={ROW_ID} commentId="gone" fromShare />, [issue()]);
      await screen.findByText('The requested comment was not found. Showing the issue instead.');
      cleanup();
      mount(<IssueDetailPage issueId={ROW_ID} commentId="c1" />, [issue()]);
      await screen.findByRole('region', { name: 'Activity' });
      expect(events).toEqual([]);
    } finally {
      setShareMetricsSink(previous);
    }
  });
});

describe('uploads', () => {
  const file = (name: string) => new File(['bytes'], name, { type: 'image/png' });

  it('reads the files of a paste or drop, else its file items', () => {
    const a = file('a.png');
    const b = file('b.png');
    const item = (kind: string, got: File | null) => ({ kind, getAsFile: () => got });
    expect(filesOfTransfer({ files: [a] as unknown as FileList, items: [item('file', b)] as unknown as DataTransferItemList })).toEqual([a]);
    expect(filesOfTransfer({ files: [] as unknown as FileList, items: [item('string', null), item('file', b)] as unknown as DataTransferItemList })).toEqual([b]);
    expect(filesOfTransfer(null)).toEqual([]);
  });

  it('puts two placeholder lines into an empty composer and settles each by its own answer', async () => {
    const answers = new Map<string, (answer: Answer) => void>();
    functionAnswer = (_fn, body) =>
      body.action === 'attach' ? new Promise<Answer>((resolve) => answers.set(String(body.fileName), resolve)) : { status: 200, body: { result: {} } };
    mount(<IssueDetailPage issueId={ROW_ID} />, [issue()]);
    const activity = region('Activity');
    const field = activity.getByRole('textbox', { name: /Add a comment/ }) as HTMLTextAreaElement;
    const send = () => activity.getByRole('button', { name: 'Comment' }) as HTMLButtonElement;
    const input = document.querySelector('[data-slot="issue-comment-composer"] [data-slot="issue-upload-input"]') as HTMLInputElement;
    fireEvent.change(input, { target: { files: [file('one.png'), file('two.png')] } });
    const lines = field.value.split('\n');
    expect(lines).toHaveLength(3);
    expect(lines[0]).toMatch(/^!\[⏳ one\.png\]\(\$uploading:[^)]+\)$/);
    expect(lines[1]).toMatch(/^!\[⏳ two\.png\]\(\$uploading:[^)]+\)$/);
    expect(lines[2]).toBe('');
    expect(activity.getByText('⏳ one.png')).toBeTruthy();
    await waitFor(() => expect(answers.size).toBe(2));
    expect(posts().map((call) => [call.action, call.issueId, call.fileName, call.contentType])).toEqual([
      ['attach', ROW_ID, 'one.png', 'image/png'],
      ['attach', ROW_ID, 'two.png', 'image/png'],
    ]);
    expect(send().disabled).toBe(true);

    await act(async () => answers.get('two.png')!({ status: 500, body: { error: 'storage down' } }));
    await waitFor(() => expect(activity.getByText('Failed to attach the file.')).toBeTruthy());
    expect(field.value).not.toContain('two.png');
    expect(field.value).toContain('one.png');
    // One upload is still running and its placeholder is left: no sending.
    expect(send().disabled).toBe(true);

    await act(async () => answers.get('one.png')!({ status: 200, body: { result: { id: 'a1', url: 'u', markdown: '![one.png](https://cloud.test/a1)' } } }));
    await waitFor(() => expect(field.value).toBe('![one.png](https://cloud.test/a1)\n'));
    expect(activity.queryByText('⏳ one.png')).toBeNull();
    expect(send().disabled).toBe(false);
  });

  it('uploads into the description editor after the text and blocks Save until the answer came', async () => {
    let settle: (answer: Answer) => void = () => {};
    functionAnswer = (_fn, body) => (body.action === 'attach' ? new Promise<Answer>((resolve) => (settle = resolve)) : { status: 200, body: { result: {} } });
    mount(<IssueDetailPage issueId={ROW_ID} />, [issue()]);
    fireEvent.click(screen.getByRole('button', { name: 'Edit' }));
    const field = screen.getByRole('textbox', { name: 'Description' }) as HTMLTextAreaElement;
    field.setSelectionRange(field.value.length, field.value.length);
    const editor = field.closest('[data-slot="issue-description-editor"]') as HTMLElement;
    fireEvent.drop(field, { dataTransfer: { files: [file('shot.png')], items: [], types: ['Files'] } });
    expect(field.value).toMatch(/^The body\n!\[⏳ shot\.png\]\(\$uploading:[^)]+\)\n$/);
    const save = within(editor).getByRole('button', { name: 'Save' }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    await waitFor(() => expect(posts().some((call) => call.action === 'attach')).toBe(true));
    await act(async () => settle({ status: 200, body: { result: { id: 'a1', url: 'u', markdown: '![shot](https://cloud.test/a1)' } } }));
    await waitFor(() => expect(field.value).toBe('The body\n![shot](https://cloud.test/a1)\n'));
    expect(save.disabled).toBe(false);
    fireEvent.click(save);
    await waitFor(() => expect(posts().at(-1)).toEqual({ fn: 'work-item', action: 'update', issueId: ROW_ID, body: 'The body\n![shot](https://cloud.test/a1)\n' }));
  });
});

describe('agent section', () => {
  const sessions = [
    { id: 's-new', issueId: ROW_ID, agentKind: 'managed', title: 'Fix', status: 'awaiting_input', branchName: '42-login', prUrl: 'https://git.test/pr/9', summary: 'Needs a decision', agoMinutes: 2 },
    { id: 's-old', issueId: ROW_ID, agentKind: 'claude', title: 'Try', status: 'failed', branchName: null, prUrl: 'javascript:alert(1)', summary: null, agoMinutes: 90 },
    { id: 's-else', issueId: 'other', agentKind: 'codex', title: 'Else', status: 'working', branchName: null, prUrl: null, summary: null, agoMinutes: 1 },
  ];
  const withSessions = (client: QueryClient) => client.setQueryData(workKeys.agentSessions(), sessions);

  it('shows the issue sessions as cards and one card at a time with its events', async () => {
    restAnswer = (method, path) => {
      if (method === 'GET' && path.startsWith('/rest/v1/agent_session_event') && path.includes('session_id=eq.s-new')) {
        return {
          status: 200,
          body: [
            { id: 'e1', kind: 'thought', body: 'Reading the form', created_at: new Date().toISOString() },
            { id: 'e2', kind: 'elicitation', body: 'Which browser?', created_at: new Date().toISOString() },
          ],
        };
      }
      return { status: 200, body: [] };
    };
    mount(<IssueDetailPage issueId={ROW_ID} />, [issue()], withSessions);
    const section = region('Agent activity');
    const cards = () => Array.from(document.querySelectorAll('[data-slot="agent-session-card"]'));
    expect(cards().map((card) => card.getAttribute('data-session'))).toEqual(['s-new', 's-old']);
    expect(Array.from(document.querySelectorAll('[data-slot="agent-session-status"]')).map((chip) => chip.textContent)).toEqual(['needs input', 'failed']);
    expect(section.getAllByRole('link', { name: 'View pull request' }).map((link) => link.getAttribute('href'))).toEqual(['https://git.test/pr/9']);
    const [first, second] = section.getAllByRole('button', { expanded: false }).filter((button) => button.closest('[data-slot="agent-session-card"]'));
    fireEvent.click(first);
    await waitFor(() => expect(section.getByText('Which browser?')).toBeTruthy());
    expect(section.getByText('Reading the form').previousSibling?.textContent).toBe('…');
    fireEvent.click(second);
    await waitFor(() => expect(section.getByText('No activity yet')).toBeTruthy());
    expect(section.queryByText('Which browser?')).toBeNull();
  });

  it('assigns and unassigns agents, and starts a managed run with the chosen model', async () => {
    mount(<IssueDetailPage issueId={ROW_ID} />, [issue()]);
    const section = region('Agent activity');
    expect(section.queryByRole('button', { name: 'Run managed' })).toBeNull();
    openMenu(section.getByRole('button', { name: 'Assign agent' }));
    const items = await screen.findAllByRole('menuitem');
    expect(items.map((item) => item.textContent)).toEqual([
      'Vexlormetered · writes code',
      'Local · this machineRuns on your machine (desktop app)',
      'GitHub Copilot@copilot',
      'Claude Code@claude',
      'OpenAI Codex@codex',
      'Devin@devin',
      'Cursor@cursor',
    ]);
    fireEvent.click(screen.getByRole('menuitem', { name: /Claude Code/ }));
    await waitFor(() => expect(toastStore.getState().message).toBe('Assigned to claude — move the item to In Progress to start'));
    expect(posts()).toEqual([{ fn: 'work-item', action: 'setAgent', issueId: ROW_ID, agentKey: 'claude' }]);

    cleanup();
    server.requests.length = 0;
    mount(<IssueDetailPage issueId={ROW_ID} />, [issue({ agentKey: 'managed' })]);
    const managed = region('Agent activity');
    expect(managed.getByRole('button', { name: 'Assign agent' }).textContent).toBe('✦ managed');
    openMenu(managed.getByRole('button', { name: 'Run managed' }));
    expect((await screen.findAllByRole('menuitem')).map((item) => item.textContent)).toEqual(['Opus', 'Sonnet', 'Haiku', 'Fable']);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Haiku' }));
    await waitFor(() => expect(toastStore.getState().message).toBe('Started a managed run'));
    expect(posts()).toEqual([{ fn: 'agent', action: 'start-code', issueId: ROW_ID, repositoryId: 'app-repo', locale: 'en', model: 'haiku' }]);
    openMenu(managed.getByRole('button', { name: 'Assign agent' }));
    fireEvent.click(await screen.findByRole('menuitem', { name: 'Unassign agent' }));
    await waitFor(() => expect(toastStore.getState().message).toBe('Agent unassigned'));
    expect(posts().at(-1)).toEqual({ fn: 'work-item', action: 'setAgent', issueId: ROW_ID, agentKey: null });
  });
});

describe('git host card', () => {
  it.each<[string, string, number | null, string | null]>([
    ['acme-org', 'acme-app', 42, 'https://github.com/acme-org/acme-app/issues/42'],
    ['', 'acme-app', 42, null],
    ['acme-org', 'acme-app', null, null],
    ['acme org', 'a/b', 3, 'https://github.com/acme%20org/a%2Fb/issues/3'],
  ])('links %s / %s #%s', (org, repo, number, url) => {
    expect(githubIssueUrl(org, repo, number)).toBe(url);
  });

  it('shows the state, the status, priority and label tags and the assignee', () => {
    mount(<IssueDetailPage issueId={ROW_ID} />, [issue({ state: 'closed', statusKey: 'mystery', labels: ['bug'], assigneeId: 'bot-1', assigneeLogin: 'vexlor-agent[bot]' })]);
    const card = region('GitHub source of truth');
    expect(card.getByText('● Closed')).toBeTruthy();
    expect(Array.from(document.querySelectorAll('[data-slot="github-tag"]')).map((tag) => tag.textContent)).toEqual(['status:mystery', 'priority:medium', 'bug']);
    expect((document.querySelector('[data-slot="github-tag"]') as HTMLElement).style.color).toBe('rgb(139, 149, 163)');
    expect(document.querySelector('[data-slot="github-assignee"]')?.textContent).toBe('vexlor-agent[bot]');
    expect(card.getByRole('link', { name: 'Open this issue on GitHub' }).getAttribute('href')).toBe('https://github.com/acme-org/acme-app/issues/42');
  });
});
