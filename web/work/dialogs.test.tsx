import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { authStore } from '../app/auth/auth-store';
import { sessionStorageKey, setSupabaseClientForTests } from '../app/cloud/client';
import { TranslationsProvider } from '../app/i18n/translations-provider';
import { memorySessionStorage, sendJson, startLoopback, testCloudClient, type Loopback } from '../app/testing/loopback';
import { toastStore } from '../app/ui/toast';
import { workKeys } from '../app/work/keys';
import type { Epic, Milestone } from '../app/work/planning';
import type { Project } from '../app/work/records';
import { NewEpicDialog } from './epics/epic-dialogs';
import { LabelsDialog } from './labels/labels-dialog';
import { EditMilestoneDialog } from './milestones/milestone-dialogs';
import { issueQuickOpenItems } from './issues/quick-open';
import type { Issue } from '../app/work/issues';

// The dialogs against a work function on a real loopback server: each test decides the answers.
type Answer = { status: number; body: unknown };
let answer: (body: Record<string, unknown>) => Answer;
/** Rows the server answers table reads with, by table; other reads get nothing. */
let tableRows: Record<string, unknown[]> = {};
let server: Loopback;
const calls = () => server.requests.filter((request) => request.method === 'POST').map((request) => JSON.parse(request.body) as Record<string, unknown>);

const session = {
  access_token: 'token',
  refresh_token: 'refresh',
  token_type: 'bearer',
  expires_in: 3600,
  expires_at: Math.floor(Date.now() / 1000) + 3600,
  user: { id: 'user-1', aud: 'authenticated', app_metadata: {}, user_metadata: {}, created_at: '', email: 'me@example.test' },
};

