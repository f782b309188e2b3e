import type { User } from '@supabase/supabase-js';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { WORK_NAV_DEFAULTS, WORK_NAV_STORAGE_KEY, workNavStore } from '../context/work-nav-store';
import { TranslationsProvider } from '../i18n/translations-provider';
import { historyStore } from '../router/history-store';
import { workKeys } from '../work/keys';
import { projectFromRow, workspaceFromRow, type ProjectRow, type WorkspaceRow } from '../work/records';
import { authStore } from '../auth/auth-store';
import { registerAreas, resetExtensionsForTests, sealExtensions } from '../extensions/registry';
import { showsChatSidebar } from './rules';
import { AppShell } from './app-shell';
import { quickOpenRecentsStore } from '../quick-open/recents-store';

const workspaceRow = (id: string, name: string, member = true): WorkspaceRow => ({
  id,
  name,
  org_external_id: null,
  avatar_url: null,
  provider_avatar_url: null,
  plan: 'pro',
  provider: 'github',
  provider_connection_id: null,
  membership: member ? [{ id: `m-${id}` }] : [],
  tenant: null,
});
const projectRow = (id: string, workspaceId: string, name: string, key: string): ProjectRow => ({
  id,
  workspace_id: workspaceId,
  name,
  key,
  color: null,
  mode: 'kanban',
  repository: [],
  sprint: [],
});

function renderShell(workspaces: WorkspaceRow[], projects: ProjectRow[]) {
  const client = new QueryClient({ defaultOptions: { queries: { staleTime: Infinity, retry: false } } });
  client.setQueryData(workKeys.workspaces(), workspaces.map(workspaceFromRow));
  client.setQueryData(workKeys.projects(), projects.map(projectFromRow));
  client.setQueryData(workKeys.users(), [{ id: 'u1', display_name: 'Demo User', account_name: 'demo', github_user_id: null, avatar_url: null }]);
  return render(
    <TranslationsProvider>
      <QueryClientProvider client={client}>
        <AppShell />
      </QueryClientProvider>
    </TranslationsProvider>,
  );
}

const rail = () => within(screen.getByRole('navigation', { name: 'Workspaces' }));
const sidebar = () => within(document.querySelector<HTMLElement>('[data-slot="sidebar"]')!);
const path = () => historyStore.getState().pathname;

beforeEach(() => {
  localStorage.clear();
  historyStore.setState({ pathname: '/', stack: ['/'], index: 0 });
  workNavStore.setState({ ...WORK_NAV_DEFAULTS, pendingScope: null, hydrated: false });
  authStore.setState({ user: { id: 'u1', email: 'demo@vexlor.local' } as User, isAuthenticated: true, isInitialized: true });
});
afterEach(() => {
  cleanup();
  resetExtensionsForTests();
});

const TWO_WORKSPACES = [workspaceRow('w1', 'acme'), workspaceRow('w2', 'labs')];
const THREE_PROJECTS = [projectRow('p1', 'w1', 'Demo project', 'DEMO'), projectRow('p2', 'w1', 'Website', 'WEB'), projectRow('p3', 'w2', 'Labs', 'LABS')];

