import { randomUUID } from 'node:crypto';
import * as Y from 'yjs';
import type { Tx } from '../db.js';
import { commitChanges, isAcceptableNewName, readObject } from '../docs/store.js';
import { exportCanvas, checkCanvas, checkCanvasPath, MAX_CANVAS_CHARS, parseCanvas, type CanvasDocument } from '../canvas/format.js';
import { hasMissingDependencies, readCanvasDoc, replaceCanvasUpdate, seedCanvasState } from '../canvas/model.js';
import {
  canvasAtCommit, canvasOfState, commitCanvasFile, docOf, gitFileAt, headOf, liveCanvasAt, readCanvasRow, scheduleCheckpoint,
  snapshotOf, stateBytes, stateHash, storeState, type CanvasRow,
} from '../canvas/store.js';
import { FunctionError, type ActionHandler, type EdgeFunction, type FunctionContext } from '../functions.js';

// The canvas service: one POST per action. Canvases are read under the caller's row-level security
// (a canvas of a project the caller cannot see is "not found"); writes run with the service's rights
// after those checks, each in one transaction, and are announced on the canvas generation's topic
// once committed. A write's `operationId` makes a repeated intent answer what the first one did.

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const BASE64 = /^[A-Za-z0-9+/]+={0,2}$/;
const PAGE = 50;
const HISTORY_LIMIT = 100;
const MAX_UPDATE_CHARS = 8_000_000;
const REVISION_CONFLICT = 'canvas revision conflict';

const topic = (id: string, generation: number) => `canvas:${id}:${generation}`;

function uuid(args: Record<string, unknown>, name: string): string {
  const v = args[name];
  if (typeof v !== 'string' || !UUID.test(v)) throw new FunctionError(400, `${name} must be a UUID`);
  return v.toLowerCase();
}

function text(args: Record<string, unknown>, name: string, max = 200): string {
  const v = args[name];
  if (typeof v !== 'string' || v === '' || v.length > max) throw new FunctionError(400, `${name} must be a non-empty text`);
  return v;
}

function count(args: Record<string, unknown>, name: string): number {
  const v = args[name];
  if (!Number.isSafeInteger(v) || (v as number) < 0) throw new FunctionError(400, `${name} must be a whole number`);
  return v as number;
}

function canvasPath(value: unknown, name = 'path'): string {
  const path = checkCanvasPath(value);
  if (path === null) throw new FunctionError(400, `invalid canvas ${name}`);
  return path;
}

/** The path a canvas is created or moved at: a new name, with no bidirectional control character. */
function newCanvasPath(value: unknown, name = 'path'): string {
  const path = canvasPath(value, name);
  if (!isAcceptableNewName(path)) throw new FunctionError(400, `canvas ${name} must not contain bidirectional control characters`);
  return path;
}

/** A received document: an object that passes every canvas rule and is not too large. */
function receivedCanvas(value: unknown): CanvasDocument {
  let canvas: CanvasDocument;
  try {
    canvas = checkCanvas(value);
  } catch (e) {
    throw new FunctionError(400, `invalid canvas: ${(e as Error).message}`);
  }
  if (exportCanvas(canvas).length > MAX_CANVAS_CHARS) throw new FunctionError(400, 'canvas too large');
  return canvas;
}

function checkExpectedUser(ctx: FunctionContext, args: Record<string, unknown>): void {
  const expected = args.expectedUserId;
  if (expected === undefined || expected === null) return;
  if (expected !== ctx.userId) throw new FunctionError(403, 'signed-in account does not match the expected user');
}

interface Repo {
  id: string;
  projectId: string;
}

/** The repository, when the caller sees its project (and it is the given project, when one is given). */
async function repositoryFor(ctx: FunctionContext, args: Record<string, unknown>): Promise<Repo> {
  const id = uuid(args, 'repositoryId');
  const projectId = args.projectId === undefined ? null : uuid(args, 'projectId');
  const res = await ctx.asUser((tx) =>
    tx.query<{ project_id: string | null; visible: boolean }>(
      `select r.project_id, private.can_see_project(r.project_id) as visible from public.repository r where r.id = $1`, [id]));
  const row = res.rows[0];
  if (!row || !row.project_id || !row.visible || (projectId !== null && projectId !== row.project_id)) {
    throw new FunctionError(404, 'repository not found');
  }
  return { id, projectId: row.project_id };
}

