import { createHash, randomBytes, scrypt as scryptCb, timingSafeEqual } from 'node:crypto';
import { promisify } from 'node:util';
import { redirectAllowed, type CloudSettings } from './config.js';
import type { Db } from './db.js';
import { signJwt, verifyJwt, type Claims } from './jwt.js';

const scrypt = promisify(scryptCb) as (pw: string, salt: Buffer, len: number) => Promise<Buffer>;

/** A message the local cloud would have mailed; tests read it through the mail hook. */
export interface Mail { to: string; kind: 'recovery' | 'invitation'; link: string }

export interface Reply { status: number; body?: unknown; headers?: Record<string, string>; html?: string }

const sha256 = (s: string) => createHash('sha256').update(s).digest('base64url');
const randomToken = (bytes = 32) => randomBytes(bytes).toString('base64url');

export async function hashPassword(password: string): Promise<string> {
  const salt = randomBytes(16);
  const hash = await scrypt(password, salt, 32);
  return `scrypt$${salt.toString('base64')}$${hash.toString('base64')}`;
}

async function checkPassword(password: string, stored: string | null): Promise<boolean> {
  const [kind, salt, hash] = (stored ?? '').split('$');
  if (kind !== 'scrypt' || !salt || !hash) return false;
  const given = await scrypt(password, Buffer.from(salt, 'base64'), 32);
  const expected = Buffer.from(hash, 'base64');
  return given.length === expected.length && timingSafeEqual(given, expected);
}

function authError(status: number, errorCode: string, msg: string): Reply {
  return { status, body: { code: status, error_code: errorCode, msg } };
}

function accountNameTaken(name: string): Reply {
  return authError(422, 'account_name_taken', `The account name "${name}" is already taken. Choose another one.`);
}

/** The external sign-in providers the local consent page stands in for. */
const PROVIDERS = ['github', 'google', 'apple'];

const escapeHtml = (s: string) =>
  s.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]!);

interface UserRow {
  id: string;
  email: string;
  encrypted_password: string | null;
  raw_user_meta_data: Record<string, unknown>;
  raw_app_meta_data: Record<string, unknown>;
  email_confirmed_at: string | null;
  last_sign_in_at: string | null;
  created_at: string;
  updated_at: string;
}

const iso = (v: unknown) => (v instanceof Date ? v.toISOString() : (v as string | null));

function userJson(u: UserRow) {
  return {
    id: u.id,
    aud: 'authenticated',
    role: 'authenticated',
    email: u.email,
    email_confirmed_at: iso(u.email_confirmed_at),
    confirmed_at: iso(u.email_confirmed_at),
    phone: '',
    last_sign_in_at: iso(u.last_sign_in_at),
    app_metadata: u.raw_app_meta_data,
    user_metadata: u.raw_user_meta_data,
    identities: [],
    created_at: iso(u.created_at),
    updated_at: iso(u.updated_at),
    is_anonymous: false,
  };
}

const MAX_LIVE_SESSIONS = 10_000;

/** The auth endpoints the client library calls, with PKCE codes, rotating refresh tokens and HS256 access tokens. */
export class AuthApi {
  constructor(
    private db: Db,
    private settings: CloudSettings,
    private onMail: (mail: Mail) => void,
    /** Told the ids of sessions as they are revoked (sign-out, a replayed refresh token). */
    private onSessionsRevoked: (sessionIds: string[]) => void = () => {},
  ) {}

  private redirectAllowed(url: string | null): boolean {
    return redirectAllowed(url, this.settings.redirectAllowList);
  }

  /**
   * Sessions found live, while the database's announcements of ended sessions are heard (see
   * `watchSessions`): a token of one of them needs no query. Null when not watching.
   */
  private liveSessions: Set<string> | null = null;
  /** Counts the ended sessions heard: a lookup that saw one end meanwhile is not remembered. */
  private sessionsEnded = 0;

