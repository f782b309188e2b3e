// Project administration of `manage` (create, rename, delete, link a repository), the documentation
// repository of `work-item` `createProjectRepo` and the `workspace` `github_status` read. Every rule
// is checked here against the caller's verified id; the writes then run with the service's rights.
import type { Tx } from '../db.js';
import { FunctionError, RawAnswer, type ActionHandler, type FunctionContext } from '../functions.js';
import { badRequest, id, optionalText, text } from './work-args.js';

const HEX_COLOUR = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i;
const KEY = /^[A-Z0-9]{1,10}$/;
const MODES = ['kanban', 'scrum'];
const MANAGERS = ['owner', 'admin'];
const LOCALE = /^[a-z]{2,3}(-[A-Za-z0-9]{1,8})*$/i;

export const PROJECT_LIMIT_EXCEEDED = 'project_limit_exceeded';
export const GITHUB_NOT_CONNECTED = 'github_not_connected';

const forbidden = (message: string) => new FunctionError(403, message);

/** The slug of a name: lower case, each run of other characters one "-", none at either end; "project" when empty. */
export function slugOf(name: string): string {
  const slug = name.toLowerCase().replace(/[^a-z0-9-]+/g, '-').replace(/-+/g, '-').replace(/^-+|-+$/g, '');
  return slug || 'project';
}

async function isWorkspaceManager(tx: Tx, workspaceId: string, userId: string): Promise<boolean | null> {
  const found = await tx.query<{ role: string | null }>(
    `select (select m.role from public.membership m where m.workspace_id = w.id and m.user_id = $2) as role
     from public.workspace w where w.id = $1`, [workspaceId, userId]);
  if (!found.rows.length) return null;
  return MANAGERS.includes(found.rows[0].role ?? '');
}

/** The project's workspace and slug source when the caller manages it (as the project's or workspace's owner or admin). */
export async function managedProject(tx: Tx, projectId: string, userId: string): Promise<{ workspaceId: string; name: string }> {
  const found = await tx.query<{ workspace_id: string; name: string; ok: boolean }>(
    `select p.workspace_id, p.name,
       exists (select 1 from public.project_membership pm where pm.project_id = p.id and pm.user_id = $2 and pm.role in ('owner', 'admin'))
       or exists (select 1 from public.membership m where m.workspace_id = p.workspace_id and m.user_id = $2 and m.role in ('owner', 'admin')) as ok
     from public.project p where p.id = $1`, [projectId, userId]);
  const row = found.rows[0];
  // Someone who cannot see the project learns no more than that it is not theirs to change.
  if (!row) throw new FunctionError(404, 'project not found');
  if (!row.ok) throw forbidden('only owners and admins may change a project');
  return { workspaceId: row.workspace_id, name: row.name };
}

/**
 * Inserts a project when the workspace's plan leaves room for it, in one call that locks the
 * workspace row so two creations cannot both take the last place. Null when the limit is reached.
 */
export async function insertProjectWithinLimit(
  tx: Tx,
  row: { workspaceId: string; name: string; key: string; description: string; color: string | null; mode: string },
): Promise<string | null> {
  const inserted = await tx.query<{ id: string | null }>(
    `select private.insert_project_within_limit($1, $2, $3, $4, $5, $6) as id`,
    [row.workspaceId, row.name, row.key, row.description, row.color, row.mode]);
  return inserted.rows[0]?.id ?? null;
}

const createProject: ActionHandler = async (args, ctx) => {
  const workspaceId = id(args, 'workspaceId');
  const name = text(args, 'name').trim();
  const rawKey = optionalText(args, 'key');
  if (rawKey === undefined || !rawKey.trim()) throw badRequest('key is required');
  const key = rawKey.trim().toUpperCase();
  if (!KEY.test(key)) throw badRequest('key must be up to ten letters or digits');
  const description = optionalText(args, 'description') ?? '';
  const color = optionalText(args, 'color') ?? null;
  if (color !== null && !HEX_COLOUR.test(color)) throw badRequest('color must be a hex colour such as #5ed0b0');
  const mode = optionalText(args, 'mode') ?? 'kanban';
  if (!MODES.includes(mode)) throw badRequest(`mode must be one of ${MODES.join(', ')}`);
  return ctx.asService(async (tx) => {
    const manager = await isWorkspaceManager(tx, workspaceId, ctx.userId);
    if (manager === null) throw new FunctionError(404, 'workspace not found');
    if (!manager) throw forbidden('only owners and admins may create projects');
    const projectId = await insertProjectWithinLimit(tx, { workspaceId, name, key, description, color, mode });
    if (!projectId) throw new FunctionError(409, `${PROJECT_LIMIT_EXCEEDED}: the plan allows no more projects`, { code: PROJECT_LIMIT_EXCEEDED });
    await tx.query(`insert into public.project_membership (project_id, user_id, role) values ($1, $2, 'owner')`, [projectId, ctx.userId]);
    return { projectId };
  });
};

const updateProject: ActionHandler = async (args, ctx) => {
  const projectId = id(args, 'projectId');
  const name = optionalText(args, 'name');
  if (name !== undefined && !name.trim()) throw badRequest('name must not be empty');
  const description = optionalText(args, 'description');
  return ctx.asService(async (tx) => {
    await managedProject(tx, projectId, ctx.userId);
    const updated = await tx.query<Record<string, unknown>>(
      `update public.project set name = coalesce($2, name), description = coalesce($3, description) where id = $1
       returning id, name, description`, [projectId, name?.trim() ?? null, description ?? null]);
    return { project: updated.rows[0] };
  });
};

