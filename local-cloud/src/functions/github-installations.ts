import { FunctionError, stringArg, type EdgeFunction, type FunctionContext } from '../functions.js';
import type { Tx } from '../db.js';
import { INSTALLATIONS_RETURN_PATH } from '../standins/providers.js';

interface InstallationRow {
  id: string;
  account_login: string;
  account_type: 'organization' | 'user';
  account_node_id: string;
  account_avatar_url: string | null;
  suspended: boolean;
  workspace_id: string | null;
  member: boolean;
}

/** The installations the caller's GitHub account can see, with whether the caller is in each one's workspace. */
async function visibleInstallations(tx: Tx, userId: string, nodeId?: string): Promise<InstallationRow[]> {
  const res = await tx.query<InstallationRow>(
    `select i.id, i.account_login, i.account_type, i.account_node_id, i.account_avatar_url, i.suspended, i.workspace_id,
       exists (select 1 from public.membership m where m.workspace_id = i.workspace_id and m.user_id = $1) as member
     from provider_standin.github_access a join public.github_installation i on i.id = a.installation
     where a.user_id = $1 and ($2::text is null or i.account_node_id = $2)
     order by i.account_type, lower(i.account_login)`,
    [userId, nodeId ?? null],
  );
  return res.rows;
}

/** The one installation named by `nodeId` that the caller sees; 404 for any other. */
async function seenInstallation(tx: Tx, ctx: FunctionContext, nodeId: string): Promise<InstallationRow> {
  const [row] = await visibleInstallations(tx, ctx.userId, nodeId);
  if (!row) throw new FunctionError(404, 'installation not found');
  if (row.suspended) throw new FunctionError(409, 'installation is suspended');
  return row;
}

/**
 * `github-installations`: the GitHub App's installations the caller may use. `start` sends the caller
 * to GitHub's authorisation (the stand-in's consent page) with a state bound to them; `result` answers
 * null until that approval came, then the installations with the caller's standing in each; `join`
 * and `provision` open the workspace of an installation the caller sees.
 */
export const githubInstallationsFunction: EdgeFunction = {
  actions: {
    async start(args, ctx) {
      const redirectUri = stringArg(args, 'redirectUri');
      if (!ctx.standins.providers.returnAllowed(redirectUri, INSTALLATIONS_RETURN_PATH)) {
        throw new FunctionError(400, `redirectUri must be an allowed http(s) address ending in ${INSTALLATIONS_RETURN_PATH}`);
      }
      const authorizeUrl = await ctx.asService((tx) => ctx.standins.providers.startFlow(tx, ctx.userId, 'github', redirectUri));
      return { authorizeUrl };
    },

    async result(_args, ctx) {
      return ctx.asService(async (tx) => {
        // Only the latest scan counts: an approval of an older one does not answer a newer one.
        const latest = await tx.query<{ outcome: string | null }>(
          `select outcome from private.provider_auth_state where user_id = $1 and kind = 'github'
           order by created_at desc, id limit 1`,
          [ctx.userId],
        );
        if (latest.rows[0]?.outcome !== 'approved') return null;
        const rows = await visibleInstallations(tx, ctx.userId);
        return {
          installations: rows.map((row) => ({
            account: {
              login: row.account_login,
              type: row.account_type,
              externalId: row.account_node_id,
              avatarUrl: row.account_avatar_url,
            },
            suspended: row.suspended,
            status: row.member ? 'member' : row.workspace_id ? 'join' : 'setup',
            ...(row.member ? { workspaceId: row.workspace_id } : {}),
          })),
        };
      });
    },

    async join(args, ctx) {
      const nodeId = stringArg(args, 'nodeId');
      return ctx.asService(async (tx) => {
        const row = await seenInstallation(tx, ctx, nodeId);
        if (!row.workspace_id) throw new FunctionError(409, 'this installation has no workspace yet');
        await tx.query(
          `insert into public.membership (workspace_id, user_id, role) values ($1, $2, 'member') on conflict (workspace_id, user_id) do nothing`,
          [row.workspace_id, ctx.userId],
        );
        return { workspaceId: row.workspace_id };
      });
    },

    async provision(args, ctx) {
      const nodeId = stringArg(args, 'nodeId');
      return ctx.asService(async (tx) => {
        const row = await seenInstallation(tx, ctx, nodeId);
        if (row.workspace_id) throw new FunctionError(409, 'a workspace exists for this installation');
        // Locks the installation row so two set-ups of one installation cannot both create a workspace.
        const locked = await tx.query(`select 1 from public.github_installation where id = $1 and workspace_id is null for update`, [row.id]);
        if (!locked.rows.length) throw new FunctionError(409, 'a workspace exists for this installation');
        const workspace = await tx.query<{ id: string }>(
          `insert into public.workspace (name, org_external_id, provider_avatar_url, provider) values ($1, $2, $3, 'github') returning id`,
          [row.account_login, row.account_node_id, row.account_avatar_url],
        );
        const workspaceId = workspace.rows[0].id;
        await tx.query(`insert into public.membership (workspace_id, user_id, role) values ($1, $2, 'owner')`, [workspaceId, ctx.userId]);
        await tx.query(`update public.github_installation set workspace_id = $2 where id = $1`, [row.id, workspaceId]);
        return { workspaceId };
      });
    },
  },
};
