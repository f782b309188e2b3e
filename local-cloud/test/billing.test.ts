import { FunctionsHttpError, type SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { BASE_URL, DEMO, startCloud, type TestCloud } from './support.js';

// The demo workspace pays for Pro (owner: demo user, plain member: teammate); the labs workspace of
// the demo user is on the free plan and has never had a trial.
const LABS = '00000000-0000-4000-8000-0000000000b1';
const APP = 'http://127.0.0.1:5173';

let t: TestCloud;
let owner: SupabaseClient;
let member: SupabaseClient;
let stranger: SupabaseClient;

async function invoke(client: SupabaseClient, body: Record<string, unknown>, origin?: string) {
  return client.functions.invoke('billing', { body, headers: origin ? { origin } : {} });
}
async function call<T = Record<string, unknown>>(client: SupabaseClient, body: Record<string, unknown>, origin?: string): Promise<T> {
  const { data, error } = await invoke(client, body, origin);
  if (error) throw new Error(`${String(body.action)}: ${await (error as FunctionsHttpError).context.text()}`);
  return data.result as T;
}
async function refusal(client: SupabaseClient, body: Record<string, unknown>) {
  const { error } = await invoke(client, body);
  expect(error, `${String(body.action)} should be refused`).toBeInstanceOf(FunctionsHttpError);
  const response = (error as FunctionsHttpError).context as Response;
  return { status: response.status, error: ((await response.json()) as { error: string }).error };
}

/** Opens a stand-in page and presses one of its buttons, as a browser would. */
async function press(url: string, decision: string): Promise<Response> {
  const page = await t.cloud.fetch(url);
  expect(page.status).toBe(200);
  const session = new URL(url).searchParams.get('session')!;
  return t.cloud.fetch(new URL(new URL(url).pathname, BASE_URL).toString(), {
    method: 'POST',
    headers: { 'content-type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({ session, decision }).toString(),
    redirect: 'manual',
  });
}

interface Status {
  plan: string;
  planConfig: { priceJpy: number | null; projectLimit: number | null };
  subscription: { plan: string; status: string; cancelAtPeriodEnd: boolean; trialEnd: string | null } | null;
  role: string;
  credits: { included: number; carriedOver: number; used: number; remaining: number; overage: number; periodEnd: string };
  overageEnabled: boolean;
  canStartSession: boolean;
  trialEligible: boolean;
}
const statusOf = (client: SupabaseClient, workspaceId: string) => call<Status>(client, { action: 'status', workspaceId });

beforeAll(async () => {
  t = await startCloud();
  owner = await t.signedIn(DEMO.emailA);
  member = await t.signedIn(DEMO.emailB);
  stranger = t.client();
  const { error } = await stranger.auth.signUp({ email: 'outsider@example.test', password: 'secret-123' });
  if (error) throw error;
});
afterAll(() => t.close());

describe('billing: reads', () => {
  it('gives every member the status with their own role', async () => {
    const mine = await statusOf(owner, DEMO.workspace);
    expect(mine).toMatchObject({
      plan: 'pro', planConfig: { priceJpy: 4980, projectLimit: 10 }, role: 'owner',
      subscription: { plan: 'pro', status: 'active', cancelAtPeriodEnd: false },
      credits: { included: 5000, carriedOver: 0, used: 2090, remaining: 2910, overage: 0 },
      overageEnabled: false, canStartSession: true, trialEligible: false,
    });
    expect((await statusOf(member, DEMO.workspace)).role).toBe('member');
    const labs = await statusOf(owner, LABS);
    expect(labs).toMatchObject({ plan: 'free', planConfig: { priceJpy: 0, projectLimit: 3 }, subscription: null, trialEligible: true });
  });

  it('counts overage beyond the grant and blocks new sessions without pay-as-you-go', async () => {
    await t.db.query(`insert into public.credit_usage (workspace_id, user_id, feature, credits, created_at)
      values ($1, $2, 'agent', 400, date_trunc('month', now()) + interval '6 hours')`, [LABS, DEMO.userA]);
    const labs = await statusOf(owner, LABS);
    expect(labs.credits).toMatchObject({ included: 500, used: 900, remaining: 0, overage: 400 });
    expect(labs.canStartSession).toBe(false);
    await t.db.query(`delete from public.credit_usage where workspace_id = $1 and credits = 400`, [LABS]);
  });

  it('breaks usage down for owners and admins only, a deleted user included', async () => {
    const { rows } = await call<{ rows: Record<string, unknown>[] }>(owner, { action: 'usage-breakdown', workspaceId: DEMO.workspace });
    expect(rows).toHaveLength(5);
    expect(rows[0]).toMatchObject({ userId: DEMO.userA, displayName: 'Demo User', accountName: 'demo', feature: 'agent', credits: 1200 });
    expect(rows).toContainEqual(expect.objectContaining({ userId: null, displayName: null, feature: 'agent', credits: 90 }));
    expect((await refusal(member, { action: 'usage-breakdown', workspaceId: DEMO.workspace })).status).toBe(403);
  });

  it('refuses non-members everything', async () => {
    for (const action of ['status', 'usage-breakdown', 'cancel']) {
      expect((await refusal(stranger, { action, workspaceId: DEMO.workspace })).status).toBe(403);
    }
    expect((await refusal(stranger, { action: 'checkout', workspaceId: DEMO.workspace, plan: 'pro', returnPath: '/billing' })).status).toBe(403);
  });
});

describe('billing: payment pages', () => {
  it.each(['billing', '//evil.example/billing', '/\\evil.example', 'https://evil.example/billing', '/bil ling', ''])(
    'refuses the return path %j', async (returnPath) => {
      const refused = await refusal(owner, { action: 'portal', workspaceId: DEMO.workspace, returnPath });
      expect(refused.status).toBe(400);
    });

  it('lets only owners and admins start a checkout, of a paid plan', async () => {
    expect((await refusal(member, { action: 'checkout', workspaceId: DEMO.workspace, plan: 'business', returnPath: '/billing' })).status).toBe(403);
    expect((await refusal(owner, { action: 'checkout', workspaceId: LABS, plan: 'free', returnPath: '/billing' })).status).toBe(400);
    expect((await refusal(member, { action: 'payg-checkout', workspaceId: DEMO.workspace, returnPath: '/billing' })).status).toBe(403);
  });

  it('cancelling the checkout returns with "canceled" and changes nothing', async () => {
    const { url } = await call<{ url: string }>(owner, { action: 'checkout', workspaceId: LABS, plan: 'pro', returnPath: '/billing' }, APP);
    const back = await press(url, 'cancel');
    expect(back.status).toBe(303);
    expect(back.headers.get('location')).toBe(`${APP}/billing?billing=canceled`);
    expect((await statusOf(owner, LABS)).subscription).toBeNull();
  });

  it('paying starts a trial of the plan, once', async () => {
    const { url } = await call<{ url: string }>(owner, { action: 'checkout', workspaceId: LABS, plan: 'pro', returnPath: '/billing' }, APP);
    expect(url.startsWith(`${BASE_URL}/payments/v1/checkout?session=`)).toBe(true);
    const page = await (await t.cloud.fetch(url)).text();
    for (const text of ['vexlor-labs', 'Pro', '¥4,980', '>Pay<', '>Cancel<']) expect(page).toContain(text);
    const back = await press(url, 'pay');
    expect(back.headers.get('location')).toBe(`${APP}/billing?billing=success`);
    const labs = await statusOf(owner, LABS);
    expect(labs).toMatchObject({ plan: 'pro', subscription: { plan: 'pro', status: 'trialing' }, trialEligible: false });
    expect(Date.parse(labs.subscription!.trialEnd!)).toBeGreaterThan(Date.now());
    // The session is spent.
    expect((await t.cloud.fetch(url)).status).toBe(400);
  });

  it('a checkout from the app shell ends on a page of its own', async () => {
    const { url } = await call<{ url: string }>(owner, { action: 'payg-checkout', workspaceId: LABS, returnPath: '/billing' }, 'vexlor-app://localhost');
    const done = await press(url, 'pay');
    expect(done.status).toBe(200);
    expect(done.headers.get('content-security-policy')).toContain("default-src 'none'");
    expect(await done.text()).toContain('You can close this window and return to Vexlor.');
    expect(await statusOf(owner, LABS)).toMatchObject({ overageEnabled: true, canStartSession: true });
  });

  it('refuses forged, unknown and mismatched sessions', async () => {
    const { url } = await call<{ url: string }>(owner, { action: 'portal', workspaceId: LABS, returnPath: '/billing' }, APP);
    const token = new URL(url).searchParams.get('session')!;
    expect((await t.cloud.fetch(`${BASE_URL}/payments/v1/checkout?session=${token}`)).status).toBe(400);
    expect((await t.cloud.fetch(`${BASE_URL}/payments/v1/portal?session=forged`)).status).toBe(400);
    const wrong = await t.cloud.fetch(`${BASE_URL}/payments/v1/portal`, {
      method: 'POST', headers: { 'content-type': 'application/x-www-form-urlencoded' },
      body: new URLSearchParams({ session: token, decision: 'pay' }).toString(), redirect: 'manual' });
    expect(wrong.status).toBe(400);
  });

  it('the portal cancels at the period end and goes back', async () => {
    const { url } = await call<{ url: string }>(owner, { action: 'portal', workspaceId: LABS, returnPath: '/billing' }, APP);
    const page = await (await t.cloud.fetch(url)).text();
    expect(page).toContain('Cancel subscription');
    expect(page).toContain('>Back<');
    const back = await press(url, 'cancel-subscription');
    expect(back.headers.get('location')).toBe(`${APP}/billing`);
    expect((await statusOf(owner, LABS)).subscription).toMatchObject({ status: 'trialing', cancelAtPeriodEnd: true });
  });
});

describe('billing: change-plan and cancel', () => {
  it('refuses a plan the projects do not fit, then changes', async () => {
    for (const key of ['C2', 'C3', 'C4']) {
      await t.db.query(`insert into public.project (workspace_id, name, key) values ($1, $2, $2)`, [LABS, key]);
    }
    expect((await refusal(member, { action: 'change-plan', workspaceId: DEMO.workspace, plan: 'business' })).status).toBe(403);
    const refused = await refusal(owner, { action: 'change-plan', workspaceId: LABS, plan: 'free' });
    expect(refused.status).toBe(409);
    expect(refused.error).toContain('project_limit_exceeded');
    await call(owner, { action: 'change-plan', workspaceId: LABS, plan: 'business' });
    expect(await statusOf(owner, LABS)).toMatchObject({ plan: 'business', planConfig: { projectLimit: null }, subscription: { plan: 'business', cancelAtPeriodEnd: false } });
  });

  it('cancels a live subscription at the period end, for owners only', async () => {
    expect((await refusal(member, { action: 'cancel', workspaceId: DEMO.workspace })).status).toBe(403);
    await call(owner, { action: 'cancel', workspaceId: DEMO.workspace });
    expect((await statusOf(owner, DEMO.workspace)).subscription).toMatchObject({ status: 'active', cancelAtPeriodEnd: true });
  });

  it('needs a live subscription to change or cancel', async () => {
    await t.db.query(`delete from public.subscription where workspace_id = $1`, [DEMO.workspace]);
    expect((await refusal(owner, { action: 'change-plan', workspaceId: DEMO.workspace, plan: 'business' })).status).toBe(409);
    expect((await refusal(owner, { action: 'cancel', workspaceId: DEMO.workspace })).status).toBe(409);
  });
});
