import type { RealtimeChannel, SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RELAY_LOST } from '../src/functions/agent.js';
import { hashPat } from '../src/functions/mcp-pat.js';
import { STANDIN_QUESTION } from '../src/standins/managed-agent.js';
import { BASE_URL, DEMO, startCloud, until, type TestCloud } from './support.js';

// The managed agent's sessions (`agent` and its stand-in, the session topic) and the personal
// access tokens of the MCP service.

const ISSUE_4 = '00000000-0000-4000-8001-000000000004';

let t: TestCloud;
let a: SupabaseClient; // demo user: member of the demo project
let b: SupabaseClient; // teammate: member too
let outsider: SupabaseClient; // no project at all
let demoRepo: string;

beforeAll(async () => {
  t = await startCloud();
  t.cloud.standins.managedAgent.stepMs = 15;
  a = await t.signedIn(DEMO.emailA);
  b = await t.signedIn(DEMO.emailB);
  outsider = t.client();
  const { error } = await outsider.auth.signUp({ email: 'agent-outsider@example.test', password: 'Outsider-pw1' });
  if (error) throw error;
  for (const c of [a, b, outsider]) c.realtime.setAuth((await c.auth.getSession()).data.session!.access_token);
  demoRepo = (await t.db.query<{ id: string }>(`select id from public.repository where name = 'demo-app'`)).rows[0].id;
});
afterAll(() => t.close());

interface Answer {
  status: number;
  body: any;
}

async function agent(client: SupabaseClient, body: Record<string, unknown>): Promise<Answer> {
  const { data, error } = await client.functions.invoke('agent', { body });
  if (!error) return { status: 200, body: data };
  const response = (error as { context?: Response }).context!;
  return { status: response.status, body: await response.json() };
}

async function sync(client: SupabaseClient, sessionId: string) {
  const answer = await agent(client, { action: 'sync', sessionId, ensureRelay: false });
  expect(answer.status).toBe(200);
  return answer.body.result as { events: Array<Record<string, string>>; status: string };
}

/** Resolves when the session's stored events satisfy `check`. */
async function eventsUntil(sessionId: string, check: (events: Array<Record<string, string>>) => boolean) {
  let last: Array<Record<string, string>> = [];
  const end = Date.now() + 5000;
  for (;;) {
    last = (await sync(a, sessionId)).events;
    if (check(last) || Date.now() > end) return last;
    await new Promise((r) => setTimeout(r, 20));
  }
}

const turnDone = (events: Array<Record<string, string>>) => events.some((e) => e.kind === 'elicitation' || e.kind === 'error');

async function start(instruction: string, client = a) {
  const answer = await agent(client, { action: 'start', projectId: DEMO.project, instruction, locale: 'en', model: 'haiku' });
  expect(answer.status).toBe(200);
  return answer.body.result as { sessionId: string; channelTopic: string };
}

function subscribe(channel: RealtimeChannel): Promise<string> {
  return new Promise((resolve) => channel.subscribe((status) => status !== 'CLOSED' && resolve(status)));
}

const shape = (events: Array<Record<string, string>>) =>
  events.map((e) => [e.kind, e.status ?? e.toolName ?? e.text].filter((x) => x !== undefined).join(' '));