  /** Starts remembering live sessions, forgetting each as the database announces its end. */
  async watchSessions(): Promise<() => Promise<void>> {
    const off = await this.db.listen('local_cloud_session_ended', (id) => {
      this.sessionsEnded++;
      this.liveSessions?.delete(id);
    });
    this.liveSessions = new Set();
    return async () => {
      this.liveSessions = null;
      await off();
    };
  }

  /** Verifies an access token and that its session is still live. */
  async verifyAccessToken(token: string): Promise<Claims | null> {
    const claims = verifyJwt(token, this.settings.jwtSecret);
    if (!claims) return null;
    if (claims.role !== 'authenticated') return claims;
    const sessionId = claims.session_id;
    if (typeof sessionId === 'string' && this.liveSessions?.has(sessionId)) return claims;
    const heard = this.sessionsEnded;
    const live = await this.db.query(`select 1 from auth.sessions where id = $1 and revoked_at is null`, [sessionId]);
    if (!live.rows.length) return null;
    if (typeof sessionId === 'string' && this.liveSessions && heard === this.sessionsEnded) {
      if (this.liveSessions.size >= MAX_LIVE_SESSIONS) this.liveSessions.clear();
      this.liveSessions.add(sessionId);
    }
    return claims;
  }

  async handle(method: string, path: string, params: URLSearchParams, body: Record<string, unknown>, bearer: string | null): Promise<Reply> {
    const route = `${method} ${path}`;
    switch (route) {
      case 'GET /settings':
        return { status: 200, body: { external: { email: true, github: true, google: true, apple: true }, disable_signup: false, mailer_autoconfirm: true } };
      case 'GET /health':
        return { status: 200, body: { name: 'local-cloud-auth' } };
      case 'POST /signup':
        return this.signUp(body);
      case 'POST /token':
        return this.token(params.get('grant_type'), body);
      case 'GET /user':
      case 'PUT /user':
        return this.user(method, body, bearer);
      case 'POST /logout':
        return this.logout(params.get('scope') ?? 'global', bearer);
      case 'POST /recover':
        return this.recover(body, params.get('redirect_to'));
      case 'GET /verify':
        return this.verify(params);
      case 'GET /authorize':
        return this.authorizePage(params);
      case 'POST /authorize/consent':
        return this.consent(body);
      default:
        return authError(404, 'not_found', 'Not found');
    }
  }

  private checkChallenge(body: Record<string, unknown>): Reply | null {
    const method = body.code_challenge_method;
    if (method === undefined && body.code_challenge === undefined) return null;
    if (typeof method !== 'string' || method.toLowerCase() !== 's256') {
      return authError(400, 'validation_failed', 'Only the S256 code challenge method is accepted');
    }
    if (typeof body.code_challenge !== 'string' || !/^[A-Za-z0-9_-]{43}$/.test(body.code_challenge)) {
      return authError(400, 'validation_failed', 'Invalid code challenge');
    }
    return null;
  }

  private async accountNameInUse(name: string): Promise<boolean> {
    return (await this.db.query(`select 1 from public.users where lower(account_name) = lower($1)`, [name])).rows.length > 0;
  }

  private async findUser(email: string): Promise<UserRow | undefined> {
    return (await this.db.query<UserRow>(`select * from auth.users where lower(email) = lower($1)`, [email])).rows[0];
  }

  /** Creates an account; the profile row follows from the database trigger. */
  async createUser(email: string, password: string | null, meta: Record<string, unknown> = {}, provider = 'email'): Promise<UserRow> {
    const hash = password === null ? null : await hashPassword(password);
    const res = await this.db.query<UserRow>(
      `insert into auth.users (email, encrypted_password, raw_user_meta_data, raw_app_meta_data)
       values ($1, $2, $3::jsonb, jsonb_build_object('provider', $4::text, 'providers', jsonb_build_array($4::text))) returning *`,
      [email, hash, JSON.stringify(meta), provider],
    );
    return res.rows[0];
  }

