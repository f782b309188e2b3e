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

const MAX_SHARE_NOTE_BYTES = 4000;
const SHARE_ANCHOR_MAX = 256;

/** What a share may point at, with the one further key each kind allows. */
type ShareTarget = { kind: string; id: string; commentId?: string; openThread?: true; anchor?: string; board?: true };

const SHARE_EXTRA: Record<string, [string, (value: unknown) => boolean] | undefined> = {
  issue: ['commentId', (v) => typeof v === 'string' && UUID.test(v)],
  message: ['openThread', (v) => v === true],
  document: ['anchor', (v) => typeof v === 'string' && [...v].length >= 1 && [...v].length <= SHARE_ANCHOR_MAX && !v.includes('\0')],
  project: ['board', (v) => v === true],
};

/** Where each kind's rows live; the caller sees a target when its row policy shows the row. */
const SHARE_TABLES: Record<string, string> = {
  issue: 'public.issue',
  message: 'public.message',
  document: 'public.document_identity',
  channel: 'public.channel',
  view: 'public.saved_view',
  sprint: 'public.sprint',
  project: 'public.project',
  workspace: 'public.workspace',
  call: 'public.call',
};

/** The target normalised (lower-case ids, only its defined keys), or null when malformed. */
function shareTarget(value: unknown): ShareTarget | null {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const { kind, id, ...rest } = value as Record<string, unknown>;
  if (typeof kind !== 'string' || !Object.hasOwn(SHARE_TABLES, kind)) return null;
  if (typeof id !== 'string' || !UUID.test(id)) return null;
  const target: ShareTarget = { kind, id: id.toLowerCase() };
  const extra = SHARE_EXTRA[kind];
  for (const [key, field] of Object.entries(rest)) {
    if (field === undefined) continue;
    if (!extra || extra[0] !== key || !extra[1](field)) return null;
    (target as Record<string, unknown>)[key] = key === 'commentId' ? (field as string).toLowerCase() : field;
  }
  return target;
}

function shareQuery(target: ShareTarget): string {
  const params = new URLSearchParams();
  if (target.commentId !== undefined) params.set('comment', target.commentId);
  if (target.openThread) params.set('thread', '1');
  if (target.anchor !== undefined) params.set('anchor', target.anchor);
  if (target.board) params.set('board', '1');
  const text = params.toString();
  return text ? `?${text}` : '';
}

/** The web origin share addresses are made for: this cloud's own public address. */
function publicOrigin(ctx: FunctionContext): string {
  try {
    return new URL(ctx.functionsBase).origin;
  } catch {
    return 'http://localhost';
  }
}

async function canSeeTarget(ctx: FunctionContext, target: ShareTarget): Promise<boolean> {
  const table = SHARE_TABLES[target.kind];
  const archived = target.kind === 'project' ? ' and not archived' : '';
  try {
    const found = await ctx.asUser((tx) => tx.query(`select 1 from ${table} where id = $1::uuid${archived}`, [target.id]));
    if (found.rows.length === 0) return false;
  } catch (e) {
    // A kind whose table this cloud does not hold has nothing to share.
    if ((e as { code?: string }).code === '42P01') return false;
    throw e;
  }
  if (target.commentId !== undefined) {
    const comment = await ctx.asUser((tx) =>
      tx.query(`select 1 from public.comment where id = $1::uuid and issue_id = $2::uuid`, [target.commentId, target.id]),
    ).catch(() => ({ rows: [] }));
    return comment.rows.length > 0;
  }
  return true;
}

/** The answer of an earlier request with this key: the same share again, or a conflict. */
async function earlierShare(ctx: FunctionContext, key: string, fingerprint: string): Promise<RawAnswer | null> {
  const found = await ctx.asService((tx) =>
    tx.query<{ fingerprint: string; message_id: string }>(
      `select fingerprint, message_id from public.chat_share_request where actor_user_id = $1::uuid and idempotency_key = $2::uuid`,
      [ctx.userId, key],
    ),
  );
  const row = found.rows[0];
  if (!row) return null;
  if (row.fingerprint !== fingerprint) throw new FunctionError(409, 'this idempotency key was used for a different share');
  return new RawAnswer({ messageId: row.message_id, duplicate: true });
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

    async share_reference(args, ctx) {
      const share = args.share;
      if (typeof share !== 'object' || share === null || Array.isArray(share)) throw new FunctionError(400, 'share must be an object');
      const request = share as Record<string, unknown>;
      const target = shareTarget(request.target);
      if (!target) throw new FunctionError(400, 'target is not a valid share target');
      const destinationChannelId = uuidArg(request, 'destinationChannelId');
      const idempotencyKey = uuidArg(request, 'idempotencyKey');
      const note = request.note === undefined ? '' : request.note;
      if (typeof note !== 'string') throw new FunctionError(400, 'note must be text');
      if (note.includes('\0') || new TextEncoder().encode(note).length > MAX_SHARE_NOTE_BYTES) {
        throw new FunctionError(400, `note must be at most ${MAX_SHARE_NOTE_BYTES} bytes without NUL characters`);
      }
      const fingerprint = JSON.stringify({ target, destinationChannelId, note });
      const answered = await earlierShare(ctx, idempotencyKey, fingerprint);
      if (answered) return answered;

      const destination = await ctx.asUser((tx) =>
        tx.query<{ archived: boolean; writable: boolean }>(
          `select ch.archived, private.can_write_channel(ch.id) as writable from public.channel ch where ch.id = $1::uuid`,
          [destinationChannelId],
        ),
      );
      const channel = destination.rows[0];
      if (!channel) throw new FunctionError(404, 'destination not found');
      if (channel.archived || !channel.writable) throw new FunctionError(403, 'you cannot post in this destination');
      if (!(await canSeeTarget(ctx, target))) throw new FunctionError(404, 'shared item not found');

      const address = `${publicOrigin(ctx)}/l/${target.kind}/${target.id}${shareQuery(target)}`;
      const trimmed = note.trim();
      const body = trimmed === '' ? address : `${trimmed}\n\n${address}`;
      const raced = new Error('raced');
      return ctx.asService(async (tx) => {
        const claimed = await tx.query<{ id: string }>(
          `insert into public.message (channel_id, author_id, body, share_reference)
           values ($1::uuid, $2::uuid, $3, $4::jsonb) returning id`,
          [destinationChannelId, ctx.userId, body, JSON.stringify({ version: 1, target })],
        );
        const messageId = claimed.rows[0].id;
        const kept = await tx.query(
          `insert into public.chat_share_request (actor_user_id, idempotency_key, fingerprint, message_id)
           values ($1::uuid, $2::uuid, $3, $4::uuid) on conflict do nothing returning message_id`,
          [ctx.userId, idempotencyKey, fingerprint, messageId],
        );
        if (kept.rows.length === 0) throw raced;
        return new RawAnswer({ messageId, duplicate: false });
      }).catch(async (e: unknown) => {
        // A request that raced this one with the same key: its message stands, this one is rolled back.
        if (e !== raced) throw e;
        const again = await earlierShare(ctx, idempotencyKey, fingerprint);
        if (!again) throw new FunctionError(409, 'this idempotency key is already in use');
        return again;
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
