// @vitest-environment node
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { setSupabaseClientForTests, type CloudClient } from '../../app/cloud/client';
import { DEMO_USERS, localCloudClient, signedInClient, startLocalCloud, type LocalCloud } from '../../app/testing/local-cloud';
import { createMcpToken, functionsBaseUrl, listMcpTokens, mcpEndpointUrlFor, revokeMcpToken } from './mcp-tokens';

let cloud: LocalCloud;
let demo: CloudClient;
let requests: Array<{ url: string; method: string; headers: Headers }>;

beforeAll(async () => {
  cloud = await startLocalCloud();
  demo = await signedInClient(cloud, DEMO_USERS.a.email);
}, 180_000);
afterAll(async () => {
  setSupabaseClientForTests(null);
  await cloud?.close();
});

function useCloud(client: CloudClient, answer?: (url: string) => Response | null) {
  setSupabaseClientForTests(client);
  requests = [];
  vi.stubGlobal('fetch', async (input: string, init: RequestInit = {}) => {
    requests.push({ url: String(input), method: init.method ?? 'GET', headers: new Headers(init.headers) });
    return answer?.(String(input)) ?? cloud.fetch(input, init);
  });
}

afterEach(() => vi.unstubAllGlobals());

describe('MCP token client against the local cloud', () => {
  it('creates, lists and revokes a token with the session bearer only', async () => {
    useCloud(demo);
    const issued = await createMcpToken('Local agent chat (Desktop)', ['mcp:read', 'mcp:write']);
    expect(issued.secret).toMatch(/^vexlor_pat_[0-9a-f]{40}$/);
    const listed = await listMcpTokens();
    expect(listed).toEqual([
      expect.objectContaining({ id: issued.id, name: 'Local agent chat (Desktop)', tokenPrefix: issued.tokenPrefix, scopes: ['mcp:read', 'mcp:write'] }),
    ]);
    expect(JSON.stringify(listed)).not.toContain(issued.secret);
    await revokeMcpToken(issued.id);
    expect(await listMcpTokens()).toEqual([]);
    expect(requests.map((r) => [r.method, r.url])).toEqual([
      ['POST', 'http://127.0.0.1:54321/functions/v1/mcp-oauth/pat'],
      ['GET', 'http://127.0.0.1:54321/functions/v1/mcp-oauth/pat'],
      ['DELETE', `http://127.0.0.1:54321/functions/v1/mcp-oauth/pat/${issued.id}`],
      ['GET', 'http://127.0.0.1:54321/functions/v1/mcp-oauth/pat'],
    ]);
    const token = (await demo.auth.getSession()).data.session!.access_token;
    for (const request of requests) {
      expect(request.headers.get('authorization')).toBe(`Bearer ${token}`);
      expect(request.headers.has('apikey')).toBe(false);
    }
  });

  it('sends an id with "/" as one URL-encoded segment, and reports the refusal status', async () => {
    useCloud(demo);
    await expect(revokeMcpToken('a/b c')).rejects.toThrow('failed to revoke token: 404');
    expect(requests[0].url).toBe(`${functionsBaseUrl()}/mcp-oauth/pat/a%2Fb%20c`);
  });

  it.each([
    ['list', () => listMcpTokens(), 'failed to list tokens: 500'],
    ['create', () => createMcpToken('x', ['mcp:read']), 'failed to create token: 500'],
    ['revoke', () => revokeMcpToken('x'), 'failed to revoke token: 500'],
  ])('%s fails with the status of an error answer', async (_label, call, message) => {
    useCloud(demo, () => new Response('{"error":"boom"}', { status: 500 }));
    await expect(call()).rejects.toThrow(message);
  });

  it('fails with the server refusal of bad scopes', async () => {
    useCloud(demo);
    await expect(createMcpToken('x', ['admin' as never])).rejects.toThrow('failed to create token: 400');
  });

  it.each([
    ['list', () => listMcpTokens()],
    ['create', () => createMcpToken('x', ['mcp:read'])],
    ['revoke', () => revokeMcpToken('x')],
  ])('%s without a session fails with "not authenticated" before any request', async (_label, call) => {
    useCloud(localCloudClient(cloud));
    await expect(call()).rejects.toThrow('not authenticated');
    expect(requests).toEqual([]);
  });
});

describe('MCP endpoint address', () => {
  it.each([
    ['no configured base', {}, 'https://c.example/functions/v1/mcp'],
    ['the first setting, trailing slash removed', { NEXT_PUBLIC_MCP_URL: 'https://mcp.example/', EXPO_PUBLIC_MCP_URL: 'https://x' }, 'https://mcp.example/mcp'],
    ['an empty first setting counts as none', { NEXT_PUBLIC_MCP_URL: '', EXPO_PUBLIC_MCP_URL: 'https://expo.example' }, 'https://expo.example/mcp'],
    ['both empty', { NEXT_PUBLIC_MCP_URL: '', EXPO_PUBLIC_MCP_URL: '' }, 'https://c.example/functions/v1/mcp'],
  ])('%s', (_label, env, expected) => {
    expect(mcpEndpointUrlFor(env, 'https://c.example/functions/v1')).toBe(expected);
  });

  it('puts the functions under the cloud address', () => {
    expect(functionsBaseUrl()).toBe('http://127.0.0.1:54321/functions/v1');
  });
});
