import { FunctionError, RawAnswer, stringArg, type EdgeFunction, type FunctionContext } from '../functions.js';
import type { Tx } from '../db.js';
import type { TopicRule } from '../realtime.js';

// `chat`: the channel work the clients do not write themselves. Its answers are bare objects.

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const NOTIFY_PREFS = new Set(['all', 'mentions', 'none']);
const TOPIC_KINDS = new Set(['public', 'private']);
const MAX_CHANNEL_NAME = 80;

function uuidArg(args: Record<string, unknown>, name: string): string {
  const value = stringArg(args, name);
  if (!UUID.test(value)) throw new FunctionError(400, `${name} must be a UUID`);
  return value.toLowerCase();
}

async function requireProject(ctx: FunctionContext, projectId: string): Promise<void> {
  const res = await ctx.asUser((tx) => tx.query<{ ok: boolean }>(`select private.can_see_project($1::uuid) as ok`, [projectId]));
  if (!res.rows[0]?.ok) throw new FunctionError(403, 'not a member of this project');
}

/** Everyone of a project who may take part in its chat: its members and its workspace's. */
const PROJECT_PEOPLE = `
  select pm.user_id from public.project_membership pm where pm.project_id = $1::uuid
  union
  select m.user_id from public.project p join public.membership m on m.workspace_id = p.workspace_id where p.id = $1::uuid`;

async function projectPeople(tx: Tx, projectId: string): Promise<Set<string>> {
  const res = await tx.query<{ user_id: string }>(PROJECT_PEOPLE, [projectId]);
  return new Set(res.rows.map((r) => r.user_id));
}

