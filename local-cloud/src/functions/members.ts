// Membership actions of `manage`: invitations, roles, removing and leaving. Every rule is checked
// here against the caller's verified id; the writes then run with the service's rights.
import { randomBytes } from 'node:crypto';
import type { Tx } from '../db.js';
import { FunctionError, type ActionHandler, type FunctionContext } from '../functions.js';
import { badRequest, id, optionalId, optionalText, text, type Args } from './work-args.js';

const ROLES = ['owner', 'admin', 'developer', 'member'] as const;
type Role = (typeof ROLES)[number];
type Scope = 'workspace' | 'project';

const EMAIL = /^[^@\s]+@[^@\s]+$/;
const MANAGERS: readonly string[] = ['owner', 'admin'];

const forbidden = (message: string) => new FunctionError(403, message);
const notFound = (message: string) => new FunctionError(404, message);
const lastOwner = () => new FunctionError(409, 'last_owner');

function role(args: Args, name = 'role'): Role {
  const value = text(args, name);
  if (!(ROLES as readonly string[]).includes(value)) throw badRequest(`${name} must be one of ${ROLES.join(', ')}`);
  return value as Role;
}

function scopeArg(args: Args): Scope {
  const value = text(args, 'scope');
  if (value !== 'workspace' && value !== 'project') throw badRequest('scope must be "workspace" or "project"');
  return value;
}

/** A new link token: 32 random bytes, base64url. */
export function invitationToken(): string {
  return randomBytes(32).toString('base64url');
}

interface Target {
  scope: Scope;
  workspaceId: string;
  projectId: string | null;
}

/** The scope an action names, with the project's workspace; 404 when it does not exist. */
async function target(tx: Tx, scope: Scope, args: Args): Promise<Target> {
  if (scope === 'workspace') {
    const workspaceId = id(args, 'workspaceId');
    const found = await tx.query(`select 1 from public.workspace where id = $1`, [workspaceId]);
    if (!found.rows.length) throw notFound('workspace not found');
    return { scope, workspaceId, projectId: null };
  }
  const projectId = id(args, 'projectId');
  const found = await tx.query<{ workspace_id: string }>(`select workspace_id from public.project where id = $1`, [projectId]);
  if (!found.rows.length) throw notFound('project not found');
  return { scope, workspaceId: found.rows[0].workspace_id, projectId };
}

async function workspaceRole(tx: Tx, workspaceId: string, userId: string): Promise<Role | null> {
  const res = await tx.query<{ role: Role }>(`select role from public.membership where workspace_id = $1 and user_id = $2`, [workspaceId, userId]);
  return res.rows[0]?.role ?? null;
}

async function projectRole(tx: Tx, projectId: string, userId: string): Promise<Role | null> {
  const res = await tx.query<{ role: Role }>(`select role from public.project_membership where project_id = $1 and user_id = $2`, [projectId, userId]);
  return res.rows[0]?.role ?? null;
}

/**
 * What the caller may do in a scope: a project is managed by its own owners and admins and by those
 * of its workspace; the owner role is handled by owners only.
 */
async function powers(tx: Tx, where: Target, userId: string): Promise<{ manage: boolean; owner: boolean }> {
  const inWorkspace = await workspaceRole(tx, where.workspaceId, userId);
  const inProject = where.projectId ? await projectRole(tx, where.projectId, userId) : null;
  const roles = [inWorkspace, inProject].filter((r): r is Role => r !== null);
  return { manage: roles.some((r) => MANAGERS.includes(r)), owner: roles.includes('owner') };
}

async function requireManager(tx: Tx, where: Target, userId: string, touchesOwner: boolean): Promise<void> {
  const can = await powers(tx, where, userId);
  if (!can.manage) throw forbidden('only owners and admins may do this');
  if (touchesOwner && !can.owner) throw forbidden('only owners may grant or take the owner role');
}

async function ownerCount(tx: Tx, where: Target): Promise<number> {
  const res = where.projectId
    ? await tx.query<{ n: number }>(`select count(*)::int as n from public.project_membership where project_id = $1 and role = 'owner'`, [where.projectId])
    : await tx.query<{ n: number }>(`select count(*)::int as n from public.membership where workspace_id = $1 and role = 'owner'`, [where.workspaceId]);
  return res.rows[0].n;
}

const USER_BY_EMAIL = `select id, email, coalesce(nullif(display_name, ''), account_name) as name from public.users where lower(email) = lower($1)`;

