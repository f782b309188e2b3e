// `call`: the video call of a channel. `start` opens one (or joins the channel's live call), `join`
// enters a known call, `status` reports the live call with the plan's limits, the host `end`s it and
// changes its settings, and channel members fetch its guest link. Sessions carry the call service's
// address and an access token for the call's room. AI minutes spend the workspace's credits, video
// recording needs a paid plan, and calls on the free plan end after 45 minutes.
import { asCaller, callerFromClaims, SERVICE, type Db, type Tx } from '../db.js';
import { FunctionError, type ActionHandler, type EdgeFunction, type FunctionContext } from '../functions.js';
import { randomBytes } from 'node:crypto';
import type { Standins } from '../standins/index.js';
import { CREDITS_EXHAUSTED, spendCredits } from './meeting-note.js';
import { badRequest, id, notFound } from './work-args.js';

export const RECORDING_NOT_AVAILABLE = 'recording_not_available';
/** How long a call may run on the free plan. */
export const FREE_CALL_MINUTES = 45;
/** Lifetime of an access token of a call without a limit. */
const TOKEN_TTL_SEC = 6 * 3600;
const SETTINGS = { sttEnabled: 'stt_enabled', recordVideo: 'record_video', guestAccess: 'guest_access' } as const;
type Setting = keyof typeof SETTINGS;

interface CallRow {
  id: string;
  channelId: string;
  startedBy: string | null;
  sttEnabled: boolean;
  recordVideo: boolean;
  guestAccess: boolean;
  startedAt: Date;
  endsAt: Date | null;
  endedAt: Date | null;
}

const CALL_COLUMNS = `id, channel_id as "channelId", started_by as "startedBy", stt_enabled as "sttEnabled",
  record_video as "recordVideo", guest_access as "guestAccess", started_at as "startedAt", ends_at as "endsAt",
  ended_at as "endedAt"`;

/** The call as the client reads it. */
function callRecord(row: CallRow) {
  return {
    id: row.id,
    channelId: row.channelId,
    startedBy: row.startedBy,
    sttEnabled: row.sttEnabled,
    recordVideo: row.recordVideo,
    guestAccess: row.guestAccess,
    startedAt: row.startedAt.toISOString(),
    ...(row.endsAt ? { endsAt: row.endsAt.toISOString() } : {}),
  };
}

interface Plan {
  paid: boolean;
}

function limitsOf(plan: Plan, call: CallRow | null) {
  return {
    ...(call?.endsAt ? { endsAt: call.endsAt.toISOString() } : {}),
    videoRecordingAllowed: plan.paid,
  };
}

const recordingNotAvailable = () =>
  new FunctionError(403, `${RECORDING_NOT_AVAILABLE}: video recording needs a paid plan`, { code: RECORDING_NOT_AVAILABLE });

function flag(args: Record<string, unknown>, name: string): boolean {
  const value = args[name];
  if (value === undefined) return false;
  if (typeof value !== 'boolean') throw badRequest(`${name} must be a boolean`);
  return value;
}

/** The channel's plan, once the caller is known to see the channel (404 otherwise). */
async function visibleChannel(ctx: FunctionContext, channelId: string, write = false): Promise<Plan> {
  const found = await ctx.asUser((tx) =>
    tx.query<{ ok: boolean; archived: boolean; plan: string }>(
      `select private.can_see_channel($1) as ok, ch.archived, w.plan
       from public.channel ch join public.project p on p.id = ch.project_id join public.workspace w on w.id = p.workspace_id
       where ch.id = $1`, [channelId]));
  const row = found.rows[0];
  if (!row?.ok) throw notFound('channel');
  if (write && row.archived) throw new FunctionError(409, 'the channel is archived');
  return { paid: row.plan !== 'free' };
}

async function callById(tx: Tx, callId: string): Promise<CallRow | null> {
  return (await tx.query<CallRow>(`select ${CALL_COLUMNS} from public.call where id = $1`, [callId])).rows[0] ?? null;
}

/**
 * The channel's live call. One past its plan's limit is ended here (the room closed, the channel
 * told), so it is never answered as live.
 */
async function liveCall(ctx: FunctionContext, tx: Tx, channelId: string): Promise<CallRow | null> {
  const row = (await tx.query<CallRow>(
    `select ${CALL_COLUMNS} from public.call where channel_id = $1 and ended_at is null for update`, [channelId])).rows[0];
  if (!row) return null;
  if (row.endsAt && row.endsAt.getTime() <= Date.now()) {
    await finish(ctx.standins, tx, row, row.endsAt);
    return null;
  }
  return row;
}

