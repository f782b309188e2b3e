import { createHash, randomBytes } from 'node:crypto';
import { redirectAllowed, type CloudSettings } from '../config.js';
import type { Db, Tx } from '../db.js';

/** What an authorisation flow is for: GitHub App access (installations) or a GitLab or Bitbucket connection. */
export type ProviderFlowKind = 'github' | 'gitlab' | 'bitbucket';

export const CONNECT_RETURN_PATH = '/connect/callback';
export const INSTALLATIONS_RETURN_PATH = '/github/installations/callback';

/** States are spent within this many minutes of the start, or never. */
export const STATE_TTL_MINUTES = 10;

const DISPLAY: Record<ProviderFlowKind, string> = { github: 'GitHub', gitlab: 'GitLab', bitbucket: 'Bitbucket' };
const STANDIN_PATH = '/providers/v1';

const sha256 = (s: string) => createHash('sha256').update(s).digest('base64url');

const escapeHtml = (s: string) =>
  s.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]!);

// The return page's only script: it tells the window that opened the flow how it ended (same origin
// only) and closes. Its hash is the page's script policy, so nothing else runs there.
const RETURN_SCRIPT = `(function () {
  var status = new URLSearchParams(location.search).get('status');
  status = status === 'success' || status === 'denied' ? status : 'error';
  if (window.opener) window.opener.postMessage({ type: 'vexlor:github-installations', status: status }, location.origin);
  window.close();
})();`;
const RETURN_SCRIPT_HASH = createHash('sha256').update(RETURN_SCRIPT).digest('base64');

const PAGE_STYLE = `body{font:15px system-ui,sans-serif;background:#0f1115;color:#e6e6e6;display:flex;justify-content:center;padding:48px}
main{max-width:420px;background:#181b22;border:1px solid #2a2f3a;border-radius:12px;padding:24px}
button{font:inherit;padding:8px 16px;border-radius:8px;border:1px solid #3a4150;margin-right:8px;cursor:pointer}
button[value=approve]{background:#3fb97f;color:#0f1115;border-color:#3fb97f}`;

/**
 * The git hosting providers' consent pages and the product web origin's return pages, as the local
 * cloud serves them in place of GitHub, GitLab and Bitbucket. A flow starts with a state bound to the
 * user who asked (`start`); its consent page spends the state once, within ten minutes, and only then
 * records the approval for that user: the GitHub access behind `github-installations` `result`, or a
 * new `provider_connection` with its tokens in the server-only store.
 */
export class ProviderStandin {
  constructor(
    private readonly db: Db,
    private readonly settings: CloudSettings,
  ) {}

  /**
   * Whether `address` may receive the end of a flow: an http(s) address of an allowed origin whose
   * path is exactly `returnPath`, without user information, query or fragment.
   */
  returnAllowed(address: string, returnPath: string): boolean {
    let url: URL;
    try {
      url = new URL(address);
    } catch {
      return false;
    }
    if (url.protocol !== 'http:' && url.protocol !== 'https:') return false;
    if (url.search || url.hash || url.username || url.password) return false;
    if (url.pathname !== returnPath) return false;
    return redirectAllowed(address, this.settings.redirectAllowList);
  }

  /** Records a new single-use state for `userId` and answers the consent page's address. */
  async startFlow(tx: Tx, userId: string, kind: ProviderFlowKind, redirectUri: string): Promise<string> {
    const state = randomBytes(32).toString('base64url');
    await tx.query(
      `insert into private.provider_auth_state (state_hash, user_id, kind, redirect_uri) values ($1, $2, $3, $4)`,
      [sha256(state), userId, kind, redirectUri],
    );
    return `${this.settings.publicUrl}${STANDIN_PATH}/authorize?state=${encodeURIComponent(state)}`;
  }

  /** Serves the stand-in's pages; null when `path` is none of them. */
  async handle(request: Request, url: URL): Promise<Response | null> {
    const path = url.pathname;
    if (path === CONNECT_RETURN_PATH || path === INSTALLATIONS_RETURN_PATH) {
      if (request.method !== 'GET') return null;
      return this.returnPage();
    }
    if (path === `${STANDIN_PATH}/authorize` && request.method === 'GET') {
      return this.consentPage(url.searchParams.get('state') ?? '');
    }
    if (path === `${STANDIN_PATH}/consent` && request.method === 'POST') {
      const type = request.headers.get('content-type') ?? '';
      const form = type.includes('application/x-www-form-urlencoded') ? new URLSearchParams(await request.text()) : new URLSearchParams();
      return this.consent(form.get('state') ?? '', form.get('decision') ?? '');
    }
    return null;
  }

  private returnPage(): Response {
    const html = `<!doctype html><html><head><meta charset="utf-8"><title>Vexlor</title><style>${PAGE_STYLE}</style></head>
<body><main><p>You can close this window and return to Vexlor.</p></main><script>${RETURN_SCRIPT}</script></body></html>`;
    return this.html(200, html, `script-src 'sha256-${RETURN_SCRIPT_HASH}'`);
  }

  private async liveState(stateHash: string) {
    const res = await this.db.query<{ kind: ProviderFlowKind; redirect_uri: string; user_id: string; account_name: string }>(
      `select s.kind, s.redirect_uri, s.user_id, u.account_name from private.provider_auth_state s
         join public.users u on u.id = s.user_id
       where s.state_hash = $1 and s.used_at is null and s.created_at > now() - make_interval(mins => $2)`,
      [stateHash, STATE_TTL_MINUTES],
    );
    return res.rows[0] ?? null;
  }