interface InvitationRow {
  id: string;
  token: string;
  scope: Scope;
  workspace_id: string;
  project_id: string | null;
  invitee_id: string | null;
  email: string | null;
  role: Role;
  destination: string | null;
  status: string;
  expired: boolean;
}

/** An invitation by its token, for its invitee only: 404 unknown, 403 someone else, 410 expired, 409 answered. */
async function invitationForInvitee(tx: Tx, token: string, userId: string): Promise<InvitationRow> {
  const res = await tx.query<InvitationRow>(
    `select id, token, scope, workspace_id, project_id, invitee_id, email, role, destination, status, expires_at <= now() as expired
       from public.invitation where token = $1 for update`, [token]);
  const row = res.rows[0];
  if (!row) throw notFound('invitation not found');
  const me = await tx.query<{ email: string | null }>(`select email from public.users where id = $1`, [userId]);
  const myEmail = me.rows[0]?.email?.toLowerCase() ?? null;
  const addressed = row.invitee_id === userId || (row.email !== null && myEmail !== null && row.email.toLowerCase() === myEmail);
  if (!addressed) throw forbidden('this invitation is addressed to someone else');
  if (row.status === 'revoked') throw new FunctionError(410, 'revoked');
  if (row.status !== 'pending') throw new FunctionError(409, `already_${row.status}`);
  if (row.expired) throw new FunctionError(410, 'expired');
  return row;
}

const invite: ActionHandler = async (args, ctx) => {
  const scope = scopeArg(args);
  const wanted = role(args);
  const targetUserId = optionalId(args, 'targetUserId');
  const rawEmail = optionalText(args, 'email');
  const destination = optionalText(args, 'destination');
  const locale = optionalText(args, 'locale') ?? 'en';
  if (locale !== 'en' && locale !== 'ja') throw badRequest('locale must be "en" or "ja"');
  if (destination !== undefined && !destination.startsWith('/')) throw badRequest('destination must be an in-app path');
  if (!targetUserId && rawEmail === undefined) throw badRequest('targetUserId or email is required');
  const email = rawEmail?.trim().toLowerCase();
  if (email !== undefined && !EMAIL.test(email)) throw badRequest('email is not an e-mail address');

  const outcome = await ctx.asService(async (tx) => {
    const where = await target(tx, scope, args);
    await requireManager(tx, where, ctx.userId, wanted === 'owner');
    let invitee: { id: string; email: string | null; name: string } | null = null;
    if (targetUserId) {
      const res = await tx.query<{ id: string; email: string | null; name: string }>(
        `select id, email, coalesce(nullif(display_name, ''), account_name) as name from public.users where id = $1`, [targetUserId]);
      invitee = res.rows[0] ?? null;
      if (!invitee) throw notFound('user not found');
    } else if (email) {
      invitee = (await tx.query<{ id: string; email: string | null; name: string }>(USER_BY_EMAIL, [email])).rows[0] ?? null;
    }
    const inWorkspace = invitee ? await workspaceRole(tx, where.workspaceId, invitee.id) : null;
    if (invitee && where.scope === 'workspace' && inWorkspace) throw new FunctionError(409, 'already_member');
    if (invitee && where.projectId && (await projectRole(tx, where.projectId, invitee.id))) throw new FunctionError(409, 'already_member');
    // A member of the workspace joins one of its projects at once.
    if (invitee && where.projectId && inWorkspace) {
      await tx.query(`insert into public.project_membership (project_id, user_id, role) values ($1, $2, $3)`, [where.projectId, invitee.id, wanted]);
      // An open invitation to the same project has nothing left to offer.
      await tx.query(
        `update public.invitation set status = 'accepted', responded_at = now()
          where status = 'pending' and project_id = $1 and (invitee_id = $2 or lower(email) = lower($3))`,
        [where.projectId, invitee.id, invitee.email ?? '']);
      return { mode: 'added' as const, address: null, token: null };
    }
    const address = email ?? invitee?.email?.toLowerCase() ?? null;
    // A new invitation replaces an open one to the same person and scope, so one link stays valid.
    await tx.query(
      `update public.invitation set status = 'revoked', responded_at = now()
        where status = 'pending' and workspace_id = $1 and project_id is not distinct from $2
          and ((invitee_id is not null and invitee_id = $3) or (email is not null and lower(email) = $4))`,
      [where.workspaceId, where.projectId, invitee?.id ?? null, address]);
    const token = invitationToken();
    await tx.query(
      `insert into public.invitation (token, scope, workspace_id, project_id, invitee_id, email, role, destination, locale, inviter_id)
       values ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)`,
      [token, where.scope, where.workspaceId, where.projectId, invitee?.id ?? null, address, wanted, destination ?? null, locale, ctx.userId]);
    return { mode: 'invited' as const, address, token };
  });
  let emailSent = false;
  if (outcome.mode === 'invited' && outcome.address && outcome.token) {
    const origin = ctx.functionsBase.replace(/\/functions\/v1$/, '');
    ctx.mail({ to: outcome.address, kind: 'invitation', link: `${origin}/invite/${encodeURIComponent(outcome.token)}` });
    emailSent = true;
  }
  return { mode: outcome.mode, emailSent };
};