export const chatFunction: EdgeFunction = {
  actions: {
    async members(args, ctx) {
      const projectId = uuidArg(args, 'projectId');
      await requireProject(ctx, projectId);
      const res = await ctx.asService((tx) =>
        tx.query(
          `select u.id as "userId", u.account_name as "accountName", coalesce(u.display_name, '') as "displayName",
                  u.avatar_url as "avatarUrl"
             from (${PROJECT_PEOPLE}) people join public.users u on u.id = people.user_id
            order by lower(coalesce(nullif(u.display_name, ''), u.account_name)), u.id`,
          [projectId],
        ),
      );
      return new RawAnswer({ members: res.rows });
    },

    async dm_peers(args, ctx) {
      const projectId = uuidArg(args, 'projectId');
      await requireProject(ctx, projectId);
      const res = await ctx.asService((tx) =>
        tx.query(
          `select ch.id as "channelId", u.id as "userId", coalesce(u.display_name, '') as "displayName",
                  u.account_name as "accountName"
             from public.channel ch
             join public.channel_membership mine on mine.channel_id = ch.id and mine.user_id = $2::uuid
             join public.channel_membership other on other.channel_id = ch.id and other.user_id <> $2::uuid
             join public.users u on u.id = other.user_id
            where ch.project_id = $1::uuid and ch.kind in ('dm', 'group_dm') and not ch.archived
            order by ch.created_at, ch.id, lower(u.account_name)`,
          [projectId, ctx.userId],
        ),
      );
      return new RawAnswer({ peers: res.rows });
    },

    async create_channel(args, ctx) {
      const projectId = uuidArg(args, 'projectId');
      const kind = stringArg(args, 'kind');
      if (!TOPIC_KINDS.has(kind)) throw new FunctionError(400, 'kind must be "public" or "private"');
      const name = typeof args.name === 'string' ? args.name.trim() : '';
      if (name.length < 1 || [...name].length > MAX_CHANNEL_NAME) {
        throw new FunctionError(400, `A channel name needs 1 to ${MAX_CHANNEL_NAME} characters`);
      }
      await requireProject(ctx, projectId);
      const channelId = await ctx.asService(async (tx) => {
        const taken = await tx.query(
          `select 1 from public.channel where project_id = $1::uuid and kind in ('public', 'private') and not archived
              and lower(btrim(name)) = lower($2)`,
          [projectId, name],
        );
        if (taken.rows.length) throw new FunctionError(409, `A channel named "${name}" already exists in this project`);
        const created = await tx.query<{ id: string }>(
          `insert into public.channel (project_id, kind, name, created_by) values ($1::uuid, $2, $3, $4::uuid) returning id`,
          [projectId, kind, name, ctx.userId],
        );
        const id = created.rows[0].id;
        await tx.query(`insert into public.channel_membership (channel_id, user_id) values ($1::uuid, $2::uuid)`, [id, ctx.userId]);
        return id;
      }).catch((e: unknown) => {
        // Two creations racing for one name: the unique index answers for the slower one.
        if ((e as { code?: string }).code === '23505') throw new FunctionError(409, `A channel named "${name}" already exists in this project`);
        throw e;
      });
      return new RawAnswer({ channelId });
    },

    async create_dm(args, ctx) {
      const projectId = uuidArg(args, 'projectId');
      if (!Array.isArray(args.memberIds) || !args.memberIds.every((id) => typeof id === 'string' && UUID.test(id))) {
        throw new FunctionError(400, 'memberIds must be a list of user ids');
      }
      await requireProject(ctx, projectId);
      const others = [...new Set((args.memberIds as string[]).map((id) => id.toLowerCase()))].filter((id) => id !== ctx.userId);
      const participants = [ctx.userId, ...others].sort();
      return ctx.asService(async (tx) => {
        const people = await projectPeople(tx, projectId);
        const strangers = others.filter((id) => !people.has(id));
        if (strangers.length) throw new FunctionError(403, 'Direct messages are only possible with members of this project');
        // The same set of people answers their existing conversation.
        const existing = await tx.query<{ id: string }>(
          `select ch.id from public.channel ch
            where ch.project_id = $1::uuid and ch.kind in ('dm', 'group_dm') and not ch.archived
              and (select array_agg(cm.user_id::text order by cm.user_id::text) from public.channel_membership cm
                    where cm.channel_id = ch.id) = $2::text[]
            order by ch.created_at limit 1`,
          [projectId, participants],
        );
        if (existing.rows.length) return new RawAnswer({ channelId: existing.rows[0].id, existing: true });
        const kind = participants.length > 2 ? 'group_dm' : 'dm';
        const created = await tx.query<{ id: string }>(
          `insert into public.channel (project_id, kind, created_by) values ($1::uuid, $2, $3::uuid) returning id`,
          [projectId, kind, ctx.userId],
        );
        const channelId = created.rows[0].id;
        await tx.query(
          `insert into public.channel_membership (channel_id, user_id, notify_pref)
           select $1::uuid, unnest($2::uuid[]), 'all'`,
          [channelId, participants],
        );
        return new RawAnswer({ channelId, existing: false });
      });
    },

    async set_notify_pref(args, ctx) {
      const channelId = uuidArg(args, 'channelId');
      const notifyPref = stringArg(args, 'notifyPref');
      if (!NOTIFY_PREFS.has(notifyPref)) throw new FunctionError(400, 'notifyPref must be "all", "mentions" or "none"');
      const visible = await ctx.asUser((tx) => tx.query<{ ok: boolean }>(`select private.can_see_channel($1::uuid) as ok`, [channelId]));
      if (!visible.rows[0]?.ok) throw new FunctionError(404, 'channel not found');
      await ctx.asService((tx) =>
        tx.query(
          `insert into public.channel_membership (channel_id, user_id, notify_pref) values ($1::uuid, $2::uuid, $3)
           on conflict (channel_id, user_id) do update set notify_pref = excluded.notify_pref`,
          [channelId, ctx.userId, notifyPref],
        ),
      );
      return new RawAnswer({ channelId, notifyPref });
    },
  },
};

const CHANNEL_TOPIC_SQL = `select private.can_see_channel_text($1) as allowed`;

/** Private topics of a channel: its change wake-ups, typing and calls, for whoever sees the channel. */
export const CHAT_TOPIC_RULES: TopicRule[] = [
  { pattern: /^chat:([0-9a-fA-F-]{36})$/, sql: CHANNEL_TOPIC_SQL },
  { pattern: /^chat:([0-9a-fA-F-]{36}):typing$/, sql: CHANNEL_TOPIC_SQL },
  { pattern: /^chat:([0-9a-fA-F-]{36}):call$/, sql: CHANNEL_TOPIC_SQL },
];