  private async signUp(body: Record<string, unknown>): Promise<Reply> {
    const bad = this.checkChallenge(body);
    if (bad) return bad;
    const email = typeof body.email === 'string' ? body.email.trim() : '';
    const password = typeof body.password === 'string' ? body.password : '';
    if (!/^[^@\s]+@[^@\s]+$/.test(email)) return authError(400, 'validation_failed', 'Unable to validate email address: invalid format');
    if (password.length < 6) return authError(422, 'weak_password', 'Password should be at least 6 characters.');
    if (await this.findUser(email)) return authError(422, 'user_already_exists', 'User already registered');
    const meta = body.data && typeof body.data === 'object' ? (body.data as Record<string, unknown>) : {};
    const accountName = typeof meta.account_name === 'string' ? meta.account_name.trim() : '';
    if (accountName && (await this.accountNameInUse(accountName))) return accountNameTaken(accountName);
    let user: UserRow;
    try {
      user = await this.createUser(email, password, meta);
    } catch (err) {
      // Taken by a sign-up that ran at the same time.
      if ((err as { code?: string }).code === '23505' && accountName) return accountNameTaken(accountName);
      throw err;
    }
    return { status: 200, body: await this.newSession(user, 'password') };
  }

  private async newSession(user: UserRow, method: string) {
    const session = await this.db.query<{ id: string }>(`insert into auth.sessions (user_id) values ($1) returning id`, [user.id]);
    await this.db.query(`update auth.users set last_sign_in_at = now() where id = $1`, [user.id]);
    return this.issue(user, session.rows[0].id, method);
  }

  private async issue(user: UserRow, sessionId: string, method: string) {
    const refresh = randomToken();
    await this.db.query(`insert into auth.refresh_tokens (token_hash, session_id, user_id) values ($1, $2, $3)`, [sha256(refresh), sessionId, user.id]);
    const now = Math.floor(Date.now() / 1000);
    const exp = now + this.settings.accessTokenTtl;
    const claims: Claims = {
      iss: `${this.settings.publicUrl}/auth/v1`,
      aud: 'authenticated',
      sub: user.id,
      exp,
      iat: now,
      email: user.email,
      phone: '',
      app_metadata: user.raw_app_meta_data,
      user_metadata: user.raw_user_meta_data,
      role: 'authenticated',
      aal: 'aal1',
      amr: [{ method, timestamp: now }],
      session_id: sessionId,
      is_anonymous: false,
    };
    return {
      access_token: signJwt(claims, this.settings.jwtSecret),
      token_type: 'bearer',
      expires_in: this.settings.accessTokenTtl,
      expires_at: exp,
      refresh_token: refresh,
      user: userJson(user),
    };
  }

  private async token(grant: string | null, body: Record<string, unknown>): Promise<Reply> {
    if (grant === 'password') {
      const user = typeof body.email === 'string' ? await this.findUser(body.email) : undefined;
      if (!user || typeof body.password !== 'string' || !(await checkPassword(body.password, user.encrypted_password))) {
        return authError(400, 'invalid_credentials', 'Invalid login credentials');
      }
      return { status: 200, body: await this.newSession(user, 'password') };
    }
    if (grant === 'refresh_token') return this.refresh(String(body.refresh_token ?? ''));
    if (grant === 'pkce') return this.exchange(String(body.auth_code ?? ''), String(body.code_verifier ?? ''));
    return authError(400, 'unsupported_grant_type', 'unsupported_grant_type');
  }