const acceptInvitation: ActionHandler = (args, ctx) => {
  const token = text(args, 'token');
  return ctx.asService(async (tx) => {
    const row = await invitationForInvitee(tx, token, ctx.userId);
    if (row.scope === 'workspace') {
      await tx.query(
        `insert into public.membership (workspace_id, user_id, role) values ($1, $2, $3) on conflict (workspace_id, user_id) do nothing`,
        [row.workspace_id, ctx.userId, row.role]);
    } else {
      await tx.query(
        `insert into public.project_membership (project_id, user_id, role) values ($1, $2, $3) on conflict (project_id, user_id) do nothing`,
        [row.project_id, ctx.userId, row.role]);
    }
    await tx.query(`update public.invitation set status = 'accepted', responded_at = now(), invitee_id = $2 where id = $1`, [row.id, ctx.userId]);
    return { scope: row.scope, workspaceId: row.workspace_id, projectId: row.project_id, destination: row.destination };
  });
};

const declineInvitation: ActionHandler = (args, ctx) => {
  const token = text(args, 'token');
  return ctx.asService(async (tx) => {
    const row = await invitationForInvitee(tx, token, ctx.userId);
    await tx.query(`update public.invitation set status = 'declined', responded_at = now() where id = $1`, [row.id]);
    return { declined: true };
  });
};

const revokeInvitation: ActionHandler = (args, ctx) => {
  const invitationId = id(args, 'invitationId');
  return ctx.asService(async (tx) => {
    const res = await tx.query<{ scope: Scope; workspace_id: string; project_id: string | null; status: string; role: Role }>(
      `select scope, workspace_id, project_id, status, role from public.invitation where id = $1 for update`, [invitationId]);
    const row = res.rows[0];
    if (!row) throw notFound('invitation not found');
    await requireManager(tx, { scope: row.scope, workspaceId: row.workspace_id, projectId: row.project_id }, ctx.userId, row.role === 'owner');
    if (row.status !== 'pending') throw new FunctionError(409, `already_${row.status}`);
    await tx.query(`update public.invitation set status = 'revoked', responded_at = now() where id = $1`, [invitationId]);
    return { revoked: true };
  });
};

const listInvitations: ActionHandler = (args, ctx) => {
  const scope = scopeArg(args);
  return ctx.asService(async (tx) => {
    const where = await target(tx, scope, args);
    await requireManager(tx, where, ctx.userId, false);
    const res = await tx.query(
      `select i.id, i.token, i.role, i.email, i.destination,
              nullif(u.display_name, '') as "inviteeName", u.account_name as "inviteeAccountName",
              i.expires_at as "expiresAt", i.expires_at <= now() as expired, i.created_at as "createdAt"
         from public.invitation i left join public.users u on u.id = i.invitee_id
        where i.status = 'pending' and i.scope = $1 and i.workspace_id = $2 and i.project_id is not distinct from $3
        order by i.created_at desc, i.id`,
      [where.scope, where.workspaceId, where.projectId]);
    return { invitations: res.rows };
  });
};

const INVITATION_VIEW = `
  select i.id, i.token, i.scope, i.role, i.destination, i.workspace_id as "workspaceId", i.project_id as "projectId",
         coalesce(nullif(inv.display_name, ''), inv.account_name) as "inviterName",
         coalesce(p.name, w.name) as "targetName", w.name as "workspaceName",
         i.expires_at as "expiresAt", i.expires_at <= now() as expired
    from public.invitation i
    join public.workspace w on w.id = i.workspace_id
    left join public.project p on p.id = i.project_id
    left join public.users inv on inv.id = i.inviter_id`;

