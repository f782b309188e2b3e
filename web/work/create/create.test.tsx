import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState, type ReactNode } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { authStore } from '../../app/auth/auth-store';
import { sessionStorageKey, setSupabaseClientForTests } from '../../app/cloud/client';
import { workNavStore } from '../../app/context/work-nav-store';
import { TranslationsProvider } from '../../app/i18n/translations-provider';
import { memorySessionStorage, sendJson, startLoopback, testCloudClient, type Loopback } from '../../app/testing/loopback';
import { toastStore } from '../../app/ui/toast';
import type { Issue } from '../../app/work/issues';
import { workKeys } from '../../app/work/keys';
import type { Project, Workspace } from '../../app/work/records';
import type { SprintSummary } from '../../app/work/sprints';
import { NewIssueDialog } from './new-issue-dialog';
import { QuickAddIssue } from './quick-add';

// The create dialogs against a work function on a real loopback server: each test decides the answers.
// A busy machine answers slowly, so waits allow a few seconds.
type Answer = { status: number; body: unknown };
let answer: (body: Record<string, unknown>) => Answer | Promise<Answer>;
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

const workspace = { id: 'w1', tenantId: 't1', name: 'acme' } as Workspace;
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
  ],
};
const sprint = { id: 's1', projectId: 'p1', slot: 'active', name: 'Sprint 1' } as SprintSummary;

beforeAll(async () => {
  server = await startLoopback(async (request, response) => {
    if (request.method !== 'POST') return sendJson(response, 200, []);
    const { status, body } = await answer(JSON.parse(request.body) as Record<string, unknown>);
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
  toastStore.setState({ message: null });
  workNavStore.setState({ workspaceId: 'w1', projectId: 'p1' });
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function mount(node: ReactNode) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false, staleTime: Infinity } } });
  client.setQueryData(workKeys.projects(), [project]);
  client.setQueryData(workKeys.workspaces(), [workspace]);
  client.setQueryData(workKeys.sprints(), [sprint]);
  client.setQueryData(workKeys.issues(), []);
  render(
    <TranslationsProvider>
      <QueryClientProvider client={client}>{node}</QueryClientProvider>
    </TranslationsProvider>,
  );
  return client;
}

const ok = (result: unknown): Answer => ({ status: 200, body: { result } });
const refused = (error: string): Answer => ({ status: 422, body: { error } });
const issuesOf = (client: QueryClient) => client.getQueryData<Issue[]>(workKeys.issues()) ?? [];

function Host({ onOpenChange }: { onOpenChange?(open: boolean): void }) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        reopen
      </button>
      <NewIssueDialog
        open={open}
        onOpenChange={(next) => {
          onOpenChange?.(next);
          setOpen(next);
        }}
      />
    </>
  );
}

const titleField = () => screen.getByRole('textbox', { name: 'Issue title' }) as HTMLInputElement;
const descriptionField = () => screen.getByRole('textbox', { name: /Add a description/ }) as HTMLTextAreaElement;

