// @vitest-environment node
import '../../app/testing/dom-in-node';
import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { setSupabaseClientForTests, type CloudClient } from '../../app/cloud/client';
import { FakeNative } from '../../app/testing/fake-native';
import { DEMO_USERS, signedInClient, startLocalCloud, type LocalCloud } from '../../app/testing/local-cloud';
import { createMcpToken, listMcpTokens, mcpEndpointUrl, revokeMcpToken } from '../settings/mcp-tokens';
import { CLAUDE_CODE_TOKEN_NAME, useClaudeCodeRegistration } from './claude-code-registration';

// The registration hook with the shell's commands answered by a fake bridge and the tokens kept
// by the in-process local cloud's token service, through the real client.

vi.setConfig({ testTimeout: 30_000, hookTimeout: 120_000 });

let cloud: LocalCloud;
let demo: CloudClient;
let native: FakeNative;
let errors: unknown[][];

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
  errors = [];
  vi.spyOn(console, 'error').mockImplementation((...args: unknown[]) => void errors.push(args));
  native = new FakeNative()
    .handle('detect_claude_cli', () => ({ found: true, path: '/usr/bin/claude', version: '2.1.0 (Claude Code)' }))
    .handle('register_claude_mcp', () => 'Added HTTP MCP server vexlor')
    .handle('register_local_mcp', () => 'Added HTTP MCP server vexlor-local')
    .install();
});

afterEach(async () => {
  cleanup();
  FakeNative.uninstall();
  for (const token of await listMcpTokens()) await revokeMcpToken(token.id);
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const logged = (sentence: string) => errors.some((line) => line[0] === sentence);

async function mounted() {
  const hook = renderHook(() => useClaudeCodeRegistration());
  await waitFor(() => expect(hook.result.current.status).not.toBe('detecting'));
  return hook;
}

describe('detection', () => {
  it('reads the version of a found CLI', async () => {
    const { result } = await mounted();
    expect(result.current).toMatchObject({ status: 'ready', cliVersion: '2.1.0 (Claude Code)', error: null });
  });

  it('a missing CLI is not-found; an unreadable version is null', async () => {
    native.handle('detect_claude_cli', () => ({ found: false, path: null, version: null }));
    expect((await mounted()).result.current).toMatchObject({ status: 'not-found', cliVersion: null });
  });

  it('a failing detection shows its message', async () => {
    native.handle('detect_claude_cli', () => {
      throw 'which: permission denied';
    });
    const { result } = await mounted();
    expect(result.current).toMatchObject({ status: 'error', error: 'which: permission denied' });
    expect(logged('Failed to detect the Claude Code CLI:')).toBe(true);
  });

  it('outside the desktop shell nothing is asked', async () => {
    FakeNative.uninstall();
    expect((await mounted()).result.current.status).toBe('not-found');
    expect(native.calls).toEqual([]);
  });
});

describe('registration', () => {
  it('replaces every token of the fixed name, keeps the others, and hands the new secret to Claude Code', async () => {
    await createMcpToken(CLAUDE_CODE_TOKEN_NAME, ['mcp:read', 'mcp:write']);
    await createMcpToken(CLAUDE_CODE_TOKEN_NAME, ['mcp:read']);
    const laptop = await createMcpToken(`${CLAUDE_CODE_TOKEN_NAME} laptop`, ['mcp:read']);
    const { result } = await mounted();
    await act(() => result.current.register());
    expect(result.current).toMatchObject({ status: 'registered', error: null });

    const tokens = await listMcpTokens();
    const fixed = tokens.filter((token) => token.name === CLAUDE_CODE_TOKEN_NAME);
    expect(fixed).toHaveLength(1);
    expect(fixed[0].scopes).toEqual(['mcp:read', 'mcp:write']);
    expect(tokens.map((token) => token.id)).toContain(laptop.id);

    const commands = native.calls.map((call) => call.cmd);
    expect(commands).toEqual(['detect_claude_cli', 'register_claude_mcp', 'register_local_mcp']);
    const handed = native.calls[1].args as { endpoint: string; token: string };
    expect(handed.endpoint).toBe(mcpEndpointUrl());
    expect(handed.token.startsWith(fixed[0].tokenPrefix)).toBe(true);
  });

  it('revokes the new token again when Claude Code refuses it', async () => {
    native.handle('register_claude_mcp', () => {
      throw 'claude CLI not found on this machine';
    });
    await createMcpToken(CLAUDE_CODE_TOKEN_NAME, ['mcp:read', 'mcp:write']);
    const { result } = await mounted();
    await act(() => result.current.register());
    expect(result.current).toMatchObject({ status: 'error', error: 'claude CLI not found on this machine' });
    expect((await listMcpTokens()).filter((token) => token.name === CLAUDE_CODE_TOKEN_NAME)).toEqual([]);
    expect(native.calls.map((call) => call.cmd)).not.toContain('register_local_mcp');
    expect(logged('Failed to register the Vexlor MCP with Claude Code:')).toBe(true);
  });

  it('a failure of the loopback registration alone still ends registered', async () => {
    native.handle('register_local_mcp', () => {
      throw 'local MCP server is not ready yet';
    });
    const { result } = await mounted();
    await act(() => result.current.register());
    expect(result.current.status).toBe('registered');
    expect(logged('Failed to register the local Vexlor MCP:')).toBe(true);
    expect((await listMcpTokens()).filter((token) => token.name === CLAUDE_CODE_TOKEN_NAME)).toHaveLength(1);
  });

  it('a token service that cannot list ends in error before anything reaches Claude Code', async () => {
    const { result } = await mounted();
    vi.stubGlobal('fetch', async () => new Response('{"error":"down"}', { status: 503 }));
    await act(() => result.current.register());
    expect(result.current).toMatchObject({ status: 'error', error: 'failed to list tokens: 503' });
    expect(native.calls.map((call) => call.cmd)).toEqual(['detect_claude_cli']);
    vi.stubGlobal('fetch', (input: string, init?: RequestInit) => cloud.fetch(input, init));
  });

  it('a retry after a failure registers', async () => {
    let refuse = true;
    native.handle('register_claude_mcp', () => {
      if (refuse) throw 'invalid Vexlor PAT';
      return 'ok';
    });
    const { result } = await mounted();
    await act(() => result.current.register());
    expect(result.current.status).toBe('error');
    refuse = false;
    await act(() => result.current.register());
    expect(result.current).toMatchObject({ status: 'registered', error: null });
  });
});