describe('agent sessions', () => {
  it('plays a scripted turn that quotes the instruction, stores it and answers it by sync', async () => {
    const instruction = 'Summarise the "open" issues\nand list two risks';
    const { sessionId, channelTopic } = await start(instruction);
    expect(channelTopic).toBe(`agent-session:${sessionId}`);
    const events = await eventsUntil(sessionId, turnDone);
    expect(shape(events)).toEqual([
      'status running',
      'thought Reading the project "Demo project" before answering.',
      'action list_work_items',
      `response Local stand-in agent: you asked "${instruction}".`,
      `elicitation ${STANDIN_QUESTION}`,
    ]);
    expect(events[2].detail).toBe('Demo project');
    expect(new Set(events.map((e) => e.id)).size).toBe(5);
    const { data: row } = await a.from('agent_session').select('title, status, agent_kind, created_by').eq('id', sessionId).single();
    expect(row).toEqual({ title: 'Summarise the "open" issues', status: 'awaiting_input', agent_kind: 'managed', created_by: DEMO.userA });
    expect((await sync(a, sessionId)).status).toBe('running');
  });

  it('delivers events on the private topic to project members only, and a reply continues the session', async () => {
    const { sessionId, channelTopic } = await start('First question');
    const got: Array<Record<string, string>> = [];
    const teammateGot: unknown[] = [];
    expect(await subscribe(a.channel(channelTopic, { config: { private: true } }).on('broadcast', { event: 'agent-event' }, (m) => got.push(m.payload)))).toBe('SUBSCRIBED');
    expect(await subscribe(b.channel(channelTopic, { config: { private: true } }).on('broadcast', { event: 'agent-event' }, (m) => teammateGot.push(m.payload)))).toBe('SUBSCRIBED');
    expect(await subscribe(outsider.channel(channelTopic, { config: { private: true } }))).toBe('CHANNEL_ERROR');
    await eventsUntil(sessionId, turnDone);

    expect((await agent(a, { action: 'message', sessionId, text: 'Go on with plan B' })).status).toBe(200);
    await until(() => got.some((e) => e.kind === 'response' && e.text?.includes('Go on with plan B')), 5000);
    await until(() => got.filter((e) => e.kind === 'elicitation').length >= 1 && got.at(-1)?.kind === 'elicitation', 5000);
    const stored = (await sync(a, sessionId)).events;
    // Whatever the channel carried is stored with the same ids.
    expect(got.every((e) => stored.some((s) => s.id === e.id && s.kind === e.kind))).toBe(true);
    expect(shape(got.slice(-5))).toEqual([
      'status running',
      'thought Reading the project "Demo project" before answering.',
      'action list_work_items',
      'response Local stand-in agent: you asked "Go on with plan B".',
      `elicitation ${STANDIN_QUESTION}`,
    ]);
    // The teammate joined a moment later than the demo user, but hears the whole second turn.
    const secondTurn = got.slice(-5).map((e) => e.id);
    await until(() => secondTurn.every((id) => teammateGot.some((e) => (e as { id: string }).id === id)), 3000);
    await a.removeAllChannels();
    await b.removeAllChannels();
    await outsider.removeAllChannels();
  });

  it('interrupts with "Interrupted." and ends the session; a later message is refused', async () => {
    const { sessionId } = await start('Something long');
    expect((await agent(a, { action: 'interrupt', sessionId })).status).toBe(200);
    const events = await eventsUntil(sessionId, (e) => e.at(-1)?.status === 'terminated');
    expect(shape(events.slice(-2))).toEqual(['response Interrupted.', 'status terminated']);
    // The interrupted turn plays no further events.
    await new Promise((r) => setTimeout(r, 120));
    const after = await sync(a, sessionId);
    expect(after.events.length).toBe(events.length);
    expect(after.status).toBe('terminated');
    expect((await agent(a, { action: 'message', sessionId, text: 'more' })).status).toBe(409);
  });

  it('ends an instruction beginning "fail:" in an error event and a failed session', async () => {
    const { sessionId } = await start('fail: the repository is gone');
    const events = await eventsUntil(sessionId, turnDone);
    expect(shape(events).at(-1)).toBe('error The agent failed: the repository is gone');
    expect(events.some((e) => e.kind === 'response')).toBe(false);
    expect((await sync(a, sessionId)).status).toBe('terminated');
    const { data } = await a.from('agent_session').select('status, error').eq('id', sessionId).single();
    expect(data).toEqual({ status: 'failed', error: 'agent_error' });
  });

  it('ends a session at work whose turn is no longer played when asked to make sure of the relay', async () => {
    const { sessionId } = await start('A turn that will be lost');
    // Only a sync that asks for the relay acts, and only once no turn is playing.
    expect((await agent(a, { action: 'sync', sessionId, ensureRelay: true })).body.result.status).toBe('running');
    t.cloud.standins.managedAgent.cancel(sessionId);
    expect((await sync(a, sessionId)).status).toBe('running');
    const answer = (await agent(a, { action: 'sync', sessionId, ensureRelay: true })).body.result;
    expect(answer.status).toBe('terminated');
    expect(answer.events.at(-1)).toMatchObject({ kind: 'error', text: RELAY_LOST });
    // A session waiting for input is not at work: the relay check leaves it alone.
    const waiting = await start('Waiting one');
    await eventsUntil(waiting.sessionId, turnDone);
    expect((await agent(a, { action: 'sync', sessionId: waiting.sessionId, ensureRelay: true })).body.result.status).toBe('running');
  });

  it('starts a coding run on an issue in one of its workspace’s repositories', async () => {
    const answer = await agent(a, { action: 'start-code', issueId: ISSUE_4, repositoryId: demoRepo, locale: 'ja', model: 'opus' });
    expect(answer.status).toBe(200);
    const { sessionId } = answer.body.result;
    const { data } = await b.from('agent_session').select('issue_id, code_repository_id, title, model, locale').eq('id', sessionId).single();
    expect(data).toEqual({ issue_id: ISSUE_4, code_repository_id: demoRepo, title: '#4 Filter issues by label', model: 'opus', locale: 'ja' });
    await eventsUntil(sessionId, turnDone);
  });

  it.each([
    ['start in a project the caller cannot see', 'outsider', { action: 'start', projectId: DEMO.project, instruction: 'x' }, 403],
    ['start without an instruction', 'a', { action: 'start', projectId: DEMO.project }, 400],
    ['start with a blank instruction', 'a', { action: 'start', projectId: DEMO.project, instruction: '  ' }, 400],
    ['start without a project', 'a', { action: 'start', instruction: 'x' }, 400],
    ['start with an unknown model', 'a', { action: 'start', projectId: DEMO.project, instruction: 'x', model: 'gpt' }, 400],
    ['start-code on an issue the caller cannot see', 'outsider', { action: 'start-code', issueId: ISSUE_4, repositoryId: 'REPO' }, 404],
    ['start-code without a repository', 'a', { action: 'start-code', issueId: ISSUE_4 }, 400],
    ['start-code in an unknown repository', 'a', { action: 'start-code', issueId: ISSUE_4, repositoryId: '00000000-0000-4000-8000-00000000ffff' }, 404],
    ['message to a session the caller cannot see', 'outsider', { action: 'message', sessionId: 'SESSION', text: 'x' }, 404],
    ['message without text', 'a', { action: 'message', sessionId: 'SESSION' }, 400],
    ['interrupt a session the caller cannot see', 'outsider', { action: 'interrupt', sessionId: 'SESSION' }, 404],
    ['sync a session the caller cannot see', 'outsider', { action: 'sync', sessionId: 'SESSION', ensureRelay: true }, 404],
    ['sync an unknown session', 'a', { action: 'sync', sessionId: '00000000-0000-4000-8000-00000000ffff' }, 404],
    ['sync without a session', 'a', { action: 'sync' }, 400],
    ['an unknown action', 'a', { action: 'explode' }, 400],
  ] as const)('refuses: %s', async (_label, who, body, status) => {
    // The seeded working session stands for a session that exists.
    const fill = (v: unknown) => (v === 'SESSION' ? '00000000-0000-4000-8007-000000000001' : v === 'REPO' ? demoRepo : v);
    const concrete = Object.fromEntries(Object.entries(body).map(([k, v]) => [k, fill(v)]));
    const answer = await agent({ a, outsider }[who], concrete);
    expect(answer.status).toBe(status);
    expect(typeof answer.body.error).toBe('string');
  });

  it('reports new sessions as changes to those who see the project, not to outsiders', async () => {
    const seen: { a: string[]; outsider: string[] } = { a: [], outsider: [] };
    const watch = (client: SupabaseClient, into: string[]) =>
      subscribe(
        client
          .channel(`watch-${Math.random()}`)
          .on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'agent_session' }, (change) => into.push((change.new as { id: string }).id)),
      );
    expect(await watch(a, seen.a)).toBe('SUBSCRIBED');
    expect(await watch(outsider, seen.outsider)).toBe('SUBSCRIBED');
    const { sessionId } = await start('Watched start');
    await until(() => seen.a.includes(sessionId), 5000);
    await eventsUntil(sessionId, turnDone);
    expect(seen.outsider).toEqual([]);
    await a.removeAllChannels();
    await outsider.removeAllChannels();
  });

  it('answers the local queue’s read of queued sessions with their issue, repository and owner', async () => {
    await t.db.query(
      `insert into public.agent_session (project_id, issue_id, code_repository_id, agent_kind, title, status)
       values ($1, $2, $3, 'local', 'Queued for a desktop', 'queued')`,
      [DEMO.project, ISSUE_4, demoRepo],
    );
    const { data, error } = await a
      .from('agent_session')
      .select(
        `id, agent_kind, title, code_repository_id,
         issue:issue!agent_session_issue_id_issue_id_fk!inner(number, title,
           repository:repository!issue_repository_id_repository_id_fk!inner(name, default_branch,
             workspace:workspace!repository_workspace_id_workspace_id_fk!inner(name))),
         code_repository:repository!agent_session_code_repository_id_repository_id_fk(name, default_branch,
           workspace:workspace!repository_workspace_id_workspace_id_fk(name))`,
      )
      .eq('status', 'queued')
      .order('created_at', { ascending: true });
    expect(error).toBeNull();
    // The demo data has queued sessions of its own; this test looks at the one it made.
    expect((data ?? []).filter((row) => row.title === 'Queued for a desktop')).toEqual([
      expect.objectContaining({
        agent_kind: 'local',
        title: 'Queued for a desktop',
        issue: { number: 4, title: 'Filter issues by label', repository: { name: 'demo-app', default_branch: 'main', workspace: { name: 'vexlor-demo' } } },
        code_repository: { name: 'demo-app', default_branch: 'main', workspace: { name: 'vexlor-demo' } },
      }),
    ]);
  });

  it('lets no client write sessions or events, and hides them from outsiders', async () => {
    const { sessionId } = await start('Read-only check');
    const { data: seen } = await outsider.from('agent_session_event').select('id').eq('session_id', sessionId);
    expect(seen).toEqual([]);
    const { error } = await a.from('agent_session_event').insert({ session_id: sessionId, kind: 'response', body: 'forged' });
    expect(error).not.toBeNull();
    await eventsUntil(sessionId, turnDone);
  });
});

