import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import en from '../../i18n/web/en.json';
import { TranslationsProvider } from '../i18n/translations-provider';
import { localeStore } from '../i18n/locale-store';
import { logger } from '../log/logger';
import type { ProviderConnection } from '../work/records';
import { providerConnectKeys, ProviderApiContext, type ProviderApi, type ProviderRepo } from './api';
import { DEFAULT_GITHUB_APP_SLUG, type ProviderAppConfig } from './config';
import { CONNECTION_POLL_MS, ProviderConnectFlow } from './provider-connect-flow';

const T = en.ProviderConnect;
const CONFIG: ProviderAppConfig = { githubAppSlug: DEFAULT_GITHUB_APP_SLUG, gitlabClientId: 'gl', gitlabBaseUrl: '', bitbucketClientId: '', publicWebOrigin: '' };
const AUTHORIZE = 'http://127.0.0.1:54321/providers/v1/authorize?state=s2';

const connection = (id: string, provider: string, login = 'demo'): ProviderConnection => ({
  id,
  provider,
  externalUserId: `${provider}-${login}`,
  login,
  avatarUrl: null,
  baseUrl: null,
  scopes: [],
});
const repo = (name: string, extra: Partial<ProviderRepo> = {}): ProviderRepo => ({
  externalId: `r-${name}`,
  name,
  defaultBranch: 'main',
  hasIssues: true,
  connected: false,
  ...extra,
});

let api: { [K in keyof ProviderApi]: ReturnType<typeof vi.fn> };
let onConnected: ReturnType<typeof vi.fn<(workspaceId: string, name: string) => void>>;
let queryClient: QueryClient;

