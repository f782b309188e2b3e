import { createHash } from 'node:crypto';
import * as Y from 'yjs';
import type { Tx } from '../db.js';
import { APP_AUTHOR, coAuthor, commitChanges, gitBlobSha, readObject, toHex } from '../docs/store.js';
import { exportCanvas, parseCanvas, type CanvasDocument } from './format.js';
import { readCanvasDoc } from './model.js';

// Canvas rows and their Git file: reading a canvas, the answer a client gets for it, and the
// checkpoint that writes its file form into the repository.

export const CHECKPOINT_DELAY_MS = 1000;

export interface CanvasRow {
  id: string;
  project_id: string;
  repository_id: string;
  path: string;
  deleted_at: string | null;
  deleted_reason: string | null;
  legacy: boolean;
  base_blob_sha: string | null;
  generation: number;
  revision: number;
  path_epoch: number;
  git_status: 'pending' | 'synced' | 'conflict';
  conflict_revision: number | null;
  conflict_sha: string | null;
  state_hex: string | null;
}

const COLUMNS = `d.id, d.project_id, d.repository_id, d.path, d.deleted_at::text as deleted_at, d.deleted_reason, d.legacy,
  d.base_blob_sha, d.canvas_generation as generation, d.canvas_revision::int as revision, d.canvas_path_epoch::int as path_epoch,
  d.canvas_git_status as git_status, d.canvas_conflict_revision::int as conflict_revision, d.canvas_conflict_sha as conflict_sha,
  encode(d.state, 'hex') as state_hex`;

export async function readCanvasRow(tx: Tx, id: string, lock = false): Promise<CanvasRow | null> {
  const res = await tx.query<CanvasRow>(
    `select ${COLUMNS} from public.yjs_doc d where d.id = $1 and d.content_kind = 'canvas'${lock ? ' for update' : ''}`, [id]);
  return res.rows[0] ?? null;
}

export async function liveCanvasAt(tx: Tx, repositoryId: string, path: string, lock = false): Promise<CanvasRow | null> {
  const res = await tx.query<CanvasRow>(
    `select ${COLUMNS} from public.yjs_doc d where d.repository_id = $1 and d.path = $2 and d.content_kind = 'canvas'
       and d.deleted_at is null${lock ? ' for update' : ''}`, [repositoryId, path]);
  return res.rows[0] ?? null;
}

export const stateBytes = (row: { state_hex: string | null }) => new Uint8Array(Buffer.from(row.state_hex ?? '', 'hex'));

export function docOf(state: Uint8Array): Y.Doc {
  const doc = new Y.Doc();
  if (state.length) Y.applyUpdate(doc, state);
  return doc;
}

export function canvasOfState(state: Uint8Array): CanvasDocument {
  const doc = docOf(state);
  try {
    return readCanvasDoc(doc);
  } finally {
    doc.destroy();
  }
}

export const stateHash = (state: Uint8Array) => createHash('sha256').update(state).digest('hex');

export interface GitFile {
  sha: string;
  text: string;
}

/** The file now at a path of the repository, or null. */
export async function gitFileAt(tx: Tx, projectId: string, repositoryId: string, path: string): Promise<GitFile | null> {
  const res = await tx.query<{ git_blob_sha: string }>(
    `select git_blob_sha from public.document where repository_id = $1 and path = $2`, [repositoryId, path]);
  const sha = res.rows[0]?.git_blob_sha;
  if (!sha) return null;
  const bytes = await readObject(tx, projectId, sha);
  return { sha, text: bytes ? new TextDecoder().decode(bytes) : '' };
}

export async function headOf(tx: Tx, repositoryId: string): Promise<string | null> {
  const res = await tx.query<{ sha: string }>(
    `select sha from public.doc_commit where repository_id = $1 order by seq desc limit 1`, [repositoryId]);
  return res.rows[0]?.sha ?? null;
}

/** What a client gets for a canvas: its state, counters, document and Git status (with the conflicting file). */
export async function snapshotOf(tx: Tx, row: CanvasRow): Promise<Record<string, unknown>> {
  const state = stateBytes(row);
  const out: Record<string, unknown> = {
    id: row.id,
    repositoryId: row.repository_id,
    path: row.path,
    state: Buffer.from(state).toString('base64'),
    generation: row.generation,
    revision: row.revision,
    pathEpoch: row.path_epoch,
    canvas: canvasOfState(state),
    gitStatus: row.git_status,
  };
  if (row.git_status === 'conflict' && row.conflict_sha) {
    const bytes = await readObject(tx, row.project_id, row.conflict_sha);
    out.conflict = { revision: row.conflict_revision, remoteSha: row.conflict_sha, theirs: bytes ? new TextDecoder().decode(bytes) : '' };
  }
  return out;
}

