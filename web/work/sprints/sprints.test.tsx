import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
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
import { IssueDisplayProvider } from '../display/display-context';
import { SprintLifecycleButtons } from './lifecycle-buttons';
import { NewSprintDialog } from './new-sprint-dialog';
import { SprintPlanningLanes } from './planning-lanes';

// The sprint dialogs and lanes against the work functions on a real loopback server: each test
// decides the answers and reads the calls that reached it.
type Answer = { status: number; body: unknown };
let answer: (body: Record<string, unknown>) => Answer;
let server: Loopback;
const calls = () =>
  server.requests.filter((request) => request.method === 'POST').map((request) => JSON.parse(request.body) as Record<string, unknown>);
const ok = (result: unknown = {}): Answer => ({ status: 200, body: { result } });

const session = {
  access_token: 'token', refresh_token: 'refresh', token_type: 'bearer', expires_in: 3600,
  expires_at: Math.floor(Date.now() / 1000) + 3600,
  user: { id: 'user-1', aud: 'authenticated', app_metadata: {}, user_metadata: {}, created_at: '', email: 'me@example.test' },
};
const workspace = { id: 'w1', tenantId: 't1', name: 'acme' } as Workspace;
const project = { id: 'p1', workspaceId: 'w1', name: 'Demo', key: 'DEMO', color: '#fff', mode: 'scrum', sprintName: 'Sprint 1', repos: [] } as Project;
const ROW = (n: number) => `00000000-0000-4000-8001-${n.toString(16).padStart(12, '0')}`;
const sprint = (fields: Partial<SprintSummary>): SprintSummary => ({
  id: 's1', projectId: 'p1', name: 'Sprint 1', slot: 'active', goal: '', range: '5/4 – 5/15', remainingDays: 3,
  committedPoints: 8, completedPoints: null, burndown: [], workingDays: 10, ...fields,
});
const active = sprint({});
const next = sprint({ id: 's2', name: 'Sprint 2', slot: 'next', committedPoints: null });
const issue = (n: number, fields: Partial<Issue>): Issue => ({
  id: `github:I_${n}`, issueId: ROW(n), repositoryId: 'r', number: n, projectId: 'p1', title: `Issue ${n}`, state: 'open',
  statusKey: 'todo', priorityKey: 'medium', assigneeId: null, authorId: null, authorLogin: null, points: 3, backlogRank: null,
  labels: [], agentKey: null, milestoneId: null, syncState: 'synced', repo: 'demo-app', sprint: 'backlog', completedSprintIds: [],
  agoMinutes: 0, createdIso: `2026-01-0${n}T00:00:00Z`, ...fields,
});

beforeAll(async () => {
  server = await startLoopback((request, response) => {
    if (request.method !== 'POST') return sendJson(response, 200, []);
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
  answer = () => ok();
  toastStore.setState({ message: null });
  workNavStore.setState({ workspaceId: 'w1', projectId: 'p1' });
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

function mount(node: ReactNode, issues: Issue[] = [], sprints: SprintSummary[] = [active]) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false, staleTime: Infinity } } });
  client.setQueryData(workKeys.projects(), [project]);
  client.setQueryData(workKeys.workspaces(), [workspace]);
  client.setQueryData(workKeys.sprints(), sprints);
  client.setQueryData(workKeys.issues(), issues);
  render(
    <TranslationsProvider>
      <QueryClientProvider client={client}>
        <IssueDisplayProvider>{node}</IssueDisplayProvider>
      </QueryClientProvider>
    </TranslationsProvider>,
  );
  return client;
}

