import { randomBytes } from 'node:crypto';
import { FunctionError, stringArg, type EdgeFunction } from '../functions.js';

/** Scopes a repository token is handed out for. */
const TOKEN_SCOPES = new Set(['docs', 'code']);
const TOKEN_LIFETIME_MS = 60 * 60 * 1000;

/**
 * `github-connect`: `repo-token` answers a short-lived token for cloning and pulling the repositories
 * of a GitHub account (`owner`, the workspace's name) for one `scope`. The local cloud's git host
 * checks no credentials, so the token is a placeholder that no real git host accepts; it is given only
 * to members of a workspace of that name (403 for anyone else). Code access ("code") also needs a
 * workspace role above plain `member`.
 */
export const githubConnectFunction: EdgeFunction = {
  actions: {
    async 'repo-token'(args, ctx) {
      const owner = stringArg(args, 'owner');
      const scope = stringArg(args, 'scope');
      if (!TOKEN_SCOPES.has(scope)) throw new FunctionError(400, `unsupported scope: ${scope}`);
      const roles = await ctx.asService(async (tx) => {
        const res = await tx.query<{ role: string }>(
          `select m.role from public.workspace w join public.membership m on m.workspace_id = w.id
           where lower(w.name) = lower($1) and m.user_id = $2`,
          [owner, ctx.userId],
        );
        return res.rows.map((row) => row.role);
      });
      if (roles.length === 0) throw new FunctionError(403, 'forbidden');
      if (scope === 'code' && !roles.some((role) => role !== 'member')) throw new FunctionError(403, 'forbidden');
      return {
        token: `vexlor-local-${randomBytes(20).toString('hex')}`,
        expiresAt: new Date(Date.now() + TOKEN_LIFETIME_MS).toISOString(),
      };
    },
  },
};
