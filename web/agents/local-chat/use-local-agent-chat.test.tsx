// @vitest-environment node
import '../../app/testing/dom-in-node';
import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { NativeChannelRef } from '../../app/desktop/native';
import { setSupabaseClientForTests, type CloudClient } from '../../app/cloud/client';
import { DEMO_USERS, signedInClient, startLocalCloud, type LocalCloud } from '../../app/testing/local-cloud';
import { FakeNative } from '../../app/testing/fake-native';
import type { LocalVault } from '../../app/vaults/records';
import { listMcpTokens } from '../settings/mcp-tokens';
import { agentRunSettingsStore } from '../settings/run-settings';
import { buildLocalChatPrompt } from './chat-model';
import { useLocalAgentChat, type LocalAgentChatOptions } from './use-local-agent-chat';

// The chat hook with the shell's commands answered by a fake bridge and the cloud side (repository
// token, personal access tokens) served by the in-process local cloud through the real client.

vi.setConfig({ testTimeout: 30_000, hookTimeout: 120_000 });

let cloud: LocalCloud;
let demo: CloudClient;
let teammate: CloudClient;
let native: FakeNative;
let vaults: LocalVault[];
let startAnswer: (args: Record<string, unknown>) => unknown;
let errors: unknown[][];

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
  setSupabaseClientForTests(demo);
  vi.stubGlobal('fetch', (input: string, init?: RequestInit) => cloud.fetch(input, init));
  vaults = [];
  startAnswer = () => null;
  errors = [];
  vi.spyOn(console, 'error').mockImplementation((...args: unknown[]) => void errors.push(args));
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  agentRunSettingsStore.setState({ modelByAgent: {}, knownModelsByAgent: {} });
  native = new FakeNative()
    .handle('list_vaults', () => vaults.map((vault) => ({ ...vault })))
    .handle('clone_vault', ({ url, name }) => {
      const vault = { name: String(name), path: `/vaults/${String(name)}`, branch: 'main', remoteUrl: String(url), isDirty: false };
      vaults.push(vault);
      return vault;
    })
    .handle('sync_vault', () => ({ status: 'synced', pulled: false, message: null }))
    .handle('refresh_vault_to_remote', ({ vaultName }) => vaults.find((vault) => vault.name === vaultName))
    .handle('start_agent_chat', (args) => startAnswer(args))
    .handle('send_agent_chat_message', () => null)
    .handle('stop_agent_run', () => null)
    .handle('set_agent_chat_config', () => null)
    .handle('send_agent_permission', () => null)
    .install();
});

afterEach(async () => {
  cleanup();
  FakeNative.uninstall();
  vi.restoreAllMocks();
  // Leave no token behind for the next test.
  for (const token of await listMcpTokens()) await cloud.fetch(`http://127.0.0.1:54321/functions/v1/mcp-oauth/pat/${token.id}`, { method: 'DELETE', headers: { authorization: `Bearer ${(await demo.auth.getSession()).data.session!.access_token}` } });
  vi.unstubAllGlobals();
});

const REPOS = [
  { name: 'b', isDocs: false, defaultBranch: 'main' },
  { name: 'demo-docs', isDocs: true, defaultBranch: 'main' },
  { name: 'a', isDocs: false, defaultBranch: 'develop' },
];

const baseOptions: LocalAgentChatOptions = {
  agent: 'claude',
  enabled: true,
  prepare: false,
  sessionKey: 'project-1',
  owner: 'vexlor-demo',
  repos: REPOS,
  projectName: 'Demo project',
  locale: 'en',
  pageContext: { type: 'doc', docPath: 'guides/install.md' },
};

function renderChat(options: Partial<LocalAgentChatOptions> = {}) {
  return renderHook((props: LocalAgentChatOptions) => useLocalAgentChat(props), { initialProps: { ...baseOptions, ...options } });
}

const calls = (cmd: string) => native.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
const chatTokens = async () => (await listMcpTokens()).filter((token) => token.name === 'Local agent chat (Desktop)');
const startCall = (index = 0) => calls('start_agent_chat')[index];
const send = (index: number, event: Record<string, unknown>) => act(() => native.send(startCall(index).onEvent as NativeChannelRef, event));

