import { createHash, randomBytes } from 'node:crypto';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { signJwt } from '../src/jwt.js';
import { BASE_URL, DEMO, startCloud, type TestCloud } from './support.js';

let t: TestCloud;
beforeAll(async () => {
  t = await startCloud();
});
afterAll(() => t.close());

const post = (path: string, body: unknown, headers: Record<string, string> = {}) =>
  t.cloud.fetch(`${BASE_URL}${path}`, {
    method: 'POST',
    headers: { apikey: t.cloud.settings.publishableKey, 'content-type': 'application/json', ...headers },
    body: JSON.stringify(body),
  });

const pkcePair = () => {
  const verifier = randomBytes(32).toString('base64url');
  return { verifier, challenge: createHash('sha256').update(verifier).digest('base64url') };
};

describe('e-mail and password', () => {
  it('signs up, signs in and reads the user', async () => {
    const c = t.client();
    const up = await c.auth.signUp({ email: 'new@example.test', password: 'secret-123', options: { data: { account_name: 'newbie' } } });
    expect(up.error).toBeNull();
    expect(up.data.session?.access_token).toBeTruthy();
    const again = await c.auth.signUp({ email: 'new@example.test', password: 'secret-123' });
    expect(again.error?.message).toBe('User already registered');

    const fresh = t.client();
    const wrong = await fresh.auth.signInWithPassword({ email: 'new@example.test', password: 'nope-nope' });
    expect(wrong.error?.message).toBe('Invalid login credentials');
    const ok = await fresh.auth.signInWithPassword({ email: 'new@example.test', password: 'secret-123' });
    expect(ok.error).toBeNull();
    const me = await fresh.auth.getUser();
    expect(me.data.user?.email).toBe('new@example.test');
    // The profile row exists and the user sees it through row-level security.
    const profile = await fresh.from('users').select('account_name').eq('id', me.data.user!.id).single();
    expect(profile.data).toEqual({ account_name: 'newbie' });
  });

  it('rotates refresh tokens and revokes the session when a used one comes back', async () => {
    const c = await t.signedIn(DEMO.emailA);
    const first = (await c.auth.getSession()).data.session!;
    const rotated = await c.auth.refreshSession();
    expect(rotated.error).toBeNull();
    const second = rotated.data.session!;
    expect(second.refresh_token).not.toBe(first.refresh_token);

    // Replaying the first token: refused, and the whole session (including the newest token) dies.
    const replay = await post('/auth/v1/token?grant_type=refresh_token', { refresh_token: first.refresh_token });
    expect(replay.status).toBe(400);
    expect((await replay.json()).error_code).toBe('refresh_token_already_used');
    const after = await post('/auth/v1/token?grant_type=refresh_token', { refresh_token: second.refresh_token });
    expect(after.status).toBe(400);
    const rest = await t.cloud.fetch(`${BASE_URL}/rest/v1/workspace?select=id`, {
      headers: { apikey: t.cloud.settings.publishableKey, authorization: `Bearer ${second.access_token}` },
    });
    expect(rest.status).toBe(401);
  });

  it('logs out: the access token stops working', async () => {
    const c = await t.signedIn(DEMO.emailB);
    const session = (await c.auth.getSession()).data.session!;
    expect((await c.auth.signOut()).error).toBeNull();
    const user = await t.cloud.fetch(`${BASE_URL}/auth/v1/user`, {
      headers: { apikey: t.cloud.settings.publishableKey, authorization: `Bearer ${session.access_token}` },
    });
    expect(user.status).toBe(401);
    const refresh = await post('/auth/v1/token?grant_type=refresh_token', { refresh_token: session.refresh_token });
    expect(refresh.status).toBe(400);
  });

  it('refuses a token already accepted once its session ends in the database', async () => {
    const user = (token: string) =>
      t.cloud.fetch(`${BASE_URL}/auth/v1/user`, { headers: { apikey: t.cloud.settings.publishableKey, authorization: `Bearer ${token}` } });
    const ends = [
      { name: 'revoked', end: (id: string) => t.db.query(`update auth.sessions set revoked_at = now() where id = $1`, [id]) },
      { name: 'removed', end: (id: string) => t.db.query(`delete from auth.sessions where id = $1`, [id]) },
    ];
    for (const { name, end } of ends) {
      const c = await t.signedIn(DEMO.emailA);
      const token = (await c.auth.getSession()).data.session!.access_token;
      expect((await user(token)).status, name).toBe(200);
      expect((await user(token)).status, name).toBe(200);
      const sessionId = JSON.parse(Buffer.from(token.split('.')[1], 'base64url').toString()).session_id as string;
      await end(sessionId);
      expect((await user(token)).status, name).toBe(401);
    }
  });

  it('refuses tokens signed with another secret or expired', async () => {
    const now = Math.floor(Date.now() / 1000);
    const claims = { sub: DEMO.userA, role: 'authenticated', exp: now + 60 };
    const forged = signJwt(claims, 'not-the-secret');
    const expired = signJwt({ ...claims, exp: now - 1 }, t.cloud.settings.jwtSecret);
    for (const token of [forged, expired, 'garbage']) {
      const res = await t.cloud.fetch(`${BASE_URL}/rest/v1/workspace?select=id`, {
        headers: { apikey: t.cloud.settings.publishableKey, authorization: `Bearer ${token}` },
      });
      expect(res.status).toBe(401);
    }
  });

  it('requires the publishable key', async () => {
    const res = await t.cloud.fetch(`${BASE_URL}/rest/v1/workspace`, { headers: { apikey: 'wrong' } });
    expect(res.status).toBe(401);
  });
});

