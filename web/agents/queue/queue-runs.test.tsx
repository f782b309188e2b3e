// @vitest-environment node
import '../../app/testing/dom-in-node';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import { createElement, type ReactNode } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createCloudClient, setSupabaseClientForTests, type CloudClient } from '../../app/cloud/client';
import { LOCAL_CLOUD_CONFIG } from '../../app/cloud/config';
import { memorySessionStorage } from '../../app/testing/loopback';
import type { NativeChannelRef } from '../../app/desktop/native';
import { FakeNative } from '../../app/testing/fake-native';
import { DEMO_PASSWORD, DEMO_USERS, signedInClient, startLocalCloud, type LocalCloud } from '../../app/testing/local-cloud';
import type { LocalVault } from '../../app/vaults/records';
import { listMcpTokens, revokeMcpToken } from '../settings/mcp-tokens';
import { agentRunSettingsStore } from '../settings/run-settings';
import { AUTO_RUN_TOKEN_NAME, createAutoRunStore } from './auto-run';
import { timelineItems } from './auto-run-model';
import { fetchQueuedLocalSessions, useLocalAgentQueue } from './queue-data';
import { buildQueuedSessionPrompt, type QueuedLocalSession } from './queue-model';
import { useQueuedSessionLaunch } from './use-queued-session-launch';

// The queue against the in-process local cloud (its seeded demo sessions and a few more), and the
// Run and Auto paths with the shell's commands answered by a fake bridge.

vi.setConfig({ testTimeout: 30_000, hookTimeout: 120_000 });

const PROJECT = '00000000-0000-4000-8000-0000000000c0';
const SEEDED_LOCAL = '00000000-0000-4000-8007-000000000010';
const SEEDED_CLOUD = '00000000-0000-4000-8007-000000000011';
const issueId = (n: number) => `00000000-0000-4000-8001-${n.toString(16).padStart(12, '0')}`;

let cloud: LocalCloud;
let demo: CloudClient;
let teammate: CloudClient;
let native: FakeNative;
let vaults: LocalVault[];
let errors: unknown[][];
let added: string[];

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
  errors = [];
  added = [];
  vi.spyOn(console, 'error').mockImplementation((...args: unknown[]) => void errors.push(args));
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  agentRunSettingsStore.setState({ agent: 'claude', modelByAgent: {}, knownModelsByAgent: {} });
  native = new FakeNative()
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
});

