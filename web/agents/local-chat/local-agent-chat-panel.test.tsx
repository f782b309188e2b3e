// @vitest-environment node
import '../../app/testing/dom-in-node';
import type { User } from '@supabase/supabase-js';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { authStore } from '../../app/auth/auth-store';
import { setSupabaseClientForTests, type CloudClient } from '../../app/cloud/client';
import { workNavStore } from '../../app/context/work-nav-store';
import type { NativeChannelRef } from '../../app/desktop/native';
import { TranslationsProvider } from '../../app/i18n/translations-provider';
import { agentDrawerStore } from '../../app/shell/page-context';
import { FakeNative } from '../../app/testing/fake-native';
import { DEMO_USERS, signedInClient, startLocalCloud, type LocalCloud } from '../../app/testing/local-cloud';
import type { LocalVault } from '../../app/vaults/records';
import { agentRunSettingsStore } from '../settings/run-settings';
import { LocalAgentChatPanel } from './local-agent-chat-panel';

// The drawer's content over the seeded local cloud (workspaces, projects and their repositories,
// repository and access tokens) with the shell's commands answered by a fake bridge.

vi.setConfig({ testTimeout: 30_000, hookTimeout: 120_000 });

const DEMO_WORKSPACE = '00000000-0000-4000-8000-0000000000b0';
const DEMO_PROJECT = '00000000-0000-4000-8000-0000000000c0';
const LABS_WORKSPACE = '00000000-0000-4000-8000-0000000000b1';
const LABS_PROJECT = '00000000-0000-4000-8000-0000000000c2';

let cloud: LocalCloud;
let demo: CloudClient;
let teammate: CloudClient;
let native: FakeNative;
let vaults: LocalVault[];

beforeAll(async () => {
  cloud = await startLocalCloud();
  demo = await signedInClient(cloud, DEMO_USERS.a.email);
  teammate = await signedInClient(cloud, DEMO_USERS.b.email);
}, 120_000);
afterAll(async () => {
  setSupabaseClientForTests(null);
  await cloud?.close();
});

beforeEach(() => {
  vi.stubGlobal('fetch', (input: string, init?: RequestInit) => cloud.fetch(input, init));
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vaults = [];
  agentRunSettingsStore.setState({ chatAgent: 'vexlor', modelByAgent: {}, knownModelsByAgent: {} });
  agentDrawerStore.setState({ isOpen: true, pageContext: null });
  native = new FakeNative()
    .handle('list_vaults', () => vaults.map((vault) => ({ ...vault })))
    .handle('clone_vault', ({ url, name }) => {
      const vault = { name: String(name), path: `/vaults/${String(name)}`, branch: 'main', remoteUrl: String(url), isDirty: false };
      vaults.push(vault);
      return vault;
    })
    .handle('start_agent_chat', () => null)
    .handle('stop_agent_run', () => null)
    .handle('set_agent_chat_config', () => null)
    .handle('send_agent_permission', () => null)
    .handle('send_agent_chat_message', () => null)
    .install();
});