/** Whether the caller sees the canvas (row-level security on its project). */
async function visible(ctx: FunctionContext, id: string): Promise<boolean> {
  const res = await ctx.asUser((tx) =>
    tx.query(`select 1 from public.yjs_doc where id = $1 and content_kind = 'canvas'`, [id]));
  return res.rows.length > 0;
}

/** The caller's canvas, locked in a service transaction; missing or hidden is 404, deleted 410. */
async function liveRow(tx: Tx, id: string): Promise<CanvasRow> {
  const row = await readCanvasRow(tx, id, true);
  if (!row) throw new FunctionError(404, 'not found');
  if (row.deleted_at !== null) throw new FunctionError(410, 'canvas deleted');
  return row;
}

/** A repeated operation: the first one's result, or undefined when the id is new. */
async function previous(tx: Tx, ctx: FunctionContext, operationId: string, action: string): Promise<{ result: unknown } | undefined> {
  const res = await tx.query<{ user_id: string; result: unknown }>(
    `select user_id, result from public.canvas_operation where operation_id = $1 and action = $2`, [operationId, action]);
  const row = res.rows[0];
  if (!row) return undefined;
  if (row.user_id !== ctx.userId) throw new FunctionError(409, 'operation id already used');
  return { result: row.result };
}

async function record(tx: Tx, ctx: FunctionContext, operationId: string, action: string, canvasId: string, result: unknown): Promise<void> {
  await tx.query(
    `insert into public.canvas_operation (operation_id, action, user_id, canvas_id, result) values ($1, $2, $3, $4, $5::jsonb)`,
    [operationId, action, ctx.userId, canvasId, JSON.stringify(result ?? null)]);
}

/** A write of a visible canvas in one service transaction; broadcasts run after the commit. */
async function write<T>(ctx: FunctionContext, id: string, fn: (tx: Tx, after: Array<[string, string]>) => Promise<T>): Promise<T> {
  if (!(await visible(ctx, id))) throw new FunctionError(404, 'not found');
  const after: Array<[string, string]> = [];
  const result = await ctx.asService((tx) => fn(tx, after));
  for (const [t, event] of after) await ctx.broadcast(t, event, { id });
  return result;
}

async function keepCandidate(tx: Tx, row: CanvasRow, reason: 'deleted' | 'replaced' | 'unverified', generation: number): Promise<void> {
  await tx.query(
    `insert into public.canvas_recovery (canvas_id, project_id, repository_id, path, reason, state, generation)
     values ($1, $2, $3, $4, $5, decode($6, 'hex'), $7)
     on conflict (canvas_id) do update set path = excluded.path, reason = excluded.reason, state = excluded.state,
       generation = excluded.generation, updated_at = now()`,
    [row.id, row.project_id, row.repository_id, row.path, reason, row.state_hex ?? '', generation]);
}

/** The canvas at a path: the live one, or one built from a canvas file that has none yet. */
async function canvasAtPath(ctx: FunctionContext, repo: Repo, path: string): Promise<Record<string, unknown>> {
  return ctx.asService(async (tx) => {
    const live = await liveCanvasAt(tx, repo.id, path);
    if (live) return snapshotOf(tx, live);
    const file = await gitFileAt(tx, repo.projectId, repo.id, path);
    if (!file) throw new FunctionError(404, 'not found');
    let canvas: CanvasDocument;
    try {
      canvas = parseCanvas(file.text);
    } catch {
      throw new FunctionError(409, 'canvas file is not a valid canvas');
    }
    const identity = await tx.query<{ id: string }>(
      `select id from public.document_identity where repository_id = $1 and path = $2 and deleted_at is null`, [repo.id, path]);
    const created = await tx.query<{ id: string }>(
      `insert into public.yjs_doc (project_id, repository_id, path, content_kind, state, base_blob_sha, identity_id, created_by)
       values ($1, $2, $3, 'canvas', decode($4, 'hex'), $5, $6, $7) returning id`,
      [repo.projectId, repo.id, path, Buffer.from(seedCanvasState(canvas)).toString('hex'), file.sha, identity.rows[0]?.id ?? null, ctx.userId]);
    return snapshotOf(tx, (await readCanvasRow(tx, created.rows[0].id))!);
  });
}

const lookup: ActionHandler = async (args, ctx) => {
  const repo = await repositoryFor(ctx, { repositoryId: args.repositoryId });
  return canvasAtPath(ctx, repo, canvasPath(args.path));
};