beforeAll(async () => {
  server = await startLoopback((request, response) => {
    if (request.method !== 'POST') {
      const table = /\/rest\/v1\/([a-z_]+)/.exec(request.url ?? '')?.[1];
      return table && tableRows[table] ? sendJson(response, 200, tableRows[table]) : sendJson(response, 204, null);
    }
    const { status, body } = answer(JSON.parse(request.body) as Record<string, unknown>);
    sendJson(response, status, body);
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
  tableRows = {};
  toastStore.setState({ message: null });
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function mount(node: ReactNode, client = new QueryClient({ defaultOptions: { queries: { retry: false } } })) {
  render(
    <TranslationsProvider>
      <QueryClientProvider client={client}>{node}</QueryClientProvider>
    </TranslationsProvider>,
  );
  return client;
}

const ok = (result: unknown): Answer => ({ status: 200, body: { result } });
const refused = (error: string): Answer => ({ status: 422, body: { error } });
const failedToast = (detail: string) => `Action failed: Edge Function returned a non-2xx status code (${detail})`;
const field = (name: string) => screen.getByRole('textbox', { name }) as HTMLInputElement;

describe('LabelsDialog', () => {
  const labels = [{ name: 'bug', color: 'd73a4a', description: 'Something is broken' }];

  it('keeps the creation box as typed when creating fails, and resets it when it works', async () => {
    let refuse = true;
    answer = (body) => {
      if (body.action === 'listLabels') return ok({ labels });
      return refuse ? refused('the label "ux" exists') : ok({ label: { name: 'ux', color: 'd73a4a', description: 'Design' } });
    };
    mount(<LabelsDialog repositoryId="repo-1" open onOpenChange={() => {}} />);
    await screen.findByText('Something is broken');
    fireEvent.change(field('Label name'), { target: { value: '  ux ' } });
    fireEvent.change(field('Description (optional)'), { target: { value: ' Design ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Color #5319e7' }));
    fireEvent.click(screen.getByRole('button', { name: 'Create' }));
    await waitFor(() => expect(toastStore.getState().message).toBe(failedToast('the label "ux" exists')));
    expect(calls().at(-1)).toEqual({ action: 'createLabel', repositoryId: 'repo-1', name: 'ux', color: '#5319e7', description: 'Design' });
    expect(field('Label name').value).toBe('  ux ');
    expect(field('Description (optional)').value).toBe(' Design ');
    expect(screen.getByRole('button', { name: 'Color #5319e7' }).getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByRole('dialog')).toBeTruthy();

    refuse = false;
    fireEvent.click(screen.getByRole('button', { name: 'Create' }));
    await waitFor(() => expect(toastStore.getState().message).toBe('Created label "ux"'));
    expect(field('Label name').value).toBe('');
    expect(screen.getByRole('button', { name: 'Color #d73a4a' }).getAttribute('aria-pressed')).toBe('true');
  });

  it('keeps an edited row open with its fields when the update fails, and sends no new name for the same name', async () => {
    answer = (body) => (body.action === 'listLabels' ? ok({ labels }) : refused('host unavailable'));
    mount(<LabelsDialog repositoryId="repo-1" open onOpenChange={() => {}} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Edit label bug' }));
    fireEvent.change(screen.getAllByRole('textbox', { name: 'Description (optional)' }).at(-1)!, { target: { value: 'Broken things' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(toastStore.getState().message).toBe(failedToast('host unavailable')));
    expect(calls().at(-1)).toEqual({ action: 'updateLabel', repositoryId: 'repo-1', name: 'bug', color: '#d73a4a', description: 'Broken things' });
    expect(screen.getByRole('button', { name: 'Save' })).toBeTruthy();
    expect((screen.getAllByRole('textbox', { name: 'Description (optional)' }).at(-1) as HTMLInputElement).value).toBe('Broken things');
  });

  it('keeps the deletion question when deleting fails', async () => {
    answer = (body) => (body.action === 'listLabels' ? ok({ labels }) : refused('forbidden'));
    mount(<LabelsDialog repositoryId="repo-1" open onOpenChange={() => {}} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Delete label bug' }));
    fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(toastStore.getState().message).toBe(failedToast('forbidden')));
    expect(screen.getByText('Delete the label "bug"? It will be removed from every issue in the repository.')).toBeTruthy();
  });
});

describe('NewEpicDialog', () => {
  it('keeps the dialog as it was and takes the optimistic epic back when creating fails', async () => {
    answer = () => refused('project archived');
    const onOpenChange = vi.fn();
    const existing = { id: 'e1', projectId: 'p1', name: 'Old' } as Epic;
    // What the list reads after the failed write: the epic that was there, not the optimistic one.
    tableRows = { epic: [{ id: 'e1', project_id: 'p1', name: 'Old', description: '', color: '#5ed0b0', start_date: null, target_date: null, order: 0, archived: false, epic_item: [] }] };
    const client = new QueryClient({ defaultOptions: { queries: { retry: false, staleTime: Infinity } } });
    client.setQueryData(workKeys.epics(), [existing]);
    mount(<NewEpicDialog projectId="p1" open onOpenChange={onOpenChange} />, client);
    fireEvent.change(field('Name'), { target: { value: ' Task  core ' } });
    fireEvent.change(screen.getByLabelText('Start'), { target: { value: '2026-02-03' } });
    fireEvent.click(screen.getByRole('button', { name: 'Create epic' }));
    await waitFor(() => expect(toastStore.getState().message).toBe(failedToast('project archived')));
    expect(calls().at(-1)).toEqual({
      action: 'create_epic', projectId: 'p1', name: 'Task  core', description: '', color: '#5ed0b0',
      startDate: '2026-02-03T00:00:00.000Z', targetDate: null, order: 1,
    });
    expect(client.getQueryData<Epic[]>(workKeys.epics())?.map((epic) => [epic.id, epic.name])).toEqual([['e1', 'Old']]);
    expect(field('Name').value).toBe(' Task  core ');
    expect((screen.getByLabelText('Start') as HTMLInputElement).value).toBe('2026-02-03');
    expect(onOpenChange).not.toHaveBeenCalled();
  });
});

describe('EditMilestoneDialog', () => {
  const project: Project = {
    id: 'p1', workspaceId: 'w1', name: 'Demo', key: 'DEMO', color: '#fff', mode: 'scrum', sprintName: null,
    repos: [
      { id: 'docs', name: 'demo-docs', isDocs: true, defaultBranch: 'main' },
      { id: 'app', name: 'demo-app', isDocs: false, defaultBranch: 'main' },
    ],
  };
  const unlinked: Milestone = {
    id: 'm1', title: 'Idea', description: '', dueOn: null, repositoryId: '', state: 'open', repo: '', projectId: 'p1', syncState: 'synced', isDraft: true,
  };

  it('updates, then publishes to the chosen repository; a failed publish keeps the dialog as it was', async () => {
    answer = (body) =>
      body.action === 'updateMilestone'
        ? ok({ milestone: { id: 'm1', externalId: null, title: 'Beta', description: '', state: 'open', dueOn: null } })
        : refused('repository archived');
    const onOpenChange = vi.fn();
    mount(<EditMilestoneDialog milestone={unlinked} project={project} open onOpenChange={onOpenChange} />);
    expect(screen.getByRole('option', { name: 'Keep unlinked' })).toBeTruthy();
    expect(screen.getAllByRole('option').map((option) => option.textContent)).toEqual(['Keep unlinked', 'demo-app', 'Docs']);
    fireEvent.change(field('Title'), { target: { value: ' Beta ' } });
    fireEvent.change(screen.getByRole('combobox', { name: 'Repository' }), { target: { value: 'app' } });
    expect(screen.getByText('Saving will publish this as a GitHub milestone in the selected repository.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(toastStore.getState().message).toBe(failedToast('repository archived')));
    expect(calls().map((call) => call.action)).toEqual(['updateMilestone', 'bindMilestone']);
    expect(calls()[0]).toEqual({ action: 'updateMilestone', milestoneId: 'm1', title: 'Beta', description: '', dueOn: null });
    expect(calls()[1]).toEqual({ action: 'bindMilestone', milestoneId: 'm1', repositoryId: 'app' });
    expect(field('Title').value).toBe(' Beta ');
    expect((screen.getByRole('combobox', { name: 'Repository' }) as HTMLSelectElement).value).toBe('app');
    expect(onOpenChange).not.toHaveBeenCalled();
  });

  it('with "Keep unlinked" only updates', async () => {
    answer = () => ok({ milestone: { id: 'm1', externalId: null, title: 'Idea', description: '', state: 'open', dueOn: null } });
    const onOpenChange = vi.fn();
    mount(<EditMilestoneDialog milestone={unlinked} project={project} open onOpenChange={onOpenChange} />);
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(toastStore.getState().message).toBe('Milestone “Idea” updated'));
    expect(calls().map((call) => call.action)).toEqual(['updateMilestone']);
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });
});

describe('issue quick open', () => {
  it('lists the current project\'s confirmed issues with reference, title and repository', () => {
    const issue = (fields: Partial<Issue>) => ({ id: 'github:1', issueId: 'r1', projectId: 'p1', number: 3, title: 'Fix', repo: 'app', ...fields }) as Issue;
    expect(
      issueQuickOpenItems([issue({}), issue({ id: 'draft:r2', issueId: 'r2', number: null, repo: '', title: 'Idea' }), issue({ projectId: 'p2' }), issue({ issueId: '' })], 'p1'),
    ).toEqual([
      { id: 'issue:github:1', kind: 'issue', label: '#3 Fix', hint: 'app', href: '/issues/r1' },
      { id: 'issue:draft:r2', kind: 'issue', label: 'Idea', href: '/issues/r2' },
    ]);
    expect(issueQuickOpenItems([issue({})], null)).toEqual([]);
  });
});
