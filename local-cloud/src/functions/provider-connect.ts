import { FunctionError, stringArg, type EdgeFunction, type FunctionContext } from '../functions.js';
import type { Tx } from '../db.js';
import { CONNECT_RETURN_PATH } from '../standins/providers.js';

const PROVIDERS = ['gitlab', 'bitbucket'] as const;
type ConnectProvider = (typeof PROVIDERS)[number];

const isProvider = (value: unknown): value is ConnectProvider => PROVIDERS.includes(value as ConnectProvider);

interface ConnectionRow {
  id: string;
  provider: ConnectProvider;
  external_user_id: string;
}

interface OrgRow {
  external_id: string;
  name: string;
  kind: 'group' | 'user';
  avatar_url: string | null;
}

/** The caller's own connection; anyone else's is as absent as one that does not exist. */
async function ownConnection(ctx: FunctionContext, connectionId: string): Promise<ConnectionRow> {
  const res = await ctx.asUser((tx) =>
    tx.query<ConnectionRow>(
      `select id, provider, external_user_id from public.provider_connection where id = $1::uuid and user_id = auth.uid()`,
      [connectionId],
    ));
  const row = res.rows[0];
  if (!row || !isProvider(row.provider)) throw new FunctionError(404, 'connection not found');
  return row;
}

async function orgsOf(tx: Tx, connection: ConnectionRow, orgId?: string): Promise<OrgRow[]> {
  const res = await tx.query<OrgRow>(
    `select o.external_id, o.name, o.kind, o.avatar_url from provider_standin.org o
       join provider_standin.org_access a on a.provider = o.provider and a.org_external_id = o.external_id
     where o.provider = $1 and a.external_user_id = $2 and ($3::text is null or o.external_id = $3)
     order by o.kind, lower(o.name)`,
    [connection.provider, connection.external_user_id, orgId ?? null],
  );
  return res.rows;
}

interface WorkspaceRow {
  id: string;
  provider: string;
  org_external_id: string | null;
  role: string | null;
}

/** A workspace of a provider connection with the caller's role in it; 404 when the caller is not in it. */
async function providerWorkspace(ctx: FunctionContext, tx: Tx, workspaceId: string): Promise<WorkspaceRow & { provider: ConnectProvider; org_external_id: string }> {
  const res = await tx.query<WorkspaceRow>(
    `select w.id, w.provider, w.org_external_id, m.role from public.workspace w
       left join public.membership m on m.workspace_id = w.id and m.user_id = $2
     where w.id = $1::uuid`,
    [workspaceId, ctx.userId],
  );
  const row = res.rows[0];
  if (!row || !row.role) throw new FunctionError(403, 'not a member of this workspace');
  if (!isProvider(row.provider) || !row.org_external_id) throw new FunctionError(400, 'this workspace is not connected to GitLab or Bitbucket');
  return row as WorkspaceRow & { provider: ConnectProvider; org_external_id: string };
}

interface RepoChoice {
  externalId: string;
}

function repoChoices(value: unknown): RepoChoice[] {
  if (!Array.isArray(value) || value.length === 0 || value.length > 200) throw new FunctionError(400, 'repos must be a list of 1 to 200 repositories');
  const ids = value.map((item) => {
    const id = item && typeof item === 'object' ? (item as Record<string, unknown>).externalId : undefined;
    if (typeof id !== 'string' || !id) throw new FunctionError(400, 'each repository needs its externalId');
    return id;
  });
  if (new Set(ids).size !== ids.length) throw new FunctionError(400, 'a repository is listed twice');
  return ids.map((externalId) => ({ externalId }));
}

/**
 * `provider-connect`: GitLab and Bitbucket connections. `start` sends the caller to the provider's
 * authorisation (the stand-in's consent page), whose approval adds a connection of the caller;
 * `list-orgs` and `create-workspace` work on the caller's own connections only; `list-repos` and
 * `connect-repos` on a workspace bound to a group (connecting needs its owner).
 */
