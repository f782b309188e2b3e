import type { User } from '@supabase/supabase-js';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { authStore } from '../auth/auth-store';
import { WORK_NAV_DEFAULTS, workNavStore } from '../context/work-nav-store';
import { registerAreas, resetExtensionsForTests, sealExtensions } from '../extensions/registry';
import { TranslationsProvider } from '../i18n/translations-provider';
import { historyStore } from '../router/history-store';
import { AppShell } from '../shell/app-shell';
import { workKeys } from '../work/keys';
import { workspaceFromRow, type WorkspaceRow } from '../work/records';
import { accountStorage, accountsStore } from './accounts-store';
import { ACCOUNTS_KEY, ACTIVE_ACCOUNT_KEY, PENDING_WORKSPACE_KEY, workspacesKey } from './registry';

const row = (id: string, name: string): WorkspaceRow => ({
  id,
  name,
  org_external_id: null,
  avatar_url: null,
  provider_avatar_url: null,
  plan: 'pro',
  provider: 'github',
  provider_connection_id: null,
  membership: [{ id: `m-${id}` }],
  tenant: null,
});

const ACCOUNTS = [
  { localId: 'la', userId: 'u1', email: 'demo@vexlor.local', displayName: 'demo' },
  { localId: 'lb', userId: 'u2', email: 'mate@vexlor.local', displayName: 'mate' },
];

function renderShell() {
  const client = new QueryClient({ defaultOptions: { queries: { staleTime: Infinity, retry: false } } });
  client.setQueryData(workKeys.workspaces(), [row('w1', 'acme'), row('w2', 'labs')].map(workspaceFromRow));
  client.setQueryData(workKeys.projects(), []);
  client.setQueryData(workKeys.users(), []);
  return render(
    <TranslationsProvider>
      <QueryClientProvider client={client}>
        <AppShell />
      </QueryClientProvider>
    </TranslationsProvider>,
  );
}

const rail = () => within(screen.getByRole('navigation', { name: 'Workspaces' }));

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem(ACCOUNTS_KEY, JSON.stringify(ACCOUNTS));
  localStorage.setItem(ACTIVE_ACCOUNT_KEY, 'la');
  // The other account shares acme and has a workspace of its own.
  localStorage.setItem(
    workspacesKey('lb'),
    JSON.stringify([
      { id: 'w1', name: 'acme', mark: 'A', subtitle: '' },
      { id: 'w9', name: 'beta', mark: 'B', subtitle: '' },
    ]),
  );
  accountsStore.getState().hydrate(accountStorage());
  historyStore.setState({ pathname: '/', stack: ['/'], index: 0 });
  workNavStore.setState({ ...WORK_NAV_DEFAULTS, pendingScope: null, hydrated: false });
  authStore.setState({ user: { id: 'u1', email: 'demo@vexlor.local' } as User, isAuthenticated: true, isInitialized: true });
  registerAreas([{ name: 'chat', register: (app) => app.badges({ workspaceNotifications: () => 4 }) }]);
  sealExtensions();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  resetExtensionsForTests();
  vi.restoreAllMocks();
});

describe('the rail and the account menu with two accounts', () => {
  it('lists the other account workspace once, marked with its account, without a notification badge', async () => {
    renderShell();
    await waitFor(() => expect(workNavStore.getState().workspaceId).toBe('w1'));
    const tiles = rail().getAllByRole('button').filter((button) => button.dataset.workspaceId);
    expect(tiles.map((tile) => tile.dataset.workspaceId)).toEqual(['w1', 'w2', 'w9']);
    const foreign = rail().getByRole('button', { name: 'beta — mate@vexlor.local' });
    expect(foreign.title).toBe('beta — mate@vexlor.local (Ctrl+3)');
    const foreignItem = foreign.closest('li')!;
    expect(foreignItem.querySelector('[data-slot="foreign-account-badge"]')?.textContent).toBe('M');
    expect(within(foreignItem).queryByText('4')).toBeNull();
    expect(within(tiles[0].closest('li')!).getByText('4')).toBeTruthy();
    // The selected tile has the wider corner radius.
    expect(tiles[0].className).toContain('rounded-[19px]');
    expect(tiles[1].className).toContain('rounded-[12px]');
  });

  it('names the account of a foreign workspace in the narrow switcher, without its notification badge', async () => {
    renderShell();
    await waitFor(() => expect(workNavStore.getState().workspaceId).toBe('w1'));
    fireEvent.click(screen.getByRole('button', { name: 'Switch workspace' }));
    const sheet = within(await screen.findByRole('dialog'));
    const beta = sheet.getByText('beta').closest('li')!;
    expect(beta.dataset.foreign).toBe('true');
    expect(within(beta).getByText('mate@vexlor.local')).toBeTruthy();
    expect(within(beta).queryByText('4')).toBeNull();
    const acme = sheet.getByText('acme').closest('li')!;
    expect(within(acme).getByText('Workspace · Pro plan')).toBeTruthy();
    expect(within(acme).getByText('4')).toBeTruthy();
    expect(within(acme).getByLabelText('Selected')).toBeTruthy();
  });

  it('without a stash for that account, choosing its workspace remembers it and opens the add-account page', async () => {
    renderShell();
    await waitFor(() => expect(workNavStore.getState().workspaceId).toBe('w1'));
    fireEvent.click(rail().getByRole('button', { name: 'beta — mate@vexlor.local' }));
    await waitFor(() => expect(historyStore.getState().pathname).toBe('/accounts/add'));
    expect(localStorage.getItem(PENDING_WORKSPACE_KEY)).toBe('w9');
    expect(console.error).toHaveBeenCalledWith(expect.stringContaining('failed to switch account for workspace'));
    expect(screen.getByRole('heading', { name: 'Add an account' })).toBeTruthy();
    expect(workNavStore.getState().workspaceId).toBe('w1');
  });

  it('shows every account in the footer menu with the active one checked, and contact and add entries', async () => {
    renderShell();
    await waitFor(() => expect(workNavStore.getState().workspaceId).toBe('w1'));
    const footer = within(document.querySelector<HTMLElement>('[data-slot="sidebar"]')!);
    const trigger = footer.getByRole('button', { name: 'Account menu' });
    act(() => {
      fireEvent.pointerDown(trigger, { button: 0, ctrlKey: false, pointerType: 'mouse' });
    });
    const menu = within(await screen.findByRole('menu'));
    expect(menu.getByText('Accounts')).toBeTruthy();
    const active = menu.getByText('demo@vexlor.local').closest<HTMLElement>('[role="menuitem"]')!;
    expect(within(active).getByLabelText('Active')).toBeTruthy();
    const other = menu.getByText('mate@vexlor.local').closest<HTMLElement>('[role="menuitem"]')!;
    expect(within(other).getByRole('button', { name: 'Remove' })).toBeTruthy();
    expect(menu.getByRole('menuitem', { name: 'Contact us' })).toBeTruthy();

    fireEvent.click(within(other).getByRole('button', { name: 'Remove' }));
    await waitFor(() => expect(accountsStore.getState().accounts.map((a) => a.localId)).toEqual(['la']));
    expect(localStorage.getItem(workspacesKey('lb'))).toBeNull();
    expect(document.querySelector('[data-slot="workspace-rail"] [data-workspace-id="w9"]')).toBeNull();
    expect(authStore.getState().user?.id).toBe('u1');

    fireEvent.click(menu.getByRole('menuitem', { name: 'Add account' }));
    await waitFor(() => expect(historyStore.getState().pathname).toBe('/accounts/add'));
  });
});
