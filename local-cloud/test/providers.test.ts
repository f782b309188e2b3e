import { createHash } from 'node:crypto';
import { FunctionsHttpError, type SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { BASE_URL, DEMO, startCloud, type TestCloud } from './support.js';

let t: TestCloud;
let demo: SupabaseClient;
let mate: SupabaseClient;

const APP = 'http://127.0.0.1:4173';
const INSTALL_RETURN = `${APP}/github/installations/callback`;
const CONNECT_RETURN = `${APP}/connect/callback`;

beforeAll(async () => {
  t = await startCloud();
  demo = await t.signedIn(DEMO.emailA);
  mate = await t.signedIn(DEMO.emailB);
});
afterAll(() => t.close());

async function call<T = Record<string, unknown>>(client: SupabaseClient, name: string, body: Record<string, unknown>): Promise<T> {
  const { data, error } = await client.functions.invoke(name, { body });
  if (error) throw new Error(`${name} ${String(body.action)}: ${await (error as FunctionsHttpError).context.text()}`);
  return data.result as T;
}

async function failure(client: SupabaseClient, name: string, body: Record<string, unknown>) {
  const { error } = await client.functions.invoke(name, { body });
  expect(error).toBeInstanceOf(FunctionsHttpError);
  const response = (error as FunctionsHttpError).context as Response;
  return { status: response.status, error: ((await response.json()) as { error: string }).error };
}

/** Opens the consent page as the browser would and presses one of its buttons. */
async function decide(authorizeUrl: string, decision: 'approve' | 'deny') {
  const page = await t.cloud.fetch(authorizeUrl);
  expect(page.status).toBe(200);
  const html = await page.text();
  const state = /name="state" value="([^"]+)"/.exec(html)?.[1];
  expect(state).toBeTruthy();
  return submit(state!, decision);
}