describe('personal access tokens', () => {
  const PAT = `${BASE_URL}/functions/v1/mcp-oauth/pat`;

  async function bearer(client: SupabaseClient) {
    return (await client.auth.getSession()).data.session!.access_token;
  }

  async function call(client: SupabaseClient | null, method: string, path = '', body?: unknown) {
    const headers: Record<string, string> = {};
    if (client) headers.authorization = `Bearer ${await bearer(client)}`;
    if (body !== undefined) headers['content-type'] = 'application/json';
    const response = await t.cloud.fetch(PAT + path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
    return { status: response.status, text: await response.text() };
  }

  it('issues a secret once, keeps only its hash and lists the token without it', async () => {
    const made = await call(a, 'POST', '', { name: 'Claude Code (Desktop)', scopes: ['mcp:read', 'mcp:write'] });
    expect(made.status).toBe(200);
    const { id, secret, tokenPrefix } = JSON.parse(made.text).result;
    expect(secret).toMatch(/^vexlor_pat_[0-9a-f]{40}$/);
    expect(tokenPrefix).toBe(secret.slice(0, 16));

    const listed = await call(a, 'GET');
    expect(listed.status).toBe(200);
    expect(listed.text).not.toContain(secret);
    expect(listed.text).not.toContain(hashPat(secret));
    expect(JSON.parse(listed.text).result).toEqual([
      { id, name: 'Claude Code (Desktop)', tokenPrefix, scopes: ['mcp:read', 'mcp:write'], createdAt: expect.any(String) },
    ]);

    const stored = await t.db.query<{ row: string; token_hash: string }>(`select t::text as row, token_hash from public.mcp_token t where id = $1`, [id]);
    expect(stored.rows[0].row).not.toContain(secret);
    expect(stored.rows[0].token_hash).toBe(hashPat(secret));
    // The hash column is not readable by the owner either.
    expect((await a.from('mcp_token').select('token_hash')).error).not.toBeNull();
    expect((await a.from('mcp_token').select('id, token_prefix')).data).toEqual([{ id, token_prefix: tokenPrefix }]);

    expect((await call(a, 'DELETE', `/${id}`)).status).toBe(200);
    expect(JSON.parse((await call(a, 'GET')).text).result).toEqual([]);
  });

  it('keeps each user’s tokens to themselves', async () => {
    const { id } = JSON.parse((await call(a, 'POST', '', { name: 'mine', scopes: ['mcp:read'] })).text).result;
    expect(JSON.parse((await call(b, 'GET')).text).result).toEqual([]);
    expect((await b.from('mcp_token').select('id')).data).toEqual([]);
    expect((await call(b, 'DELETE', `/${id}`)).status).toBe(404);
    expect(JSON.parse((await call(a, 'GET')).text).result.map((x: { id: string }) => x.id)).toEqual([id]);
    expect((await call(a, 'DELETE', `/${id}`)).status).toBe(200);
    expect((await call(a, 'DELETE', `/${id}`)).status).toBe(404);
  });

  it.each([
    ['an empty name', 'POST', '', { name: '  ', scopes: ['mcp:read'] }, 400],
    ['no name', 'POST', '', { scopes: ['mcp:read'] }, 400],
    ['another scope', 'POST', '', { name: 'x', scopes: ['mcp:read', 'admin'] }, 400],
    ['no scopes', 'POST', '', { name: 'x', scopes: [] }, 400],
    ['scopes that are not a list', 'POST', '', { name: 'x', scopes: 'mcp:read' }, 400],
    ['an unknown id', 'DELETE', '/00000000-0000-4000-8000-00000000ffff', undefined, 404],
    ['an id with "/" (one encoded segment)', 'DELETE', `/${encodeURIComponent('a/b')}`, undefined, 404],
    ['a deeper path', 'DELETE', '/a/b', undefined, 405],
    ['another method', 'PUT', '', { name: 'x' }, 405],
  ] as const)('refuses %s', async (_label, method, path, body, status) => {
    expect((await call(a, method, path, body)).status).toBe(status);
  });

  it('refuses callers without a session', async () => {
    expect((await call(null, 'GET')).status).toBe(401);
  });
});
