import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { BASE_URL, DEMO, startCloud, type TestCloud } from './support.js';

// The cloud MCP endpoint's stand-in through the real SDK client: only live personal access tokens
// get in, writes need `mcp:write`, and `start_work` / `complete_work` move the caller's sessions
// through the queue with clear tool errors for everything else.

const ENDPOINT = `${BASE_URL}/functions/v1/mcp`;
const DEMO_APP_ISSUE = '00000000-0000-4000-8001-000000000001';

let t: TestCloud;
let a: SupabaseClient;
let b: SupabaseClient;
let stranger: SupabaseClient;
const clients: Client[] = [];

async function makeToken(client: SupabaseClient, scopes: string[], name = 'test token'): Promise<{ id: string; secret: string }> {
  const { data, error } = await client.functions.invoke('mcp-oauth/pat', { body: { name, scopes } });
  if (error) throw error;
  return (data as { result: { id: string; secret: string } }).result;
}

async function connect(secret: string): Promise<Client> {
  const client = new Client({ name: 'mcp-standin-test', version: '1.0.0' });
  const transport = new StreamableHTTPClientTransport(new URL(ENDPOINT), {
    fetch: t.cloud.fetch,
    requestInit: { headers: { authorization: `Bearer ${secret}` } },
  });
  await client.connect(transport);
  clients.push(client);
  return client;
}

/** A raw JSON-RPC initialize with the given authorization header. */
async function rawInitialize(authorization?: string): Promise<Response> {
  return t.cloud.fetch(ENDPOINT, {
    method: 'POST',
    headers: {
      'content-type': 'application/json',
      accept: 'application/json, text/event-stream',
      ...(authorization ? { authorization } : {}),
    },
    body: JSON.stringify({
      jsonrpc: '2.0',
      id: 1,
      method: 'initialize',
      params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'raw', version: '1' } },
    }),
  });
}

async function queuedSession(title = 'Queued for a local agent', kind = 'local', scheduleId: string | null = null): Promise<string> {
  const { rows } = await t.db.query<{ id: string }>(
    `insert into public.agent_session (project_id, issue_id, created_by, agent_kind, title, status, schedule_id)
     values ($1, $2, $3, $4, $5, 'queued', $6) returning id`, [DEMO.project, DEMO_APP_ISSUE, DEMO.userA, kind, title, scheduleId]);
  return rows[0].id;
}

async function session(id: string): Promise<{ status: string; pr_url: string | null }> {
  return (await t.db.query<{ status: string; pr_url: string | null }>(`select status, pr_url from public.agent_session where id = $1`, [id])).rows[0];
}

const writer = async (client: SupabaseClient) => connect((await makeToken(client, ['mcp:read', 'mcp:write'])).secret);

const textOf = (result: unknown) => ((result as { content: { text: string }[] }).content[0]?.text ?? '');

beforeAll(async () => {
  t = await startCloud();
  a = await t.signedIn(DEMO.emailA);
  b = await t.signedIn(DEMO.emailB);
  stranger = t.client();
  const { error } = await stranger.auth.signUp({ email: 'mcp-stranger@example.test', password: 'stranger-pw' });
  if (error) throw error;
}, 180_000);
afterAll(async () => {
  await Promise.all(clients.map((client) => client.close().catch(() => undefined)));
  await t.close();
});

describe('who gets in', () => {
  it('refuses a request without a live personal access token', async () => {
    const revoked = await makeToken(a, ['mcp:read', 'mcp:write']);
    const { error } = await a.functions.invoke(`mcp-oauth/pat/${revoked.id}`, { method: 'DELETE' });
    expect(error).toBeNull();
    const session = (await a.auth.getSession()).data.session!.access_token;
    for (const authorization of [
      undefined,
      'Bearer ',
      'Bearer vexlor_pat_0000000000000000000000000000000000000000',
      `Bearer ${revoked.secret}`,
      `Basic ${revoked.secret}`,
      // A signed-in session is no personal access token.
      `Bearer ${session}`,
      `Bearer ${t.cloud.settings.publishableKey}`,
    ]) {
      const response = await rawInitialize(authorization);
      expect(response.status, String(authorization)).toBe(401);
      expect(response.headers.get('www-authenticate')).toMatch(/^Bearer/);
      expect(await response.text()).not.toContain(revoked.secret);
    }
  });

  it('lets a live token initialise, stamps its use and refuses it once revoked', async () => {
    const token = await makeToken(a, ['mcp:read']);
    const response = await rawInitialize(`Bearer ${token.secret}`);
    expect(response.status).toBe(200);
    expect(((await response.json()) as { result: { serverInfo: { name: string } } }).result.serverInfo.name).toBe('vexlor');
    const used = await t.db.query<{ last_used_at: string | null }>(`select last_used_at from public.mcp_token where id = $1`, [token.id]);
    expect(used.rows[0].last_used_at).not.toBeNull();

    const client = await connect(token.secret);
    expect((await client.listTools()).tools.map((tool) => tool.name)).toEqual(['list_queued_work', 'start_work', 'complete_work']);
    await a.functions.invoke(`mcp-oauth/pat/${token.id}`, { method: 'DELETE' });
    await expect(client.listTools()).rejects.toThrow(/invalid or revoked token/);
  });
});