  /**
   * Rotates a refresh token: the presented token is revoked and a new one issued in the same session.
   * Presenting an already revoked token ends the whole session (a stolen token's family dies with it).
   */
  private async refresh(token: string): Promise<Reply> {
    let replayed: string | null = null;
    const outcome = await this.db.transaction(async (tx) => {
      const found = await tx.query<{ session_id: string; user_id: string; revoked: boolean; session_revoked: boolean }>(
        `select t.session_id, t.user_id, t.revoked, s.revoked_at is not null as session_revoked
         from auth.refresh_tokens t join auth.sessions s on s.id = t.session_id where t.token_hash = $1 for update`,
        [sha256(token)],
      );
      const row = found.rows[0];
      if (!row || row.session_revoked) return { error: authError(400, 'refresh_token_not_found', 'Invalid Refresh Token: Refresh Token Not Found') };
      if (row.revoked) {
        await tx.query(`update auth.sessions set revoked_at = now() where id = $1`, [row.session_id]);
        await tx.query(`update auth.refresh_tokens set revoked = true where session_id = $1`, [row.session_id]);
        replayed = row.session_id;
        return { error: authError(400, 'refresh_token_already_used', 'Invalid Refresh Token: Already Used') };
      }
      await tx.query(`update auth.refresh_tokens set revoked = true where token_hash = $1`, [sha256(token)]);
      return { row };
    });
    if (replayed) this.onSessionsRevoked([replayed]);
    if (outcome.error) return outcome.error;
    const user = (await this.db.query<UserRow>(`select * from auth.users where id = $1`, [outcome.row!.user_id])).rows[0];
    return { status: 200, body: await this.issue(user, outcome.row!.session_id, 'token_refresh') };
  }

  private async exchange(code: string, verifier: string): Promise<Reply> {
    const flow = await this.db.transaction(async (tx) => {
      const res = await tx.query<{ user_id: string; code_challenge: string; provider: string; flow_type: string }>(
        `update auth.flow_state set used_at = now() where code_hash = $1 and used_at is null
           and created_at > now() - interval '10 minutes' returning user_id, code_challenge, provider, flow_type`,
        [sha256(code)],
      );
      return res.rows[0];
    });
    if (!flow) return authError(404, 'flow_state_not_found', 'invalid flow state, no valid flow state found');
    if (!verifier || sha256(verifier) !== flow.code_challenge) {
      return authError(400, 'bad_code_verifier', 'code challenge does not match previously saved code verifier');
    }
    const user = (await this.db.query<UserRow>(`select * from auth.users where id = $1`, [flow.user_id])).rows[0];
    return { status: 200, body: await this.newSession(user, flow.flow_type === 'recovery' ? 'otp' : flow.provider === 'email' ? 'password' : 'oauth') };
  }

  private async newFlowCode(userId: string, challenge: string, provider: string, flowType: string): Promise<string> {
    const code = randomToken();
    await this.db.query(
      `insert into auth.flow_state (code_hash, user_id, code_challenge, provider, flow_type) values ($1, $2, $3, $4, $5)`,
      [sha256(code), userId, challenge, provider, flowType],
    );
    return code;
  }

  private async bearerClaims(bearer: string | null): Promise<Claims | null> {
    if (!bearer) return null;
    const claims = await this.verifyAccessToken(bearer);
    return claims && claims.role === 'authenticated' ? claims : null;
  }

  private async user(method: string, body: Record<string, unknown>, bearer: string | null): Promise<Reply> {
    const claims = await this.bearerClaims(bearer);
    if (!claims) return authError(401, 'bad_jwt', 'invalid JWT: unable to parse or verify signature, token is expired or its session has ended');
    if (method === 'PUT') {
      if (typeof body.password === 'string') {
        if (body.password.length < 6) return authError(422, 'weak_password', 'Password should be at least 6 characters.');
        await this.db.query(`update auth.users set encrypted_password = $2, updated_at = now() where id = $1`, [claims.sub, await hashPassword(body.password)]);
      }
      if (body.data && typeof body.data === 'object') {
        await this.db.query(`update auth.users set raw_user_meta_data = raw_user_meta_data || $2::jsonb, updated_at = now() where id = $1`, [claims.sub, JSON.stringify(body.data)]);
      }
    }
    const user = (await this.db.query<UserRow>(`select * from auth.users where id = $1`, [claims.sub])).rows[0];
    if (!user) return authError(403, 'user_not_found', 'User from sub claim in JWT does not exist');
    return { status: 200, body: userJson(user) };
  }