describe('application shell', () => {
  it('selects the first workspace and project and shows them in rail and sidebar', async () => {
    renderShell(TWO_WORKSPACES, THREE_PROJECTS);
    await waitFor(() => expect(workNavStore.getState()).toMatchObject({ workspaceId: 'w1', projectId: 'p1' }));
    expect(rail().getByRole('button', { name: 'acme' })).toHaveProperty('ariaCurrent', 'true');
    expect(sidebar().getByText('Demo project')).toBeTruthy();
    expect(sidebar().queryByText('Labs')).toBeNull();
    expect(screen.getByRole('heading', { level: 1, name: 'My Work' })).toBeTruthy();
    expect(sidebar().getByText('Demo User')).toBeTruthy();
  });

  it('opens a project from the sidebar and shows the empty state of areas not built', async () => {
    renderShell(TWO_WORKSPACES, THREE_PROJECTS);
    await waitFor(() => expect(workNavStore.getState().projectId).toBe('p1'));
    fireEvent.click(sidebar().getByText('Website'));
    expect(workNavStore.getState().projectId).toBe('p2');
    expect(path()).toBe('/project');
    fireEvent.click(sidebar().getByRole('link', { name: 'Board' }));
    expect(path()).toBe('/board');
    const outlet = document.querySelector('[data-slot="route-outlet"]') as HTMLElement;
    expect(within(outlet).getByText('This area is not available in this version yet.')).toBeTruthy();
    expect(document.querySelector('[data-slot="page-title"]')?.textContent).toBe('Board');
    expect(document.querySelector('[data-slot="page-header"]')?.textContent).toContain('Website');
  });

  it("runs the chat's realtime hook with the current project, following a project switch", async () => {
    const seen: Array<string | null> = [];
    registerAreas([{ name: 'chat', register: (app) => app.chatRealtime((projectId) => void seen.push(projectId)) }]);
    sealExtensions();
    renderShell(TWO_WORKSPACES, THREE_PROJECTS);
    await waitFor(() => expect(seen.at(-1)).toBe('p1'));
    fireEvent.click(sidebar().getByText('Website'));
    await waitFor(() => expect(seen.at(-1)).toBe('p2'));
  });

  it('returns to the last path and project of each workspace', async () => {
    renderShell(TWO_WORKSPACES, THREE_PROJECTS);
    await waitFor(() => expect(workNavStore.getState().workspaceId).toBe('w1'));
    fireEvent.click(sidebar().getByText('Website'));
    fireEvent.click(sidebar().getByRole('link', { name: 'Docs' }));
    expect(path()).toBe('/docs');

    fireEvent.click(rail().getByRole('button', { name: 'labs' }));
    await waitFor(() => expect(workNavStore.getState()).toMatchObject({ workspaceId: 'w2', projectId: 'p3' }));
    expect(path()).toBe('/');
    fireEvent.click(sidebar().getByRole('link', { name: 'Inbox' }));

    fireEvent.click(rail().getByRole('button', { name: 'acme' }));
    await waitFor(() => expect(path()).toBe('/docs'));
    expect(workNavStore.getState().projectId).toBe('p2');
    expect(workNavStore.getState().lastPathnameByWorkspace).toEqual({ w1: '/docs', w2: '/notifications' });
  });

  it('restores the stored selection and its last path after sign-in', async () => {
    localStorage.setItem(
      WORK_NAV_STORAGE_KEY,
      JSON.stringify({ version: 2, state: { workspaceId: 'w2', projectId: 'p3', lastPathnameByWorkspace: { w2: '/roadmap' } } }),
    );
    renderShell(TWO_WORKSPACES, THREE_PROJECTS);
    await waitFor(() => expect(path()).toBe('/roadmap'));
    expect(workNavStore.getState()).toMatchObject({ hydrated: true, workspaceId: 'w2', projectId: 'p3' });
    // The restored entry replaced "/", so there is nothing to go back to.
    act(() => historyStore.getState().back());
    expect(path()).toBe('/roadmap');
  });

  it('replaces a stored workspace that is gone by the first one, with the last path of that one', async () => {
    localStorage.setItem(
      WORK_NAV_STORAGE_KEY,
      JSON.stringify({ version: 2, state: { workspaceId: 'gone', projectId: 'px', lastPathnameByWorkspace: { gone: '/roadmap', w1: '/docs' } } }),
    );
    renderShell(TWO_WORKSPACES, THREE_PROJECTS);
    await waitFor(() => expect(path()).toBe('/docs'));
    expect(workNavStore.getState()).toMatchObject({ workspaceId: 'w1', projectId: 'p1' });
  });

  it('moves through the history and picks workspaces with the keyboard, also inside inputs', async () => {
    renderShell(TWO_WORKSPACES, THREE_PROJECTS);
    await waitFor(() => expect(workNavStore.getState().workspaceId).toBe('w1'));
    fireEvent.click(sidebar().getByRole('link', { name: 'Saved views' }));
    fireEvent.keyDown(window, { key: '[', ctrlKey: true });
    expect(path()).toBe('/');
    fireEvent.keyDown(window, { key: ']', ctrlKey: true });
    expect(path()).toBe('/views');
    fireEvent.keyDown(document.body, { key: '2', ctrlKey: true });
    await waitFor(() => expect(workNavStore.getState().workspaceId).toBe('w2'));
    fireEvent.keyDown(window, { key: '3', ctrlKey: true });
    expect(workNavStore.getState().workspaceId).toBe('w2');
    fireEvent.keyDown(window, { key: 'A', code: 'KeyA', ctrlKey: true, shiftKey: true });
    expect(path()).toBe('/unreads');
  });

  it('jumps through quick open with mod+k, also from a text field, and keeps the choice first', async () => {
    quickOpenRecentsStore.setState({ recentIds: [] });
    renderShell(TWO_WORKSPACES, THREE_PROJECTS);
    await waitFor(() => expect(workNavStore.getState().workspaceId).toBe('w1'));
    fireEvent.keyDown(window, { key: 'k', code: 'KeyK', ctrlKey: true });
    const field = await screen.findByRole('combobox', {});
    fireEvent.change(field, { target: { value: 'svd' } });
    await waitFor(() => expect(screen.getAllByRole('option')[0].textContent).toBe('Saved views'));
    fireEvent.keyDown(field, { key: 'Enter' });
    await waitFor(() => expect(path()).toBe('/views'));
    expect(screen.queryByRole('combobox')).toBeNull();
    expect(quickOpenRecentsStore.getState().recentIds).toEqual(['nav:saved-views']);

    fireEvent.keyDown(window, { key: 'k', code: 'KeyK', ctrlKey: true });
    const again = await screen.findByRole('combobox', {});
    expect(screen.getAllByRole('option')[0].textContent).toBe('Saved views');
    fireEvent.change(again, { target: { value: 'labs' } });
    await waitFor(() => expect(screen.getAllByRole('option')[0].getAttribute('data-id')).toBe('workspace:w2'));
    fireEvent.keyDown(again, { key: 'ArrowUp' });
    fireEvent.keyDown(again, { key: 'Enter' });
    await waitFor(() => expect(workNavStore.getState().workspaceId).toBe('w2'));
    // mod+k toggles: pressed inside the open dialog's field it closes it.
    fireEvent.keyDown(window, { key: 'k', code: 'KeyK', ctrlKey: true });
    const third = await screen.findByRole('combobox', {});
    fireEvent.keyDown(third, { key: 'k', code: 'KeyK', ctrlKey: true });
    await waitFor(() => expect(screen.queryByRole('combobox')).toBeNull());
  });

  it('hides workspace-level links for a guest workspace and shows the guest banner', async () => {
    renderShell([workspaceRow('w9', 'partner', false)], [projectRow('p9', 'w9', 'Shared', 'SHR')]);
    await waitFor(() => expect(workNavStore.getState().projectId).toBe('p9'));
    expect(sidebar().getByText('Guest')).toBeTruthy();
    expect(sidebar().queryByRole('link', { name: 'Workspace settings' })).toBeNull();
    expect(sidebar().queryByRole('link', { name: 'Agents' })).toBeNull();
    expect(sidebar().queryByText('Manage')).toBeNull();
    expect(screen.getByRole('status').textContent).toContain('partner');
  });

  it.each([
    ['/billing', 'billing-page'],
    ['/workspace-settings', 'workspace-settings-page'],
  ])('refuses a guest the page %s itself, and opens it for a member', async (route, slot) => {
    renderShell([workspaceRow('w9', 'partner', false), workspaceRow('w1', 'acme')], [projectRow('p9', 'w9', 'Shared', 'SHR'), projectRow('p1', 'w1', 'Demo project', 'DEMO')]);
    await waitFor(() => expect(workNavStore.getState().projectId).toBe('p9'));
    act(() => historyStore.getState().push(route));
    await waitFor(() => expect(document.querySelector('[data-slot="no-access-page"]')).not.toBeNull());
    expect(document.querySelector(`[data-slot="${slot}"]`)).toBeNull();
    fireEvent.click(rail().getByRole('button', { name: 'acme' }));
    await waitFor(() => expect(workNavStore.getState().workspaceId).toBe('w1'));
    act(() => historyStore.getState().push(route));
    await waitFor(() => expect(document.querySelector(`[data-slot="${slot}"]`)).not.toBeNull());
    expect(document.querySelector('[data-slot="no-access-page"]')).toBeNull();
  });
});