describe('start_work and complete_work', () => {
  it('claims a queued session and hands it over for review', async () => {
    const id = await queuedSession();
    const client = await connect((await makeToken(a, ['mcp:read', 'mcp:write'])).secret);

    const listed = await client.callTool({ name: 'list_queued_work', arguments: {} });
    expect(JSON.parse(textOf(listed)).map((s: { sessionId: string }) => s.sessionId)).toContain(id);

    const started = await client.callTool({ name: 'start_work', arguments: { sessionId: id } });
    expect(started.isError).toBeFalsy();
    expect(await session(id)).toEqual({ status: 'working', pr_url: null });
    const claimant = await t.db.query<{ claimed_by: string }>(`select claimed_by from public.agent_session where id = $1`, [id]);
    expect(claimant.rows[0].claimed_by).toBe(DEMO.userA);

    const again = await client.callTool({ name: 'start_work', arguments: { sessionId: id } });
    expect(again.isError).toBe(true);
    expect(textOf(again)).toBe(`agent session ${id} is not queued (it is working)`);

    const pr = 'https://github.com/vexlor-demo/demo-app/pull/77';
    const completed = await client.callTool({ name: 'complete_work', arguments: { sessionId: id, prUrl: pr } });
    expect(completed.isError).toBeFalsy();
    expect(await session(id)).toEqual({ status: 'in_review', pr_url: pr });

    const events = await t.db.query<{ body: string; payload: { sessionStatus: string } }>(
      `select body, payload from public.agent_session_event where session_id = $1 order by seq`, [id]);
    expect(events.rows.map((row) => [row.body, row.payload.sessionStatus])).toEqual([['claimed', 'working'], ['completed', 'in_review']]);
  });

  it('refuses writes to a read-only token and changes nothing', async () => {
    const id = await queuedSession();
    const client = await connect((await makeToken(a, ['mcp:read'])).secret);
    const listed = await client.callTool({ name: 'list_queued_work', arguments: {} });
    expect(listed.isError).toBeFalsy();
    for (const [name, args] of [['start_work', { sessionId: id }], ['complete_work', { sessionId: id, prUrl: 'https://example.test/pr/1' }]] as const) {
      const result = await client.callTool({ name, arguments: args });
      expect(result.isError).toBe(true);
      expect(textOf(result)).toBe(`this token lacks the mcp:write scope needed by ${name}`);
    }
    expect(await session(id)).toEqual({ status: 'queued', pr_url: null });
  });

  it('gives only one of two simultaneous claims the session', async () => {
    const id = await queuedSession();
    const secret = (await makeToken(a, ['mcp:read', 'mcp:write'])).secret;
    const [one, two] = await Promise.all([connect(secret), connect(secret)]);
    const results = await Promise.all([one, two].map((client) => client.callTool({ name: 'start_work', arguments: { sessionId: id } })));
    expect(results.filter((result) => !result.isError)).toHaveLength(1);
    expect((await session(id)).status).toBe('working');
  });

  it.each([
    ['an unknown session', 'start_work', () => ({ sessionId: '00000000-0000-4000-8000-00000000abcd' }),
      'agent session not found: 00000000-0000-4000-8000-00000000abcd'],
    ['a session id that is no UUID', 'start_work', () => ({ sessionId: "1' or '1'='1" }), 'sessionId must be a UUID'],
    ['no session id', 'complete_work', () => ({ prUrl: 'https://example.test/pr/1' }), 'sessionId is required'],
    ['completing a queued session', 'complete_work', (id: string) => ({ sessionId: id, prUrl: 'https://example.test/pr/1' }),
      'is not being worked on (it is queued); call start_work first'],
    ['a pull request address that is no web address', 'complete_work', (id: string) => ({ sessionId: id, prUrl: 'javascript:alert(1)' }),
      'prUrl must be an http or https address'],
    ['no pull request address', 'complete_work', (id: string) => ({ sessionId: id }), 'prUrl is required'],
  ])('answers a tool error for %s', async (_name, tool, args, message) => {
    const id = await queuedSession();
    const client = await connect((await makeToken(a, ['mcp:read', 'mcp:write'])).secret);
    const result = await client.callTool({ name: tool, arguments: args(id) });
    expect(result.isError).toBe(true);
    expect(textOf(result)).toContain(message);
    expect(await session(id)).toEqual({ status: 'queued', pr_url: null });
  });

  it('treats a session of a project the caller cannot see as unknown', async () => {
    const id = await queuedSession();
    const client = await connect((await makeToken(stranger, ['mcp:read', 'mcp:write'])).secret);
    const listed = await client.callTool({ name: 'list_queued_work', arguments: {} });
    expect(JSON.parse(textOf(listed))).toEqual([]);
    for (const [name, args] of [['start_work', { sessionId: id }], ['complete_work', { sessionId: id, prUrl: 'https://example.test/pr/2' }]] as const) {
      const result = await client.callTool({ name, arguments: args });
      expect(result.isError).toBe(true);
      expect(textOf(result)).toBe(`agent session not found: ${id}`);
    }
    expect(await session(id)).toEqual({ status: 'queued', pr_url: null });
  });

  it('lets only the claimant complete a session', async () => {
    const id = await queuedSession();
    await (await writer(a)).callTool({ name: 'start_work', arguments: { sessionId: id } });
    // The teammate sees the project but did not claim the session.
    const result = await (await writer(b)).callTool({ name: 'complete_work', arguments: { sessionId: id, prUrl: 'https://example.test/pr/3' } });
    expect(result.isError).toBe(true);
    expect(textOf(result)).toBe(`agent session ${id} was not claimed by you; only whoever called start_work can complete it`);
    expect(await session(id)).toEqual({ status: 'working', pr_url: null });
  });

  it('leaves scheduled runs and sessions of agents that do not run locally alone', async () => {
    const schedule = (await t.db.query<{ id: string }>(`select id from public.agent_schedule limit 1`)).rows[0].id;
    const scheduled = await queuedSession('Scheduled run', 'local', schedule);
    const managed = await queuedSession('Managed', 'managed');
    const cloudAgent = await queuedSession('On the git host', 'copilot');
    const client = await writer(a);
    const listed = JSON.parse(textOf(await client.callTool({ name: 'list_queued_work', arguments: {} }))).map((s: { sessionId: string }) => s.sessionId);
    for (const [id, message] of [
      [scheduled, `agent session ${scheduled} is a scheduled run; the schedule's own runner takes it`],
      [managed, `agent session ${managed} is for the managed agent, which does not run locally`],
      [cloudAgent, `agent session ${cloudAgent} is for the copilot agent, which does not run locally`],
    ]) {
      expect(listed).not.toContain(id);
      const result = await client.callTool({ name: 'start_work', arguments: { sessionId: id } });
      expect(textOf(result)).toBe(message);
      expect(await session(id)).toEqual({ status: 'queued', pr_url: null });
    }
  });

  it('tells subscribers of the session table about the claim', async () => {
    const id = await queuedSession('Watched');
    const seen: { status?: string; id?: string }[] = [];
    const channel = a.channel('mcp-queue-watch').on(
      'postgres_changes', { event: '*', schema: 'public', table: 'agent_session' },
      (change) => seen.push(change.new as { status?: string; id?: string }));
    await new Promise<void>((resolve, reject) =>
      channel.subscribe((status) => (status === 'SUBSCRIBED' ? resolve() : status !== 'CLOSED' && reject(new Error(status)))));
    try {
      await (await writer(a)).callTool({ name: 'start_work', arguments: { sessionId: id } });
      await expect.poll(() => seen.find((row) => row.id === id)?.status, { timeout: 10_000 }).toBe('working');
    } finally {
      await a.removeChannel(channel);
    }
  });

  it('refuses an unknown tool', async () => {
    const client = await connect((await makeToken(a, ['mcp:read', 'mcp:write'])).secret);
    await expect(client.callTool({ name: 'delete_everything', arguments: {} })).rejects.toThrow(/unknown tool: delete_everything/);
  });
});