const myInvitations: ActionHandler = (_args, ctx) =>
  ctx.asService(async (tx) => {
    const res = await tx.query(
      `${INVITATION_VIEW}
        where i.status = 'pending'
          and (i.invitee_id = $1 or lower(i.email) = (select lower(email) from public.users where id = $1))
        order by i.created_at desc, i.id`,
      [ctx.userId]);
    return { invitations: res.rows };
  });

/** What an invite link leads to; anybody holding the token may look. */
const previewInvitation: ActionHandler = (args, ctx) => {
  const token = text(args, 'token');
  return ctx.asService(async (tx) => {
    const res = await tx.query<Record<string, unknown>>(`${INVITATION_VIEW.replace('select i.id, i.token,', 'select i.id, i.status,')} where i.token = $1`, [token]);
    if (!res.rows.length) throw notFound('invitation not found');
    return { invitation: res.rows[0] };
  });
};

/** Changes a member's role in a project or workspace; the last owner keeps the role. */
async function changeRole(ctx: FunctionContext, where: Target, targetUserId: string, wanted: Role) {
  return ctx.asService(async (tx) => {
    const current = where.projectId ? await projectRole(tx, where.projectId, targetUserId) : await workspaceRole(tx, where.workspaceId, targetUserId);
    await requireManager(tx, where, ctx.userId, wanted === 'owner' || current === 'owner');
    if (!current) throw notFound('not a member');
    if (current === 'owner' && wanted !== 'owner' && (await ownerCount(tx, where)) <= 1) throw lastOwner();
    if (where.projectId) {
      await tx.query(`update public.project_membership set role = $3 where project_id = $1 and user_id = $2`, [where.projectId, targetUserId, wanted]);
    } else {
      await tx.query(`update public.membership set role = $3 where workspace_id = $1 and user_id = $2`, [where.workspaceId, targetUserId, wanted]);
    }
    return { role: wanted };
  });
}

const setProjectRole: ActionHandler = async (args, ctx) => {
  const wanted = role(args);
  const targetUserId = id(args, 'targetUserId');
  const where = await ctx.asService((tx) => target(tx, 'project', args));
  return changeRole(ctx, where, targetUserId, wanted);
};

const setWorkspaceRole: ActionHandler = async (args, ctx) => {
  const wanted = role(args);
  const targetUserId = id(args, 'targetUserId');
  const where = await ctx.asService((tx) => target(tx, 'workspace', args));
  return changeRole(ctx, where, targetUserId, wanted);
};

/** Takes a user out of a workspace and out of each of its projects. */
async function dropFromWorkspace(tx: Tx, workspaceId: string, userId: string): Promise<void> {
  await tx.query(
    `delete from public.project_membership where user_id = $2 and project_id in (select id from public.project where workspace_id = $1)`,
    [workspaceId, userId]);
  await tx.query(`delete from public.membership where workspace_id = $1 and user_id = $2`, [workspaceId, userId]);
}

const removeFromWorkspace: ActionHandler = (args, ctx) => {
  const targetUserId = id(args, 'targetUserId');
  return ctx.asService(async (tx) => {
    const where = await target(tx, 'workspace', args);
    const current = await workspaceRole(tx, where.workspaceId, targetUserId);
    await requireManager(tx, where, ctx.userId, current === 'owner');
    if (!current) throw notFound('not a member');
    if (current === 'owner' && (await ownerCount(tx, where)) <= 1) throw lastOwner();
    await dropFromWorkspace(tx, where.workspaceId, targetUserId);
    return { removed: true };
  });
};

const leaveWorkspace: ActionHandler = (args, ctx) => {
  const workspaceId = id(args, 'workspaceId');
  return ctx.asService(async (tx) => {
    const current = await workspaceRole(tx, workspaceId, ctx.userId);
    if (!current) throw notFound('not a member of this workspace');
    if (current === 'owner' && (await ownerCount(tx, { scope: 'workspace', workspaceId, projectId: null })) <= 1) throw lastOwner();
    await dropFromWorkspace(tx, workspaceId, ctx.userId);
    return { left: true };
  });
};

/** The membership actions of `manage`. */
export const MEMBER_ACTIONS: Record<string, ActionHandler> = {
  invite,
  accept_invitation: acceptInvitation,
  decline_invitation: declineInvitation,
  revoke_invitation: revokeInvitation,
  list_invitations: listInvitations,
  my_invitations: myInvitations,
  preview_invitation: previewInvitation,
  set_project_role: setProjectRole,
  set_workspace_role: setWorkspaceRole,
  remove_from_workspace: removeFromWorkspace,
  leave_workspace: leaveWorkspace,
};
