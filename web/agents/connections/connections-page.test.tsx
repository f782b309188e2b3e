// @vitest-environment node
import '../../app/testing/dom-in-node';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import type { ReactNode } from 'react';
import { IntlProvider } from 'use-intl';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { setSupabaseClientForTests, type CloudClient } from '../../app/cloud/client';
import type { NativeChannelRef } from '../../app/desktop/native';
import { getMergedCatalog } from '../../app/i18n/catalog';
import { FakeNative } from '../../app/testing/fake-native';
import { DEMO_USERS, signedInClient, startLocalCloud, type LocalCloud } from '../../app/testing/local-cloud';
import type { LocalVault } from '../../app/vaults/records';
import en from '../../i18n/web/en.json';
import desktopEn from '../../i18n/desktop/en.json';
import { autoRunStore } from '../queue/auto-run';
import { initialAutoRunState } from '../queue/auto-run-model';
import { createMcpToken, listMcpTokens, revokeMcpToken } from '../settings/mcp-tokens';
import { agentRunSettingsStore } from '../settings/run-settings';
import { ConnectionsPage } from './connections-page';

// The connections page as a user meets it: the token section against the in-process local cloud,
// and in the desktop shell (a fake bridge) the Claude Code card and the queue of local sessions.

vi.setConfig({ testTimeout: 30_000, hookTimeout: 120_000 });

const M = en.McpConnect;
const Q = desktopEn.LocalAgentQueue;
const SEEDED_LOCAL = '00000000-0000-4000-8007-000000000010';

let cloud: LocalCloud;
let demo: CloudClient;
let native: FakeNative | null;
let vaults: LocalVault[];
let queryClient: QueryClient;
let runtime: () => unknown;

beforeAll(async () => {
  cloud = await startLocalCloud();
  demo = await signedInClient(cloud, DEMO_USERS.a.email);
}, 120_000);
afterAll(async () => {
  setSupabaseClientForTests(null);
  await cloud?.close();
});

beforeEach(() => {
  setSupabaseClientForTests(demo);
  vi.stubGlobal('fetch', (input: string, init?: RequestInit) => cloud.fetch(input, init));
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  vaults = [];
  native = null;
  runtime = () => ({ found: true, kind: 'node', path: '/usr/bin/node' });
  autoRunStore.setState({ state: initialAutoRunState(), runningSessionId: null, sessionId: null, session: null, runId: null });
  agentRunSettingsStore.setState({ agent: 'claude', modelByAgent: {}, knownModelsByAgent: {} });
});