describe('NewIssueDialog', () => {
  it('closes at once, and reopens with the typed values when creating fails', async () => {
    // The refusal waits until the optimistic record was seen, however slow the machine.
    let release!: () => void;
    const seen = new Promise<void>((resolve) => (release = resolve));
    answer = (body) => (body.action === 'listLabels' ? ok({ labels: [] }) : seen.then(() => refused('host unavailable')));
    const changes = vi.fn();
    const client = mount(<Host onOpenChange={changes} />);
    fireEvent.change(titleField(), { target: { value: '  Broken login ' } });
    fireEvent.change(descriptionField(), { target: { value: 'Steps to reproduce' } });
    fireEvent.click(screen.getByRole('button', { name: 'Create issue' }));
    // Closed before the answer; the optimistic record is listed meanwhile.
    expect(changes).toHaveBeenCalledWith(false);
    await waitFor(() => expect(issuesOf(client).map((issue) => [issue.title, issue.repo, issue.statusKey, issue.points])).toEqual([['Broken login', 'acme-app', 'todo', 3]]));
    release();
    await waitFor(() => expect(toastStore.getState().message).toBe('Action failed: Edge Function returned a non-2xx status code (host unavailable)'));
    expect(calls().find((call) => call.action === 'create')).toEqual({
      action: 'create',
      repositoryId: 'app-repo',
      title: 'Broken login',
      body: 'Steps to reproduce',
      statusKey: 'todo',
      priorityKey: 'medium',
      points: 3,
    });
    expect(changes).toHaveBeenLastCalledWith(true);
    await waitFor(() => expect(titleField().value).toBe('  Broken login '));
    expect(descriptionField().value).toBe('Steps to reproduce');
    expect(issuesOf(client)).toEqual([]);
  });

  it('starts from the defaults when opened again after a success', async () => {
    answer = (body) => (body.action === 'listLabels' ? ok({ labels: [] }) : ok({ issue: { id: 'new' } }));
    mount(<Host />);
    fireEvent.change(titleField(), { target: { value: 'Fine' } });
    fireEvent.click(screen.getByRole('button', { name: 'Create issue' }));
    await waitFor(() => expect(toastStore.getState().message).toBe('Created issue “Fine”'));
    fireEvent.click(screen.getByRole('button', { name: 'reopen' }));
    await waitFor(() => expect(titleField().value).toBe(''));
  });

  it('refuses a Backlog status in the current sprint and stays open', async () => {
    answer = (body) => (body.action === 'listLabels' ? ok({ labels: [] }) : ok({ issue: { id: 'new' } }));
    const changes = vi.fn();
    mount(<Host onOpenChange={changes} />);
    fireEvent.change(titleField(), { target: { value: 'Planned' } });
    fireEvent.click(screen.getByRole('button', { name: 'Status' }));
    fireEvent.click(await screen.findByRole('option', { name: /^Backlog/ }));
    fireEvent.click(screen.getByRole('button', { name: 'Iteration' }));
    fireEvent.click(await screen.findByRole('option', { name: 'Current sprint' }));
    fireEvent.click(screen.getByRole('button', { name: 'Create issue' }));
    await waitFor(() => expect(toastStore.getState().message).toBe("A Backlog-status issue can't be assigned to a sprint. Change the status first, or remove it from the sprint."));
    expect(calls().some((call) => call.action === 'create')).toBe(false);
    expect(changes).not.toHaveBeenCalled();
    expect(titleField().value).toBe('Planned');
  });

  it('offers the code repositories before the docs one, and switching the repository empties the labels', async () => {
    answer = (body) => (body.action === 'listLabels' ? ok({ labels: [{ name: 'bug', color: 'd73a4a', description: '' }] }) : ok({ issue: { id: 'x' } }));
    mount(<Host />);
    fireEvent.click(screen.getByRole('button', { name: 'Labels' }));
    fireEvent.click(await screen.findByRole('option', { name: /bug/ }));
    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
    await waitFor(() => expect(screen.getByRole('button', { name: 'Labels' }).textContent).toContain('bug'));
    fireEvent.click(screen.getByRole('button', { name: 'Target repository' }));
    const options = await screen.findAllByRole('option');
    expect(options.map((option) => option.textContent)).toEqual(['acme-app', 'Not tied to a repository (docs)']);
    fireEvent.click(options[1]);
    await waitFor(() => expect(screen.getByRole('button', { name: 'Labels' }).textContent).not.toContain('bug'));
    fireEvent.change(titleField(), { target: { value: 'Doc issue' } });
    fireEvent.click(screen.getByRole('button', { name: 'Create issue' }));
    await waitFor(() => expect(calls().find((call) => call.action === 'create')).toMatchObject({ repositoryId: 'docs-repo', title: 'Doc issue' }));
    expect(calls().find((call) => call.action === 'create')?.labels).toBeUndefined();
  });
});

describe('QuickAddIssue', () => {
  it('takes the optimistic draft back when creating fails, and Escape empties and closes the field', async () => {
    answer = () => refused('project archived');
    const client = mount(<QuickAddIssue statusKey="in-review" />);
    fireEvent.click(screen.getByRole('button', { name: 'Add issue' }));
    const field = screen.getByRole('textbox', { name: 'Issue title…' }) as HTMLInputElement;
    fireEvent.change(field, { target: { value: '   ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(calls()).toEqual([]);
    fireEvent.change(field, { target: { value: ' Review copy ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(field.value).toBe('');
    await waitFor(() => expect(calls()).toEqual([{ action: 'create', projectId: 'p1', title: 'Review copy', statusKey: 'in-review', priorityKey: 'medium' }]));
    await waitFor(() => expect(toastStore.getState().message).toBe('Action failed: Edge Function returned a non-2xx status code (project archived)'));
    expect(issuesOf(client)).toEqual([]);
    fireEvent.change(field, { target: { value: 'left over' } });
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(screen.queryByRole('textbox')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Add issue' }));
    expect((screen.getByRole('textbox', { name: 'Issue title…' }) as HTMLInputElement).value).toBe('');
  });
});