describe('PKCE', () => {
  it('runs the OAuth flow through the consent page to a session', async () => {
    const c = t.client();
    const { data, error } = await c.auth.signInWithOAuth({
      provider: 'github',
      options: { redirectTo: 'vexlor://auth/callback', skipBrowserRedirect: true },
    });
    expect(error).toBeNull();
    const authorize = new URL(data.url!);
    expect(authorize.searchParams.get('code_challenge_method')).toBe('s256');
    const page = await t.cloud.fetch(authorize.toString());
    expect(page.status).toBe(200);
    const html = await page.text();
    const field = (name: string) => new RegExp(`name="${name}" value="([^"]*)"`).exec(html)![1].replace(/&amp;/g, '&');
    const action = /<form method="post" action="([^"]+)"/.exec(html)![1];
    const consent = await t.cloud.fetch(new URL(action, authorize).toString(), {
      method: 'POST',
      headers: { 'content-type': 'application/x-www-form-urlencoded' },
      body: new URLSearchParams({
        provider: field('provider'),
        redirect_to: field('redirect_to'),
        code_challenge: field('code_challenge'),
        email: 'octocat@example.test',
        decision: 'allow',
      }),
      redirect: 'manual',
    });
    expect(consent.status).toBe(302);
    const target = new URL(consent.headers.get('location')!);
    expect(`${target.protocol}//${target.host}${target.pathname}`).toBe('vexlor://auth/callback');
    const code = target.searchParams.get('code')!;

    const exchanged = await c.auth.exchangeCodeForSession(code);
    expect(exchanged.error).toBeNull();
    expect(exchanged.data.user?.email).toBe('octocat@example.test');
    expect(exchanged.data.user?.app_metadata.provider).toBe('github');

    // Codes are single use.
    const reuse = await post('/auth/v1/token?grant_type=pkce', { auth_code: code, code_verifier: 'x'.repeat(43) });
    expect(reuse.status).toBe(404);
  });

  it('refuses the plain method, a wrong verifier and a foreign redirect', async () => {
    const { verifier, challenge } = pkcePair();
    const plain = await t.cloud.fetch(
      `${BASE_URL}/auth/v1/authorize?provider=github&redirect_to=vexlor://auth/callback&code_challenge=${verifier}&code_challenge_method=plain`,
    );
    expect(plain.status).toBe(400);
    const foreign = await t.cloud.fetch(
      `${BASE_URL}/auth/v1/authorize?provider=github&redirect_to=${encodeURIComponent('https://evil.example/')}&code_challenge=${challenge}&code_challenge_method=s256`,
    );
    expect(foreign.status).toBe(400);

    const consent = await t.cloud.fetch(`${BASE_URL}/auth/v1/authorize/consent`, {
      method: 'POST',
      headers: { 'content-type': 'application/x-www-form-urlencoded' },
      body: new URLSearchParams({ provider: 'github', redirect_to: 'vexlor://auth/callback', code_challenge: challenge, email: 'verifier@example.test', decision: 'allow' }),
      redirect: 'manual',
    });
    const code = new URL(consent.headers.get('location')!).searchParams.get('code')!;
    const wrong = await post('/auth/v1/token?grant_type=pkce', { auth_code: code, code_verifier: pkcePair().verifier });
    expect(wrong.status).toBe(400);
    expect((await wrong.json()).error_code).toBe('bad_code_verifier');
    // A failed exchange still used the code up.
    const right = await post('/auth/v1/token?grant_type=pkce', { auth_code: code, code_verifier: verifier });
    expect(right.status).toBe(404);
  });

  it('recovers a password through the mailed link', async () => {
    const c = t.client();
    const sent = await c.auth.resetPasswordForEmail(DEMO.emailB, { redirectTo: 'vexlor://auth/recovery' });
    expect(sent.error).toBeNull();
    const mail = t.cloud.mails.at(-1)!;
    expect(mail.to).toBe(DEMO.emailB);
    const verify = await t.cloud.fetch(mail.link, { redirect: 'manual' });
    expect(verify.status).toBe(303);
    const back = new URL(verify.headers.get('location')!);
    expect(back.protocol).toBe('vexlor:');
    const { data, error } = await c.auth.exchangeCodeForSession(back.searchParams.get('code')!);
    expect(error).toBeNull();
    expect((data as { redirectType?: string }).redirectType).toBe('recovery');
    expect((await c.auth.updateUser({ password: 'brand-new-pw' })).error).toBeNull();
    const relog = await t.client().auth.signInWithPassword({ email: DEMO.emailB, password: 'brand-new-pw' });
    expect(relog.error).toBeNull();
    // The link works once.
    const again = await t.cloud.fetch(mail.link, { redirect: 'manual' });
    expect(new URL(again.headers.get('location')!).searchParams.get('error')).toBe('access_denied');
  });
});

