import { createHash, randomBytes } from 'node:crypto';
import { FunctionError, type EdgeFunction, type FunctionContext } from '../functions.js';

// `mcp-oauth/pat`: the caller's personal access tokens for the MCP service. GET lists them, POST
// {name, scopes} makes one and answers its secret (the only time it is ever shown), DELETE /{id}
// revokes one. Secrets are "vexlor_pat_" and 40 hexadecimal digits; only their SHA-256 is kept.

export const PAT_PREFIX = 'vexlor_pat_';
export const PAT_SCOPES = ['mcp:read', 'mcp:write'] as const;
const PREFIX_LENGTH = 16;
const MAX_NAME = 200;
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

export const hashPat = (secret: string) => createHash('sha256').update(secret).digest('hex');

interface TokenRow {
  id: string;
  name: string;
  token_prefix: string;
  scopes: string[];
  created_at: string;
}

async function list(ctx: FunctionContext) {
  const res = await ctx.asUser((tx) =>
    tx.query<TokenRow>(
      `select id, name, token_prefix, scopes, created_at from public.mcp_token where user_id = $1::uuid order by created_at, id`,
      [ctx.userId],
    ),
  );
  return res.rows.map((row) => ({ id: row.id, name: row.name, tokenPrefix: row.token_prefix, scopes: row.scopes, createdAt: row.created_at }));
}

function readScopes(value: unknown): string[] {
  if (!Array.isArray(value) || value.length === 0) throw new FunctionError(400, 'scopes must be a non-empty list');
  for (const scope of value) {
    if (typeof scope !== 'string' || !(PAT_SCOPES as readonly string[]).includes(scope)) {
      throw new FunctionError(400, `unknown scope: ${String(scope)}`);
    }
  }
  return [...new Set(value as string[])];
}

async function create(args: Record<string, unknown>, ctx: FunctionContext) {
  const name = typeof args.name === 'string' ? args.name.trim() : '';
  if (!name || [...name].length > MAX_NAME) throw new FunctionError(400, `name must have 1 to ${MAX_NAME} characters`);
  const scopes = readScopes(args.scopes);
  const secret = PAT_PREFIX + randomBytes(20).toString('hex');
  const tokenPrefix = secret.slice(0, PREFIX_LENGTH);
  const res = await ctx.asService((tx) =>
    tx.query<{ id: string }>(
      `insert into public.mcp_token (user_id, name, token_prefix, token_hash, scopes) values ($1::uuid, $2, $3, $4, $5::text[]) returning id`,
      [ctx.userId, name, tokenPrefix, hashPat(secret), scopes],
    ),
  );
  return { id: res.rows[0].id, secret, tokenPrefix };
}

async function revoke(tokenId: string, ctx: FunctionContext) {
  if (!UUID.test(tokenId)) throw new FunctionError(404, 'token not found');
  const res = await ctx.asService((tx) =>
    tx.query(`delete from public.mcp_token where id = $1::uuid and user_id = $2::uuid returning id`, [tokenId, ctx.userId]),
  );
  if (res.rows.length === 0) throw new FunctionError(404, 'token not found');
  return null;
}

export const mcpPatFunction: EdgeFunction = {
  async fallback(args, ctx) {
    const method = ctx.method.toUpperCase();
    if (ctx.segments.length === 0) {
      if (method === 'GET') return list(ctx);
      if (method === 'POST') return create(args, ctx);
    } else if (ctx.segments.length === 1 && method === 'DELETE') {
      return revoke(ctx.segments[0], ctx);
    }
    throw new FunctionError(405, 'method not allowed');
  },
};