  private async logout(scope: string, bearer: string | null): Promise<Reply> {
    const claims = await this.bearerClaims(bearer);
    if (!claims) return authError(401, 'bad_jwt', 'invalid JWT: unable to parse or verify signature, token is expired or its session has ended');
    const revoke = `update auth.sessions set revoked_at = now() where revoked_at is null and `;
    const res =
      scope === 'local' ? await this.db.query<{ id: string }>(revoke + `id = $1 returning id`, [claims.session_id])
      : scope === 'others' ? await this.db.query<{ id: string }>(revoke + `user_id = $1 and id <> $2 returning id`, [claims.sub, claims.session_id])
      : await this.db.query<{ id: string }>(revoke + `user_id = $1 returning id`, [claims.sub]);
    // Sockets that signed in with these sessions lose their channels now, not when their token expires.
    this.onSessionsRevoked(res.rows.map((r) => r.id));
    return { status: 204 };
  }

  /** Sends (logs and hands to the mail hook) a single-use recovery link; unknown addresses get the same answer. */
  private async recover(body: Record<string, unknown>, redirectTo: string | null): Promise<Reply> {
    const bad = this.checkChallenge(body);
    if (bad) return bad;
    if (redirectTo && !this.redirectAllowed(redirectTo)) return authError(400, 'validation_failed', 'redirect_to is not allowed');
    const user = typeof body.email === 'string' ? await this.findUser(body.email) : undefined;
    if (user) {
      const token = randomToken();
      await this.db.query(
        `insert into auth.one_time_tokens (token_hash, user_id, kind, code_challenge, redirect_to) values ($1, $2, 'recovery', $3, $4)`,
        [sha256(token), user.id, body.code_challenge ?? null, redirectTo],
      );
      const link = `${this.settings.publicUrl}/auth/v1/verify?token=${token}&type=recovery`;
      console.log(`[local-cloud] mail to ${user.email}: password recovery link ${link}`);
      this.onMail({ to: user.email, kind: 'recovery', link });
    }
    return { status: 200, body: {} };
  }

  private async verify(params: URLSearchParams): Promise<Reply> {
    const token = params.get('token') ?? '';
    const used = await this.db.query<{ user_id: string; code_challenge: string | null; redirect_to: string | null }>(
      `update auth.one_time_tokens set used_at = now() where token_hash = $1 and kind = 'recovery' and used_at is null
         and created_at > now() - interval '1 hour' returning user_id, code_challenge, redirect_to`,
      [sha256(token)],
    );
    const row = used.rows[0];
    const target = row?.redirect_to ?? 'vexlor://auth/recovery';
    if (!row || !row.code_challenge) {
      const url = new URL(target);
      url.searchParams.set('error', 'access_denied');
      url.searchParams.set('error_description', 'Email link is invalid or has expired');
      return { status: 303, headers: { location: url.toString() } };
    }
    const code = await this.newFlowCode(row.user_id, row.code_challenge, 'email', 'recovery');
    const url = new URL(target);
    url.searchParams.set('code', code);
    return { status: 303, headers: { location: url.toString() } };
  }

