// `meeting-note`: the life of a recorded meeting. `start` creates the note ("recording") and names
// where the recording goes; `finalize` checks the upload and hands the note to transcription
// ("processing", answered at once); `retry` hands a failed note over again; `cancel` removes the note
// and its recording. Starting and retrying spend the workspace's AI credits.
import type { Tx } from '../db.js';
import { FunctionError, type ActionHandler, type EdgeFunction, type FunctionContext } from '../functions.js';
import { badRequest, id, notFound } from './work-args.js';

export const MEETING_AUDIO_BUCKET = 'meeting-audio';
export const CREDITS_EXHAUSTED = 'credits_exhausted';
/** Credits one transcription and its minutes cost, spent when the job is taken on. */
export const MEETING_STT_CREDITS = 10;
export const MEETING_MINUTES_CREDITS = 5;
/** Three hours, as the recorder stops by itself there; a little slack for the last chunk. */
const MAX_DURATION_SEC = 10_800 + 60;
const MIME_TYPES = ['', 'audio/webm;codecs=opus', 'audio/webm', 'audio/mp4'];
const LANGUAGES = ['ja', 'en'];

const NOTE_COLUMNS = `id, project_id as "projectId", created_by as "createdBy", title, status, language,
  audio_path as "audioPath", duration_sec as "durationSec", notes_markdown as "notesMarkdown",
  transcript_path as "transcriptPath", minutes_path as "minutesPath", error,
  started_at as "startedAt", finished_at as "finishedAt"`;

export const audioPathOf = (projectId: string, noteId: string) => `${projectId}/${noteId}/audio`;

interface NoteRow {
  id: string;
  projectId: string;
  createdBy: string;
  status: string;
  audioPath: string | null;
}

async function noteRecord(tx: Tx, noteId: string): Promise<Record<string, unknown>> {
  return (await tx.query<Record<string, unknown>>(`select ${NOTE_COLUMNS} from public.meeting_note where id = $1`, [noteId])).rows[0];
}

/** The caller's own note; another member's note or an unseen one is refused as missing or forbidden. */
async function ownNote(ctx: FunctionContext, args: Record<string, unknown>): Promise<NoteRow> {
  const noteId = id(args, 'noteId');
  const found = await ctx.asUser((tx) =>
    tx.query<NoteRow>(`select id, project_id as "projectId", created_by as "createdBy", status, audio_path as "audioPath"
      from public.meeting_note where id = $1`, [noteId]));
  const note = found.rows[0];
  if (!note) throw notFound('meeting note');
  if (note.createdBy !== ctx.userId) throw new FunctionError(403, 'only the note\'s creator may do this');
  return note;
}

export interface CreditBalance {
  workspaceId: string;
  /** This month's grant less what was spent against it; 0 without a grant. */
  remaining: number;
  /** Whether the workspace may spend now: credits left, or pay-as-you-go beyond the grant. */
  canSpend: boolean;
}

/**
 * The credit balance of the project's workspace, its row locked for the rest of the transaction so
 * that two spenders cannot both take the last credits.
 */
export async function lockCreditBalance(tx: Tx, projectId: string): Promise<CreditBalance> {
  const ws = (await tx.query<{ id: string; overage_enabled: boolean }>(
    `select w.id, w.overage_enabled from public.project p join public.workspace w on w.id = p.workspace_id where p.id = $1`,
    [projectId])).rows[0];
  await tx.query(`select 1 from public.workspace where id = $1 for update`, [ws.id]);
  const balance = (await tx.query<{ remaining: string | null }>(
    `select (g.included + g.carried_over - coalesce((select sum(u.credits) from public.credit_usage u
        where u.workspace_id = g.workspace_id and u.created_at >= g.period_start and u.created_at < g.period_end), 0))::text as remaining
     from public.credit_grant g where g.workspace_id = $1 and g.period_start <= now() order by g.period_start desc limit 1`,
    [ws.id])).rows[0];
  const remaining = balance?.remaining == null ? 0 : Number(balance.remaining);
  return { workspaceId: ws.id, remaining, canSpend: remaining > 0 || ws.overage_enabled };
}

/** Records credits a member spent on an AI feature of the workspace. */
export async function recordCreditUsage(tx: Tx, workspaceId: string, userId: string, feature: string, credits: number): Promise<void> {
  await tx.query(`insert into public.credit_usage (workspace_id, user_id, feature, credits) values ($1, $2, $3, $4)`,
    [workspaceId, userId, feature, credits]);
}

/**
 * Spends the credits of one transcription, or refuses with "credits_exhausted" when this month's
 * grant is used up and the workspace has no pay-as-you-go.
 */