afterEach(async () => {
  cleanup();
  FakeNative.uninstall();
  queryClient.clear();
  vi.stubGlobal('fetch', (input: string, init?: RequestInit) => cloud.fetch(input, init));
  for (const token of await listMcpTokens()) await revokeMcpToken(token.id);
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

function installDesktop() {
  native = new FakeNative()
    .handle('detect_claude_cli', () => ({ found: true, path: '/usr/bin/claude', version: '2.1.0' }))
    .handle('detect_js_runtime', () => runtime())
    .handle('list_vaults', () => vaults.map((vault) => ({ ...vault })))
    .handle('clone_vault', ({ url, name }) => {
      const vault = { name: String(name), path: `/vaults/${String(name)}`, branch: 'main', remoteUrl: String(url), isDirty: false };
      vaults.push(vault);
      return vault;
    })
    .handle('refresh_vault_to_remote', ({ vaultName }) => vaults.find((vault) => vault.name === vaultName))
    .handle('open_vault_in_claude_code', () => null)
    .handle('start_agent_run', () => null)
    .handle('send_agent_permission', () => null)
    .handle('stop_agent_run', () => null)
    .install();
  return native;
}

function Providers({ children }: { children: ReactNode }) {
  return (
    <QueryClientProvider client={queryClient}>
      <IntlProvider locale="en" messages={getMergedCatalog('en')}>
        {children}
      </IntlProvider>
    </QueryClientProvider>
  );
}

const showPage = () => render(<ConnectionsPage />, { wrapper: Providers });
const tokenRows = () => document.querySelectorAll('[data-slot="mcp-token-row"]');
const secretShown = () => document.querySelector('[data-slot="mcp-token-created"] code')?.textContent ?? null;

describe('outside the desktop shell', () => {
  it('shows only the MCP section with the endpoint and the ready-made command', async () => {
    showPage();
    await screen.findByText(M.noTokens);
    expect(document.querySelector('[data-slot="claude-code-panel"]')).toBeNull();
    expect(document.querySelector('[data-slot="local-agent-queue"]')).toBeNull();
    const fields = [...document.querySelectorAll('[data-slot="mcp-endpoint"] [data-slot="copy-field"] code')].map((node) => node.textContent);
    expect(fields).toEqual([
      'http://127.0.0.1:54321/functions/v1/mcp',
      'claude mcp add --transport http vexlor http://127.0.0.1:54321/functions/v1/mcp --header "Authorization: Bearer <token>"',
    ]);
  });

  it('generates "New token" read-only for a blank name; the secret stays through a revocation and is replaced by the next one', async () => {
    showPage();
    await screen.findByText(M.noTokens);
    fireEvent.change(screen.getByRole('textbox', { name: M.tokenName }), { target: { value: '   ' } });
    fireEvent.click(screen.getByRole('checkbox', { name: M.allowWrites }));
    fireEvent.click(screen.getByRole('button', { name: M.generate }));
    await waitFor(() => expect(tokenRows()).toHaveLength(1));
    const [first] = await listMcpTokens();
    expect(first).toMatchObject({ name: 'New token', scopes: ['mcp:read'] });
    expect(tokenRows()[0].textContent).toContain(`${first.tokenPrefix}\u2026 \u00b7 mcp:read`);
    const firstSecret = secretShown();
    expect(firstSecret?.startsWith(first.tokenPrefix)).toBe(true);
    expect((screen.getByRole('textbox', { name: M.tokenName }) as HTMLInputElement).value).toBe('');

    fireEvent.click(within(tokenRows()[0] as HTMLElement).getByRole('button', { name: M.revoke }));
    await screen.findByText(M.noTokens);
    expect(secretShown()).toBe(firstSecret);

    fireEvent.change(screen.getByRole('textbox', { name: M.tokenName }), { target: { value: '  CI bot  ' } });
    fireEvent.click(screen.getByRole('checkbox', { name: M.allowWrites }));
    fireEvent.click(screen.getByRole('button', { name: M.generate }));
    await waitFor(() => expect(tokenRows()).toHaveLength(1));
    const [second] = await listMcpTokens();
    expect(second).toMatchObject({ name: 'CI bot', scopes: ['mcp:read', 'mcp:write'] });
    expect(secretShown()).not.toBe(firstSecret);
    expect(secretShown()?.startsWith(second.tokenPrefix)).toBe(true);
  });

  it('the generated secret is held by the panel alone: leaving the page leaves no copy in the query client', async () => {
    const page = showPage();
    await screen.findByText(M.noTokens);
    fireEvent.click(screen.getByRole('button', { name: M.generate }));
    await waitFor(() => expect(secretShown()).not.toBeNull());
    const secret = secretShown()!;
    const held = () => queryClient.getMutationCache().getAll().some((mutation) => JSON.stringify(mutation.state.data ?? null).includes(secret));
    expect(held()).toBe(true);
    page.unmount();
    await waitFor(() => expect(held()).toBe(false));
  });

  it('Generate waits for its creation, and every Revoke for the one revocation under way', async () => {
    await createMcpToken('one', ['mcp:read']);
    await createMcpToken('two', ['mcp:read']);
    let release: () => void = () => {};
    const held = new Promise<void>((resolve) => {
      release = resolve;
    });
    vi.stubGlobal('fetch', async (input: string, init?: RequestInit) => {
      if (String(input).includes('/mcp-oauth/pat') && (init?.method === 'POST' || init?.method === 'DELETE')) await held;
      return cloud.fetch(input, init);
    });
    showPage();
    await waitFor(() => expect(tokenRows()).toHaveLength(2));
    const generate = screen.getByRole('button', { name: M.generate }) as HTMLButtonElement;
    fireEvent.click(generate);
    await waitFor(() => expect(generate.disabled).toBe(true));
    fireEvent.click(within(tokenRows()[0] as HTMLElement).getByRole('button', { name: M.revoke }));
    await waitFor(() => expect(screen.getAllByRole('button', { name: M.revoke }).every((button) => (button as HTMLButtonElement).disabled)).toBe(true));
    release();
    await waitFor(() => expect(generate.disabled).toBe(false));
    await waitFor(() => expect(screen.getAllByRole('button', { name: M.revoke }).some((button) => (button as HTMLButtonElement).disabled)).toBe(false));
    await waitFor(() => expect(tokenRows()).toHaveLength(2));
  });

  it('a token list that cannot load reads as an empty list; a failed creation says so', async () => {
    vi.stubGlobal('fetch', async (input: string, init?: RequestInit) =>
      String(input).includes('/mcp-oauth/pat') ? new Response('{"error":"down"}', { status: 503 }) : cloud.fetch(input, init),
    );
    showPage();
    await screen.findByText(M.noTokens);
    fireEvent.click(screen.getByRole('button', { name: M.generate }));
    await screen.findByText(M.createFailed);
  });
});

describe('in the desktop shell', () => {
  const row = () => document.querySelector(`[data-slot="local-agent-queue-row"][data-session-id="${SEEDED_LOCAL}"]`) as HTMLElement;
  const rowButton = (name: string | RegExp) => within(row()).getByRole('button', { name });
  const send = (event: Record<string, unknown>) =>
    act(() => native!.send(native!.calls.find((call) => call.cmd === 'start_agent_run')!.args.onEvent as NativeChannelRef, event));

  it('lists the queued local session; Run marks it launched and leaves Auto available', async () => {
    installDesktop();
    showPage();
    await screen.findByText('#16 Filter issues by label (follow-up)');
    expect(within(row()).getByText('vexlor-demo/demo-app')).toBeTruthy();
    expect(screen.queryByText(/Share link to an issue \(follow-up\)/)).toBeNull();
    await screen.findByText(desktopEn.ClaudeCode.detected.replace('{version}', '2.1.0'));

    fireEvent.click(rowButton(Q.run));
    await waitFor(() => expect(rowButton(Q.launched)).toBeTruthy());
    expect((rowButton(Q.launched) as HTMLButtonElement).disabled).toBe(true);
    expect((rowButton(Q.auto) as HTMLButtonElement).disabled).toBe(false);
  });

  it('an auto-run outlives the page: a return shows its box and keeps every row busy until it exits', async () => {
    installDesktop();
    const first = showPage();
    await screen.findByText('#16 Filter issues by label (follow-up)');
    fireEvent.click(rowButton(Q.auto));
    await waitFor(() => expect(native!.calls.some((call) => call.cmd === 'start_agent_run')).toBe(true));
    send({ kind: 'status', status: 'running' });
    send({ kind: 'permission_request', id: 'p1', title: 'Edit README.md', options: [{ optionId: 'yes', name: 'Allow', kind: 'allow_once' }, { optionId: 'no', name: 'Reject', kind: 'reject_once' }] });
    send({ kind: 'permission_request', id: 'p2', title: 'Run tests', options: [] });
    expect(within(row()).getByText(`${Q.permissionRequested.replace('{title}', 'Edit README.md')} (+1)`)).toBeTruthy();
    first.unmount();

    showPage();
    await screen.findByText('#16 Filter issues by label (follow-up)');
    expect(within(row()).getByText(Q.phaseRunning)).toBeTruthy();
    expect((rowButton(Q.run) as HTMLButtonElement).disabled).toBe(true);
    expect((rowButton(Q.auto) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('combobox', { name: Q.agent }) as HTMLSelectElement).disabled).toBe(true);

    fireEvent.click(rowButton('Allow'));
    expect(native!.calls.filter((call) => call.cmd === 'send_agent_permission').map((call) => call.args.optionId)).toEqual(['yes']);
    expect(within(row()).getByText(Q.permissionRequested.replace('{title}', 'Run tests'))).toBeTruthy();
    send({ kind: 'result', stopReason: 'end_turn' });
    send({ kind: 'exit', stopped: false, code: 0 });
    expect(within(row()).getByText(Q.phaseDone)).toBeTruthy();
    expect((rowButton(Q.auto) as HTMLButtonElement).disabled).toBe(false);
  });

  it('the run\'s row stays with its box when the agent claims the session out of the queue', async () => {
    installDesktop();
    showPage();
    await screen.findByText('#16 Filter issues by label (follow-up)');
    fireEvent.click(rowButton(Q.auto));
    await waitFor(() => expect(native!.calls.some((call) => call.cmd === 'start_agent_run')).toBe(true));
    send({ kind: 'status', status: 'running' });
    await cloud.db.query(`update public.agent_session set status = 'working' where id = $1`, [SEEDED_LOCAL]);
    try {
      await queryClient.refetchQueries({ queryKey: ['desktop', 'agent-session', 'queued-local'] });
      await waitFor(() => expect(queryClient.getQueryData<unknown[]>(['desktop', 'agent-session', 'queued-local'])).toEqual([]));
      expect(within(row()).getByText(Q.phaseRunning)).toBeTruthy();
      send({ kind: 'exit', stopped: false, code: 0 });
      expect(within(row()).getByText(Q.phaseDone)).toBeTruthy();
      expect((rowButton(Q.run) as HTMLButtonElement).disabled).toBe(true);
      expect((rowButton(Q.auto) as HTMLButtonElement).disabled).toBe(true);
      expect(screen.queryByText(Q.empty)).toBeNull();
    } finally {
      await cloud.db.query(`update public.agent_session set status = 'queued' where id = $1`, [SEEDED_LOCAL]);
    }
  });

  it('Auto is enabled while the runtime check is pending and disabled with a warning when none is found', async () => {
    let answer: (value: unknown) => void = () => {};
    runtime = () => new Promise((resolve) => (answer = resolve));
    installDesktop();
    showPage();
    await screen.findByText('#16 Filter issues by label (follow-up)');
    expect((rowButton(Q.auto) as HTMLButtonElement).disabled).toBe(false);
    await act(async () => answer({ found: false, kind: null, path: null }));
    await screen.findByText(Q.noRuntime);
    expect((rowButton(Q.auto) as HTMLButtonElement).disabled).toBe(true);
  });
});