  /** The local stand-in for a provider's consent screen. */
  private authorizePage(params: URLSearchParams): Reply {
    const provider = params.get('provider') ?? '';
    const redirectTo = params.get('redirect_to') ?? 'vexlor://auth/callback';
    const bad = this.checkChallenge({ code_challenge: params.get('code_challenge') ?? undefined, code_challenge_method: params.get('code_challenge_method') ?? undefined });
    if (bad) return bad;
    if (!params.get('code_challenge')) return authError(400, 'validation_failed', 'PKCE code challenge required');
    if (!PROVIDERS.includes(provider)) return authError(400, 'validation_failed', 'Unsupported provider');
    if (!this.redirectAllowed(redirectTo)) return authError(400, 'validation_failed', 'redirect_to is not allowed');
    const hidden = (name: string, value: string) => `<input type="hidden" name="${name}" value="${escapeHtml(value)}">`;
    const html = `<!doctype html><html><head><meta charset="utf-8"><title>Sign in with ${escapeHtml(provider)} (local)</title></head>
<body><main><h1>Sign in with ${escapeHtml(provider)}</h1><p>Local consent page of the development cloud.</p>
<form method="post" action="/auth/v1/authorize/consent">
${hidden('provider', provider)}${hidden('redirect_to', redirectTo)}${hidden('code_challenge', params.get('code_challenge')!)}
<label>E-mail <input name="email" type="email" required placeholder="you@example.test"></label>
<button type="submit" name="decision" value="allow">Allow</button>
<button type="submit" name="decision" value="deny" formnovalidate>Deny</button>
</form></main></body></html>`;
    return { status: 200, html };
  }

  /**
   * The user a provider account signs in as: the one its identity is linked to, or a new user with a
   * new identity. An existing account without this provider's identity is never taken over by e-mail.
   */
  private async providerUser(provider: string, email: string): Promise<UserRow | null> {
    const subject = email.toLowerCase();
    return this.db.transaction(async (tx) => {
      const linked = await tx.query<UserRow>(
        `select u.* from auth.identities i join auth.users u on u.id = i.user_id where i.provider = $1 and i.provider_id = $2`,
        [provider, subject],
      );
      if (linked.rows[0]) return linked.rows[0];
      const taken = await tx.query(`select 1 from auth.users where lower(email) = lower($1)`, [email]);
      if (taken.rows.length) return null;
      const created = await tx.query<UserRow>(
        `insert into auth.users (email, encrypted_password, raw_user_meta_data, raw_app_meta_data)
         values ($1, null, '{}'::jsonb, jsonb_build_object('provider', $2::text, 'providers', jsonb_build_array($2::text))) returning *`,
        [email, provider],
      );
      await tx.query(`insert into auth.identities (provider, provider_id, user_id) values ($1, $2, $3)`, [provider, subject, created.rows[0].id]);
      return created.rows[0];
    });
  }

  private async consent(body: Record<string, unknown>): Promise<Reply> {
    const redirectTo = String(body.redirect_to ?? '');
    const provider = String(body.provider ?? '');
    const challenge = String(body.code_challenge ?? '');
    if (!this.redirectAllowed(redirectTo)) return authError(400, 'validation_failed', 'redirect_to is not allowed');
    const bad = this.checkChallenge({ code_challenge: challenge, code_challenge_method: 's256' });
    if (bad) return bad;
    const url = new URL(redirectTo);
    if (body.decision !== 'allow') {
      url.searchParams.set('error', 'access_denied');
      url.searchParams.set('error_description', 'The user denied the request');
      return { status: 302, headers: { location: url.toString() } };
    }
    const email = String(body.email ?? '').trim();
    if (!/^[^@\s]+@[^@\s]+$/.test(email)) return authError(400, 'validation_failed', 'Unable to validate email address: invalid format');
    if (!PROVIDERS.includes(provider)) return authError(400, 'validation_failed', 'Unsupported provider');
    const user = await this.providerUser(provider, email);
    if (!user) {
      url.searchParams.set('error', 'access_denied');
      url.searchParams.set('error_description', `An account with this e-mail address exists but is not linked to ${provider}; sign in with its password`);
      return { status: 302, headers: { location: url.toString() } };
    }
    url.searchParams.set('code', await this.newFlowCode(user.id, challenge, provider, 'oauth'));
    return { status: 302, headers: { location: url.toString() } };
  }
}