describe('NewSprintDialog', () => {
  it('names a blank sprint after the open ones and sends its dates as midnight UTC', async () => {
    vi.useFakeTimers({ toFake: ['Date'], now: new Date('2026-05-04T09:00:00Z') });
    mount(<NewSprintDialog open onOpenChange={() => {}} />);
    expect((screen.getByRole('textbox', { name: 'Name' }) as HTMLInputElement).placeholder).toBe('Sprint 2');
    fireEvent.click(screen.getByRole('button', { name: 'Create sprint' }));
    await waitFor(() => expect(calls().find((call) => call.action === 'create_sprint')).toEqual({
      action: 'create_sprint', projectId: 'p1', name: 'Sprint 2', goal: '',
      // A Monday start chosen on a Monday is the next Monday; two weeks end on the Sunday after.
      startDate: '2026-05-11T00:00:00.000Z', endDate: '2026-05-24T00:00:00.000Z',
    }));
    await waitFor(() => expect(toastStore.getState().message).toBe('Created sprint "Sprint 2"'));
  });

  it('takes its default start from the day the dialog opens, not the day the page mounted', async () => {
    vi.useFakeTimers({ toFake: ['Date'], now: new Date('2026-05-04T09:00:00Z') });
    function Host() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <button type="button" onClick={() => setOpen(true)}>open it</button>
          <NewSprintDialog open={open} onOpenChange={setOpen} />
        </>
      );
    }
    mount(<Host />);
    // A week and a day later (a Tuesday), the page still mounted.
    vi.setSystemTime(new Date('2026-05-12T09:00:00Z'));
    fireEvent.click(screen.getByRole('button', { name: 'open it' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Create sprint' }));
    await waitFor(() => expect(calls().find((call) => call.action === 'create_sprint')).toMatchObject({
      startDate: '2026-05-18T00:00:00.000Z', endDate: '2026-05-31T00:00:00.000Z',
    }));
  });

  it('refuses a custom end before the start', () => {
    mount(<NewSprintDialog open onOpenChange={() => {}} />);
    fireEvent.click(screen.getByRole('radio', { name: 'Custom' }));
    expect(screen.getByText('Extend the length here when a holiday falls in this sprint')).toBeTruthy();
    const [start, end] = screen.getAllByDisplayValue(/^\d{4}-\d{2}-\d{2}$/) as HTMLInputElement[];
    fireEvent.change(end!, { target: { value: '2020-01-01' } });
    expect(start!.value > '2020-01-01').toBe(true);
    expect(screen.getByText('End date must be on or after the start date')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Create sprint' }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('SprintPlanningLanes', () => {
  const issues = [
    issue(1, { sprint: 'active', statusKey: 'in-progress', points: 5 }),
    issue(2, { statusKey: 'backlog' }),
    issue(3, { statusKey: 'todo', points: 8 }),
  ];

  const moveVia = async (title: string, lane: string) => {
    const row = screen.getByText(title).closest('[data-slot="planning-row"]') as HTMLElement;
    fireEvent.pointerDown(within(row).getByRole('button', { name: 'Move to' }), { button: 0, pointerType: 'mouse' });
    fireEvent.click(await screen.findByRole('menuitem', { name: lane }));
  };

  it('shows lanes with counts and capacity against the velocity', () => {
    mount(<SprintPlanningLanes issues={issues} activeSprint={active} nextSprint={next} velocity={5} />, issues);
    const lanes = screen.getAllByRole('region').map((lane) => [lane.getAttribute('aria-label'), within(lane).getByText(/^\d+$/, { selector: '[data-slot="lane-count"]' }).textContent]);
    expect(lanes).toEqual([['Sprint 1', '1'], ['Sprint 2', '0'], ['No sprint', '2']]);
    const capacity = screen.getAllByText(/\/ 5 pt$/);
    expect(capacity.map((node) => node.textContent)).toEqual(['5 / 5 pt', '0 / 5 pt']);
    expect(capacity[0]!.closest('[data-slot="capacity"]')!.getAttribute('data-state')).toBe('warn');
  });

  it('offers a Backlog-status issue no sprint and moves others with "Move to"', async () => {
    const client = mount(<SprintPlanningLanes issues={[...issues, issue(4, { sprint: 'active', statusKey: 'backlog' })]} activeSprint={active} nextSprint={next} velocity={20} />, issues);
    // In the backlog lane it has nowhere to go; in a sprint only back to the backlog.
    const rowOf = (title: string) => screen.getByText(title).closest('[data-slot="planning-row"]') as HTMLElement;
    expect(within(rowOf('Issue 2')).queryByRole('button', { name: 'Move to' })).toBeNull();
    fireEvent.pointerDown(within(rowOf('Issue 4')).getByRole('button', { name: 'Move to' }), { button: 0, pointerType: 'mouse' });
    expect((await screen.findAllByRole('menuitem')).map((item) => item.textContent)).toEqual(['No sprint']);
    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('menuitem')).toBeNull());
    await moveVia('Issue 3', 'Sprint 2');
    // The move shows at once; the list read after the write (which this stub answers with nothing)
    // may replace it later.
    await waitFor(() => expect(client.getQueryData<Issue[]>(workKeys.issues())?.find((entry) => entry.number === 3)?.sprint).toBe('next'));
    await waitFor(() => expect(toastStore.getState().message).toBe('Moved #3 to Sprint 2'));
    const moves = calls().filter((call) => String(call.action).includes('sprint_item'));
    expect(moves).toEqual([{ action: 'assign_sprint_item', sprintId: 's2', issueId: ROW(3) }]);
    await moveVia('Issue 1', 'No sprint');
    await waitFor(() => expect(calls().filter((call) => call.action === 'remove_sprint_item')).toEqual([
      { action: 'remove_sprint_item', sprintId: 's1', issueId: ROW(1) },
    ]));
  });
});

describe('completing a sprint', () => {
  const inSprint = [issue(1, { sprint: 'active', statusKey: 'done', points: 5 }), issue(2, { sprint: 'active', statusKey: 'todo', points: 3 })];
  const done = new Set(['done']);

  it.each([
    ['rollover on: unfinished work goes to the next sprint', true, 's2', { action: 'assign_sprint_item', sprintId: 's2', issueId: ROW(2) }],
    ['rollover off: unfinished work leaves the sprint', false, 's2', { action: 'remove_sprint_item', sprintId: 's1', issueId: ROW(2) }],
    ['rollover on without a planned sprint: the backlog', true, null, { action: 'remove_sprint_item', sprintId: 's1', issueId: ROW(2) }],
  ])('%s, then the sprint completes', async (_name, rollover, nextId, expectedMove) => {
    mount(<SprintLifecycleButtons sprint={active} issues={inSprint} nextSprintId={nextId} rollover={rollover} doneStatuses={done} />, inSprint);
    fireEvent.click(screen.getByRole('button', { name: 'Complete sprint' }));
    const dialog = await screen.findByRole('dialog');
    // Committed from the sprint (8), delivered 5 of them: 63 %.
    expect(within(dialog).getByText('63%')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Complete now' }));
    await waitFor(() => expect(toastStore.getState().message).toBe('Sprint 1 completed'));
    // Rank writes of an earlier test may still arrive through the outbox: only sprint writes count here.
    const writes = calls().filter((call) => /sprint/.test(String(call.action)));
    expect(writes).toEqual([expectedMove, { action: 'transition_sprint', sprintId: 's1', state: 'completed' }]);
  });

  it('keeps the dialog open and says why when completing fails', async () => {
    answer = (body) => (body.action === 'transition_sprint' ? { status: 409, body: { error: 'conflict: a completed sprint cannot become completed' } } : ok());
    mount(<SprintLifecycleButtons sprint={active} issues={inSprint} nextSprintId="s2" rollover doneStatuses={done} />, inSprint);
    fireEvent.click(screen.getByRole('button', { name: 'Complete sprint' }));
    fireEvent.click(within(await screen.findByRole('dialog')).getByRole('button', { name: 'Complete now' }));
    await waitFor(() => expect(toastStore.getState().message).toMatch(/^Action failed: .*a completed sprint cannot become completed/));
    expect(screen.getByRole('dialog')).toBeTruthy();
  });
});