/** Marks a call ended, closes its room, tells the channel and hands its audio over for notes. */
async function finish(standins: Standins, tx: Tx, call: CallRow, at: Date | null): Promise<void> {
  await tx.query(`update public.call set ended_at = coalesce($2, now()) where id = $1 and ended_at is null`, [call.id, at]);
  await tx.query(`select realtime.send('{}'::jsonb, 'ended', $1, true)`, [`chat:${call.channelId}:call`]);
  const recording = await standins.calls.closeRoom(call.id);
  if (call.sttEnabled) standins.transcription.enqueueCall(call.id, recording);
  else if (recording) await standins.transcription.discard(recording);
}

/** Whether a user may be in a call's room now: they still see the call's channel. */
export async function mayJoinCall(db: Db, callId: string, userId: string): Promise<boolean> {
  const uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
  if (!uuid.test(callId) || !uuid.test(userId)) return false;
  const res = await asCaller(db, callerFromClaims({ role: 'authenticated', sub: userId }), (tx) =>
    tx.query<{ allowed: boolean }>(`select coalesce(private.can_see_channel(private.call_channel($1::uuid)), false) as allowed`, [callId]));
  return res.rows[0]?.allowed === true;
}

/** Ends a call when its plan's limit is reached (the call service's own timer). */
export async function endCallAtLimit(db: Db, standins: Standins, callId: string): Promise<void> {
  await asCaller(db, SERVICE, async (tx) => {
    const call = await callById(tx, callId);
    if (call && !call.endedAt) await finish(standins, tx, call, call.endsAt);
  });
}

/** The caller's session for a call: the service's address and a token for the call's room. */
async function session(ctx: FunctionContext, tx: Tx, plan: Plan, call: CallRow) {
  const user = (await tx.query<{ name: string | null }>(
    `select coalesce(nullif(btrim(display_name), ''), account_name) as name from public.users where id = $1`, [ctx.userId])).rows[0];
  const nowSec = Math.floor(Date.now() / 1000);
  const expiresAt = call.endsAt ? Math.floor(call.endsAt.getTime() / 1000) : nowSec + TOKEN_TTL_SEC;
  return {
    call: callRecord(call),
    limits: limitsOf(plan, call),
    livekitUrl: ctx.standins.calls.url,
    token: ctx.standins.calls.token({ room: call.id, identity: ctx.userId, name: user?.name ?? '', expiresAt }),
  };
}

/** The call the caller's id names, with its channel's plan; the host's own when `hostOnly`. */
async function knownCall(ctx: FunctionContext, args: Record<string, unknown>, hostOnly: boolean) {
  const callId = id(args, 'callId');
  const call = await ctx.asUser((tx) => callById(tx, callId));
  if (!call) throw notFound('call');
  const plan = await visibleChannel(ctx, call.channelId);
  if (hostOnly && call.startedBy !== ctx.userId) throw new FunctionError(403, 'only the host may do this');
  return { call, plan };
}

const start: ActionHandler = async (args, ctx) => {
  const channelId = id(args, 'channelId');
  const wanted = { sttEnabled: flag(args, 'sttEnabled'), recordVideo: flag(args, 'recordVideo'), guestAccess: flag(args, 'guestAccess') };
  const plan = await visibleChannel(ctx, channelId, true);
  return ctx.asService(async (tx) => {
    // Serialises starts in one channel, so two starts at once give one call.
    await tx.query(`select 1 from public.channel where id = $1 for update`, [channelId]);
    const live = await liveCall(ctx, tx, channelId);
    if (live) return session(ctx, tx, plan, live);
    if (wanted.recordVideo && !plan.paid) throw recordingNotAvailable();
    const endsAt = plan.paid ? null : new Date(Date.now() + FREE_CALL_MINUTES * 60_000);
    const inserted = (await tx.query<CallRow>(
      `insert into public.call (channel_id, started_by, stt_enabled, record_video, guest_access, ends_at)
       values ($1, $2, $3, $4, $5, $6) returning ${CALL_COLUMNS}`,
      [channelId, ctx.userId, wanted.sttEnabled, wanted.recordVideo, wanted.guestAccess, endsAt])).rows[0];
    if (wanted.sttEnabled) await spendCredits(tx, await projectOf(tx, channelId), ctx.userId);
    ctx.standins.calls.configureRoom(inserted.id, { recordAudio: inserted.sttEnabled, endsAt: inserted.endsAt });
    return session(ctx, tx, plan, inserted);
  });
};