export async function spendCredits(tx: Tx, projectId: string, userId: string): Promise<void> {
  const balance = await lockCreditBalance(tx, projectId);
  if (!balance.canSpend) {
    throw new FunctionError(402, `${CREDITS_EXHAUSTED}: the workspace has no AI credits left this month`, { code: CREDITS_EXHAUSTED });
  }
  await tx.query(
    `insert into public.credit_usage (workspace_id, user_id, feature, credits) values ($1, $3, 'meeting_stt', $4), ($1, $3, 'meeting_minutes', $2)`,
    [balance.workspaceId, MEETING_MINUTES_CREDITS, userId, MEETING_STT_CREDITS]);
}

const start: ActionHandler = async (args, ctx) => {
  const projectId = id(args, 'projectId');
  const title = args.title ?? '';
  if (typeof title !== 'string' || title.length > 200) throw badRequest('title must be a string of at most 200 characters');
  const language = args.language ?? null;
  if (language !== null && !LANGUAGES.includes(language as string)) throw badRequest('language must be null, "ja" or "en"');
  const mimeType = args.mimeType ?? '';
  if (typeof mimeType !== 'string' || !MIME_TYPES.includes(mimeType)) throw badRequest(`mimeType must be one of ${MIME_TYPES.map((m) => JSON.stringify(m)).join(', ')}`);
  const visible = await ctx.asUser((tx) =>
    tx.query<{ ok: boolean }>(`select private.can_see_project($1::uuid) as ok`, [projectId]));
  if (!visible.rows[0]?.ok) throw notFound('project');
  return ctx.asService(async (tx) => {
    await spendCredits(tx, projectId, ctx.userId);
    const noteId = (await tx.query<{ id: string }>(`select gen_random_uuid() as id`)).rows[0].id;
    const path = audioPathOf(projectId, noteId);
    await tx.query(
      `insert into public.meeting_note (id, project_id, created_by, title, language, mime_type, audio_path)
       values ($1, $2, $3, $4, $5, $6, $7)`, [noteId, projectId, ctx.userId, title.trim(), language, mimeType, path]);
    return { note: await noteRecord(tx, noteId), upload: { bucket: MEETING_AUDIO_BUCKET, path } };
  });
};

const finalize: ActionHandler = async (args, ctx) => {
  const note = await ownNote(ctx, args);
  const audioPath = args.audioPath;
  if (typeof audioPath !== 'string' || audioPath !== audioPathOf(note.projectId, note.id)) {
    throw badRequest('audioPath must be the upload path given at start');
  }
  const durationSec = args.durationSec;
  if (typeof durationSec !== 'number' || !Number.isInteger(durationSec) || durationSec < 1 || durationSec > MAX_DURATION_SEC) {
    throw badRequest(`durationSec must be a whole number of seconds from 1 to ${MAX_DURATION_SEC}`);
  }
  const record = await ctx.asService(async (tx) => {
    // A repeated finalize (its first answer was lost) answers the note as it is.
    if (note.status !== 'recording') {
      if (note.status === 'failed') throw new FunctionError(409, 'the note failed: retry it instead');
      return noteRecord(tx, note.id);
    }
    const uploaded = await tx.query(`select 1 from storage.objects where bucket_id = $1 and name = $2`, [MEETING_AUDIO_BUCKET, audioPath]);
    if (!uploaded.rows.length) throw new FunctionError(409, 'the recording was not uploaded');
    await tx.query(
      `update public.meeting_note set status = 'processing', duration_sec = $2, finished_at = now(), error = null where id = $1`,
      [note.id, durationSec]);
    return noteRecord(tx, note.id);
  });
  if (record.status === 'processing') ctx.standins.transcription.enqueue(note.id);
  return { note: record };
};

const retry: ActionHandler = async (args, ctx) => {
  const note = await ownNote(ctx, args);
  if (note.status !== 'failed') throw new FunctionError(409, 'only a failed note can be retried');
  const record = await ctx.asService(async (tx) => {
    await spendCredits(tx, note.projectId, ctx.userId);
    await tx.query(`update public.meeting_note set status = 'processing', error = null where id = $1`, [note.id]);
    return noteRecord(tx, note.id);
  });
  ctx.standins.transcription.enqueue(note.id);
  return { note: record };
};

const cancel: ActionHandler = async (args, ctx) => {
  const note = await ownNote(ctx, args);
  // The delete trigger removes the recording with the note.
  await ctx.asService((tx) => tx.query(`delete from public.meeting_note where id = $1`, [note.id]));
  return {};
};

export const meetingNoteFunction: EdgeFunction = {
  actions: { start, finalize, retry, cancel },
};