beforeEach(() => {
  vi.useFakeTimers();
  localeStore.setState({ locale: 'en' });
  queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  onConnected = vi.fn();
  api = {
    startInstallationScan: vi.fn(),
    installationsResult: vi.fn(),
    joinInstallation: vi.fn(),
    provisionInstallation: vi.fn(),
    startConnect: vi.fn(async () => AUTHORIZE),
    listConnections: vi.fn(async () => [connection('c-gh', 'github')]),
    listOrgs: vi.fn(async () => [
      { externalId: 'g1', name: 'demo-group', kind: 'group', avatarUrl: null },
      { externalId: 'u1', name: 'demo', kind: 'user', avatarUrl: null },
    ]),
    createWorkspace: vi.fn(async () => 'ws-new'),
    listRepos: vi.fn(async () => [repo('api', { hasIssues: false }), repo('handbook', { connected: true }), repo('web')]),
    connectRepos: vi.fn(async () => undefined),
    listWorkspaces: vi.fn(),
    openExternal: vi.fn(),
  };
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

function renderFlow() {
  return render(
    <TranslationsProvider>
      <QueryClientProvider client={queryClient}>
        <ProviderApiContext.Provider value={api as unknown as ProviderApi}>
          <ProviderConnectFlow provider="gitlab" active onConnected={onConnected} config={CONFIG} />
        </ProviderApiContext.Provider>
      </QueryClientProvider>
    </TranslationsProvider>,
  );
}

// The query library settles its answers on timers of its own: a few milliseconds let them land.
const settle = async () => {
  for (let i = 0; i < 10; i++) {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
  }
};
const advance = (ms: number) => act(async () => {
  await vi.advanceTimersByTimeAsync(ms);
});
const step = () => document.querySelector('[data-slot="provider-connect"]')?.getAttribute('data-step');
const repoToggle = (name: string) => document.querySelector(`[data-repo="${name}"]`) as HTMLButtonElement;

describe('provider connect: authorisation', () => {
  it('asks for the link once the connections are known, then waits for a new connection every 3 s', async () => {
    const warn = vi.spyOn(logger, 'warn');
    renderFlow();
    await settle();
    expect(api.startConnect).toHaveBeenCalledWith('gitlab', `${window.location.origin}/connect/callback`);
    const link = screen.getByRole('link', { name: 'Connect your GitLab account' }) as HTMLAnchorElement;
    expect(link.href).toBe(AUTHORIZE);
    expect(link.target).toBe('_blank');
    expect(link.rel).toContain('noopener');
    expect(screen.getByText(T.intro.replace('{provider}', 'GitLab'))).toBeTruthy();

    fireEvent.click(link);
    expect(screen.getByText(T.waitingTitle)).toBeTruthy();
    const reads = api.listConnections.mock.calls.length;
    await advance(CONNECTION_POLL_MS - 1);
    expect(api.listConnections).toHaveBeenCalledTimes(reads);
    // A failed read is logged and polling goes on; an older connection of another provider does not count.
    api.listConnections.mockRejectedValueOnce(new Error('offline'));
    await advance(1);
    expect(warn).toHaveBeenCalledWith('[features/provider-connect] connection polling failed:', { error: 'offline' });
    await advance(CONNECTION_POLL_MS);
    expect(api.listConnections).toHaveBeenCalledTimes(reads + 2);
    expect(step()).toBe('connect');

    api.listConnections.mockResolvedValue([connection('c-gh', 'github'), connection('c-gl', 'gitlab')]);
    await advance(CONNECTION_POLL_MS);
    expect(step()).toBe('orgs');
    expect(screen.getByText('Connected to GitLab as @demo')).toBeTruthy();
    expect(api.listOrgs).toHaveBeenCalledWith('c-gl');
    // The wait is over: no more reads of its own.
    const after = api.listConnections.mock.calls.length;
    await advance(CONNECTION_POLL_MS * 3);
    expect(api.listConnections.mock.calls.length).toBeLessThanOrEqual(after + 1);
  });

  it('shows a failed start once, without retrying', async () => {
    api.startConnect.mockRejectedValue(new Error('unknown provider: gitlab'));
    renderFlow();
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('unknown provider: gitlab');
    await advance(60_000);
    expect(api.startConnect).toHaveBeenCalledTimes(1);
  });

  it('without a return address offers nothing to open and asks for no link', async () => {
    vi.spyOn(window, 'location', 'get').mockReturnValue({ protocol: 'vexlor-app:', hostname: 'localhost', origin: 'null' } as Location);
    renderFlow();
    await settle();
    expect(api.startConnect).not.toHaveBeenCalled();
    expect((screen.getByRole('button', { name: 'Connect your GitLab account' }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.queryByRole('link')).toBeNull();
  });

  it('stops polling when unmounted', async () => {
    const view = renderFlow();
    await settle();
    fireEvent.click(screen.getByRole('link', { name: 'Connect your GitLab account' }));
    const reads = api.listConnections.mock.calls.length;
    view.unmount();
    await advance(CONNECTION_POLL_MS * 5);
    expect(api.listConnections).toHaveBeenCalledTimes(reads);
  });
});

describe('provider connect: groups and repositories', () => {
  beforeEach(() => {
    api.listConnections.mockResolvedValue([connection('c-old', 'gitlab', 'old'), connection('c-gl', 'gitlab')]);
  });

  it('uses the last connection, creates the workspace of the chosen group and connects only unconnected choices', async () => {
    renderFlow();
    await settle();
    expect(api.startConnect).not.toHaveBeenCalled();
    expect(screen.getByText('Connected to GitLab as @demo')).toBeTruthy();
    expect(document.querySelector('[data-org="demo"]')!.textContent).toContain(T.personal);
    fireEvent.click(document.querySelector('[data-org="demo-group"]')!);
    await settle();
    expect(api.createWorkspace).toHaveBeenCalledWith('c-gl', { externalId: 'g1', name: 'demo-group', kind: 'group', avatarUrl: null });
    expect(step()).toBe('repos');
    expect(api.listRepos).toHaveBeenCalledWith('ws-new');

    expect(repoToggle('api').textContent).toContain(T.issuesDisabled);
    expect(repoToggle('handbook').disabled).toBe(true);
    expect(repoToggle('handbook').textContent).toContain(T.connected);
    const submit = () => screen.getByRole('button', { name: /Connect \d|Select repositories/ }) as HTMLButtonElement;
    expect(submit().textContent).toBe('Select repositories');
    expect(submit().disabled).toBe(true);

    fireEvent.click(repoToggle('web'));
    fireEvent.click(repoToggle('api'));
    expect(submit().textContent).toBe('Connect 2 repositories');
    // Meanwhile `api` got connected elsewhere: only `web` goes out.
    act(() => {
      queryClient.setQueryData(providerConnectKeys.repos('ws-new'), [repo('api', { hasIssues: false, connected: true }), repo('handbook', { connected: true }), repo('web')]);
    });
    await settle();
    expect(submit().textContent).toBe('Connect 1 repository');
    fireEvent.click(submit());
    await settle();
    expect(api.connectRepos).toHaveBeenCalledWith('ws-new', [{ externalId: 'r-web', name: 'web', defaultBranch: 'main' }]);
    expect(onConnected).toHaveBeenCalledWith('ws-new', 'demo-group');
  });

  it('says so when a group has no repositories', async () => {
    api.listRepos.mockResolvedValue([]);
    renderFlow();
    await settle();
    fireEvent.click(document.querySelector('[data-org="demo"]')!);
    await settle();
    expect(screen.getByText(T.noRepos)).toBeTruthy();
  });
});
