import { FunctionsHttpError, type SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEMO, startCloud, type TestCloud } from './support.js';

// People of these tests: the demo user owns the demo workspace and its projects, the teammate is a
// plain member of the workspace and a developer of the demo project; the others sign up here.
const WEBSITE = '00000000-0000-4000-8000-0000000000c1';
const LABS = '00000000-0000-4000-8000-0000000000b1';

let t: TestCloud;
let owner: SupabaseClient;
let developer: SupabaseClient;
let admin: SupabaseClient;
let invitee: SupabaseClient;
let stranger: SupabaseClient;
const ids: Record<string, string> = {};

async function signUp(email: string, name: string): Promise<SupabaseClient> {
  const c = t.client();
  const { data, error } = await c.auth.signUp({ email, password: 'secret-123', options: { data: { display_name: name } } });
  if (error) throw error;
  ids[email] = data.user!.id;
  return c;
}

async function call<T = Record<string, unknown>>(client: SupabaseClient, body: Record<string, unknown>): Promise<T> {
  const { data, error } = await client.functions.invoke('manage', { body });
  if (error) throw new Error(`${String(body.action)}: ${await (error as FunctionsHttpError).context.text()}`);
  return data.result as T;
}

async function refusal(client: SupabaseClient, body: Record<string, unknown>) {
  const { error } = await client.functions.invoke('manage', { body });
  expect(error, `${String(body.action)} should be refused`).toBeInstanceOf(FunctionsHttpError);
  const response = (error as FunctionsHttpError).context as Response;
  return { status: response.status, error: ((await response.json()) as { error: string }).error };
}

async function workspaceRoleOf(userId: string, workspaceId = DEMO.workspace) {
  const res = await t.db.query<{ role: string }>(`select role from public.membership where workspace_id = $1 and user_id = $2`, [workspaceId, userId]);
  return res.rows[0]?.role ?? null;
}
async function projectRoleOf(userId: string, projectId: string) {
  const res = await t.db.query<{ role: string }>(`select role from public.project_membership where project_id = $1 and user_id = $2`, [projectId, userId]);
  return res.rows[0]?.role ?? null;
}
const lastMail = () => t.cloud.mails.at(-1)!;
const tokenOf = (link: string) => decodeURIComponent(link.split('/invite/')[1]);

beforeAll(async () => {
  t = await startCloud();
  owner = await t.signedIn(DEMO.emailA);
  developer = await t.signedIn(DEMO.emailB);
  admin = await signUp('admin@example.test', 'Ada Admin');
  invitee = await signUp('invitee@example.test', 'Ivy Invitee');
  stranger = await signUp('stranger@example.test', 'Sam Stranger');
});
afterAll(() => t.close());

