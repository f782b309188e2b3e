import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import en from '../../i18n/web/en.json';
import { TranslationsProvider } from '../i18n/translations-provider';
import { localeStore } from '../i18n/locale-store';
import { ProviderApiContext, type InstallationOption, type ProviderApi } from './api';
import { GithubInstallationsConnect, GITHUB_POPUP_NAME, INSTALLATIONS_MESSAGE_TYPE, SCAN_LIMIT_MS } from './github-installations-connect';
import { DEFAULT_GITHUB_APP_SLUG, type ProviderAppConfig } from './config';

const T = en.GithubInstallations;
const CONFIG: ProviderAppConfig = { githubAppSlug: DEFAULT_GITHUB_APP_SLUG, gitlabClientId: '', gitlabBaseUrl: '', bitbucketClientId: '', publicWebOrigin: '' };
const AUTHORIZE = 'http://127.0.0.1:54321/providers/v1/authorize?state=s1';

const option = (login: string, status: string, extra: Partial<InstallationOption> = {}): InstallationOption => ({
  account: { login, type: login === 'demo' ? 'user' : 'organization', externalId: `node-${login}`, avatarUrl: null },
  suspended: false,
  status,
  ...extra,
});
const INSTALLATIONS = [
  option('frozen-org', 'setup', { suspended: true }),
  option('vexlor-demo', 'member', { workspaceId: 'ws-demo' }),
  option('vexlor-guests', 'join'),
  option('demo', 'setup'),
];

interface FakePopup {
  closed: boolean;
  location: { href: string };
  close(): void;
  focus(): void;
}

let popup: FakePopup;
let api: ProviderApi & { [K in keyof ProviderApi]: ReturnType<typeof vi.fn> };
let onConnected: ReturnType<typeof vi.fn<(workspaceId: string, name: string) => void>>;

function fakeApi(): typeof api {
  const unused = () => vi.fn(async () => {
    throw new Error('not used here');
  });
  return {
    startInstallationScan: vi.fn(async () => AUTHORIZE),
    installationsResult: vi.fn(async () => null),
    joinInstallation: vi.fn(async () => 'ws-guests'),
    provisionInstallation: vi.fn(async () => 'ws-new'),
    startConnect: unused(),
    listConnections: unused(),
    listOrgs: unused(),
    createWorkspace: unused(),
    listRepos: unused(),
    connectRepos: unused(),
    listWorkspaces: unused(),
    openExternal: vi.fn(),
  } as unknown as typeof api;
}

function renderConnect() {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <TranslationsProvider>
      <QueryClientProvider client={client}>
        <ProviderApiContext.Provider value={api}>
          <GithubInstallationsConnect active onConnected={onConnected} config={CONFIG} />
        </ProviderApiContext.Provider>
      </QueryClientProvider>
    </TranslationsProvider>,
  );
}

/** Lets answers of the fake calls arrive (promises settle) without moving the clock. */
const settle = () => act(async () => {
  await vi.advanceTimersByTimeAsync(0);
});
const advance = (ms: number) => act(async () => {
  await vi.advanceTimersByTimeAsync(ms);
});

async function startScan() {
  fireEvent.click(screen.getByRole('button', { name: T.scan }));
  await settle();
  expect(screen.getByText(T.waitingTitle)).toBeTruthy();
}