describe('slots filled by the areas', () => {
  const effects: string[] = [];
  beforeEach(() => {
    effects.length = 0;
    registerAreas([
      {
        name: 'work',
        register(app) {
          app.page('myWork', () => <p>my assigned issues</p>);
          app.page('board', () => <p>the board</p>);
          app.addAction('newIssue', ({ open, onOpenChange }) =>
            open ? (
              <div role="dialog" aria-label="new issue">
                <button type="button" onClick={() => onOpenChange(false)}>
                  done
                </button>
              </div>
            ) : null,
          );
          app.badges({ myWork: () => 3, projectIssues: (projectId) => (projectId === 'p1' ? 12 : 0) });
        },
      },
      {
        name: 'chat',
        register(app) {
          app.sidebarOverride('chat', { matches: showsChatSidebar, component: () => <aside>channel list</aside> });
          app.badges({ workspaceNotifications: (id) => (id === 'w1' ? 120 : null), projectMessages: () => 'dot' });
          app.effect('counter', () => {
            effects.push('mounted');
            return null;
          });
        },
      },
      {
        name: 'agents',
        register(app) {
          app.drawer(() => <section aria-label="agent drawer" />);
          app.headerAction('launcher', () => <button type="button">agent</button>);
        },
      },
    ]);
    sealExtensions();
  });

  it('shows registered pages, the fallback for unknown paths and the empty state for the rest', async () => {
    renderShell(TWO_WORKSPACES, THREE_PROJECTS);
    await waitFor(() => expect(workNavStore.getState().projectId).toBe('p1'));
    const outlet = () => within(document.querySelector('[data-slot="route-outlet"]') as HTMLElement);
    expect(outlet().getByText('my assigned issues')).toBeTruthy();
    act(() => historyStore.getState().push('/no-such-page'));
    expect(outlet().getByText('my assigned issues')).toBeTruthy();
    act(() => historyStore.getState().push('/board'));
    expect(outlet().getByText('the board')).toBeTruthy();
    act(() => historyStore.getState().push('/roadmap'));
    expect(outlet().getByText('This area is not available in this version yet.')).toBeTruthy();
    expect(effects.length).toBeGreaterThan(0);
    expect(screen.getByRole('region', { name: 'agent drawer' })).toBeTruthy();
  });

  it('puts the badges beside their links, capping notification counts', async () => {
    renderShell(TWO_WORKSPACES, THREE_PROJECTS);
    await waitFor(() => expect(workNavStore.getState().projectId).toBe('p1'));
    expect(sidebar().getByRole('link', { name: /My Work/ }).textContent).toBe('My Work3');
    expect(sidebar().getByRole('link', { name: /Inbox/ }).textContent).toBe('Inbox99+');
    expect(sidebar().getByRole('link', { name: /Issues/ }).textContent).toBe('Issues12');
    expect(sidebar().getByRole('link', { name: /Messages/ }).querySelector('[data-slot="badge-dot"]')).toBeTruthy();
    expect(rail().getByText('99+')).toBeTruthy();
  });

  it('swaps the sidebar on the paths an area claims and keeps it elsewhere', async () => {
    renderShell(TWO_WORKSPACES, THREE_PROJECTS);
    await waitFor(() => expect(workNavStore.getState().projectId).toBe('p1'));
    act(() => historyStore.getState().push('/messages/c1'));
    expect(screen.getByText('channel list')).toBeTruthy();
    expect(document.querySelector('[data-slot="sidebar"]')).toBeNull();
    act(() => historyStore.getState().push('/messagesfoo'));
    expect(screen.queryByText('channel list')).toBeNull();
    expect(document.querySelector('[data-slot="sidebar"]')).toBeTruthy();
  });

  it('offers a toolbar action only where the path asks for it and an area registered its dialog', async () => {
    renderShell(TWO_WORKSPACES, THREE_PROJECTS);
    await waitFor(() => expect(workNavStore.getState().projectId).toBe('p1'));
    const header = () => within(document.querySelector('[data-slot="page-header"]') as HTMLElement);
    act(() => historyStore.getState().push('/issues'));
    fireEvent.click(header().getByRole('button', { name: 'New issue' }));
    expect(screen.getByRole('dialog', { name: 'new issue' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'done' }));
    expect(screen.queryByRole('dialog', { name: 'new issue' })).toBeNull();
    // The launcher closes the toolbar on every page.
    expect(header().getAllByRole('button').map((button) => button.textContent)).toEqual(['New issue', 'agent']);
    act(() => historyStore.getState().push('/sprints'));
    expect(header().queryByRole('button', { name: 'New sprint' })).toBeNull();
    expect(header().getByRole('link', { name: 'Sprint settings' })).toBeTruthy();
  });
});