describe('manage: invitations', () => {
  it('invites by e-mail with a mailed single-use link that only the addressee can accept', async () => {
    const sent = await call(owner, { action: 'invite', scope: 'workspace', workspaceId: DEMO.workspace, email: ' Admin@Example.test ', role: 'admin', locale: 'en' });
    expect(sent).toEqual({ mode: 'invited', emailSent: true });
    const mail = lastMail();
    expect(mail).toMatchObject({ to: 'admin@example.test', kind: 'invitation' });
    const token = tokenOf(mail.link);
    expect(token).toMatch(/^[A-Za-z0-9_-]{43}$/);

    const mine = await call<{ invitations: Record<string, unknown>[] }>(admin, { action: 'my_invitations' });
    expect(mine.invitations).toEqual([
      expect.objectContaining({ token, scope: 'workspace', inviterName: 'Demo User', targetName: 'vexlor-demo', role: 'admin', expired: false }),
    ]);
    expect((await call<{ invitations: unknown[] }>(stranger, { action: 'my_invitations' })).invitations).toEqual([]);
    const preview = await call<{ invitation: Record<string, unknown> }>(stranger, { action: 'preview_invitation', token });
    expect(preview.invitation).toMatchObject({ scope: 'workspace', targetName: 'vexlor-demo', status: 'pending' });
    expect(preview.invitation.token).toBeUndefined();

    expect(await refusal(stranger, { action: 'accept_invitation', token })).toMatchObject({ status: 403 });
    expect(await refusal(owner, { action: 'decline_invitation', token })).toMatchObject({ status: 403 });
    expect(await call(admin, { action: 'accept_invitation', token })).toMatchObject({ scope: 'workspace', workspaceId: DEMO.workspace });
    expect(await workspaceRoleOf(ids['admin@example.test'])).toBe('admin');
    expect(await refusal(admin, { action: 'accept_invitation', token })).toEqual({ status: 409, error: 'already_accepted' });
    expect(await refusal(admin, { action: 'accept_invitation', token: 'no-such-token' })).toMatchObject({ status: 404 });
    expect((await call<{ invitations: unknown[] }>(admin, { action: 'my_invitations' })).invitations).toEqual([]);
  });

  it('adds a workspace member to a project at once, and invites anybody else', async () => {
    const mate = DEMO.userB;
    expect(await call(admin, { action: 'invite', scope: 'project', projectId: WEBSITE, targetUserId: mate, role: 'developer', locale: 'ja' }))
      .toEqual({ mode: 'added', emailSent: false });
    expect(await projectRoleOf(mate, WEBSITE)).toBe('developer');

    const before = t.cloud.mails.length;
    expect(await call(admin, { action: 'invite', scope: 'project', projectId: WEBSITE, targetUserId: ids['invitee@example.test'], role: 'member' }))
      .toEqual({ mode: 'invited', emailSent: true });
    expect(t.cloud.mails.length).toBe(before + 1);
    expect(lastMail().to).toBe('invitee@example.test');
    // Nobody of that address has signed up yet: the invitation waits for the address.
    expect(await call(owner, { action: 'invite', scope: 'project', projectId: WEBSITE, email: 'later@example.test', role: 'developer' }))
      .toEqual({ mode: 'invited', emailSent: true });

    const listed = await call<{ invitations: Record<string, unknown>[] }>(owner, { action: 'list_invitations', scope: 'project', projectId: WEBSITE });
    expect(listed.invitations.map((i) => i.inviteeName ?? i.email).sort()).toEqual(['Ivy Invitee', 'later@example.test']);
    expect(listed.invitations[0]).toEqual(expect.objectContaining({
      id: expect.any(String), token: expect.any(String), role: expect.any(String), expiresAt: expect.any(String), expired: false,
    }));
    // The teammate's open invitation to the project (demo data) closed when they were added.
  });

  it('refuses invitations from people who may not send them, and bad ones', async () => {
    const cases: [string, SupabaseClient, Record<string, unknown>, number, string?][] = [
      ['a developer', developer, { scope: 'project', projectId: DEMO.project, email: 'x@example.test', role: 'member' }, 403],
      ['a stranger', stranger, { scope: 'workspace', workspaceId: DEMO.workspace, email: 'x@example.test', role: 'member' }, 403],
      ['the invitee (not a member)', invitee, { scope: 'project', projectId: WEBSITE, email: 'x@example.test', role: 'member' }, 403],
      ['an admin granting owner', admin, { scope: 'workspace', workspaceId: DEMO.workspace, email: 'x@example.test', role: 'owner' }, 403],
      ['an unknown project', owner, { scope: 'project', projectId: '00000000-0000-4000-8000-00000000dead', email: 'x@example.test', role: 'member' }, 404],
      ['an unknown user', owner, { scope: 'workspace', workspaceId: DEMO.workspace, targetUserId: '00000000-0000-4000-8000-00000000dead', role: 'member' }, 404],
      ['no address', owner, { scope: 'workspace', workspaceId: DEMO.workspace, role: 'member' }, 400],
      ['a text without an at sign', owner, { scope: 'workspace', workspaceId: DEMO.workspace, email: 'nobody', role: 'member' }, 400],
      ['an unknown role', owner, { scope: 'workspace', workspaceId: DEMO.workspace, email: 'x@example.test', role: 'boss' }, 400],
      ['a member of the workspace', owner, { scope: 'workspace', workspaceId: DEMO.workspace, targetUserId: DEMO.userB, role: 'member' }, 409, 'already_member'],
      ['a member of the project', owner, { scope: 'project', projectId: DEMO.project, email: DEMO.emailB, role: 'member' }, 409, 'already_member'],
    ];
    for (const [who, client, body, status, error] of cases) {
      const answer = await refusal(client, { action: 'invite', ...body });
      expect(answer.status, who).toBe(status);
      if (error) expect(answer.error, who).toBe(error);
    }
    // Only the owner may offer the owner role.
    expect(await call(owner, { action: 'invite', scope: 'workspace', workspaceId: LABS, email: 'co-owner@example.test', role: 'owner' }))
      .toEqual({ mode: 'invited', emailSent: true });
  });

  it('declines, expires and revokes', async () => {
    const mine = await call<{ invitations: { token: string; id: string; targetName: string }[] }>(invitee, { action: 'my_invitations' });
    const website = mine.invitations.find((i) => i.targetName === 'Website')!;
    expect(website).toBeTruthy();
    expect(await call(invitee, { action: 'decline_invitation', token: website.token })).toEqual({ declined: true });
    expect(await refusal(invitee, { action: 'accept_invitation', token: website.token })).toEqual({ status: 409, error: 'already_declined' });
    expect(await projectRoleOf(ids['invitee@example.test'], WEBSITE)).toBeNull();

    // An invitation past its seven days.
    await call(owner, { action: 'invite', scope: 'project', projectId: DEMO.project, email: 'invitee@example.test', role: 'developer' });
    const old = tokenOf(lastMail().link);
    await t.db.query(`update public.invitation set expires_at = now() - interval '1 minute' where token = $1`, [old]);
    expect(await refusal(invitee, { action: 'accept_invitation', token: old })).toEqual({ status: 410, error: 'expired' });
    expect(await refusal(invitee, { action: 'decline_invitation', token: old })).toEqual({ status: 410, error: 'expired' });
    const listed = await call<{ invitations: { token: string; expired: boolean }[] }>(owner, { action: 'list_invitations', scope: 'project', projectId: DEMO.project });
    expect(listed.invitations.find((i) => i.token === old)?.expired).toBe(true);

    // Revoking: owners and admins of the scope only, once.
    await call(owner, { action: 'invite', scope: 'project', projectId: DEMO.project, targetUserId: ids['invitee@example.test'], role: 'member' });
    const fresh = tokenOf(lastMail().link);
    const row = (await call<{ invitations: { id: string; token: string }[] }>(owner, { action: 'list_invitations', scope: 'project', projectId: DEMO.project }))
      .invitations.find((i) => i.token === fresh)!;
    // The new invitation replaced the expired one to the same person.
    expect(await refusal(invitee, { action: 'accept_invitation', token: old })).toEqual({ status: 410, error: 'revoked' });
    for (const client of [developer, invitee, stranger]) {
      expect((await refusal(client, { action: 'revoke_invitation', invitationId: row.id })).status).toBe(403);
    }
    expect(await call(admin, { action: 'revoke_invitation', invitationId: row.id })).toEqual({ revoked: true });
    expect(await refusal(admin, { action: 'revoke_invitation', invitationId: row.id })).toEqual({ status: 409, error: 'already_revoked' });
    expect(await refusal(invitee, { action: 'accept_invitation', token: fresh })).toEqual({ status: 410, error: 'revoked' });
  });

  it('lists a scope\'s invitations to its owners and admins only', async () => {
    for (const client of [owner, admin]) {
      expect((await call<{ invitations: unknown[] }>(client, { action: 'list_invitations', scope: 'workspace', workspaceId: DEMO.workspace })).invitations).toBeInstanceOf(Array);
    }
    for (const client of [developer, invitee, stranger]) {
      expect((await refusal(client, { action: 'list_invitations', scope: 'project', projectId: WEBSITE })).status).toBe(403);
    }
    expect((await refusal(owner, { action: 'list_invitations', scope: 'team', projectId: WEBSITE })).status).toBe(400);
    // Clients never read the table itself, not even its owners.
    const direct = await owner.from('invitation').select('token');
    expect(direct.data ?? []).toEqual([]);
  });

  it('lets an invitee of a project accept and become its guest', async () => {
    await call(owner, { action: 'invite', scope: 'project', projectId: WEBSITE, email: 'invitee@example.test', role: 'developer', destination: '/issues' });
    const mine = await call<{ invitations: { token: string; destination: string }[] }>(invitee, { action: 'my_invitations' });
    const invitation = mine.invitations.find((i) => i.destination === '/issues')!;
    expect(await call(invitee, { action: 'accept_invitation', token: invitation.token }))
      .toEqual({ scope: 'project', workspaceId: DEMO.workspace, projectId: WEBSITE, destination: '/issues' });
    expect(await projectRoleOf(ids['invitee@example.test'], WEBSITE)).toBe('developer');
    expect(await workspaceRoleOf(ids['invitee@example.test'])).toBeNull();
    const visible = await invitee.from('project').select('name');
    expect(visible.data?.map((p) => p.name)).toEqual(['Website']);
  });
});

