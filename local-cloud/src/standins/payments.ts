import { createHash, randomBytes } from 'node:crypto';
import type { CloudSettings } from '../config.js';
import type { Db, Tx } from '../db.js';

// Stand-in of the payment provider: the checkout and portal pages the `billing` function hands out.
// Each page belongs to one single-use session (made by `billing`, bound to the user and workspace,
// spent within SESSION_TTL_MINUTES); paying starts the subscription here as the provider's webhook
// would in the real service. Only the local cloud serves these pages.

export const PAYMENTS_PATH = '/payments/v1';
export const SESSION_TTL_MINUTES = 30;
export const TRIAL_DAYS = 14;


export const sha256 = (s: string) => createHash('sha256').update(s).digest('base64url');
export const newSessionToken = () => randomBytes(32).toString('base64url');

/** The origin a payment page returns to: an http(s) origin as given, null for any other (the app shell's own scheme). */
export function returnOriginOf(origin: string | null): string | null {
  if (!origin) return null;
  let url: URL;
  try {
    url = new URL(origin);
  } catch {
    return null;
  }
  if ((url.protocol !== 'http:' && url.protocol !== 'https:') || url.username || url.password) return null;
  return url.origin === origin ? origin : null;
}

const escapeHtml = (s: string) =>
  s.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]!);

const PAGE_STYLE = `body{font:15px system-ui,sans-serif;background:#0f1115;color:#e6e6e6;display:flex;justify-content:center;padding:48px}
main{max-width:440px;background:#181b22;border:1px solid #2a2f3a;border-radius:12px;padding:24px}
dt{color:#9aa3b2}dd{margin:0 0 12px}
button{font:inherit;padding:8px 16px;border-radius:8px;border:1px solid #3a4150;margin-right:8px;cursor:pointer}
button[value=pay],button[value=cancel-subscription]{background:#3fb97f;color:#0f1115;border-color:#3fb97f}`;

const PLAN_NAMES: Record<string, string> = { pro: 'Pro', business: 'Business', free: 'Free', enterprise: 'Enterprise' };

interface Session {
  workspace_id: string;
  workspace_name: string;
  user_id: string;
  kind: 'checkout' | 'payg' | 'portal';
  plan: string | null;
  price_jpy: number | null;
  return_origin: string | null;
  return_path: string;
}

export class PaymentStandin {
  constructor(
    private readonly db: Db,
    private readonly settings: CloudSettings,
  ) {}

  /** Serves the stand-in's pages; null when `path` is none of them. */
  async handle(request: Request, url: URL): Promise<Response | null> {
    const page = url.pathname === `${PAYMENTS_PATH}/checkout` ? 'checkout' : url.pathname === `${PAYMENTS_PATH}/portal` ? 'portal' : null;
    if (!page) return null;
    if (request.method === 'GET') return this.page(page, url.searchParams.get('session') ?? '');
    if (request.method !== 'POST') return null;
    const type = request.headers.get('content-type') ?? '';
    const form = type.includes('application/x-www-form-urlencoded') ? new URLSearchParams(await request.text()) : new URLSearchParams();
    return this.decide(page, form.get('session') ?? '', form.get('decision') ?? '');
  }

  private async live(tx: Db | Tx, token: string, forUpdate: boolean): Promise<Session | null> {
    if (!token) return null;
    const res = await tx.query<Session>(
      `select s.workspace_id, w.name as workspace_name, s.user_id, s.kind, s.plan, bp.price_jpy, s.return_origin, s.return_path
       from private.billing_session s join public.workspace w on w.id = s.workspace_id
         left join public.billing_plan bp on bp.id = s.plan
       where s.token_hash = $1 and s.used_at is null and s.created_at > now() - make_interval(mins => $2)
         and exists (select 1 from public.membership m where m.workspace_id = s.workspace_id and m.user_id = s.user_id
           and m.role in ('owner', 'admin'))
       ${forUpdate ? 'for update of s' : ''}`,
      [sha256(token), SESSION_TTL_MINUTES]);
    return res.rows[0] ?? null;
  }