function post(origin: string, data: unknown) {
  act(() => {
    window.dispatchEvent(new MessageEvent('message', { origin, data }));
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  localeStore.setState({ locale: 'en' });
  popup = { closed: false, location: { href: '' }, close: vi.fn(() => void (popup.closed = true)), focus: vi.fn() };
  vi.spyOn(window, 'open').mockImplementation(() => popup as unknown as Window);
  api = fakeApi();
  onConnected = vi.fn();
});

afterEach(() => {
  cleanup();
  delete window.__VEXLOR__;
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('GitHub installations scan', () => {
  it('opens the named popup empty, then sends it to the authorisation page', async () => {
    renderConnect();
    await startScan();
    expect(window.open).toHaveBeenCalledWith('', GITHUB_POPUP_NAME, expect.stringMatching(/width=680,height=820/));
    expect(api.startInstallationScan).toHaveBeenCalledWith(`${window.location.origin}/github/installations/callback`);
    expect(popup.location.href).toBe(AUTHORIZE);
    expect(api.installationsResult).not.toHaveBeenCalled();
  });

  it('ignores messages of another origin or type; a success message asks at once', async () => {
    renderConnect();
    await startScan();
    post('https://evil.example', { type: INSTALLATIONS_MESSAGE_TYPE, status: 'success' });
    post(window.location.origin, { type: 'something-else', status: 'success' });
    await settle();
    expect(api.installationsResult).not.toHaveBeenCalled();

    api.installationsResult.mockResolvedValueOnce(INSTALLATIONS);
    post(window.location.origin, { type: INSTALLATIONS_MESSAGE_TYPE, status: 'success' });
    await settle();
    expect(api.installationsResult).toHaveBeenCalledTimes(1);
    expect(screen.getByText(T.listTitle)).toBeTruthy();
  });

  it('fails the scan on a message of another status', async () => {
    renderConnect();
    await startScan();
    post(window.location.origin, { type: INSTALLATIONS_MESSAGE_TYPE, status: 'denied' });
    await settle();
    expect(screen.getByRole('alert').textContent).toBe(T.scanFailed);
    expect(screen.getByRole('button', { name: T.scan })).toBeTruthy();
  });

  it('asks every 2.5 s after the last answer, and at once when the popup is found closed', async () => {
    // Each answer takes a second, so the regular asks come at 2.5 s and 6 s.
    api.installationsResult.mockImplementation(() => new Promise((resolve) => setTimeout(() => resolve(null), 1_000)));
    renderConnect();
    await startScan();
    await advance(2_499);
    expect(api.installationsResult).toHaveBeenCalledTimes(0);
    await advance(1);
    expect(api.installationsResult).toHaveBeenCalledTimes(1);
    await advance(1_500); // 4 s: answered, the next regular ask is due at 6 s
    popup.closed = true;
    await advance(999); // 4.999 s
    expect(api.installationsResult).toHaveBeenCalledTimes(1);
    await advance(1); // 5 s: the popup check finds it closed
    expect(api.installationsResult).toHaveBeenCalledTimes(2);
  });

  it('gives up after 120 s with the timeout text, however often it renders meanwhile', async () => {
    const view = renderConnect();
    await startScan();
    await advance(SCAN_LIMIT_MS / 2);
    // A parent rendering again (a new callback each time) must not restart the wait.
    const client = new QueryClient();
    for (let i = 0; i < 3; i++) {
      view.rerender(
        <TranslationsProvider>
          <QueryClientProvider client={client}>
            <ProviderApiContext.Provider value={api}>
              <GithubInstallationsConnect active onConnected={(id, name) => onConnected(id, name)} config={CONFIG} />
            </ProviderApiContext.Provider>
          </QueryClientProvider>
        </TranslationsProvider>,
      );
    }
    await advance(SCAN_LIMIT_MS / 2 - 1);
    expect(screen.getByText(T.waitingTitle)).toBeTruthy();
    await advance(1);
    expect(screen.getByRole('alert').textContent).toBe(T.timeout);
    const asked = api.installationsResult.mock.calls.length;
    await advance(10_000);
    expect(api.installationsResult).toHaveBeenCalledTimes(asked);
  });

  it('cannot scan without a return address', () => {
    vi.spyOn(window, 'location', 'get').mockReturnValue({ protocol: 'vexlor-app:', hostname: 'localhost', origin: 'null' } as Location);
    renderConnect();
    const scan = screen.getByRole('button', { name: T.scan }) as HTMLButtonElement;
    expect(scan.disabled).toBe(true);
  });

  it('shows a failing start and closes the popup', async () => {
    api.startInstallationScan.mockRejectedValueOnce(new Error('redirectUri must be an allowed address'));
    renderConnect();
    fireEvent.click(screen.getByRole('button', { name: T.scan }));
    await settle();
    expect(popup.close).toHaveBeenCalled();
    expect(screen.getByRole('alert').textContent).toBe('redirectUri must be an allowed address');
  });

  it('a failing result fails the scan', async () => {
    api.installationsResult.mockRejectedValueOnce(new Error('HTTP 500'));
    renderConnect();
    await startScan();
    await advance(2_500);
    expect(screen.getByRole('alert').textContent).toBe(T.scanFailed);
  });

  it('stops polling when unmounted', async () => {
    const view = renderConnect();
    await startScan();
    await advance(2_500);
    expect(api.installationsResult).toHaveBeenCalledTimes(1);
    view.unmount();
    await advance(SCAN_LIMIT_MS);
    expect(api.installationsResult).toHaveBeenCalledTimes(1);
  });

  it('inside the desktop shell opens the system browser and finishes on polling alone', async () => {
    window.__VEXLOR__ = { windowLabel: 'main' } as never;
    api.installationsResult.mockResolvedValueOnce(null).mockResolvedValueOnce(INSTALLATIONS);
    renderConnect();
    await startScan();
    expect(window.open).not.toHaveBeenCalled();
    expect(api.openExternal).toHaveBeenCalledWith(AUTHORIZE);
    await advance(5_000);
    expect(api.installationsResult).toHaveBeenCalledTimes(2);
    expect(screen.getByText(T.listTitle)).toBeTruthy();
  });
});

describe('GitHub installation list', () => {
  async function showList() {
    api.installationsResult.mockResolvedValue(INSTALLATIONS);
    renderConnect();
    await startScan();
    await advance(2_500);
    expect(screen.getByText(T.listTitle)).toBeTruthy();
  }
  const rowButton = (login: string) => document.querySelector(`[data-installation="${login}"] button`) as HTMLButtonElement;

  it('labels rows by standing; a suspended installation cannot be chosen', async () => {
    await showList();
    expect(['frozen-org', 'vexlor-demo', 'vexlor-guests', 'demo'].map((login) => rowButton(login).textContent)).toEqual([
      T.setUp,
      T.open,
      T.join,
      T.setUp,
    ]);
    expect(document.querySelector('[data-installation="frozen-org"]')!.textContent).toContain(`Organization${T.suspended}`);
    expect(rowButton('frozen-org').disabled).toBe(true);
    fireEvent.click(rowButton('frozen-org'));
    await settle();
    expect(api.provisionInstallation).not.toHaveBeenCalled();
    expect(onConnected).not.toHaveBeenCalled();
  });

  it('opens a member workspace at once, joins and sets up through the cloud', async () => {
    await showList();
    fireEvent.click(rowButton('vexlor-demo'));
    expect(onConnected).toHaveBeenLastCalledWith('ws-demo', 'vexlor-demo');
    fireEvent.click(rowButton('vexlor-guests'));
    await settle();
    expect(api.joinInstallation).toHaveBeenCalledWith('node-vexlor-guests');
    expect(onConnected).toHaveBeenLastCalledWith('ws-guests', 'vexlor-guests');
    fireEvent.click(rowButton('demo'));
    await settle();
    expect(api.provisionInstallation).toHaveBeenCalledWith('node-demo');
    expect(onConnected).toHaveBeenLastCalledWith('ws-new', 'demo');
  });

  it('disables every row while one runs, and shows a failed set-up', async () => {
    let fail: (error: Error) => void = () => undefined;
    api.provisionInstallation.mockImplementationOnce(() => new Promise((_, reject) => (fail = reject)));
    await showList();
    fireEvent.click(rowButton('demo'));
    await settle();
    expect(rowButton('vexlor-guests').disabled).toBe(true);
    await act(async () => fail(new Error('409')));
    expect(screen.getByRole('alert').textContent).toBe(T.setupFailed);
    expect(rowButton('vexlor-guests').disabled).toBe(false);
    expect(onConnected).not.toHaveBeenCalled();
  });

  it('says so when nothing is installed', async () => {
    api.installationsResult.mockResolvedValue([]);
    renderConnect();
    await startScan();
    await advance(2_500);
    expect(screen.getByText(T.empty)).toBeTruthy();
  });
});