afterEach(() => {
  cleanup();
  FakeNative.uninstall();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

function renderPanel(client: CloudClient, user: { id: string; email: string }, workspaceId: string, projectId: string) {
  setSupabaseClientForTests(client);
  authStore.setState({ user: { id: user.id, email: user.email } as User, isAuthenticated: true, isInitialized: true });
  workNavStore.setState({ workspaceId, projectId });
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={queryClient}>
      <TranslationsProvider>
        <LocalAgentChatPanel />
      </TranslationsProvider>
    </QueryClientProvider>,
  );
}

const calls = (cmd: string) => native.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
const agentSelect = () => screen.getByRole('combobox', { name: 'Agent' }) as HTMLSelectElement;
const modelSelect = () => screen.getByRole('combobox', { name: 'Model' }) as HTMLSelectElement;
const optionTexts = (select: HTMLSelectElement) => [...select.options].map((option) => [option.value, option.textContent]);
const composer = () => screen.getByRole('textbox', { name: 'Agent' }) as HTMLTextAreaElement;

describe('local agent chat panel', () => {
  it('offers the three agents, prepares Claude Code, answers permissions, switches models and stops on a change of agent', async () => {
    renderPanel(demo, DEMO_USERS.a, DEMO_WORKSPACE, DEMO_PROJECT);
    await waitFor(() => expect(composer().disabled).toBe(false));
    expect(optionTexts(agentSelect())).toEqual([['vexlor', 'Claude (Cloud)'], ['claude', 'Claude Code'], ['codex', 'Codex']]);
    expect(calls('start_agent_chat')).toEqual([]);

    fireEvent.change(agentSelect(), { target: { value: 'claude' } });
    expect(agentRunSettingsStore.getState().chatAgent).toBe('claude');
    expect(optionTexts(modelSelect())).toEqual([['', 'Claude Code default model']]);
    await waitFor(() => expect(calls('start_agent_chat')).toHaveLength(1));
    const start = calls('start_agent_chat')[0];
    expect(start).toMatchObject({ prompt: null, agent: 'claude', vaultName: 'vexlor-demo__demo-docs', extraVaultNames: ['vexlor-demo__demo-app'] });
    const channel = start.onEvent as NativeChannelRef;
    const send = (event: Record<string, unknown>) => act(() => native.send(channel, event));

    send({ kind: 'config_options', configOptions: [{ id: 'model', name: 'Model', currentValue: 'sonnet', options: [{ value: 'sonnet', name: 'Sonnet' }, { value: 'opus', name: 'Opus' }] }] });
    expect(optionTexts(modelSelect())).toEqual([['sonnet', 'Sonnet'], ['opus', 'Opus']]);
    expect(modelSelect().value).toBe('sonnet');
    fireEvent.change(modelSelect(), { target: { value: 'opus' } });
    expect(calls('set_agent_chat_config')).toEqual([{ runId: start.runId, configId: 'model', valueId: 'opus' }]);

    const request = (id: string) => ({ kind: 'permission_request', id, title: 'Bash', toolCallId: null, options: [
      { optionId: 'yes', name: 'Allow', kind: 'allow_once' }, { optionId: 'always', name: 'Always allow', kind: 'allow_always' }, { optionId: 'no', name: 'Reject', kind: 'reject_once' },
    ] });
    send(request('pr-1'));
    send(request('pr-2'));
    expect(screen.getByRole('alert').textContent).toContain('Permission requested: Bash (+1)');
    fireEvent.click(screen.getByRole('button', { name: 'Always allow' }));
    expect(calls('send_agent_permission')).toEqual([{ runId: start.runId, requestId: 'pr-1', optionId: 'always' }]);
    expect(screen.getByRole('alert').textContent).not.toContain('(+');

    fireEvent.change(agentSelect(), { target: { value: 'codex' } });
    expect(calls('stop_agent_run')).toEqual([{ runId: start.runId }]);
    expect(optionTexts(modelSelect())).toEqual([['', 'Codex default model']]);
    // Codex is never started ahead of an instruction.
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 50));
    });
    expect(calls('start_agent_chat')).toHaveLength(1);
  });

  it('hides the agent and model choice while a turn runs and offers it again between turns', async () => {
    agentRunSettingsStore.setState({ chatAgent: 'codex' });
    renderPanel(demo, DEMO_USERS.a, DEMO_WORKSPACE, DEMO_PROJECT);
    await waitFor(() => expect(composer().disabled).toBe(false));
    fireEvent.change(composer(), { target: { value: 'Fix the bug' } });
    fireEvent.submit(composer().form!);
    await waitFor(() => expect(calls('start_agent_chat')).toHaveLength(1));
    const start = calls('start_agent_chat')[0];
    const send = (event: Record<string, unknown>) => act(() => native.send(start.onEvent as NativeChannelRef, event));
    send({ kind: 'status', status: 'running' });
    expect(screen.queryByRole('combobox', { name: 'Agent' })).toBeNull();
    send({ kind: 'config_options', configOptions: [{ id: 'model', name: 'Model', currentValue: 'm1', options: [{ value: 'm1', name: 'M1' }, { value: 'm2', name: 'M2' }] }] });
    send({ kind: 'result', stopReason: 'end_turn' });
    // Between turns: the model changes on the running session, and another agent stops it.
    fireEvent.change(modelSelect(), { target: { value: 'm2' } });
    expect(calls('set_agent_chat_config')).toEqual([{ runId: start.runId, configId: 'model', valueId: 'm2' }]);
    fireEvent.change(agentSelect(), { target: { value: 'vexlor' } });
    expect(calls('stop_agent_run')).toEqual([{ runId: start.runId }]);
  });

  it('warns and disables the composer for a local agent in a project without repositories', async () => {
    agentRunSettingsStore.setState({ chatAgent: 'claude' });
    renderPanel(demo, DEMO_USERS.a, LABS_WORKSPACE, LABS_PROJECT);
    await waitFor(() => expect(screen.getByRole('status').textContent).toContain('no linked repositories to clone'));
    expect(composer().disabled).toBe(true);
    fireEvent.change(agentSelect(), { target: { value: 'vexlor' } });
    await waitFor(() => expect(composer().disabled).toBe(false));
    expect(screen.queryByText(/no linked repositories/)).toBeNull();
    expect(native.calls).toEqual([]);
  });

  it('shows the Developer-role text when a plain member starts a local agent', async () => {
    agentRunSettingsStore.setState({ chatAgent: 'codex' });
    renderPanel(teammate, DEMO_USERS.b, DEMO_WORKSPACE, DEMO_PROJECT);
    await waitFor(() => expect(composer().disabled).toBe(false));
    fireEvent.change(composer(), { target: { value: 'Fix the bug' } });
    fireEvent.submit(composer().form!);
    await waitFor(() => expect(screen.getByText('Cloning code repositories requires the Developer role. Ask a workspace admin to change your role.')).toBeTruthy());
    expect(calls('clone_vault')).toEqual([]);
  });
});