afterEach(async () => {
  cleanup();
  FakeNative.uninstall();
  setSupabaseClientForTests(demo);
  for (const token of await listMcpTokens()) await revokeMcpToken(token.id);
  if (added.length > 0) await cloud.db.query(`delete from public.agent_session where id = any($1::uuid[])`, [added]);
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

/** Adds a session of the demo project; answers its id. */
async function addSession(fields: { kind: string; issue: number | null; status?: string; codeRepo?: string | null; minutesAgo: number }): Promise<string> {
  const { rows } = await cloud.db.query<{ id: string }>(
    `insert into public.agent_session (project_id, issue_id, code_repository_id, agent_kind, status, created_at)
     values ($1, $2, (select id from public.repository where name = $3), $4, $5, now() - make_interval(mins => $6))
     returning id`,
    [PROJECT, fields.issue === null ? null : issueId(fields.issue), fields.codeRepo ?? null, fields.kind, fields.status ?? 'queued', fields.minutesAgo],
  );
  added.push(rows[0].id);
  return rows[0].id;
}

describe('fetchQueuedLocalSessions', () => {
  it('lists the seeded local session and never the cloud agent one', async () => {
    const sessions = await fetchQueuedLocalSessions();
    expect(sessions).toEqual([
      { id: SEEDED_LOCAL, agentKind: 'local', issueNumber: 16, issueTitle: 'Filter issues by label (follow-up)', owner: 'vexlor-demo', repo: 'demo-app', defaultBranch: 'main' },
    ]);
    expect(sessions.map((session) => session.id)).not.toContain(SEEDED_CLOUD);
  });

  it('oldest first; the code repository wins; managed, unqueued and issue-less sessions stay out', async () => {
    const oldest = await addSession({ kind: 'claude-local', issue: 3, codeRepo: 'demo-docs', minutesAgo: 600 });
    await addSession({ kind: 'managed', issue: 5, minutesAgo: 500 });
    await addSession({ kind: 'local', issue: 6, status: 'working', minutesAgo: 400 });
    await addSession({ kind: 'local', issue: null, codeRepo: 'demo-app', minutesAgo: 300 });
    const newest = await addSession({ kind: 'local', issue: 7, minutesAgo: 1 });
    const sessions = await fetchQueuedLocalSessions();
    expect(sessions.map((session) => session.id)).toEqual([oldest, SEEDED_LOCAL, newest]);
    expect(sessions[0]).toMatchObject({ issueNumber: 3, repo: 'demo-docs', owner: 'vexlor-demo' });
  });

  it('fails with the query error message and logs it', async () => {
    const failing = createCloudClient(
      { url: LOCAL_CLOUD_CONFIG.url, publishableKey: cloud.settings.publishableKey },
      {
        storage: memorySessionStorage(),
        webSocket: cloud.WebSocket,
        fetch: async (input: RequestInfo | URL, init?: RequestInit) =>
          String(input).includes('/rest/v1/agent_session')
            ? new Response(JSON.stringify({ message: 'relation is gone', code: 'XX000' }), { status: 500, headers: { 'content-type': 'application/json' } })
            : cloud.fetch(input as string, init),
      },
    );
    await failing.auth.signInWithPassword({ email: DEMO_USERS.a.email, password: DEMO_PASSWORD });
    setSupabaseClientForTests(failing);
    await expect(fetchQueuedLocalSessions()).rejects.toThrow('relation is gone');
    expect(errors.some(([text]) => text === 'Failed to load queued local agent sessions:')).toBe(true);
  });

  it('the live channel refreshes the list when a session leaves the queue', async () => {
    const id = await addSession({ kind: 'local', issue: 8, minutesAgo: 2 });
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    const wrapper = ({ children }: { children: ReactNode }) => createElement(QueryClientProvider, { client }, children);
    const { result } = renderHook(() => useLocalAgentQueue(), { wrapper });
    await waitFor(() => expect(result.current.data?.map((session) => session.id)).toContain(id));
    await new Promise((resolve) => setTimeout(resolve, 300));
    await cloud.db.query(`update public.agent_session set status = 'working' where id = $1`, [id]);
    await waitFor(() => expect(result.current.data?.map((session) => session.id)).not.toContain(id));
    client.clear();
  });
});

const SESSION: QueuedLocalSession = {
  id: SEEDED_LOCAL,
  agentKind: 'local',
  issueNumber: 16,
  issueTitle: 'Filter issues by label (follow-up)',
  owner: 'vexlor-demo',
  repo: 'demo-app',
  defaultBranch: 'main',
};

const calls = (cmd: string) => native.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
const autoTokens = async () => (await listMcpTokens()).filter((token) => token.name === AUTO_RUN_TOKEN_NAME);

describe('Run', () => {
  it('opens Claude Code on the cloned working copy with the other vaults of the owner and the prompt, without a token', async () => {
    vaults.push({ name: 'vexlor-demo__demo-docs', path: '/vaults/docs', branch: 'main', remoteUrl: 'https://github.com/vexlor-demo/demo-docs.git', isDirty: false });
    vaults.push({ name: 'other__x', path: '/vaults/x', branch: 'main', remoteUrl: 'git@github.com:other/x.git', isDirty: false });
    const { result } = renderHook(() => useQueuedSessionLaunch());
    let launched: boolean | undefined;
    await act(async () => {
      launched = await result.current.run(SESSION);
    });
    expect(launched).toBe(true);
    expect(calls('open_vault_in_claude_code')).toEqual([
      { vaultName: 'vexlor-demo__demo-app', extraVaultNames: ['vexlor-demo__demo-docs'], initialPrompt: buildQueuedSessionPrompt(SESSION) },
    ]);
    expect(result.current).toMatchObject({ status: 'idle', runningId: null, error: null });
    expect([...result.current.launchedIds]).toEqual([SEEDED_LOCAL]);
    expect(await listMcpTokens()).toEqual([]);
  });

  it('a refusal leaves the row runnable and shows the message', async () => {
    native.handle('open_vault_in_claude_code', () => {
      throw 'claude CLI not found on this machine';
    });
    const { result } = renderHook(() => useQueuedSessionLaunch());
    let launched: boolean | undefined;
    await act(async () => {
      launched = await result.current.run(SESSION);
    });
    expect(launched).toBe(false);
    expect(result.current).toMatchObject({ status: 'idle', runningId: null, error: 'claude CLI not found on this machine' });
    expect(result.current.launchedIds.size).toBe(0);
    expect(errors.some(([text]) => text === 'Failed to run the local agent session:')).toBe(true);
  });
});

describe('Auto', () => {
  const send = (event: Record<string, unknown>) => native.send(calls('start_agent_run')[0].onEvent as NativeChannelRef, event);

  it('starts with a run token of its own, folds the events, answers a permission and revokes the token at exit', async () => {
    const store = createAutoRunStore();
    await store.getState().start(SESSION, { unattended: false, agent: 'codex', modelId: 'gpt-x' });
    const [tokens, args] = [await autoTokens(), calls('start_agent_run')[0]];
    expect(tokens).toEqual([expect.objectContaining({ scopes: ['mcp:read', 'mcp:write'] })]);
    expect(args).toMatchObject({
      runId: `run-${SEEDED_LOCAL}-${tokens[0].tokenPrefix}`,
      vaultName: 'vexlor-demo__demo-app',
      extraVaultNames: [],
      prompt: buildQueuedSessionPrompt(SESSION),
      unattended: false,
      sessionId: SEEDED_LOCAL,
      agent: 'codex',
      modelId: 'gpt-x',
      mcpEndpoint: 'http://127.0.0.1:54321/functions/v1/mcp',
    });
    expect(args.gitToken).toMatch(/^vexlor-local-/);
    expect(String(args.mcpToken).startsWith(tokens[0].tokenPrefix)).toBe(true);
    expect(store.getState()).toMatchObject({ runningSessionId: SEEDED_LOCAL, sessionId: SEEDED_LOCAL });

    send({ kind: 'status', status: 'running' });
    send({ kind: 'config_options', configOptions: [{ id: 'model', name: 'Model', options: [{ value: 'gpt-x', name: 'X' }, { value: 'gpt-y', name: 'Y' }] }] });
    send({ kind: 'session_update', update: { sessionUpdate: 'agent_message_chunk', content: { type: 'text', text: 'Working' } } });
    send({ kind: 'permission_request', id: 'p1', title: 'Run npm test', options: [{ optionId: 'ok', name: 'Allow', kind: 'allow_once' }] });
    expect(agentRunSettingsStore.getState().knownModelsByAgent.codex).toEqual([{ value: 'gpt-x', name: 'X' }, { value: 'gpt-y', name: 'Y' }]);
    expect(store.getState().state.pendingPermissions.map((request) => request.id)).toEqual(['p1']);

    native.handle('send_agent_permission', () => new Promise(() => {}));
    store.getState().respond('p1', 'ok');
    // Removed at once, before the shell confirms.
    expect(store.getState().state.pendingPermissions).toEqual([]);
    expect(calls('send_agent_permission')).toEqual([{ runId: args.runId, requestId: 'p1', optionId: 'ok' }]);

    send({ kind: 'result', stopReason: 'end_turn' });
    send({ kind: 'exit', stopped: false, code: 0 });
    expect(store.getState().state.phase).toBe('done');
    expect(store.getState().runningSessionId).toBeNull();
    expect(store.getState().sessionId).toBe(SEEDED_LOCAL);
    expect(timelineItems(store.getState().state.timeline)).toEqual([{ id: 0, type: 'message', text: 'Working' }]);
    await waitFor(async () => expect(await autoTokens()).toEqual([]));
    // A second exit revokes nothing twice.
    send({ kind: 'exit', stopped: true, code: null });
    expect(errors.filter(([text]) => text === 'Failed to revoke the auto-run PAT:')).toEqual([]);
  });

  it('a refused start fails the run, frees the panel and revokes the token it made', async () => {
    native.handle('start_agent_run', () => {
      throw `run already in progress: run-${SEEDED_LOCAL}`;
    });
    const store = createAutoRunStore();
    await store.getState().start(SESSION, { unattended: true, agent: 'claude', modelId: null });
    expect(store.getState()).toMatchObject({ runningSessionId: null, sessionId: SEEDED_LOCAL });
    expect(store.getState().state).toMatchObject({ phase: 'failed', error: `run already in progress: run-${SEEDED_LOCAL}` });
    expect(errors.some(([text]) => text === 'Failed to start the autonomous agent run:')).toBe(true);
    expect(await autoTokens()).toEqual([]);
  });

  it('a member without code access fails with repo_clone_forbidden before a token or a clone', async () => {
    setSupabaseClientForTests(teammate);
    const store = createAutoRunStore();
    await store.getState().start(SESSION, { unattended: false, agent: 'claude', modelId: null });
    expect(store.getState().state).toMatchObject({ phase: 'failed', error: 'repo_clone_forbidden' });
    expect(calls('clone_vault')).toEqual([]);
    expect(calls('start_agent_run')).toEqual([]);
    expect(await autoTokens()).toEqual([]);
  });

  it('a second start while a run is live starts nothing; stop goes to the live run', async () => {
    const store = createAutoRunStore();
    await store.getState().start(SESSION, { unattended: false, agent: 'claude', modelId: null });
    await store.getState().start({ ...SESSION, id: 'other' }, { unattended: false, agent: 'claude', modelId: null });
    expect(calls('start_agent_run')).toHaveLength(1);
    expect(store.getState().sessionId).toBe(SEEDED_LOCAL);
    store.getState().stop();
    expect(calls('stop_agent_run')).toEqual([{ runId: calls('start_agent_run')[0].runId }]);
    send({ kind: 'exit', stopped: true, code: null });
    expect(store.getState().state.phase).toBe('stopped');
    await waitFor(async () => expect(await autoTokens()).toEqual([]));
  });

  it('a failed permission answer is logged and the request is not shown again', async () => {
    native.handle('send_agent_permission', () => {
      throw 'no pending permission: p1';
    });
    const store = createAutoRunStore();
    await store.getState().start(SESSION, { unattended: false, agent: 'claude', modelId: null });
    send({ kind: 'permission_request', id: 'p1', title: 'Edit', options: [] });
    store.getState().respond('p1', 'ok');
    await waitFor(() => expect(errors.some(([text]) => text === 'Failed to send the permission response:')).toBe(true));
    expect(store.getState().state.pendingPermissions).toEqual([]);
    send({ kind: 'exit', stopped: false, code: 0 });
  });
});