describe('manage: roles, removal and leaving', () => {
  it('changes project roles within the caller\'s powers', async () => {
    const change = (client: SupabaseClient, targetUserId: string, role: string, projectId = DEMO.project) =>
      ({ client, body: { action: 'set_project_role', projectId, targetUserId, role } });
    expect(await call(admin, change(admin, DEMO.userB, 'member').body)).toEqual({ role: 'member' });
    expect(await projectRoleOf(DEMO.userB, DEMO.project)).toBe('member');
    const refused: [string, { client: SupabaseClient; body: Record<string, unknown> }, number, string?][] = [
      ['an admin granting owner', change(admin, DEMO.userB, 'owner'), 403],
      ['an admin demoting the owner', change(admin, DEMO.userA, 'member'), 403],
      ['a developer', change(developer, DEMO.userB, 'admin'), 403],
      ['a guest of the project', change(invitee, DEMO.userB, 'admin', WEBSITE), 403],
      ['a stranger', change(stranger, DEMO.userB, 'admin'), 403],
      ['someone outside the project', change(owner, ids['stranger@example.test'], 'admin'), 404],
      ['the last owner demoting themselves', change(owner, DEMO.userA, 'admin'), 409, 'last_owner'],
      ['an unknown role', change(owner, DEMO.userB, 'chief'), 400],
    ];
    for (const [who, { client, body }, status, error] of refused) {
      const answer = await refusal(client, body);
      expect(answer.status, who).toBe(status);
      if (error) expect(answer.error, who).toBe(error);
    }
    expect(await projectRoleOf(DEMO.userB, DEMO.project)).toBe('member');
    expect(await projectRoleOf(DEMO.userA, DEMO.project)).toBe('owner');
  });

  it('changes workspace roles, and keeps the last owner', async () => {
    const set = (targetUserId: string, role: string) => ({ action: 'set_workspace_role', workspaceId: DEMO.workspace, targetUserId, role });
    expect(await refusal(owner, set(DEMO.userA, 'admin'))).toEqual({ status: 409, error: 'last_owner' });
    expect((await refusal(admin, set(DEMO.userB, 'owner'))).status).toBe(403);
    expect((await refusal(developer, set(DEMO.userB, 'admin'))).status).toBe(403);
    expect((await refusal(stranger, set(DEMO.userB, 'admin'))).status).toBe(403);
    expect(await call(admin, set(DEMO.userB, 'developer'))).toEqual({ role: 'developer' });
    // With a second owner the first may step down.
    expect(await call(owner, set(ids['admin@example.test'], 'owner'))).toEqual({ role: 'owner' });
    expect(await call(owner, set(DEMO.userA, 'admin'))).toEqual({ role: 'admin' });
    expect(await refusal(admin, set(ids['admin@example.test'], 'member'))).toEqual({ status: 409, error: 'last_owner' });
    expect(await call(admin, set(DEMO.userA, 'owner'))).toEqual({ role: 'owner' });
    expect(await workspaceRoleOf(DEMO.userA)).toBe('owner');
  });

  it('removes members from a workspace and its projects', async () => {
    const remove = (targetUserId: string, workspaceId = DEMO.workspace) => ({ action: 'remove_from_workspace', workspaceId, targetUserId });
    expect((await refusal(developer, remove(DEMO.userA))).status).toBe(403);
    expect((await refusal(stranger, remove(DEMO.userB))).status).toBe(403);
    expect((await refusal(invitee, remove(DEMO.userB))).status).toBe(403);
    expect((await refusal(owner, remove(ids['stranger@example.test']))).status).toBe(404);
    // The owner of the labs workspace is its only one.
    expect(await refusal(owner, remove(DEMO.userA, LABS))).toEqual({ status: 409, error: 'last_owner' });
    expect(await call(owner, remove(DEMO.userB))).toEqual({ removed: true });
    expect(await workspaceRoleOf(DEMO.userB)).toBeNull();
    expect(await projectRoleOf(DEMO.userB, DEMO.project)).toBeNull();
    expect(await projectRoleOf(DEMO.userB, WEBSITE)).toBeNull();
  });

  it('lets members leave, except the last owner', async () => {
    expect(await refusal(owner, { action: 'leave_workspace', workspaceId: LABS })).toEqual({ status: 409, error: 'last_owner' });
    expect((await refusal(stranger, { action: 'leave_workspace', workspaceId: DEMO.workspace })).status).toBe(404);
    expect((await refusal(stranger, { action: 'leave_workspace', workspaceId: 'not-an-id' })).status).toBe(400);
    // Two owners now: one of them may go.
    expect(await call(admin, { action: 'leave_workspace', workspaceId: DEMO.workspace })).toEqual({ left: true });
    expect(await workspaceRoleOf(ids['admin@example.test'])).toBeNull();
    expect(await refusal(owner, { action: 'leave_workspace', workspaceId: DEMO.workspace })).toEqual({ status: 409, error: 'last_owner' });
  });
});