/** Posts the consent form as the page would, answering the redirect's address. */
async function consent(fields: { provider: string; email: string; redirect_to?: string; code_challenge?: string }): Promise<Response> {
  return t.cloud.fetch(`${BASE_URL}/auth/v1/authorize/consent`, {
    method: 'POST',
    headers: { 'content-type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({ redirect_to: 'vexlor://auth/callback', code_challenge: pkcePair().challenge, decision: 'allow', ...fields }),
    redirect: 'manual',
  });
}

describe('redirect addresses', () => {
  const cases: [string, boolean][] = [
    ['vexlor://auth/callback', true],
    ['vexlor://auth/recovery', true],
    ['http://127.0.0.1:5173/auth/callback', true],
    ['http://localhost:1420/', true],
    ['http://[::1]:8080/cb', true],
    ['http://127.0.0.1:@evil.example/cb', false],
    ['http://127.0.0.1@evil.example/cb', false],
    ['http://user:secret@127.0.0.1:5173/cb', false],
    ['http://127.0.0.1:5173@evil.example/cb', false],
    ['vexlor://someone@auth/callback', false],
    ['vexlor://auth.evil.example/callback', false],
    ['vexlor://authority/callback', false],
    ['vexlor://auth:1/callback', false],
    ['https://127.0.0.1:5173/cb', false],
    ['http://127.0.0.1.evil.example/cb', false],
    ['http://localhost.evil.example:80/cb', false],
    ['http://evil.example/?next=http://127.0.0.1:1/', false],
    ['javascript:alert(1)//vexlor://auth/', false],
    ['//127.0.0.1:5173/cb', false],
    ['not an address', false],
  ];

  it.each(cases)('%s allowed: %s', async (address, allowed) => {
    const { challenge } = pkcePair();
    const page = await t.cloud.fetch(
      `${BASE_URL}/auth/v1/authorize?provider=github&redirect_to=${encodeURIComponent(address)}&code_challenge=${challenge}&code_challenge_method=s256`,
    );
    expect(page.status).toBe(allowed ? 200 : 400);
    // The consent form checks again: a refused address never receives a code (nor any answer).
    const answer = await consent({ provider: 'github', email: 'redirects@example.test', redirect_to: address, code_challenge: challenge });
    if (allowed) {
      expect(answer.status).toBe(302);
      const location = new URL(answer.headers.get('location')!);
      expect(location.searchParams.get('code')).toBeTruthy();
      expect(location.host).toBe(new URL(address).host);
      expect(location.username).toBe('');
    } else {
      expect(answer.status).toBe(400);
      expect(answer.headers.get('location')).toBeNull();
    }
    const recover = await post(`/auth/v1/recover?redirect_to=${encodeURIComponent(address)}`, { email: DEMO.emailB });
    expect(recover.status).toBe(allowed ? 200 : 400);
  });
});

describe('consent page', () => {
  const outcome = async (provider: string, email: string) => {
    const answer = await consent({ provider, email });
    expect(answer.status).toBe(302);
    const location = new URL(answer.headers.get('location')!);
    return { code: location.searchParams.get('code'), error: location.searchParams.get('error') };
  };

  it('never signs in as an e-mail and password account by its address', async () => {
    for (const email of [DEMO.emailA, 'DEMO@vexlor.local', ` ${DEMO.emailB} `]) {
      for (const provider of ['github', 'google', 'apple']) {
        expect(await outcome(provider, email)).toEqual({ code: null, error: 'access_denied' });
      }
    }
    // The password still signs in, and the account did not change.
    const c = await t.signedIn(DEMO.emailA);
    expect((await c.auth.getUser()).data.user?.app_metadata.provider).toBe('email');
  });

  it("signs in again as the identity it created, only through that identity's provider", async () => {
    const sign = async (provider: string, email: string) => {
      const { verifier, challenge } = pkcePair();
      const answer = await consent({ provider, email, code_challenge: challenge });
      const code = new URL(answer.headers.get('location')!).searchParams.get('code');
      if (!code) return null;
      const res = await post('/auth/v1/token?grant_type=pkce', { auth_code: code, code_verifier: verifier });
      expect(res.status).toBe(200);
      return ((await res.json()) as { user: { id: string } }).user.id;
    };
    const first = await sign('github', 'hubber@example.test');
    expect(first).toBeTruthy();
    expect(await sign('github', 'Hubber@Example.test')).toBe(first);
    // Another provider with the same address is another identity, which may not take the account over.
    expect(await sign('google', 'hubber@example.test')).toBeNull();
    expect(await outcome('gitlab', 'hubber@example.test').catch(() => 'refused')).toBe('refused');
    // The account has no password to sign in with.
    const password = await t.client().auth.signInWithPassword({ email: 'hubber@example.test', password: '' });
    expect(password.error).not.toBeNull();
  });
});