describe('starting a local chat', () => {
  it('resolves docs, "a", "b" in that order and starts the run with a fresh token, revoked at exit', async () => {
    const { result } = renderChat();
    act(() => result.current.start('Fix the build'));
    expect(result.current.phase).toBe('starting');
    await waitFor(() => expect(calls('start_agent_chat')).toHaveLength(1));
    expect(calls('clone_vault').map((args) => args.name)).toEqual(['vexlor-demo__demo-docs', 'vexlor-demo__a', 'vexlor-demo__b']);
    const args = startCall();
    const tokens = await chatTokens();
    expect(tokens).toEqual([expect.objectContaining({ scopes: ['mcp:read', 'mcp:write'] })]);
    expect(args).toMatchObject({
      vaultName: 'vexlor-demo__demo-docs',
      extraVaultNames: ['vexlor-demo__a', 'vexlor-demo__b'],
      prompt: buildLocalChatPrompt({ instruction: 'Fix the build', projectName: 'Demo project', locale: 'en', pageContext: baseOptions.pageContext }),
      agent: 'claude',
      modelId: null,
      mcpEndpoint: 'http://127.0.0.1:54321/functions/v1/mcp',
    });
    expect(args.runId).toMatch(/^chat-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(args.gitToken).toMatch(/^vexlor-local-/);
    expect(String(args.mcpToken).startsWith(tokens[0].tokenPrefix)).toBe(true);
    expect(calls('clone_vault').every((clone) => clone.githubToken === args.gitToken)).toBe(true);

    send(0, { kind: 'status', status: 'running' });
    send(0, { kind: 'session_update', update: { sessionUpdate: 'agent_message_chunk', content: { type: 'text', text: 'On it' } } });
    send(0, { kind: 'config_options', configOptions: [{ id: 'model', name: 'Model', currentValue: 'm1', options: [{ value: 'm1', name: 'One' }, { value: 'm2', name: 'Two' }] }] });
    expect(result.current.items.map((item) => item.kind)).toEqual(['user', 'response']);
    expect(result.current.phase).toBe('running');
    expect(result.current.sessionModel).toBe('m1');
    expect(agentRunSettingsStore.getState().knownModelsByAgent.claude).toEqual([{ value: 'm1', name: 'One' }, { value: 'm2', name: 'Two' }]);

    act(() => result.current.sendMessage('and the tests'));
    expect(calls('send_agent_chat_message').at(-1)).toEqual({ runId: args.runId, text: 'and the tests' });
    act(() => result.current.selectModel('m2'));
    expect(calls('set_agent_chat_config')).toEqual([{ runId: args.runId, configId: 'model', valueId: 'm2' }]);

    send(0, { kind: 'exit', stopped: false, code: null });
    expect(result.current.phase).toBe('done');
    await waitFor(async () => expect(await chatTokens()).toEqual([]));
    // The run is over: a follow-up is dropped, the next instruction starts a new session with the stored model.
    act(() => result.current.sendMessage('dropped'));
    expect(calls('send_agent_chat_message')).toHaveLength(1);
    act(() => result.current.start('Again'));
    await waitFor(() => expect(calls('start_agent_chat')).toHaveLength(2));
    expect(startCall(1).modelId).toBe('m2');
    expect(calls('clone_vault')).toHaveLength(3);
  });

  it('revokes the token when the start is refused after it was made, and shows the failure', async () => {
    startAnswer = () => {
      throw 'run already in progress: x';
    };
    const { result } = renderChat();
    act(() => result.current.start('Hello'));
    await waitFor(() => expect(result.current.phase).toBe('error'));
    expect(result.current.errorMessage).toBe('run already in progress: x');
    expect(result.current.items).toEqual([{ kind: 'user', text: 'Hello' }]);
    expect(errors.some(([text]) => text === 'Failed to start the local agent chat:')).toBe(true);
    await waitFor(async () => expect(await chatTokens()).toEqual([]));
    expect(calls('start_agent_chat')).toHaveLength(1);
  });

  it('shows the code-access refusal of a plain member as repo_clone_forbidden before anything is cloned', async () => {
    setSupabaseClientForTests(teammate);
    const { result } = renderChat();
    act(() => result.current.start('Hello'));
    await waitFor(() => expect(result.current.phase).toBe('error'));
    expect(result.current.errorMessage).toBe('repo_clone_forbidden');
    expect(calls('clone_vault')).toEqual([]);
    expect(calls('start_agent_chat')).toEqual([]);
  });

  it.each([
    ['not enabled', { enabled: false }],
    ['no owner', { owner: null }],
    ['no repositories', { repos: [] }],
  ])('starts nothing when %s', async (_what, options) => {
    const { result } = renderChat({ ...options, prepare: true });
    act(() => result.current.start('Hello'));
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 50));
    });
    expect(native.calls).toEqual([]);
    expect(result.current.phase).toBe('idle');
  });
});