  private async consentPage(state: string): Promise<Response> {
    const flow = state ? await this.liveState(sha256(state)) : null;
    if (!flow) return this.failure(400, 'This authorization link is invalid, expired or already used. Start again from Vexlor.');
    const name = DISPLAY[flow.kind];
    const what = flow.kind === 'github'
      ? `Vexlor asks to read the GitHub accounts where the Vexlor App is installed for ${escapeHtml(flow.account_name)}.`
      : `Vexlor asks to connect the ${name} account of ${escapeHtml(flow.account_name)}: its groups, repositories and issues.`;
    const html = `<!doctype html><html><head><meta charset="utf-8"><title>Authorize Vexlor on ${name} (local)</title><style>${PAGE_STYLE}</style></head>
<body><main><h1>Authorize Vexlor on ${name}</h1><p>${what}</p><p><small>Local stand-in of ${name} run by the development cloud.</small></p>
<form method="post" action="${STANDIN_PATH}/consent"><input type="hidden" name="state" value="${escapeHtml(state)}">
<button type="submit" name="decision" value="approve">Approve</button><button type="submit" name="decision" value="deny">Deny</button>
</form></main></body></html>`;
    // The form posts here and is then redirected to the flow's own return address, nowhere else.
    return this.html(200, html, `form-action 'self' ${new URL(flow.redirect_uri).origin}`);
  }

  private async consent(state: string, decision: string): Promise<Response> {
    if (decision !== 'approve' && decision !== 'deny') return this.failure(400, 'Choose Approve or Deny.');
    const approve = decision === 'approve';
    const outcome = await this.db.transaction(async (tx) => {
      const spent = await tx.query<{ kind: ProviderFlowKind; redirect_uri: string; user_id: string }>(
        `update private.provider_auth_state set used_at = now(), outcome = $3
         where state_hash = $1 and used_at is null and created_at > now() - make_interval(mins => $2)
         returning kind, redirect_uri, user_id`,
        [sha256(state), STATE_TTL_MINUTES, approve ? 'approved' : 'denied'],
      );
      const flow = spent.rows[0];
      if (!flow) return null;
      if (approve && flow.kind !== 'github') await this.connect(tx, flow.user_id, flow.kind);
      return flow;
    });
    if (!outcome) return this.failure(400, 'This authorization link is invalid, expired or already used. Start again from Vexlor.');
    const target = new URL(outcome.redirect_uri);
    target.searchParams.set('status', approve ? 'success' : 'denied');
    return new Response(null, { status: 303, headers: { location: target.toString(), 'cache-control': 'no-store', 'referrer-policy': 'no-referrer' } });
  }

  /** The provider's answer to an approval: a new connection of the user with its tokens kept server-side. */
  private async connect(tx: Tx, userId: string, provider: 'gitlab' | 'bitbucket'): Promise<void> {
    let account = (await tx.query<{ external_user_id: string; login: string; avatar_url: string | null }>(
      `select external_user_id, login, avatar_url from provider_standin.account where provider = $1 and user_id = $2`,
      [provider, userId],
    )).rows[0];
    if (!account) {
      // A user the sandbox does not know gets an account of their own with only a personal namespace.
      const created = await tx.query<{ external_user_id: string; login: string; avatar_url: string | null }>(
        `insert into provider_standin.account (provider, user_id, external_user_id, login)
         select $1, u.id, $1 || '-user-' || u.id, u.account_name from public.users u where u.id = $2
         returning external_user_id, login, avatar_url`,
        [provider, userId],
      );
      account = created.rows[0];
      await tx.query(`insert into provider_standin.org (provider, external_id, name, kind) values ($1, $2, $3, 'user')`,
        [provider, account.external_user_id, account.login]);
      await tx.query(`insert into provider_standin.org_access (provider, org_external_id, external_user_id) values ($1, $2, $2)`,
        [provider, account.external_user_id]);
    }
    const connection = await tx.query<{ id: string }>(
      `insert into public.provider_connection (user_id, provider, external_user_id, login, avatar_url, base_url, scopes)
       values ($1, $2, $3, $4, $5, $6, $7) returning id`,
      [userId, provider, account.external_user_id, account.login, account.avatar_url,
        provider === 'gitlab' ? 'https://gitlab.com' : 'https://bitbucket.org',
        provider === 'gitlab' ? ['read_user', 'read_api', 'read_repository'] : ['account', 'repository', 'issue']],
    );
    await tx.query(
      `insert into private.provider_token (connection_id, access_token, refresh_token, expires_at)
       values ($1, $2, $3, now() + interval '2 hours')`,
      [connection.rows[0].id, randomBytes(24).toString('base64url'), randomBytes(24).toString('base64url')],
    );
  }

  private failure(status: number, text: string): Response {
    const html = `<!doctype html><html><head><meta charset="utf-8"><title>Vexlor</title><style>${PAGE_STYLE}</style></head>
<body><main><h1>Authorization failed</h1><p>${escapeHtml(text)}</p></main></body></html>`;
    return this.html(status, html, "form-action 'none'");
  }

  private html(status: number, html: string, policy: string): Response {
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
