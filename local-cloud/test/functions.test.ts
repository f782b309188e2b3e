import { FunctionsHttpError, type SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { BytesAnswer, FunctionError, type FunctionContext } from '../src/functions.js';
import { BASE_URL, DEMO, startCloud, type TestCloud } from './support.js';

let t: TestCloud;
let a: SupabaseClient;

beforeAll(async () => {
  t = await startCloud({
    functions: {
      probe: {
        actions: {
          whoami: (_args, ctx) => ({ userId: ctx.userId }),
          nothing: () => undefined,
          missing: () => {
            throw new FunctionError(404, 'not found');
          },
          gone: () => {
            throw new FunctionError(410, 'canvas deleted');
          },
          conflict: () => {
            throw new FunctionError(409, 'conflict', { currentSha: 'abc' });
          },
          crash: () => {
            throw new Error('boom');
          },
          rows: (_args, ctx) => ctx.asUser(async (tx) => (await tx.query('select count(*)::int as n from public.note')).rows[0]),
          // One statement in the caller's name: who it runs as, and a parameter read as a UUID.
          uid: (_args, ctx) => ctx.callAsUser<string>(`auth.uid()::text || ':' || current_user`, []),
          uuid: (args, ctx) => ctx.callAsUser<string>(`$1::uuid::text`, [args.value]),
        },
      },
      // Two names sharing a first segment: the longest registered name wins.
      'mcp-oauth': { fallback: (_args, ctx) => ({ fn: 'mcp-oauth', ...seen(ctx) }) },
      'mcp-oauth/pat': { fallback: (_args, ctx) => ({ fn: 'mcp-oauth/pat', ...seen(ctx) }) },
      // Answers the raw body back with the content type the query asks for.
      echo: {
        fallback: (_args, ctx) => new BytesAnswer(ctx.body, ctx.query.get('type') ?? 'application/octet-stream'),
      },
      hook: {
        verifyJwt: false,
        allowAnonymous: true,
        fallback: (_args, ctx) => ({ userId: ctx.userId || null, authorization: ctx.headers.get('authorization') }),
      },
    },
  });
  a = await t.signedIn(DEMO.emailA);
});
afterAll(() => t.close());

function seen(ctx: FunctionContext) {
  return {
    method: ctx.method,
    subPath: ctx.subPath,
    segments: ctx.segments,
    query: Object.fromEntries(ctx.query),
    header: ctx.headers.get('x-probe'),
    body: new TextDecoder().decode(ctx.body),
  };
}

async function failure(client: SupabaseClient, body: Record<string, unknown>, name = 'probe') {
  const { error } = await client.functions.invoke(name, { body });
  expect(error).toBeInstanceOf(FunctionsHttpError);
  const response = (error as FunctionsHttpError).context as Response;
  return { status: response.status, body: await response.json() };
}

describe('edge functions', () => {
  it('answers {result} with the caller from the token', async () => {
    const { data, error } = await a.functions.invoke('probe', { body: { action: 'whoami', userId: DEMO.userB } });
    expect(error).toBeNull();
    expect(data).toEqual({ result: { userId: DEMO.userA } });
    const empty = await a.functions.invoke('probe', { body: { action: 'nothing' } });
    expect(empty.data).toEqual({ result: null });
    const rows = await a.functions.invoke('probe', { body: { action: 'rows' } });
    expect(rows.data).toEqual({ result: { n: 0 } });
  });

  it.each([
    [{ action: 'missing' }, 404, { error: 'not found' }],
    [{ action: 'gone' }, 410, { error: 'canvas deleted' }],
    [{ action: 'conflict' }, 409, { error: 'conflict', currentSha: 'abc' }],
    [{ action: 'crash' }, 500, { error: 'internal error' }],
    [{ action: 'nope' }, 400, { error: 'unknown action: nope' }],
    [{ action: 'constructor' }, 400, { error: 'unknown action: constructor' }],
    [{}, 400, { error: 'missing action' }],
  ])('answers %j with its status and {error}', async (body, status, expected) => {
    const got = await failure(a, body);
    expect(got).toEqual({ status, body: expected });
  });

  it('runs one statement in the name of each caller in turn, and a failed one leaves the next working', async () => {
    const b = await t.signedIn(DEMO.emailB);
    const uid = async (client: SupabaseClient) => (await client.functions.invoke('probe', { body: { action: 'uid' } })).data;
    expect(await uid(a)).toEqual({ result: `${DEMO.userA}:authenticated` });
    expect(await uid(b)).toEqual({ result: `${DEMO.userB}:authenticated` });
    expect(await failure(a, { action: 'uuid', value: 'not-a-uuid' })).toEqual({ status: 400, body: { error: 'invalid input' } });
    expect((await a.functions.invoke('probe', { body: { action: 'uuid', value: DEMO.userB } })).data).toEqual({ result: DEMO.userB });
    expect(await uid(a)).toEqual({ result: `${DEMO.userA}:authenticated` });
  });

  it('refuses unknown functions and anonymous callers', async () => {
    expect(await failure(a, { action: 'x' }, 'nope')).toEqual({ status: 404, body: { error: 'function not found' } });
    expect(await failure(t.client(), { action: 'whoami' })).toEqual({ status: 401, body: { error: 'unauthenticated' } });
  });

  it('lists workspace members for members only', async () => {
    const { data } = await a.functions.invoke('workspace', { body: { action: 'members', workspaceId: DEMO.workspace } });
    expect(data.members.map((m: { accountName: string; role: string }) => `${m.accountName}:${m.role}`)).toEqual(['demo:owner', 'teammate:member']);
    const c = t.client();
    await c.auth.signUp({ email: 'stranger@example.test', password: 'stranger-pw' });
    expect((await failure(c, { action: 'members', workspaceId: DEMO.workspace }, 'workspace')).status).toBe(403);
  });
});

describe('function requests', () => {
  it.each([
    ['mcp-oauth/pat', 'GET', { fn: 'mcp-oauth/pat', subPath: '', segments: [] }],
    ['mcp-oauth/pat/3f2a%20b', 'DELETE', { fn: 'mcp-oauth/pat', subPath: '3f2a%20b', segments: ['3f2a b'] }],
    ['mcp-oauth/pats/1', 'POST', { fn: 'mcp-oauth', subPath: 'pats/1', segments: ['pats', '1'] }],
    ['mcp-oauth/authorize/x/y', 'PUT', { fn: 'mcp-oauth', subPath: 'authorize/x/y', segments: ['authorize', 'x', 'y'] }],
  ])('routes %s (%s) to the longest registered name', async (path, method, expected) => {
    const { data, error } = await a.functions.invoke(path, { method: method as 'GET', headers: { 'x-probe': 'p' } });
    expect(error).toBeNull();
    expect(data.result).toMatchObject({ ...expected, method, header: 'p' });
  });

  it('passes the query, the headers and the raw body', async () => {
    const { data } = await a.functions.invoke('mcp-oauth/pat?scope=read&scope=write&name=ci', {
      method: 'POST',
      body: 'raw {not json',
      headers: { 'x-probe': 'yes' },
    });
    expect(data.result).toMatchObject({ fn: 'mcp-oauth/pat', query: { scope: 'write', name: 'ci' }, header: 'yes', body: 'raw {not json' });
    const bad = await fetch404('nope/deeper');
    expect(bad).toBe(404);
  });

  it('answers bytes that the client library hands over as a Blob', async () => {
    const bytes = new Uint8Array([0, 1, 2, 250, 255, 10, 13]);
    for (const type of ['application/octet-stream', 'application/pdf']) {
      const { data, error } = await a.functions.invoke(`echo?type=${encodeURIComponent(type)}`, { body: new Blob([bytes]) });
      expect(error).toBeNull();
      expect(data).toBeInstanceOf(Blob);
      expect(new Uint8Array(await (data as Blob).arrayBuffer())).toEqual(bytes);
    }
    const text = await a.functions.invoke('echo?type=text/markdown', { body: '# Title' });
    expect(text.data).toBe('# Title');
  });
});

async function fetch404(path: string) {
  const res = await t.cloud.fetch(`${BASE_URL}/functions/v1/${path}`, { method: 'POST', headers: { apikey: t.cloud.settings.publishableKey } });
  return res.status;
}

describe('the functions gateway', () => {
  async function call(name: string, headers: Record<string, string>) {
    const res = await t.cloud.fetch(`${BASE_URL}/functions/v1/${name}`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', ...headers },
      body: JSON.stringify({ action: 'whoami' }),
    });
    return { status: res.status, body: await res.json() };
  }

  it('accepts a valid session token without the publishable key, and nothing less', async () => {
    const token = (await a.auth.getSession()).data.session!.access_token;
    const key = t.cloud.settings.publishableKey;
    expect(await call('probe', { authorization: `Bearer ${token}` })).toEqual({ status: 200, body: { result: { userId: DEMO.userA } } });
    expect(await call('probe', { authorization: `Bearer ${token}`, apikey: key })).toMatchObject({ status: 200 });
    const refused: Record<string, string>[] = [
      {},
      { authorization: `Bearer ${token.slice(0, -4)}AAAA` },
      { authorization: `Bearer ${key}` },
      { authorization: `Bearer ${token}`, apikey: 'sb_publishable_wrong' },
    ];
    for (const headers of refused) expect((await call('probe', headers)).status, JSON.stringify(headers)).toBe(401);
    expect(await call('probe', { authorization: `Bearer ${token.slice(0, -4)}AAAA`, apikey: key })).toEqual({ status: 401, body: { error: 'invalid token' } });
    // The other services still want the key.
    const rest = await t.cloud.fetch(`${BASE_URL}/rest/v1/workspace?select=id`, { headers: { authorization: `Bearer ${token}` } });
    expect(rest.status).toBe(401);
  });

  it('passes every request to a function that checks its callers itself', async () => {
    const token = (await a.auth.getSession()).data.session!.access_token;
    expect(await call('hook', {})).toEqual({ status: 200, body: { result: { userId: null, authorization: null } } });
    expect(await call('hook', { authorization: 'Bearer vxp_personal_token' })).toEqual({
      status: 200,
      body: { result: { userId: null, authorization: 'Bearer vxp_personal_token' } },
    });
    expect((await call('hook', { authorization: `Bearer ${token}` })).body.result.userId).toBe(DEMO.userA);
  });
});
