// `billing`: the workspace's plan, subscription and AI credits, and the way to the payment provider
// (its stand-in pages in this cloud). Members read; owners and admins pay, change and cancel.
import type { Tx } from '../db.js';
import { FunctionError, type ActionHandler, type EdgeFunction, type FunctionContext } from '../functions.js';
import { PAYMENTS_PATH, newSessionToken, returnOriginOf, sha256 } from '../standins/payments.js';
import { PROJECT_LIMIT_EXCEEDED } from './projects.js';
import { badRequest, id, text } from './work-args.js';

const MANAGERS = ['owner', 'admin'];
const PAID_PLANS = ['pro', 'business'];
const LIVE_STATUSES = ['trialing', 'active', 'past_due', 'unpaid', 'paused'];
const OVERAGE_UNIT_PRICE_JPY = 1;

/** An in-app path: one leading "/", no second one right after it, no backslash or control character. */
const IN_APP_PATH = /^\/(?![/\\])[^\\\s]*$/;

function returnPath(args: Record<string, unknown>): string {
  const value = text(args, 'returnPath');
  if (!IN_APP_PATH.test(value) || value.length > 200) throw badRequest('returnPath must be an in-app path starting with one "/"');
  return value;
}

async function callerRole(ctx: FunctionContext, workspaceId: string): Promise<string> {
  const found = await ctx.asService((tx) =>
    tx.query<{ role: string }>(`select role from public.membership where workspace_id = $1 and user_id = $2`, [workspaceId, ctx.userId]));
  if (!found.rows.length) throw new FunctionError(403, 'not a member of this workspace');
  return found.rows[0].role;
}

async function requireManager(ctx: FunctionContext, workspaceId: string): Promise<void> {
  if (!MANAGERS.includes(await callerRole(ctx, workspaceId))) throw new FunctionError(403, 'only owners and admins manage billing');
}

interface SubscriptionRow {
  plan: string;
  status: string;
  cancelAtPeriodEnd: boolean;
  currentPeriodEnd: string;
  trialEnd: string | null;
}

async function subscriptionOf(tx: Tx, workspaceId: string): Promise<SubscriptionRow | null> {
  const found = await tx.query<SubscriptionRow>(
    `select plan, status, cancel_at_period_end as "cancelAtPeriodEnd", current_period_end as "currentPeriodEnd", trial_end as "trialEnd"
     from public.subscription where workspace_id = $1`, [workspaceId]);
  const row = found.rows[0];
  if (!row) return null;
  const iso = (v: unknown) => (v instanceof Date ? v.toISOString() : v === null ? null : String(v));
  return { ...row, currentPeriodEnd: iso(row.currentPeriodEnd)!, trialEnd: iso(row.trialEnd) };
}

export const isLive = (s: SubscriptionRow | null) => !!s && s.plan !== 'free' && LIVE_STATUSES.includes(s.status);

const status: ActionHandler = async (args, ctx) => {
  const workspaceId = id(args, 'workspaceId');
  const role = await callerRole(ctx, workspaceId);
  return ctx.asService(async (tx) => {
    const ws = (await tx.query<{ plan: string; price_jpy: number | null; project_limit: number | null; overage_enabled: boolean; trial_used: boolean }>(
      `select w.plan, bp.price_jpy, bp.project_limit, w.overage_enabled, w.trial_used
       from public.workspace w join public.billing_plan bp on bp.id = w.plan where w.id = $1`, [workspaceId])).rows[0];
    const subscription = await subscriptionOf(tx, workspaceId);
    const grant = (await tx.query<{ included: number; carried_over: number; period_start: Date; period_end: Date }>(
      `select included, carried_over, period_start, period_end from public.credit_grant
       where workspace_id = $1 and period_start <= now() order by period_start desc limit 1`, [workspaceId])).rows[0];
    const included = grant?.included ?? 0;
    const carriedOver = grant?.carried_over ?? 0;
    const used = grant
      ? Number((await tx.query<{ used: string }>(
        `select coalesce(sum(credits), 0)::text as used from public.credit_usage
         where workspace_id = $1 and created_at >= $2 and created_at < $3`, [workspaceId, grant.period_start, grant.period_end])).rows[0].used)
      : 0;
    const available = included + carriedOver;
    const remaining = Math.max(0, available - used);
    const overage = Math.max(0, used - Math.max(0, available));
    return {
      plan: ws.plan,
      planConfig: { priceJpy: ws.price_jpy, projectLimit: ws.project_limit },
      subscription,
      role,
      credits: { included, carriedOver, used, remaining, overage, periodEnd: grant ? grant.period_end.toISOString() : null },
      overageEnabled: ws.overage_enabled,
      overageUnitPriceJpy: OVERAGE_UNIT_PRICE_JPY,
      canStartSession: remaining > 0 || ws.overage_enabled,
      trialEligible: !ws.trial_used && !isLive(subscription),
    };
  });
};