/** Writes one canvas file as a commit of the repository; returns the blob id. */
export async function commitCanvasFile(tx: Tx, row: Pick<CanvasRow, 'project_id' | 'repository_id' | 'path'>, text: string,
  userId: string | null, created: boolean): Promise<string> {
  const content = new TextEncoder().encode(text);
  await commitChanges(tx, {
    projectId: row.project_id,
    repositoryId: row.repository_id,
    message: `${created ? 'Create' : 'Update'} ${row.path}\n\nVexlor-Editor: ${userId ?? 'app'}\n${await coAuthor(tx, userId)}`,
    authorName: APP_AUTHOR.name,
    authorEmail: APP_AUTHOR.email,
    changes: [{ path: row.path, content }],
  });
  return gitBlobSha(content);
}

/** Asks for a checkpoint of the canvas a little after its last change (a later change moves it on). */
export async function scheduleCheckpoint(tx: Tx, id: string, userId: string | null, delayMs = CHECKPOINT_DELAY_MS): Promise<void> {
  await tx.query(
    `insert into public.yjs_doc_checkpoint_request (yjs_doc_id, requested_by, requested_at)
       values ($1, $2, now() + make_interval(secs => $3::double precision / 1000))
     on conflict (yjs_doc_id) do update set requested_by = excluded.requested_by, requested_at = excluded.requested_at`,
    [id, userId, delayMs]);
  await tx.query(`select pg_notify('local_cloud_doc_checkpoints', $1)`, [id]);
}

export async function storeState(tx: Tx, id: string, state: Uint8Array): Promise<void> {
  await tx.query(`update public.yjs_doc set state = decode($2, 'hex'), updated_at = now() where id = $1`, [id, toHex(state)]);
}

/** Tells the canvas's editors (when the transaction commits) that its Git status changed, so headers follow at once. */
async function announceGitStatus(tx: Tx, row: Pick<CanvasRow, 'id' | 'generation'>, gitStatus: 'conflict' | 'synced'): Promise<void> {
  await tx.query(`select realtime.send($1::jsonb, 'canvas-updated', $2, true)`, [
    JSON.stringify({ id: row.id, gitStatus }), `canvas:${row.id}:${row.generation}`]);
}

/**
 * One checkpoint of a canvas: its file form is committed when the file in Git is still the one the
 * canvas was last in step with; a file changed meanwhile (through the documents area) is a conflict,
 * kept until a resolution. Null when the id is not a canvas.
 */
export async function checkpointCanvas(tx: Tx, id: string, userId: string | null): Promise<'committed' | 'unchanged' | 'conflict' | 'skipped' | null> {
  const row = await readCanvasRow(tx, id, true);
  if (!row) return null;
  if (row.deleted_at !== null || row.legacy || row.git_status === 'conflict') return 'skipped';
  const text = exportCanvas(canvasOfState(stateBytes(row)));
  const git = await gitFileAt(tx, row.project_id, row.repository_id, row.path);
  if (git && row.base_blob_sha !== null && git.sha !== row.base_blob_sha && git.text !== text) {
    await tx.query(
      `update public.yjs_doc set canvas_git_status = 'conflict', canvas_conflict_revision = canvas_revision,
         canvas_conflict_sha = $2, checkpoint_state = 'attention', updated_at = now() where id = $1`, [id, git.sha]);
    await announceGitStatus(tx, row, 'conflict');
    return 'conflict';
  }
  let sha = git?.sha ?? null;
  let outcome: 'committed' | 'unchanged' = 'unchanged';
  if (git?.text !== text) {
    sha = await commitCanvasFile(tx, row, text, userId, !git);
    outcome = 'committed';
  }
  await tx.query(
    `update public.yjs_doc set base_blob_sha = $2, canvas_git_status = 'synced', checkpoint_state = 'idle', updated_at = now()
     where id = $1`, [id, sha]);
  if (row.git_status !== 'synced') await announceGitStatus(tx, row, 'synced');
  return outcome;
}

/** The canvas file of a path at a commit (the latest version at or before it), or null. */
export async function canvasAtCommit(tx: Tx, row: Pick<CanvasRow, 'project_id' | 'repository_id'>, path: string, commit: string): Promise<CanvasDocument | null> {
  const res = await tx.query<{ blob_sha: string | null }>(
    `select ch.blob_sha from public.doc_commit_change ch
     join public.doc_commit c on c.repository_id = ch.repository_id and c.sha = ch.commit_sha
     where ch.repository_id = $1 and ch.path = $2
       and c.seq <= (select seq from public.doc_commit where repository_id = $1 and sha = $3)
     order by c.seq desc limit 1`, [row.repository_id, path, commit]);
  const blob = res.rows[0]?.blob_sha;
  if (!blob) return null;
  const bytes = await readObject(tx, row.project_id, blob);
  if (!bytes) return null;
  try {
    return parseCanvas(new TextDecoder().decode(bytes));
  } catch {
    return null;
  }
}