const deleteProject: ActionHandler = async (args, ctx) => {
  const projectId = id(args, 'projectId');
  return ctx.asService(async (tx) => {
    await managedProject(tx, projectId, ctx.userId);
    await tx.query(`delete from public.project where id = $1`, [projectId]);
    return { deleted: true };
  });
};

const linkRepo: ActionHandler = async (args, ctx) => {
  const repositoryId = id(args, 'repositoryId');
  const projectId = id(args, 'projectId');
  const isDocs = args.isDocs ?? false;
  if (typeof isDocs !== 'boolean') throw badRequest('isDocs must be a boolean');
  return ctx.asService(async (tx) => {
    const project = await managedProject(tx, projectId, ctx.userId);
    const repo = await tx.query<{ workspace_id: string }>(`select workspace_id from public.repository where id = $1`, [repositoryId]);
    if (!repo.rows.length || repo.rows[0].workspace_id !== project.workspaceId) throw new FunctionError(404, 'repository not found');
    await tx.query(`update public.repository set project_id = $2, is_docs = $3 where id = $1`, [repositoryId, projectId, isDocs]);
    return { linked: true };
  });
};

/** `manage` actions of projects. */
export const PROJECT_ACTIONS: Record<string, ActionHandler> = {
  create_project: createProject,
  update_project: updateProject,
  delete_project: deleteProject,
  link_repo: linkRepo,
};

/**
 * `work-item` `createProjectRepo`: the project's documentation repository "{slug}-docs" under the
 * workspace's GitHub account, hosted by the git stand-in when this cloud runs one. A project that
 * already has one keeps it (`provisioned` false).
 */
export const createProjectRepo: ActionHandler = async (args, ctx) => {
  const projectId = id(args, 'projectId');
  const given = optionalText(args, 'locale') ?? 'en';
  if (!LOCALE.test(given)) throw badRequest('locale must be a language tag such as "en" or "ja-JP"');
  const locale = given.split('-')[0].toLowerCase();
  const made = await ctx.asService(async (tx) => {
    const project = await managedProject(tx, projectId, ctx.userId);
    const existing = await tx.query<{ name: string }>(
      `select name from public.repository where project_id = $1 and is_docs order by created_at limit 1`, [projectId]);
    if (existing.rows.length) return { provisioned: false, repositoryName: existing.rows[0].name, owner: null };
    const installation = await tx.query<{ account_login: string }>(
      `select account_login from public.github_installation where workspace_id = $1`, [project.workspaceId]);
    if (!installation.rows.length) throw new FunctionError(409, `${GITHUB_NOT_CONNECTED}: the workspace has no GitHub installation`);
    const owner = installation.rows[0].account_login;
    // A name another project already took gets a number, so each project's repository stays its own.
    const base = `${slugOf(project.name)}-docs`;
    const taken = await tx.query<{ name: string }>(
      `select name from public.repository where workspace_id = $1 and (name = $2 or name like $2 || '-%')`, [project.workspaceId, base]);
    const names = new Set(taken.rows.map((r) => r.name));
    let name = base;
    for (let n = 2; names.has(name); n++) name = `${base}-${n}`;
    await tx.query(
      `insert into public.repository (workspace_id, project_id, name, owner, is_docs, provider) values ($1, $2, $3, $4, true, 'github')`,
      [project.workspaceId, projectId, name, owner]);
    return { provisioned: true, repositoryName: name, owner };
  });
  if (made.provisioned && made.owner && ctx.standins.gitHost) {
    await ctx.standins.gitHost.ensureRepository({ owner: made.owner, name: made.repositoryName, defaultBranch: 'main' });
  }
  return { provisioned: made.provisioned, repositoryName: made.repositoryName, locale };
};

/** `workspace` `github_status`: the workspace's GitHub App installation as its members may see it. */
export const githubStatus: ActionHandler = async (args, ctx: FunctionContext) => {
  const workspaceId = id(args, 'workspaceId');
  const member = await ctx.asUser((tx) =>
    tx.query(`select 1 from public.membership where workspace_id = $1::uuid and user_id = auth.uid()`, [workspaceId]));
  if (!member.rows.length) throw forbidden('not a member of this workspace');
  const found = await ctx.asService((tx) =>
    tx.query<{ installation_id: string; account_login: string; account_type: string; suspended: boolean;
      missing_permissions: string[]; missing_events: string[] }>(
      `select installation_id::text, account_login, account_type, suspended, missing_permissions, missing_events
       from public.github_installation where workspace_id = $1`, [workspaceId]));
  const row = found.rows[0];
  if (!row) throw new FunctionError(404, GITHUB_NOT_CONNECTED);
  const organization = row.account_type === 'organization';
  const manageUrl = organization
    ? `https://github.com/organizations/${encodeURIComponent(row.account_login)}/settings/installations/${row.installation_id}`
    : `https://github.com/settings/installations/${row.installation_id}`;
  // A missing permission is stored as "name:level" (the level the app needs; the granted one is unknown).
  const missingPermissions = row.missing_permissions.map((entry) => {
    const [permission, required] = entry.split(':');
    return { permission, required: required || 'read', current: null };
  });
  const status = {
    account: row.account_login,
    accountType: organization ? 'Organization' : 'User',
    repositorySelection: 'all',
    manageUrl,
    reviewPermissionsUrl: `${manageUrl}/permissions/update`,
    installationExternalId: row.installation_id,
    suspended: row.suspended,
    diff: {
      upToDate: !missingPermissions.length && !row.missing_events.length,
      missingPermissions,
      missingEvents: row.missing_events,
    },
  };
  return new RawAnswer({ status });
};