const usageBreakdown: ActionHandler = async (args, ctx) => {
  const workspaceId = id(args, 'workspaceId');
  await requireManager(ctx, workspaceId);
  return ctx.asService(async (tx) => {
    const rows = await tx.query<Record<string, unknown>>(
      `select u.user_id as "userId", us.display_name as "displayName", us.account_name as "accountName",
         us.avatar_url as "avatarUrl", u.feature, sum(u.credits)::int as credits
       from public.credit_usage u
       left join public.users us on us.id = u.user_id
       where u.workspace_id = $1 and u.created_at >= coalesce(
         (select period_start from public.credit_grant g where g.workspace_id = $1 and g.period_start <= now()
          order by period_start desc limit 1), date_trunc('month', now()))
       group by u.user_id, us.display_name, us.account_name, us.avatar_url, u.feature
       order by u.user_id nulls last, u.feature`, [workspaceId]);
    return { rows: rows.rows };
  });
};

function planArg(args: Record<string, unknown>, allowed: string[]): string {
  const plan = text(args, 'plan');
  if (!allowed.includes(plan)) throw badRequest(`plan must be one of ${allowed.join(', ')}`);
  return plan;
}

/** Opens a session of the payment stand-in and answers its page's address. */
async function openSession(ctx: FunctionContext, workspaceId: string, kind: 'checkout' | 'payg' | 'portal', plan: string | null, path: string) {
  const token = newSessionToken();
  await ctx.asService((tx) =>
    tx.query(
      `insert into private.billing_session (token_hash, workspace_id, user_id, kind, plan, return_origin, return_path)
       values ($1, $2, $3, $4, $5, $6, $7)`,
      [sha256(token), workspaceId, ctx.userId, kind, plan, returnOriginOf(ctx.headers.get('origin')), path]));
  const base = ctx.functionsBase.replace(/\/functions\/v1$/, '');
  return { url: `${base}${PAYMENTS_PATH}/${kind === 'portal' ? 'portal' : 'checkout'}?session=${encodeURIComponent(token)}` };
}

const checkout: ActionHandler = async (args, ctx) => {
  const workspaceId = id(args, 'workspaceId');
  const plan = planArg(args, PAID_PLANS);
  const path = returnPath(args);
  await requireManager(ctx, workspaceId);
  return openSession(ctx, workspaceId, 'checkout', plan, path);
};

const paygCheckout: ActionHandler = async (args, ctx) => {
  const workspaceId = id(args, 'workspaceId');
  const path = returnPath(args);
  await requireManager(ctx, workspaceId);
  return openSession(ctx, workspaceId, 'payg', null, path);
};

const portal: ActionHandler = async (args, ctx) => {
  const workspaceId = id(args, 'workspaceId');
  const path = returnPath(args);
  await requireManager(ctx, workspaceId);
  return openSession(ctx, workspaceId, 'portal', null, path);
};

/** Whether the workspace's projects fit a plan; throws the 409 the front end recognises when not. */
export async function requireProjectsFit(tx: Tx, workspaceId: string, plan: string): Promise<void> {
  const fit = await tx.query<{ fits: boolean }>(
    `select bp.project_limit is null or (select count(*) from public.project where workspace_id = $1) <= bp.project_limit as fits
     from public.billing_plan bp where bp.id = $2`, [workspaceId, plan]);
  if (!fit.rows[0]?.fits) {
    throw new FunctionError(409, `${PROJECT_LIMIT_EXCEEDED}: the workspace has more projects than the plan allows`, { code: PROJECT_LIMIT_EXCEEDED });
  }
}

const changePlan: ActionHandler = async (args, ctx) => {
  const workspaceId = id(args, 'workspaceId');
  const plan = planArg(args, ['free', ...PAID_PLANS]);
  await requireManager(ctx, workspaceId);
  return ctx.asService(async (tx) => {
    const subscription = await subscriptionOf(tx, workspaceId);
    if (!isLive(subscription)) throw new FunctionError(409, 'no live subscription: start a checkout');
    await requireProjectsFit(tx, workspaceId, plan);
    if (plan === 'free') {
      // Leaving the paid plans ends the subscription at the end of the paid period.
      await tx.query(`update public.subscription set cancel_at_period_end = true where workspace_id = $1`, [workspaceId]);
    } else {
      await tx.query(`update public.subscription set plan = $2, cancel_at_period_end = false where workspace_id = $1`, [workspaceId, plan]);
      await tx.query(`update public.workspace set plan = $2 where id = $1`, [workspaceId, plan]);
    }
    return { plan };
  });
};

const cancel: ActionHandler = async (args, ctx) => {
  const workspaceId = id(args, 'workspaceId');
  await requireManager(ctx, workspaceId);
  return ctx.asService(async (tx) => {
    if (!isLive(await subscriptionOf(tx, workspaceId))) throw new FunctionError(409, 'no live subscription');
    await tx.query(`update public.subscription set cancel_at_period_end = true where workspace_id = $1`, [workspaceId]);
    return { cancelAtPeriodEnd: true };
  });
};

export const billingFunction: EdgeFunction = {
  actions: {
    status,
    'usage-breakdown': usageBreakdown,
    checkout,
    'payg-checkout': paygCheckout,
    portal,
    'change-plan': changePlan,
    cancel,
  },
};
