import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import en from '../../i18n/web/en.json';
import { WORK_NAV_DEFAULTS, workNavStore } from '../context/work-nav-store';
import { TranslationsProvider } from '../i18n/translations-provider';
import { localeStore } from '../i18n/locale-store';
import { historyStore } from '../router/history-store';
import { HistoryNavAdapter } from '../router/nav-adapter';
import { toastStore } from '../ui/toast';
import { workKeys } from '../work/keys';
import { ProviderApiContext, type InstallationOption, type ProviderApi } from './api';
import { DEFAULT_GITHUB_APP_SLUG, type ProviderAppConfig } from './config';
import { NewWorkspaceDialog } from './new-workspace-dialog';

const N = en.NewWorkspace;
const base: ProviderAppConfig = { githubAppSlug: DEFAULT_GITHUB_APP_SLUG, gitlabClientId: '', gitlabBaseUrl: '', bitbucketClientId: '', publicWebOrigin: '' };
const member: InstallationOption = {
  account: { login: 'vexlor-demo', type: 'organization', externalId: 'n1', avatarUrl: null },
  suspended: false,
  status: 'member',
  workspaceId: 'ws-demo',
};

let api: Record<keyof ProviderApi, ReturnType<typeof vi.fn>>;
let queryClient: QueryClient;

function Harness({ config }: { config: ProviderAppConfig }) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        reopen
      </button>
      <NewWorkspaceDialog open={open} onOpenChange={setOpen} config={config} />
    </>
  );
}

function renderDialog(config: ProviderAppConfig) {
  return render(
    <TranslationsProvider>
      <QueryClientProvider client={queryClient}>
        <HistoryNavAdapter>
          <ProviderApiContext.Provider value={api as unknown as ProviderApi}>
            <Harness config={config} />
          </ProviderApiContext.Provider>
        </HistoryNavAdapter>
      </QueryClientProvider>
    </TranslationsProvider>,
  );
}

beforeEach(() => {
  localeStore.setState({ locale: 'en' });
  workNavStore.setState({ ...WORK_NAV_DEFAULTS, pendingScope: null, hydrated: true });
  historyStore.setState({ pathname: '/issues', stack: ['/issues'], index: 0 });
  queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  vi.spyOn(window, 'open').mockImplementation(() => null);
  api = {
    startInstallationScan: vi.fn(async () => 'http://127.0.0.1:1/a'),
    installationsResult: vi.fn(async () => [member]),
    joinInstallation: vi.fn(),
    provisionInstallation: vi.fn(),
    startConnect: vi.fn(async () => 'http://127.0.0.1:1/b'),
    listConnections: vi.fn(async () => []),
    listOrgs: vi.fn(async () => []),
    createWorkspace: vi.fn(),
    listRepos: vi.fn(async () => []),
    connectRepos: vi.fn(),
    listWorkspaces: vi.fn(async () => []),
    openExternal: vi.fn(),
  };
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('NewWorkspaceDialog', () => {
  it('with only GitHub offers no provider choice and explains the App scan', () => {
    renderDialog(base);
    expect(screen.getByRole('dialog', { name: N.title })).toBeTruthy();
    expect(screen.queryByRole('radiogroup')).toBeNull();
    expect(screen.getByText(N.subtitle)).toBeTruthy();
    expect(screen.getByRole('button', { name: en.GithubInstallations.scan })).toBeTruthy();
  });

  it('switches to the connect flow of another provider, and starts over after closing', async () => {
    renderDialog({ ...base, gitlabClientId: 'gl', bitbucketClientId: 'bb' });
    const choice = screen.getByRole('radiogroup', { name: en.ProviderConnect.chooseProvider });
    expect([...choice.querySelectorAll('[role="radio"]')].map((radio) => [radio.textContent, radio.getAttribute('aria-checked')])).toEqual([
      ['GGitHub', 'true'],
      ['GGitLab', 'false'],
      ['BBitbucket', 'false'],
    ]);
    fireEvent.click(screen.getByRole('radio', { name: /GitLab/ }));
    expect(screen.getByText(N.subtitleConnect)).toBeTruthy();
    await waitFor(() => expect(api.startConnect).toHaveBeenCalledWith('gitlab', `${window.location.origin}/connect/callback`));

    fireEvent.click(screen.getByRole('button', { name: N.close }));
    fireEvent.click(screen.getByRole('button', { name: 'reopen' }));
    expect(screen.getByRole('radio', { name: /GitHub/ }).getAttribute('aria-checked')).toBe('true');
  });

  it('opens the reported workspace: selected, refreshed, toasted, closed, at "/"', async () => {
    const invalidated: unknown[] = [];
    const invalidate = queryClient.invalidateQueries.bind(queryClient);
    vi.spyOn(queryClient, 'invalidateQueries').mockImplementation((filters, options) => {
      invalidated.push(filters?.queryKey);
      return invalidate(filters, options);
    });
    renderDialog(base);
    fireEvent.click(screen.getByRole('button', { name: en.GithubInstallations.scan }));
    await waitFor(() => expect((screen.getByRole('button', { name: en.GithubInstallations.reopen }) as HTMLButtonElement).disabled).toBe(false));
    await act(async () => {
      window.dispatchEvent(new MessageEvent('message', { origin: window.location.origin, data: { type: 'vexlor:github-installations', status: 'success' } }));
    });
    fireEvent.click(await screen.findByRole('button', { name: en.GithubInstallations.open }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(workNavStore.getState().workspaceId).toBe('ws-demo');
    expect(historyStore.getState().pathname).toBe('/');
    expect(toastStore.getState().message).toBe('Workspace vexlor-demo is ready');
    expect(invalidated).toEqual(expect.arrayContaining([workKeys.projects(), workKeys.members(), workKeys.workspaces()]));
  });
});