  private async page(page: 'checkout' | 'portal', token: string): Promise<Response> {
    const session = await this.live(this.db, token, false);
    if (!session || (page === 'portal') !== (session.kind === 'portal')) return this.failure();
    const hidden = `<input type="hidden" name="session" value="${escapeHtml(token)}">`;
    let body: string;
    if (page === 'checkout') {
      const plan = session.kind === 'payg' ? 'Pay as you go (AI credits beyond the grant)' : PLAN_NAMES[session.plan ?? ''] ?? session.plan ?? '';
      const price = session.kind === 'payg' ? '¥1 per credit, billed monthly' : `¥${(session.price_jpy ?? 0).toLocaleString('en-US')} / month`;
      body = `<h1>Checkout</h1><dl><dt>Workspace</dt><dd>${escapeHtml(session.workspace_name)}</dd><dt>Plan</dt><dd>${escapeHtml(plan)}</dd>
<dt>Price</dt><dd>${escapeHtml(price)}</dd></dl>
<form method="post" action="${PAYMENTS_PATH}/checkout">${hidden}<button type="submit" name="decision" value="pay">Pay</button><button type="submit" name="decision" value="cancel">Cancel</button></form>`;
    } else {
      body = `<h1>Subscription</h1><dl><dt>Workspace</dt><dd>${escapeHtml(session.workspace_name)}</dd></dl>
<form method="post" action="${PAYMENTS_PATH}/portal">${hidden}<button type="submit" name="decision" value="cancel-subscription">Cancel subscription</button><button type="submit" name="decision" value="back">Back</button></form>`;
    }
    const html = `<!doctype html><html><head><meta charset="utf-8"><title>Payments (local)</title><style>${PAGE_STYLE}</style></head>
<body><main>${body}<p><small>Local stand-in of the payment provider run by the development cloud.</small></p></main></body></html>`;
    return this.html(200, html, `form-action 'self'${session.return_origin ? ` ${session.return_origin}` : ''}`);
  }

  private async decide(page: 'checkout' | 'portal', token: string, decision: string): Promise<Response> {
    const allowed = page === 'checkout' ? ['pay', 'cancel'] : ['cancel-subscription', 'back'];
    if (!allowed.includes(decision)) return this.failure(400, 'Choose one of the buttons.');
    const outcome = await this.db.transaction(async (tx) => {
      const session = await this.live(tx, token, true);
      if (!session || (page === 'portal') !== (session.kind === 'portal')) return null;
      await tx.query(`update private.billing_session set used_at = now() where token_hash = $1`, [sha256(token)]);
      if (decision === 'pay') await this.pay(tx, session);
      if (decision === 'cancel-subscription') {
        await tx.query(`update public.subscription set cancel_at_period_end = true where workspace_id = $1`, [session.workspace_id]);
      }
      return session;
    });
    if (!outcome) return this.failure();
    const result = decision === 'pay' ? 'success' : decision === 'cancel' ? 'canceled' : null;
    if (!outcome.return_origin) {
      const html = `<!doctype html><html><head><meta charset="utf-8"><title>Vexlor</title><style>${PAGE_STYLE}</style></head>
<body><main><p>${result === 'success' ? 'Payment complete.' : result === 'canceled' ? 'Checkout canceled.' : 'Done.'}</p>
<p>You can close this window and return to Vexlor.</p></main></body></html>`;
      return this.html(200, html, "form-action 'none'");
    }
    const target = new URL(outcome.return_path, outcome.return_origin);
    if (target.origin !== outcome.return_origin) return this.failure();
    if (result) target.searchParams.set('billing', result);
    return new Response(null, { status: 303, headers: { location: target.toString(), 'cache-control': 'no-store', 'referrer-policy': 'no-referrer' } });
  }

  /** What the provider reports after a payment: the subscription starts, or pay-as-you-go is switched on. */
  private async pay(tx: Tx, session: Session): Promise<void> {
    if (session.kind === 'payg') {
      await tx.query(`update public.workspace set overage_enabled = true where id = $1`, [session.workspace_id]);
      return;
    }
    const trial = (await tx.query<{ trial_used: boolean }>(`select trial_used from public.workspace where id = $1`, [session.workspace_id])).rows[0];
    const trialing = !trial.trial_used;
    await tx.query(
      `insert into public.subscription (workspace_id, plan, status, cancel_at_period_end, current_period_end, trial_end)
       values ($1, $2, $3, false, now() + case when $3 = 'trialing' then make_interval(days => $4) else interval '1 month' end,
         case when $3 = 'trialing' then now() + make_interval(days => $4) end)
       on conflict (workspace_id) do update set plan = excluded.plan, status = excluded.status, cancel_at_period_end = false,
         current_period_end = excluded.current_period_end, trial_end = excluded.trial_end`,
      [session.workspace_id, session.plan, trialing ? 'trialing' : 'active', TRIAL_DAYS]);
    await tx.query(`update public.workspace set plan = $2, trial_used = true where id = $1`, [session.workspace_id, session.plan]);
  }

  private failure(status = 400, text = 'This payment link is invalid, expired or already used. Start again from Vexlor.'): Response {
    const html = `<!doctype html><html><head><meta charset="utf-8"><title>Vexlor</title><style>${PAGE_STYLE}</style></head>
<body><main><h1>Payment page unavailable</h1><p>${escapeHtml(text)}</p></main></body></html>`;
    return this.html(status, html, "form-action 'none'");
  }

  private html(status: number, html: string, policy: string): Response {
    void this.settings;
    return new Response(html, {
      status,
      headers: {
        'content-type': 'text/html; charset=utf-8',
        'content-security-policy': `default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; frame-ancestors 'none'; ${policy}`,
        'x-frame-options': 'DENY',
        'referrer-policy': 'no-referrer',
        'cache-control': 'no-store',
      },
    });
  }
}