const openShared: ActionHandler = async (args, ctx) => {
  checkExpectedUser(ctx, args);
  const repo = await repositoryFor(ctx, args);
  const path = canvasPath(args.path);
  const identityId = uuid(args, 'identityId');
  const identity = await ctx.asUser((tx) =>
    tx.query<{ path: string }>(
      `select path from public.document_identity where id = $1 and repository_id = $2 and deleted_at is null`, [identityId, repo.id]));
  if (identity.rows[0]?.path !== path) throw new FunctionError(404, 'not found');
  return canvasAtPath(ctx, repo, path);
};

const read: ActionHandler = async (args, ctx) => {
  const id = uuid(args, 'docId');
  if (!(await visible(ctx, id))) throw new FunctionError(404, 'not found');
  return ctx.asService(async (tx) => snapshotOf(tx, await liveRow(tx, id)));
};

const create: ActionHandler = async (args, ctx) => {
  checkExpectedUser(ctx, args);
  const repo = await repositoryFor(ctx, { repositoryId: args.repositoryId });
  const path = newCanvasPath(args.path);
  const docId = uuid(args, 'docId');
  const operationId = text(args, 'operationId');
  const canvas = receivedCanvas(args.canvas);
  return ctx.asService(async (tx) => {
    const repeat = await previous(tx, ctx, operationId, 'create');
    if (repeat) return repeat.result;
    if (await readCanvasRow(tx, docId)) throw new FunctionError(409, 'canvas already exists');
    if ((await liveCanvasAt(tx, repo.id, path)) || (await gitFileAt(tx, repo.projectId, repo.id, path))) {
      throw new FunctionError(409, 'a file already exists at this path');
    }
    const state = seedCanvasState(canvas);
    const row = { project_id: repo.projectId, repository_id: repo.id, path };
    const sha = await commitCanvasFile(tx, row, exportCanvas(canvasOfState(state)), ctx.userId, true);
    await tx.query(
      `insert into public.yjs_doc (id, project_id, repository_id, path, content_kind, state, base_blob_sha, identity_id, created_by)
       values ($1, $2, $3, $4, 'canvas', decode($5, 'hex'), $6,
         (select id from public.document_identity where repository_id = $3 and path = $4 and deleted_at is null), $7)`,
      [docId, repo.projectId, repo.id, path, Buffer.from(state).toString('hex'), sha, ctx.userId]);
    await record(tx, ctx, operationId, 'create', docId, null);
    return null;
  });
};

/** Marks a canvas changed: revision up, Git status pending (a conflict stays), checkpoint soon. */
async function changed(tx: Tx, ctx: FunctionContext, row: CanvasRow, state: Uint8Array): Promise<void> {
  await storeState(tx, row.id, state);
  await tx.query(
    `update public.yjs_doc set canvas_revision = canvas_revision + 1,
       canvas_git_status = case when canvas_git_status = 'conflict' then 'conflict' else 'pending' end where id = $1`, [row.id]);
  if (!row.legacy) await scheduleCheckpoint(tx, row.id, ctx.userId);
}

const update: ActionHandler = async (args, ctx) => {
  checkExpectedUser(ctx, args);
  const id = uuid(args, 'docId');
  const generation = count(args, 'generation');
  const operationId = text(args, 'operationId');
  const encoded = args.update;
  if (typeof encoded !== 'string' || encoded.length > MAX_UPDATE_CHARS || !BASE64.test(encoded)) {
    throw new FunctionError(400, 'update must be base64');
  }
  const pathEpoch = args.pathEpoch === undefined ? 0 : count(args, 'pathEpoch');
  return write(ctx, id, async (tx, after) => {
    const repeat = await previous(tx, ctx, operationId, 'update');
    if (repeat) return repeat.result;
    const row = await liveRow(tx, id);
    if (generation !== row.generation) throw new FunctionError(409, 'stale canvas generation');
    if (pathEpoch > row.path_epoch) throw new FunctionError(409, 'stale canvas path');
    const doc = docOf(stateBytes(row));
    try {
      try {
        Y.applyUpdate(doc, new Uint8Array(Buffer.from(encoded, 'base64')));
      } catch {
        throw new FunctionError(400, 'invalid canvas update');
      }
      if (hasMissingDependencies(doc)) throw new FunctionError(400, 'canvas update depends on missing changes');
      try {
        readCanvasDoc(doc);
      } catch (e) {
        throw new FunctionError(400, `canvas update leaves an invalid canvas: ${(e as Error).message}`);
      }
      await changed(tx, ctx, row, Y.encodeStateAsUpdate(doc));
    } finally {
      doc.destroy();
    }
    await record(tx, ctx, operationId, 'update', id, null);
    after.push([topic(id, row.generation), 'canvas-updated']);
    return null;
  });
};