async function projectOf(tx: Tx, channelId: string): Promise<string> {
  return (await tx.query<{ project_id: string }>(`select project_id from public.channel where id = $1`, [channelId])).rows[0].project_id;
}

const join: ActionHandler = async (args, ctx) => {
  const channelId = id(args, 'channelId');
  const expected = id(args, 'expectedCallId').toLowerCase();
  const plan = await visibleChannel(ctx, channelId);
  return ctx.asService(async (tx) => {
    const live = await liveCall(ctx, tx, channelId);
    if (!live || live.id.toLowerCase() !== expected) throw notFound('call');
    return session(ctx, tx, plan, live);
  });
};

const status: ActionHandler = async (args, ctx) => {
  const channelId = id(args, 'channelId');
  const plan = await visibleChannel(ctx, channelId);
  return ctx.asService(async (tx) => {
    const live = await liveCall(ctx, tx, channelId);
    return { call: live ? callRecord(live) : null, limits: limitsOf(plan, live) };
  });
};

const end: ActionHandler = async (args, ctx) => {
  const { call } = await knownCall(ctx, args, true);
  await ctx.asService(async (tx) => {
    const current = await callById(tx, call.id);
    // Ending an ended call again (a lost answer, a second window) changes nothing.
    if (current && !current.endedAt) await finish(ctx.standins, tx, current, null);
  });
  return {};
};

const updateSettings: ActionHandler = async (args, ctx) => {
  const given = (Object.keys(SETTINGS) as Setting[]).filter((name) => args[name] !== undefined);
  if (given.length !== 1) throw badRequest('give exactly one of sttEnabled, recordVideo, guestAccess');
  const setting = given[0];
  const value = flag(args, setting);
  const { call, plan } = await knownCall(ctx, args, true);
  return ctx.asService(async (tx) => {
    const current = await callById(tx, call.id);
    if (!current || current.endedAt || (current.endsAt && current.endsAt.getTime() <= Date.now())) {
      throw new FunctionError(409, 'the call has ended');
    }
    if (value && !current[setting]) {
      if (setting === 'recordVideo' && !plan.paid) throw recordingNotAvailable();
      if (setting === 'sttEnabled') await spendCredits(tx, await projectOf(tx, current.channelId), ctx.userId);
    }
    const updated = (await tx.query<CallRow>(
      `update public.call set ${SETTINGS[setting]} = $2 where id = $1 returning ${CALL_COLUMNS}`, [call.id, value])).rows[0];
    // A guest link stops working once guest access is off.
    if (setting === 'guestAccess' && !value) await tx.query(`delete from private.call_guest_token where call_id = $1`, [call.id]);
    ctx.standins.calls.configureRoom(call.id, { recordAudio: updated.sttEnabled, endsAt: updated.endsAt });
    return callRecord(updated);
  });
};

/** The live call's guest token, made when there is none (or always, when `rotate`). */
async function guestToken(ctx: FunctionContext, call: CallRow, rotate: boolean) {
  return ctx.asService(async (tx) => {
    const current = await callById(tx, call.id);
    if (!current || current.endedAt) throw new FunctionError(409, 'the call has ended');
    if (!current.guestAccess) throw new FunctionError(409, 'guest access is off for this call');
    const token = randomBytes(24).toString('base64url');
    const saved = await tx.query<{ token: string }>(
      `insert into private.call_guest_token (call_id, token) values ($1, $2)
       on conflict (call_id) do update set token = case when $3 then excluded.token else call_guest_token.token end,
         created_at = case when $3 then now() else call_guest_token.created_at end
       returning token`, [call.id, token, rotate]);
    return { callId: call.id, token: saved.rows[0].token };
  });
}

const guestLink: ActionHandler = async (args, ctx) => guestToken(ctx, (await knownCall(ctx, args, false)).call, false);
const guestLinkRotate: ActionHandler = async (args, ctx) => guestToken(ctx, (await knownCall(ctx, args, true)).call, true);

export { CREDITS_EXHAUSTED };

export const callFunction: EdgeFunction = {
  actions: {
    start,
    join,
    status,
    end,
    update_settings: updateSettings,
    guest_link: guestLink,
    guest_link_rotate: guestLinkRotate,
  },
};
