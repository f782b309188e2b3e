import { FunctionsHttpError, type SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEMO, startCloud, type TestCloud } from './support.js';

let t: TestCloud;
let a: SupabaseClient;
let b: SupabaseClient;

beforeAll(async () => {
  t = await startCloud();
  a = await t.signedIn(DEMO.emailA);
  b = await t.signedIn(DEMO.emailB);
});
afterAll(() => t.close());

async function repoToken(client: SupabaseClient, body: Record<string, unknown>) {
  const { data, error } = await client.functions.invoke('github-connect', { body: { action: 'repo-token', ...body } });
  if (!error) return { status: 200, result: (data as { result: { token: string; expiresAt: string } }).result };
  expect(error).toBeInstanceOf(FunctionsHttpError);
  return { status: ((error as FunctionsHttpError).context as Response).status, result: null };
}

describe('github-connect repo-token', () => {
  it('gives members of the owner\'s workspace a docs token, whatever the letter case', async () => {
    for (const [client, owner] of [[a, 'vexlor-demo'], [a, 'Vexlor-Demo'], [a, 'vexlor-labs'], [b, 'vexlor-guests']] as const) {
      const { status, result } = await repoToken(client, { owner, scope: 'docs' });
      expect(status).toBe(200);
      expect(result?.token).toMatch(/^vexlor-local-[0-9a-f]{40}$/);
      expect(Date.parse(result!.expiresAt)).toBeGreaterThan(Date.now());
    }
    const first = await repoToken(a, { owner: 'vexlor-demo', scope: 'docs' });
    const second = await repoToken(a, { owner: 'vexlor-demo', scope: 'docs' });
    expect(first.result?.token).not.toBe(second.result?.token);
  });

  it.each([
    ['a workspace the caller is not in', 'a', { owner: 'vexlor-guests', scope: 'docs' }, 403],
    ['another member\'s workspace', 'b', { owner: 'vexlor-labs', scope: 'docs' }, 403],
    ['an owner without a workspace', 'a', { owner: 'someone-else', scope: 'docs' }, 403],
    ['code access to a plain member', 'b', { owner: 'vexlor-demo', scope: 'code' }, 403],
    ['code access outside the caller\'s workspaces', 'a', { owner: 'vexlor-guests', scope: 'code' }, 403],
    ['a scope not offered', 'a', { owner: 'vexlor-demo', scope: 'admin' }, 400],
    ['no owner', 'a', { scope: 'docs' }, 400],
    ['no scope', 'a', { owner: 'vexlor-demo' }, 400],
  ])('refuses %s', async (_what, who, body, status) => {
    expect((await repoToken(who === 'a' ? a : b, body)).status).toBe(status);
  });

  it.each([
    ['the owner of the demo workspace', 'a', 'vexlor-demo'],
    ['the teammate in the workspace they own', 'b', 'vexlor-guests'],
  ])('gives %s a code token', async (_what, who, owner) => {
    const { status, result } = await repoToken(who === 'a' ? a : b, { owner, scope: 'code' });
    expect(status).toBe(200);
    expect(result?.token).toMatch(/^vexlor-local-[0-9a-f]{40}$/);
  });

  it('refuses callers who are not signed in', async () => {
    expect((await repoToken(t.client(), { owner: 'vexlor-demo', scope: 'docs' })).status).toBe(401);
  });
});