/** replace and resolve: the reviewed revision must be current; the old state is kept as "replaced". */
async function replaceWith(ctx: FunctionContext, args: Record<string, unknown>, action: 'replace' | 'resolve'): Promise<unknown> {
  checkExpectedUser(ctx, args);
  const id = uuid(args, 'docId');
  const generation = count(args, 'generation');
  const revision = count(args, 'revision');
  const conflictRevision = action === 'resolve' ? count(args, 'conflictRevision') : 0;
  const remoteSha = action === 'resolve' ? text(args, 'remoteSha') : '';
  const operationId = text(args, 'operationId');
  const canvas = receivedCanvas(args.canvas);
  return write(ctx, id, async (tx, after) => {
    const repeat = await previous(tx, ctx, operationId, action);
    if (repeat) return repeat.result;
    const row = await liveRow(tx, id);
    if (generation !== row.generation || revision !== row.revision) throw new FunctionError(409, REVISION_CONFLICT);
    if (action === 'resolve' && (row.git_status !== 'conflict' || row.conflict_revision !== conflictRevision || row.conflict_sha !== remoteSha)) {
      throw new FunctionError(409, REVISION_CONFLICT);
    }
    await keepCandidate(tx, row, 'replaced', row.generation);
    const doc = docOf(stateBytes(row));
    try {
      replaceCanvasUpdate(doc, canvas);
      await changed(tx, ctx, row, Y.encodeStateAsUpdate(doc));
    } finally {
      doc.destroy();
    }
    if (action === 'resolve') {
      // The resolution is written over the file that conflicted.
      await tx.query(
        `update public.yjs_doc set base_blob_sha = $2, canvas_git_status = 'pending', canvas_conflict_revision = null,
           canvas_conflict_sha = null, checkpoint_state = 'idle' where id = $1`, [id, remoteSha]);
    }
    await record(tx, ctx, operationId, action, id, null);
    after.push([topic(id, row.generation), 'canvas-updated']);
    return null;
  });
}

const move: ActionHandler = async (args, ctx) => {
  checkExpectedUser(ctx, args);
  const id = uuid(args, 'docId');
  const generation = count(args, 'generation');
  const operationId = text(args, 'operationId');
  const target = newCanvasPath(args.target, 'target');
  return write(ctx, id, async (tx, after) => {
    const repeat = await previous(tx, ctx, operationId, 'move');
    if (repeat) return repeat.result;
    const row = await liveRow(tx, id);
    if (generation !== row.generation) throw new FunctionError(409, 'stale canvas generation');
    if (target !== row.path) {
      if ((await liveCanvasAt(tx, row.repository_id, target)) || (await gitFileAt(tx, row.project_id, row.repository_id, target))) {
        throw new FunctionError(409, 'a file already exists at the target');
      }
      const file = await gitFileAt(tx, row.project_id, row.repository_id, row.path);
      const content = file ? await readObject(tx, row.project_id, file.sha) : new TextEncoder().encode(exportCanvas(canvasOfState(stateBytes(row))));
      await commitChanges(tx, {
        projectId: row.project_id,
        repositoryId: row.repository_id,
        message: `Move ${row.path} to ${target}`,
        authorName: 'Vexlor',
        authorEmail: 'app@vexlor.local',
        changes: [...(file ? [{ path: row.path, content: null }] : []), { path: target, content }],
        moves: file ? [{ fromPath: row.path, toPath: target }] : [],
      });
      await tx.query(
        `update public.yjs_doc set path = $2, canvas_path_epoch = canvas_path_epoch + 1, updated_at = now() where id = $1`, [id, target]);
      after.push([topic(id, row.generation), 'canvas-relocated']);
    }
    const result = { path: target };
    await record(tx, ctx, operationId, 'move', id, result);
    return result;
  });
};

