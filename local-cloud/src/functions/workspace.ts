import { githubStatus } from './projects.js';
import { FunctionError, RawAnswer, stringArg, type EdgeFunction } from '../functions.js';

/** `workspace`: reads about one workspace for its members. */
export const workspaceFunction: EdgeFunction = {
  actions: {
    github_status: githubStatus,
    async members(args, ctx) {
      const workspaceId = stringArg(args, 'workspaceId');
      const member = await ctx.asUser((tx) =>
        tx.query(`select 1 from public.membership where workspace_id = $1::uuid and user_id = auth.uid()`, [workspaceId]));
      if (!member.rows.length) throw new FunctionError(403, 'not a member of this workspace');
      const rows = await ctx.asService((tx) =>
        tx.query<Record<string, unknown>>(
          `select u.id as "userId", u.display_name as "displayName", u.account_name as "accountName",
             (select pc.login from public.provider_connection pc where pc.user_id = u.id and pc.provider = 'github'
              order by pc.created_at limit 1) as "githubLogin",
             m.role
           from public.membership m join public.users u on u.id = m.user_id
           where m.workspace_id = $1::uuid order by m.created_at, u.account_name`, [workspaceId]));
      return new RawAnswer({ members: rows.rows });
    },
  },
};