export const providerConnectFunction: EdgeFunction = {
  actions: {
    async start(args, ctx) {
      const provider = args.provider;
      if (!isProvider(provider)) throw new FunctionError(400, `unknown provider: ${String(provider)}`);
      const redirectUri = stringArg(args, 'redirectUri');
      if (!ctx.standins.providers.returnAllowed(redirectUri, CONNECT_RETURN_PATH)) {
        throw new FunctionError(400, `redirectUri must be an allowed http(s) address ending in ${CONNECT_RETURN_PATH}`);
      }
      const authorizeUrl = await ctx.asService((tx) => ctx.standins.providers.startFlow(tx, ctx.userId, provider, redirectUri));
      return { authorizeUrl };
    },

    async 'list-orgs'(args, ctx) {
      const connection = await ownConnection(ctx, stringArg(args, 'connectionId'));
      const orgs = await ctx.asService((tx) => orgsOf(tx, connection));
      return {
        orgs: orgs.map((org) => ({ externalId: org.external_id, name: org.name, kind: org.kind, avatarUrl: org.avatar_url })),
      };
    },

    async 'create-workspace'(args, ctx) {
      const connection = await ownConnection(ctx, stringArg(args, 'connectionId'));
      const orgArg = args.org && typeof args.org === 'object' ? (args.org as Record<string, unknown>) : null;
      const orgId = typeof orgArg?.externalId === 'string' ? orgArg.externalId : '';
      if (!orgId) throw new FunctionError(400, 'org.externalId is required');
      return ctx.asService(async (tx) => {
        // Only a group the connection itself can see; the name comes from the provider, not the caller.
        const [org] = await orgsOf(tx, connection, orgId);
        if (!org) throw new FunctionError(404, 'group not found for this connection');
        const existing = await tx.query<{ id: string; member: boolean }>(
          `select w.id, exists (select 1 from public.membership m where m.workspace_id = w.id and m.user_id = $3) as member
           from public.workspace w where w.provider = $1 and w.org_external_id = $2 for update`,
          [connection.provider, org.external_id, ctx.userId],
        );
        if (existing.rows[0]) {
          if (existing.rows[0].member) return { workspaceId: existing.rows[0].id };
          throw new FunctionError(409, 'a workspace exists for this group');
        }
        const workspace = await tx.query<{ id: string }>(
          `insert into public.workspace (name, org_external_id, provider_avatar_url, provider, provider_connection_id)
           values ($1, $2, $3, $4, $5) returning id`,
          [org.name, org.external_id, org.avatar_url, connection.provider, connection.id],
        );
        const workspaceId = workspace.rows[0].id;
        await tx.query(`insert into public.membership (workspace_id, user_id, role) values ($1, $2, 'owner')`, [workspaceId, ctx.userId]);
        return { workspaceId };
      });
    },

    async 'list-repos'(args, ctx) {
      const workspaceId = stringArg(args, 'workspaceId');
      return ctx.asService(async (tx) => {
        const workspace = await providerWorkspace(ctx, tx, workspaceId);
        const repos = await tx.query<{ external_id: string; name: string; default_branch: string; has_issues: boolean; connected: boolean }>(
          `select r.external_id, r.name, r.default_branch, r.has_issues,
             exists (select 1 from public.repository p where p.provider = r.provider and p.external_id = r.external_id) as connected
           from provider_standin.repo r where r.provider = $1 and r.org_external_id = $2 order by lower(r.name)`,
          [workspace.provider, workspace.org_external_id],
        );
        return {
          repos: repos.rows.map((r) => ({
            externalId: r.external_id,
            name: r.name,
            defaultBranch: r.default_branch,
            hasIssues: r.has_issues,
            connected: r.connected,
          })),
        };
      });
    },

    async 'connect-repos'(args, ctx) {
      const workspaceId = stringArg(args, 'workspaceId');
      const choices = repoChoices(args.repos);
      return ctx.asService(async (tx) => {
        const workspace = await providerWorkspace(ctx, tx, workspaceId);
        if (workspace.role !== 'owner') throw new FunctionError(403, 'only the workspace owner connects repositories');
        const org = await tx.query<{ name: string }>(
          `select name from provider_standin.org where provider = $1 and external_id = $2`,
          [workspace.provider, workspace.org_external_id],
        );
        for (const choice of choices) {
          const repo = await tx.query<{ name: string; default_branch: string; connected: boolean }>(
            `select r.name, r.default_branch,
               exists (select 1 from public.repository p where p.provider = r.provider and p.external_id = r.external_id) as connected
             from provider_standin.repo r where r.provider = $1 and r.org_external_id = $2 and r.external_id = $3`,
            [workspace.provider, workspace.org_external_id, choice.externalId],
          );
          const found = repo.rows[0];
          if (!found) throw new FunctionError(404, `repository not found in this group: ${choice.externalId}`);
          if (found.connected) throw new FunctionError(409, `repository already connected: ${found.name}`);
          await tx.query(
            `insert into public.repository (workspace_id, name, owner, default_branch, provider, external_id) values ($1, $2, $3, $4, $5, $6)`,
            [workspace.id, found.name, org.rows[0]?.name ?? null, found.default_branch, workspace.provider, choice.externalId],
          );
        }
        return null;
      });
    },
  },
};