const remove: ActionHandler = async (args, ctx) => {
  checkExpectedUser(ctx, args);
  const id = uuid(args, 'docId');
  const generation = count(args, 'generation');
  const operationId = text(args, 'operationId');
  return write(ctx, id, async (tx, after) => {
    const repeat = await previous(tx, ctx, operationId, 'delete');
    if (repeat) return repeat.result;
    const row = await liveRow(tx, id);
    if (generation !== row.generation) throw new FunctionError(409, 'stale canvas generation');
    await keepCandidate(tx, row, 'deleted', row.generation + 1);
    await tx.query(
      `update public.yjs_doc set deleted_at = now(), deleted_reason = 'deleted', updated_at = now() where id = $1`, [id]);
    await tx.query(`delete from public.yjs_doc_checkpoint_request where yjs_doc_id = $1`, [id]);
    if (await gitFileAt(tx, row.project_id, row.repository_id, row.path)) {
      await commitChanges(tx, {
        projectId: row.project_id,
        repositoryId: row.repository_id,
        message: `Delete ${row.path}`,
        authorName: 'Vexlor',
        authorEmail: 'app@vexlor.local',
        changes: [{ path: row.path, content: null }],
      });
    }
    await record(tx, ctx, operationId, 'delete', id, null);
    after.push([topic(id, row.generation), 'canvas-deleted']);
    return null;
  });
};

const history: ActionHandler = async (args, ctx) => {
  const id = uuid(args, 'docId');
  return ctx.asUser(async (tx) => {
    const row = await readCanvasRow(tx, id);
    if (!row) throw new FunctionError(404, 'not found');
    const res = await tx.query<{ sha: string; message: string; authorName: string; authorDate: string; path: string }>(
      `select c.sha, c.message, c.author_name as "authorName",
              to_char(c.authored_at at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS"Z"') as "authorDate", ch.path
       from public.doc_commit_change ch
       join public.doc_commit c on c.repository_id = ch.repository_id and c.sha = ch.commit_sha
       where ch.repository_id = $1 and ch.path = $2 and ch.blob_sha is not null order by c.seq desc limit $3`,
      [row.repository_id, row.path, HISTORY_LIMIT + 1]);
    const commits = res.rows.slice(0, HISTORY_LIMIT);
    return { docId: id, commits, ...(res.rows.length > HISTORY_LIMIT ? { truncated: true } : {}) };
  });
};

const version: ActionHandler = async (args, ctx) => {
  const id = uuid(args, 'docId');
  const gitRevision = text(args, 'gitRevision');
  return ctx.asUser(async (tx) => {
    const row = await readCanvasRow(tx, id);
    if (!row) throw new FunctionError(404, 'not found');
    const path = args.path === undefined ? row.path : canvasPath(args.path);
    const canvas = await canvasAtCommit(tx, row, path, gitRevision);
    if (!canvas) throw new FunctionError(404, 'canvas version not found');
    return { docId: id, gitRevision, path, canvas };
  });
};

const recover: ActionHandler = async (args, ctx) => {
  checkExpectedUser(ctx, args);
  const id = uuid(args, 'docId');
  const repo = await repositoryFor(ctx, args);
  const path = canvasPath(args.path);
  const includeState = args.includeState === true;
  return ctx.asUser(async (tx) => {
    const res = await tx.query<{ reason: 'deleted' | 'replaced' | 'unverified'; generation: number; state_hex: string }>(
      `select reason, generation, encode(state, 'hex') as state_hex from public.canvas_recovery
       where canvas_id = $1 and repository_id = $2 and path = $3`, [id, repo.id, path]);
    let candidate = res.rows[0];
    const live = await readCanvasRow(tx, id);
    const liveHere = live && live.deleted_at === null && live.repository_id === repo.id && live.path === path ? live : null;
    // An unverified old session is still open: its draft is what it holds now.
    if (candidate?.reason === 'unverified' && liveHere) candidate = { ...candidate, state_hex: liveHere.state_hex ?? '' };
    if (!candidate) {
      if (!includeState || !liveHere) return null;
      return { id, path, state: Buffer.from(stateBytes(liveHere)).toString('base64'), generation: liveHere.generation, deleted: false, reason: 'active' };
    }
    const state = new Uint8Array(Buffer.from(candidate.state_hex, 'hex'));
    if (includeState) {
      return { id, path, state: Buffer.from(state).toString('base64'), generation: candidate.generation,
        deleted: candidate.reason === 'deleted', reason: candidate.reason };
    }
    return { id, path, reason: candidate.reason, canvas: canvasOfState(state) };
  });
};

