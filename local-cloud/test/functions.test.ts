import { FunctionsHttpError, type SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { FunctionError } from '../src/functions.js';
import { DEMO, startCloud, type TestCloud } from './support.js';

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
        },
      },
    },
  });
  a = await t.signedIn(DEMO.emailA);
});
afterAll(() => t.close());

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
