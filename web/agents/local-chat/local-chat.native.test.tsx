// The local chat end to end on this machine's side: the hook drives build/vexlor-cmd for real, which
// clones the project's repositories from the local cloud's git host stand-in and runs the fake agent
// (behind `npx` on a private PATH, with a stub `claude`); the in-process local cloud answers the
// repository and access tokens through the real client.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { GitHost, seededRepositories } from '../../../local-cloud/src/standins/git-host';
import { setSupabaseClientForTests, type CloudClient } from '../../app/cloud/client';
import { invokeCommand } from '../../app/desktop/bridge';
import { DEMO_USERS, signedInClient, startLocalCloud, type LocalCloud } from '../../app/testing/local-cloud';
import { NATIVE_CMD_SKIP_REASON, installNativeCmd, isVexlorCmdBuilt, type NativeCmd } from '../../app/testing/native-cmd';
import { repoRoot } from '../../app/testing/vexlor-cmd.mjs';
import type { LocalVault } from '../../app/vaults/records';
import { vaultStore } from '../../app/vaults/store';
import { listMcpTokens } from '../settings/mcp-tokens';
import { agentRunSettingsStore } from '../settings/run-settings';
import { useLocalAgentChat, type LocalAgentChatOptions } from './use-local-agent-chat';

const built = isVexlorCmdBuilt();

let dir: string;
let host: GitHost;
let cloud: LocalCloud;
let demo: CloudClient;
let native: NativeCmd | undefined;

const AGENT_SCRIPT = {
  configOptions: [{ id: 'model', name: 'Model', type: 'select', currentValue: 'fake-small', options: [{ value: 'fake-small', name: 'Fake small' }, { value: 'fake-large', name: 'Fake large' }] }],
  turns: [
    { steps: [{ chunks: 3, text: 'hi' }], stopReason: 'end_turn' },
    { steps: [{ chunks: 2, text: 'ok' }], stopReason: 'end_turn' },
    {
      steps: [
        { permission: { toolCall: { toolCallId: 't1', title: 'rm -rf build', kind: 'execute' }, options: [{ optionId: 'allow', name: 'Allow', kind: 'allow_once' }, { optionId: 'reject', name: 'Reject', kind: 'reject_once' }] } },
        { chunks: 1, text: 'removed' },
      ],
      stopReason: 'end_turn',
    },
  ],
};

beforeAll(async () => {
  if (!built) return;
  dir = mkdtempSync(join(tmpdir(), 'local-chat-'));
  mkdirSync(join(dir, 'home'));
  writeFileSync(join(dir, 'home', '.gitconfig'), '[user]\n\tname = Vexlor Tester\n\temail = tester@vexlor.invalid\n');
  cloud = await startLocalCloud();
  host = await GitHost.start(
    { root: join(dir, 'git'), configPath: join(dir, 'gitconfig'), env: { HOME: join(dir, 'home') } },
    await seededRepositories(cloud.db),
  );
  demo = await signedInClient(cloud, DEMO_USERS.a.email);
  const bin = join(dir, 'bin');
  mkdirSync(bin);
  writeFileSync(join(dir, 'agent-script.json'), JSON.stringify(AGENT_SCRIPT));
  writeFileSync(
    join(bin, 'npx'),
    `#!/bin/sh\nFAKE_ACP_SCRIPT='${dir}/agent-script.json' exec '${process.execPath}' '${repoRoot}/tools/fake-acp-agent/fake-acp-agent.cjs' "$@"\n`,
    { mode: 0o755 },
  );
  writeFileSync(join(bin, 'claude'), '#!/bin/sh\necho "0.0.0 (stub)"\n', { mode: 0o755 });
  native = await installNativeCmd({ gitConfig: host.configPath, path: `${bin}:${process.env.PATH}`, env: { GIT_ALLOW_PROTOCOL: 'https:ssh:file' } });
}, 180_000);

afterAll(async () => {
  await native?.close();
  setSupabaseClientForTests(null);
  await cloud?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

beforeEach((ctx) => {
  ctx.skip(!built, NATIVE_CMD_SKIP_REASON);
  setSupabaseClientForTests(demo);
  vi.stubGlobal('fetch', (input: string, init?: RequestInit) => cloud.fetch(input, init));
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vaultStore.setState({ vaults: [], isLoading: false, hasLoaded: false, error: null });
  agentRunSettingsStore.setState({ modelByAgent: {}, knownModelsByAgent: {} });
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('local chat through vexlor-cmd', { timeout: 90_000 }, () => {
  it('clones the repositories, streams the reply, takes a follow-up, a model and a permission answer, and revokes the token when superseded', async () => {
    const options: LocalAgentChatOptions = {
      agent: 'claude',
      enabled: true,
      prepare: false,
      sessionKey: '00000000-0000-4000-8000-0000000000c0',
      owner: 'vexlor-demo',
      repos: [
        { name: 'demo-app', isDocs: false, defaultBranch: 'main' },
        { name: 'demo-docs', isDocs: true, defaultBranch: 'main' },
      ],
      projectName: 'Demo project',
      locale: 'en',
      pageContext: null,
    };
    const { result, rerender } = renderHook((props: LocalAgentChatOptions) => useLocalAgentChat(props), { initialProps: options });
    act(() => result.current.start('Say hi'));
    await waitFor(() => expect(result.current.phase).toBe('awaitingInput'), { timeout: 60_000 });
    expect(result.current.items).toEqual([{ kind: 'user', text: 'Say hi' }, { kind: 'response', id: 'msg-0', text: 'hihihi' }]);
    expect((await invokeCommand<LocalVault[]>('list_vaults')).map((vault) => vault.name).sort()).toEqual(['vexlor-demo__demo-app', 'vexlor-demo__demo-docs']);
    expect((await listMcpTokens()).filter((token) => token.name === 'Local agent chat (Desktop)')).toHaveLength(1);
    expect(result.current.modelChoices.map((choice) => choice.value)).toEqual(['fake-small', 'fake-large']);

    act(() => result.current.selectModel('fake-large'));
    await waitFor(() => expect(result.current.sessionModel).toBe('fake-large'));
    act(() => result.current.sendMessage('Again'));
    await waitFor(() => expect(result.current.items.at(-1)).toEqual({ kind: 'response', id: 'msg-1', text: 'okok' }));
    expect(result.current.errorMessage).toBeNull();

    act(() => result.current.sendMessage('Clean up'));
    await waitFor(() => expect(result.current.pendingPermissions).toHaveLength(1));
    const [request] = result.current.pendingPermissions;
    expect(request).toMatchObject({ title: 'rm -rf build', toolCallId: 't1' });
    expect(request.options.map((option) => option.optionId)).toEqual(['allow', 'reject']);
    act(() => result.current.respondPermission(request.id, 'allow'));
    await waitFor(() => expect(result.current.items.at(-1)).toMatchObject({ kind: 'response', text: 'removed' }));
    expect(result.current.phase).toBe('awaitingInput');

    rerender({ ...options, agent: 'codex' });
    expect(result.current.items).toEqual([]);
    await waitFor(async () => expect((await listMcpTokens()).filter((token) => token.name === 'Local agent chat (Desktop)')).toEqual([]));
  });
});