const listRecovery: ActionHandler = async (args, ctx) => {
  checkExpectedUser(ctx, args);
  const repo = await repositoryFor(ctx, args);
  const path = canvasPath(args.path);
  const after = args.after === undefined || args.after === null ? null : uuid(args, 'after');
  const res = await ctx.asUser((tx) =>
    tx.query<{ id: string; reason: string; updatedAt: string }>(
      `select canvas_id::text as id, reason, to_char(updated_at at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"') as "updatedAt"
       from public.canvas_recovery where repository_id = $1 and path = $2 and ($3::uuid is null or canvas_id > $3::uuid)
       order by canvas_id limit $4`, [repo.id, path, after, PAGE + 1]));
  const candidates = res.rows.slice(0, PAGE);
  return { candidates, nextCursor: res.rows.length > PAGE ? candidates[candidates.length - 1].id : null };
};

interface Review {
  docId: string;
  path: string;
  identityId: string;
  head: string;
  remoteSha: string;
  stateHash: string;
  localCanvas: CanvasDocument;
  remoteCanvas: CanvasDocument;
}

async function reviewOf(tx: Tx, row: CanvasRow): Promise<Review> {
  if (!row.legacy || row.deleted_at !== null) throw new FunctionError(409, 'not an unverified canvas session');
  const file = await gitFileAt(tx, row.project_id, row.repository_id, row.path);
  const identity = await tx.query<{ id: string }>(
    `select id from public.document_identity where repository_id = $1 and path = $2 and deleted_at is null`, [row.repository_id, row.path]);
  const head = await headOf(tx, row.repository_id);
  if (!file || !identity.rows[0] || !head) throw new FunctionError(409, 'the canvas has no Git version to review against');
  let remoteCanvas: CanvasDocument;
  try {
    remoteCanvas = parseCanvas(file.text);
  } catch {
    throw new FunctionError(409, 'the Git version is not a valid canvas');
  }
  const state = stateBytes(row);
  return { docId: row.id, path: row.path, identityId: identity.rows[0].id, head, remoteSha: file.sha, stateHash: stateHash(state),
    localCanvas: canvasOfState(state), remoteCanvas };
}

const reviewLegacy: ActionHandler = async (args, ctx) => {
  checkExpectedUser(ctx, args);
  const id = uuid(args, 'docId');
  if (!(await visible(ctx, id))) throw new FunctionError(404, 'not found');
  return ctx.asService(async (tx) => reviewOf(tx, await liveRow(tx, id)));
};

const migrateLegacy: ActionHandler = async (args, ctx) => {
  checkExpectedUser(ctx, args);
  const id = uuid(args, 'docId');
  const given = { identityId: uuid(args, 'identityId'), path: canvasPath(args.path), head: text(args, 'head'),
    remoteSha: text(args, 'remoteSha'), stateHash: text(args, 'stateHash') };
  const canvas = receivedCanvas(args.resolvedCanvas);
  return write(ctx, id, async (tx, after) => {
    const row = await liveRow(tx, id);
    const review = await reviewOf(tx, row);
    if (review.identityId !== given.identityId || review.path !== given.path || review.head !== given.head
      || review.remoteSha !== given.remoteSha || review.stateHash !== given.stateHash) {
      throw new FunctionError(409, 'the canvas changed since the review');
    }
    await keepCandidate(tx, row, 'unverified', row.generation);
    await tx.query(
      `update public.yjs_doc set deleted_at = now(), deleted_reason = 'unverified', updated_at = now() where id = $1`, [id]);
    const newId = randomUUID();
    await tx.query(
      `insert into public.yjs_doc (id, project_id, repository_id, path, content_kind, state, base_blob_sha, identity_id, created_by,
         canvas_git_status)
       values ($1, $2, $3, $4, 'canvas', decode($5, 'hex'), $6, $7, $8, 'pending')`,
      [newId, row.project_id, row.repository_id, row.path, Buffer.from(seedCanvasState(canvas)).toString('hex'), review.remoteSha,
        review.identityId, ctx.userId]);
    await scheduleCheckpoint(tx, newId, ctx.userId, 0);
    after.push([topic(id, row.generation), 'canvas-deleted']);
    return { docId: newId };
  });
};

export const canvasFunction: EdgeFunction = {
  actions: {
    lookup,
    openShared,
    read,
    create,
    update,
    replace: (args, ctx) => replaceWith(ctx, args, 'replace'),
    resolve: (args, ctx) => replaceWith(ctx, args, 'resolve'),
    move,
    delete: remove,
    history,
    version,
    recover,
    listRecovery,
    reviewLegacy,
    migrateLegacy,
  },
};