function submit(state: string, decision: string) {
  return t.cloud.fetch(`${BASE_URL}/providers/v1/consent`, {
    method: 'POST',
    headers: { 'content-type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({ state, decision }).toString(),
    redirect: 'manual',
  });
}

const stateOf = (authorizeUrl: string) => new URL(authorizeUrl).searchParams.get('state')!;

async function memberships(userId: string) {
  const res = await t.db.query<{ name: string; role: string }>(
    `select w.name, m.role from public.membership m join public.workspace w on w.id = m.workspace_id where m.user_id = $1 order by w.name`,
    [userId],
  );
  return res.rows.map((r) => `${r.name}:${r.role}`);
}

describe('github-installations', () => {
  it('scans after approval, then joins and sets up installations the caller sees', async () => {
    const { authorizeUrl } = await call<{ authorizeUrl: string }>(demo, 'github-installations', { action: 'start', redirectUri: INSTALL_RETURN });
    expect(authorizeUrl.startsWith(`${BASE_URL}/providers/v1/authorize?state=`)).toBe(true);
    expect(await call(demo, 'github-installations', { action: 'result' })).toBeNull();

    const page = await t.cloud.fetch(authorizeUrl);
    const html = await page.text();
    expect(html).toContain('>Approve</button>');
    expect(html).toContain('>Deny</button>');
    expect(page.headers.get('content-security-policy')).toContain(`form-action 'self' ${APP}`);
    expect(page.headers.get('referrer-policy')).toBe('no-referrer');

    const approved = await decide(authorizeUrl, 'approve');
    expect(approved.status).toBe(303);
    expect(approved.headers.get('location')).toBe(`${INSTALL_RETURN}?status=success`);

    const { installations } = await call<{ installations: Array<Record<string, unknown>> }>(demo, 'github-installations', { action: 'result' });
    const rows = installations.map((i) => {
      const account = i.account as { login: string; type: string };
      return [account.login, account.type, i.status, i.suspended, 'workspaceId' in i];
    });
    expect(rows).toEqual([
      ['frozen-org', 'organization', 'setup', true, false],
      ['vexlor-demo', 'organization', 'member', false, true],
      ['vexlor-guests', 'organization', 'join', false, false],
      ['demo', 'user', 'setup', false, false],
    ]);
    expect(installations[1].workspaceId).toBe(DEMO.workspace);

    // Join the teammate's workspace; the membership is the demo user's, as a member.
    const guests = installations[2].account as { externalId: string };
    const joined = await call<{ workspaceId: string }>(demo, 'github-installations', { action: 'join', nodeId: guests.externalId });
    expect(await memberships(DEMO.userA)).toContain('vexlor-guests:member');
    expect(joined.workspaceId).toBe('00000000-0000-4000-8000-0000000000b2');

    // Set up the personal account: a workspace named by the login, the caller as owner; only once.
    const personal = installations[3].account as { externalId: string };
    const { workspaceId } = await call<{ workspaceId: string }>(demo, 'github-installations', { action: 'provision', nodeId: personal.externalId });
    const { data: visible } = await demo.from('workspace').select('id, name').eq('id', workspaceId);
    expect(visible).toEqual([{ id: workspaceId, name: 'demo' }]);
    expect(await memberships(DEMO.userA)).toContain('demo:owner');
    expect(await failure(demo, 'github-installations', { action: 'provision', nodeId: personal.externalId })).toEqual({
      status: 409,
      error: 'a workspace exists for this installation',
    });
    const { data: bound } = await demo.from('github_installation').select('account_login, workspace_id').eq('workspace_id', workspaceId);
    expect(bound).toEqual([{ account_login: 'demo', workspace_id: workspaceId }]);

    // A later scan needs its own approval.
    await call(demo, 'github-installations', { action: 'start', redirectUri: INSTALL_RETURN });
    expect(await call(demo, 'github-installations', { action: 'result' })).toBeNull();
  });

  it('refuses a reused, an expired or a foreign state, and bad return addresses', async () => {
    const { authorizeUrl } = await call<{ authorizeUrl: string }>(mate, 'github-installations', { action: 'start', redirectUri: INSTALL_RETURN });
    expect((await decide(authorizeUrl, 'deny')).headers.get('location')).toBe(`${INSTALL_RETURN}?status=denied`);
    expect(await call(mate, 'github-installations', { action: 'result' })).toBeNull();
    // Spent: neither the page nor the form accepts it again, and nothing changes.
    expect((await t.cloud.fetch(authorizeUrl)).status).toBe(400);
    const reused = await submit(stateOf(authorizeUrl), 'approve');
    expect(reused.status).toBe(400);
    expect(await reused.text()).toContain('invalid, expired or already used');
    expect(await call(mate, 'github-installations', { action: 'result' })).toBeNull();

    const late = await call<{ authorizeUrl: string }>(mate, 'github-installations', { action: 'start', redirectUri: INSTALL_RETURN });
    const hash = createHash('sha256').update(stateOf(late.authorizeUrl)).digest('base64url');
    await t.db.query(`update private.provider_auth_state set created_at = now() - interval '11 minutes' where state_hash = $1`, [hash]);
    expect((await submit(stateOf(late.authorizeUrl), 'approve')).status).toBe(400);
    expect((await submit('made-up-state', 'approve')).status).toBe(400);
    expect(await call(mate, 'github-installations', { action: 'result' })).toBeNull();

    for (const redirectUri of [
      'javascript:alert(1)//github/installations/callback',
      'https://evil.example/github/installations/callback',
      `${APP}/github/installations/callback/extra`,
      `${APP}/connect/callback`,
      `${APP}/github/installations/callback?next=x`,
      'http://user@127.0.0.1:4173/github/installations/callback',
      '',
    ]) {
      expect((await failure(mate, 'github-installations', { action: 'start', redirectUri })).status).toBe(400);
    }
  });

  it('answers each user with their own installations only', async () => {
    const { authorizeUrl } = await call<{ authorizeUrl: string }>(mate, 'github-installations', { action: 'start', redirectUri: INSTALL_RETURN });
    await decide(authorizeUrl, 'approve');
    const { installations } = await call<{ installations: Array<{ account: { login: string }; status: string }> }>(
      mate, 'github-installations', { action: 'result' });
    expect(installations.map((i) => `${i.account.login}:${i.status}`)).toEqual(['vexlor-demo:member', 'vexlor-guests:member']);
    // An installation the caller cannot see is unknown to them; a suspended one cannot be used.
    expect(await failure(mate, 'github-installations', { action: 'provision', nodeId: 'U_kgDOBdemo01' })).toEqual({ status: 404, error: 'installation not found' });
    expect(await failure(mate, 'github-installations', { action: 'join', nodeId: 'O_kgDOBfrozen' })).toEqual({ status: 404, error: 'installation not found' });
    expect(await memberships(DEMO.userB)).toEqual(['vexlor-demo:member', 'vexlor-guests:owner']);
    expect(await failure(demo, 'github-installations', { action: 'provision', nodeId: 'O_kgDOBfrozen' })).toEqual({ status: 409, error: 'installation is suspended' });
    expect(await failure(demo, 'github-installations', { action: 'join', nodeId: 'O_kgDOBfrozen' })).toEqual({ status: 409, error: 'installation is suspended' });
    expect((await failure(demo, 'github-installations', { action: 'join' })).status).toBe(400);
  });
});

describe('provider-connect', () => {
  it('connects GitLab, creates a workspace of a group and connects its repositories', async () => {
    expect(await failure(demo, 'provider-connect', { action: 'start', provider: 'sourceforge', redirectUri: CONNECT_RETURN })).toEqual({
      status: 400,
      error: 'unknown provider: sourceforge',
    });
    expect((await failure(demo, 'provider-connect', { action: 'start', provider: 'gitlab', redirectUri: INSTALL_RETURN })).status).toBe(400);

    const { authorizeUrl } = await call<{ authorizeUrl: string }>(demo, 'provider-connect', { action: 'start', provider: 'gitlab', redirectUri: CONNECT_RETURN });
    expect(await (await t.cloud.fetch(authorizeUrl)).text()).toContain('Authorize Vexlor on GitLab');
    expect((await decide(authorizeUrl, 'approve')).headers.get('location')).toBe(`${CONNECT_RETURN}?status=success`);
    expect((await submit(stateOf(authorizeUrl), 'approve')).status).toBe(400);

    const { data: connections } = await demo.from('provider_connection').select('id, provider, login');
    expect(connections!.map((c) => `${c.provider}:${c.login}`)).toEqual(['gitlab:demo']);
    const connectionId = connections![0].id as string;
    // The tokens stay on the server; the one approval made one connection.
    expect((await t.db.query(`select count(*)::int as n from private.provider_token`)).rows).toEqual([{ n: 1 }]);
    expect((await mate.from('provider_connection').select('id')).data).toEqual([]);

    const { orgs } = await call<{ orgs: Array<{ externalId: string; name: string; kind: string }> }>(demo, 'provider-connect', { action: 'list-orgs', connectionId });
    expect(orgs.map((o) => `${o.name}:${o.kind}`)).toEqual(['demo-group:group', 'demo:user']);

    // Another user can neither list nor use this connection.
    expect(await failure(mate, 'provider-connect', { action: 'list-orgs', connectionId })).toEqual({ status: 404, error: 'connection not found' });
    expect((await failure(mate, 'provider-connect', { action: 'create-workspace', connectionId, org: orgs[0] })).status).toBe(404);
    expect((await failure(demo, 'provider-connect', { action: 'create-workspace', connectionId, org: { externalId: 'gl-group-999', name: 'x' } })).status).toBe(404);
    expect((await failure(demo, 'provider-connect', { action: 'list-orgs', connectionId: 'not-a-uuid' })).status).toBe(400);

    // The workspace is named by the provider's group, whatever name the caller sends.
    const { workspaceId } = await call<{ workspaceId: string }>(demo, 'provider-connect', {
      action: 'create-workspace', connectionId, org: { ...orgs[0], name: 'renamed' },
    });
    const { data: ws } = await demo.from('workspace').select('name, provider').eq('id', workspaceId);
    expect(ws).toEqual([{ name: 'demo-group', provider: 'gitlab' }]);
    expect(await memberships(DEMO.userA)).toContain('demo-group:owner');

    const listed = await call<{ repos: Array<{ externalId: string; name: string; hasIssues: boolean; connected: boolean }> }>(
      demo, 'provider-connect', { action: 'list-repos', workspaceId });
    expect(listed.repos.map((r) => [r.name, r.hasIssues, r.connected])).toEqual([
      ['api', false, false],
      ['handbook', true, true],
      ['web', true, false],
    ]);
    expect((await failure(mate, 'provider-connect', { action: 'list-repos', workspaceId })).status).toBe(403);
    const [api, handbook, web] = listed.repos;
    const choice = (r: { externalId: string; name: string }) => ({ externalId: r.externalId, name: r.name, defaultBranch: 'main' });

    // Refused as a whole: an already connected repository, a foreign workspace, a repository of another group.
    expect(await failure(demo, 'provider-connect', { action: 'connect-repos', workspaceId, repos: [choice(web), choice(handbook)] })).toEqual({
      status: 409,
      error: 'repository already connected: handbook',
    });
    expect((await failure(mate, 'provider-connect', { action: 'connect-repos', workspaceId, repos: [choice(web)] })).status).toBe(403);
    expect((await failure(demo, 'provider-connect', { action: 'connect-repos', workspaceId, repos: [{ externalId: 'bb-repo-201' }] })).status).toBe(404);
    expect((await failure(demo, 'provider-connect', { action: 'connect-repos', workspaceId, repos: [] })).status).toBe(400);
    expect((await demo.from('repository').select('id').eq('workspace_id', workspaceId)).data).toEqual([]);

    expect(await call(demo, 'provider-connect', { action: 'connect-repos', workspaceId, repos: [choice(web), choice(api)] })).toBeNull();
    const { data: repos } = await demo.from('repository').select('name, owner').eq('workspace_id', workspaceId).order('name');
    expect(repos).toEqual([{ name: 'api', owner: 'demo-group' }, { name: 'web', owner: 'demo-group' }]);
    const after = await call<{ repos: Array<{ connected: boolean }> }>(demo, 'provider-connect', { action: 'list-repos', workspaceId });
    expect(after.repos.map((r) => r.connected)).toEqual([true, true, true]);

    // Picking the same group again answers the same workspace.
    expect(await call(demo, 'provider-connect', { action: 'create-workspace', connectionId, org: orgs[0] })).toEqual({ workspaceId });
  });

  it('gives a user without a sandbox account a personal namespace, and a denial connects nothing', async () => {
    const { authorizeUrl } = await call<{ authorizeUrl: string }>(mate, 'provider-connect', { action: 'start', provider: 'bitbucket', redirectUri: CONNECT_RETURN });
    expect((await decide(authorizeUrl, 'deny')).headers.get('location')).toBe(`${CONNECT_RETURN}?status=denied`);
    expect((await mate.from('provider_connection').select('id')).data).toEqual([]);
    const again = await call<{ authorizeUrl: string }>(mate, 'provider-connect', { action: 'start', provider: 'bitbucket', redirectUri: CONNECT_RETURN });
    await decide(again.authorizeUrl, 'approve');
    const { data } = await mate.from('provider_connection').select('id, login');
    expect(data!.map((c) => c.login)).toEqual(['teammate']);
    const { orgs } = await call<{ orgs: Array<{ name: string; kind: string }> }>(mate, 'provider-connect', { action: 'list-orgs', connectionId: data![0].id });
    expect(orgs).toEqual([{ externalId: `bitbucket-user-${DEMO.userB}`, name: 'teammate', kind: 'user', avatarUrl: null }]);
  });
});

describe('provider stand-in pages', () => {
  it('shows the account name as text on the consent page', async () => {
    const stranger = t.client();
    const { error } = await stranger.auth.signUp({
      email: 'markup@example.test',
      password: 'markup-pw',
      options: { data: { account_name: '<img src=x onerror=alert(1)>' } },
    });
    expect(error).toBeNull();
    const { authorizeUrl } = await call<{ authorizeUrl: string }>(stranger, 'github-installations', { action: 'start', redirectUri: INSTALL_RETURN });
    const html = await (await t.cloud.fetch(authorizeUrl)).text();
    expect(html).toContain('&lt;img src=x onerror=alert(1)&gt;');
    expect(html).not.toContain('<img');
  });

  it.each(['/connect/callback', '/github/installations/callback'])('%s posts to its opener under a script policy of its one script', async (path) => {
    const response = await t.cloud.fetch(`${BASE_URL}${path}?status=success`);
    expect(response.status).toBe(200);
    const html = await response.text();
    const script = /<script>([\s\S]*)<\/script>/.exec(html)![1];
    const hash = createHash('sha256').update(script).digest('base64');
    expect(response.headers.get('content-security-policy')).toContain(`script-src 'sha256-${hash}'`);
    expect(script).toContain(`type: 'vexlor:github-installations'`);
    expect(script).toContain('location.origin');
  });
});

describe('manage update_project_settings', () => {
  it('merges keys into the project settings for owners and admins only', async () => {
    const devAutomation = { enabled: false, onPrMerged: null };
    expect(await call(demo, 'manage', { action: 'update_project_settings', projectId: DEMO.project, settings: { devAutomation } })).toEqual({
      settings: { sprint: { lengthWeeks: 2 }, devAutomation },
    });
    const { data } = await demo.from('display_setting').select('settings').eq('scope_id', DEMO.project);
    expect(data).toEqual([{ settings: { sprint: { lengthWeeks: 2 }, devAutomation } }]);

    // A project without a settings row gets one.
    const website = '00000000-0000-4000-8000-0000000000c1';
    expect(await call(demo, 'manage', { action: 'update_project_settings', projectId: website, settings: { a: 1 } })).toEqual({ settings: { a: 1 } });

    // The teammate is a developer of the project and a member of its workspace.
    expect(await failure(mate, 'manage', { action: 'update_project_settings', projectId: DEMO.project, settings: { devAutomation: {} } })).toEqual({
      status: 403,
      error: 'only owners and admins change project settings',
    });
    expect((await failure(demo, 'manage', { action: 'update_project_settings', projectId: DEMO.project, settings: [1] })).status).toBe(400);
    expect((await failure(demo, 'manage', { action: 'update_project_settings', projectId: 'x', settings: {} })).status).toBe(400);
    expect((await failure(demo, 'manage', { action: 'update_project_settings', projectId: '00000000-0000-4000-8000-00000000ffff', settings: {} })).status).toBe(404);
    expect((await failure(demo, 'manage', { action: 'nope' })).status).toBe(400);
  });
});