describe('sessions and their identity', () => {
  it('stops the run on a project change and empties the conversation; the stopped run still revokes at its exit', async () => {
    const { result, rerender } = renderChat();
    act(() => result.current.start('First'));
    await waitFor(() => expect(calls('start_agent_chat')).toHaveLength(1));
    send(0, { kind: 'session_update', update: { sessionUpdate: 'agent_message_chunk', content: { type: 'text', text: 'reply' } } });
    expect(await chatTokens()).toHaveLength(1);

    rerender({ ...baseOptions, sessionKey: 'project-2' });
    expect(calls('stop_agent_run')).toEqual([{ runId: startCall().runId }]);
    expect(result.current.items).toEqual([]);
    act(() => result.current.start('Second'));
    await waitFor(() => expect(calls('start_agent_chat')).toHaveLength(2));

    // The old run's late events never reach the new conversation; its exit still revokes its token.
    send(0, { kind: 'session_update', update: { sessionUpdate: 'agent_message_chunk', content: { type: 'text', text: 'late' } } });
    send(0, { kind: 'exit', stopped: true, code: null });
    expect(result.current.items).toEqual([{ kind: 'user', text: 'Second' }]);
    expect(result.current.phase).toBe('starting');
    await waitFor(async () => expect(await chatTokens()).toHaveLength(1));
    expect((await chatTokens())[0].tokenPrefix).toBe(String(startCall(1).mcpToken).slice(0, (await chatTokens())[0].tokenPrefix.length));
  });

  it('prepares an identity once, looking idle, and sends the first instruction to it wrapped', async () => {
    const { result, rerender } = renderChat({ prepare: true });
    await waitFor(() => expect(calls('start_agent_chat')).toHaveLength(1));
    expect(startCall().prompt).toBeNull();
    send(0, { kind: 'status', status: 'running' });
    expect(result.current.phase).toBe('idle');

    rerender({ ...baseOptions, prepare: false });
    rerender({ ...baseOptions, prepare: true });
    act(() => result.current.start('Explain this page'));
    expect(calls('start_agent_chat')).toHaveLength(1);
    expect(calls('send_agent_chat_message')).toEqual([
      { runId: startCall().runId, text: buildLocalChatPrompt({ instruction: 'Explain this page', projectName: 'Demo project', locale: 'en', pageContext: baseOptions.pageContext }) },
    ]);
    expect(result.current.phase).toBe('starting');

    // Once its run has ended the same identity is not prepared again; another identity is, and then this one anew.
    send(0, { kind: 'exit', stopped: false, code: null });
    rerender({ ...baseOptions, prepare: true, locale: 'ja' });
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 50));
    });
    expect(calls('start_agent_chat')).toHaveLength(1);
    rerender({ ...baseOptions, prepare: true, sessionKey: 'project-2' });
    await waitFor(() => expect(calls('start_agent_chat')).toHaveLength(2));
    rerender({ ...baseOptions, prepare: true });
    await waitFor(() => expect(calls('start_agent_chat')).toHaveLength(3));
    expect(calls('stop_agent_run')).toEqual([{ runId: startCall(1).runId }]);
  });

  it('holds an instruction given while the prepared session is set up and sends it once its run is current', async () => {
    let release!: () => void;
    startAnswer = () => new Promise<null>((resolve) => (release = () => resolve(null)));
    const { result } = renderChat({ prepare: true });
    await waitFor(() => expect(calls('start_agent_chat')).toHaveLength(1));
    act(() => result.current.start('Hurry'));
    act(() => result.current.sendMessage('and then this'));
    expect(result.current.items).toEqual([{ kind: 'user', text: 'Hurry' }, { kind: 'user', text: 'and then this' }]);
    expect(calls('send_agent_chat_message')).toEqual([]);
    await act(async () => release());
    await waitFor(() => expect(calls('send_agent_chat_message')).toHaveLength(2));
    expect(calls('send_agent_chat_message')).toEqual([
      { runId: startCall().runId, text: buildLocalChatPrompt({ instruction: 'Hurry', projectName: 'Demo project', locale: 'en', pageContext: baseOptions.pageContext }) },
      { runId: startCall().runId, text: 'and then this' },
    ]);
    expect(calls('start_agent_chat')).toHaveLength(1);
    expect(await chatTokens()).toHaveLength(1);
  });

  it('starts a fresh session with the held instruction when the preparation fails', async () => {
    let refuse!: () => void;
    startAnswer = () => new Promise<null>((_resolve, reject) => (refuse = () => reject('spawn failed')));
    const { result } = renderChat({ prepare: true });
    await waitFor(() => expect(calls('start_agent_chat')).toHaveLength(1));
    act(() => result.current.start('Hurry'));
    startAnswer = () => null;
    await act(async () => refuse());
    await waitFor(() => expect(calls('start_agent_chat')).toHaveLength(2));
    expect(startCall(1).prompt).toBe(buildLocalChatPrompt({ instruction: 'Hurry', projectName: 'Demo project', locale: 'en', pageContext: baseOptions.pageContext }));
    expect(result.current.items).toEqual([{ kind: 'user', text: 'Hurry' }]);
    expect(result.current.phase).toBe('starting');
    await waitFor(async () => expect(await chatTokens()).toHaveLength(1));
  });

  it('removes an answered permission at once and sends the answer', async () => {
    const { result } = renderChat();
    act(() => result.current.start('Go'));
    await waitFor(() => expect(calls('start_agent_chat')).toHaveLength(1));
    send(0, { kind: 'permission_request', id: 'pr-1', title: 'Bash', toolCallId: 't1', options: [{ optionId: 'ok', name: 'Allow', kind: 'allow_once' }] });
    expect(result.current.pendingPermissions.map((request) => request.id)).toEqual(['pr-1']);
    act(() => result.current.respondPermission('pr-1', 'ok'));
    expect(result.current.pendingPermissions).toEqual([]);
    expect(calls('send_agent_permission')).toEqual([{ runId: startCall().runId, requestId: 'pr-1', optionId: 'ok' }]);
  });
});
