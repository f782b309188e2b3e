import * as Y from 'yjs';
import type { Tx } from '../db.js';
import { FunctionError, type ActionHandler, type EdgeFunction, type FunctionContext } from '../functions.js';
import { blobText, commitText, gitVersion } from '../docs/checkpoints.js';
import {
  appendServerUpdate,
  DURABLE_COLUMNS,
  FOLD_BYTES,
  FOLD_ROWS,
  foldIfDue,
  hexUpdateDecodes,
  loadDoc,
  readDurable,
  readUpdates,
  replaceTextUpdate,
  stateHash,
  TEXT_NAME,
  textOf,
  type DurableRow,
} from '../docs/collab.js';
import { checkDocPath, gitBlobSha, toHex } from '../docs/store.js';

// `collab-update`: the durable shared documents of cloud documents. "open" finds or makes the live
// document of a path; a body without an action appends an update; the review actions settle
// checkpoints that need a person; the recovery actions give back the text of ended sessions.

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;
const MAX_TEXT = 1_000_000;
const PAGE = 50;
const STALE = 'document metadata is stale; reopen the document';
const STALE_REVIEW = 'the versions changed since the review; review again';

function uuidArg(value: unknown, name: string): string {
  if (typeof value !== 'string' || !UUID.test(value)) throw new FunctionError(400, `${name} must be a UUID`);
  return value;
}

function optionalUuid(args: Record<string, unknown>, name: string): string | undefined {
  const value = args[name];
  return value === undefined || value === null ? undefined : uuidArg(value, name);
}

function stringArg(args: Record<string, unknown>, name: string, max = MAX_TEXT): string {
  const value = args[name];
  if (typeof value !== 'string' || value.length > max) throw new FunctionError(400, `${name} must be a string`);
  return value;
}

function markdownPath(value: unknown): string {
  const path = checkDocPath(value, 'markdown');
  if (path === null || path !== value) throw new FunctionError(400, `invalid markdown document path: ${typeof value === 'string' ? value : ''}`);
  return path;
}

function checkExpectedUser(ctx: FunctionContext, args: Record<string, unknown>, required = false): void {
  const expected = args.expectedUserId;
  if (expected === undefined || expected === null) {
    if (required) throw new FunctionError(400, 'expectedUserId is required');
    return;
  }
  if (expected !== ctx.userId) throw new FunctionError(403, 'signed-in account does not match the expected user');
}

/** Strict standard base64 (padding where due, no stray bits); null when it is not. */
export function strictBase64(text: unknown): Uint8Array | null {
  if (typeof text !== 'string' || !text || text.length % 4 !== 0 || !BASE64.test(text)) return null;
  const bytes = Buffer.from(text, 'base64');
  return bytes.toString('base64') === text ? new Uint8Array(bytes) : null;
}

const byteaHex = (hex: string) => `\\x${hex}`;

interface Repo {
  id: string;
  projectId: string;
}

/** The repository of the project, when the caller sees the project. */
async function repositoryFor(ctx: FunctionContext, args: Record<string, unknown>): Promise<Repo> {
  const id = uuidArg(args.repositoryId, 'repositoryId');
  const projectId = uuidArg(args.projectId, 'projectId');
  const res = await ctx.asUser((tx) =>
    tx.query<{ project_id: string | null; visible: boolean }>(
      `select project_id, private.can_see_project(project_id) as visible from public.repository where id = $1`, [id]));
  const row = res.rows[0];
  if (!row || row.project_id !== projectId || !row.visible) throw new FunctionError(404, 'repository not found');
  return { id, projectId };
}

/** A durable document the caller sees (row-level security decides). */
async function visibleDoc(ctx: FunctionContext, docId: unknown): Promise<DurableRow> {
  const id = uuidArg(docId, 'docId');
  const row = await ctx.asUser((tx) => readDurable(tx, id));
  if (!row) throw new FunctionError(404, 'document not found');
  return row;
}

async function openResult(tx: Tx, row: DurableRow) {
  const updates = await readUpdates(tx, row.id);
  return {
    id: row.id,
    path: row.path,
    pathEpoch: Number(row.epoch),
    state: row.state_hex === null ? null : byteaHex(row.state_hex),
    updates: updates.map((u) => byteaHex(u.hex)),
    deletedAt: row.deleted_at,
  };
}

const open: ActionHandler = async (args, ctx) => {
  checkExpectedUser(ctx, args);
  const repo = await repositoryFor(ctx, args);
  let path = markdownPath(args.path);
  let baseline: { markdown: string; blobSha: string } | null = null;
  if (args.baseline !== undefined && args.baseline !== null) {
    const b = args.baseline as Record<string, unknown>;
    if (typeof b !== 'object' || typeof b.markdown !== 'string' || typeof b.blobSha !== 'string') {
      throw new FunctionError(400, 'baseline must be {markdown, blobSha}');
    }
    if (gitBlobSha(new TextEncoder().encode(b.markdown)) !== b.blobSha) throw new FunctionError(400, 'baseline blobSha does not match its markdown');
    baseline = { markdown: b.markdown, blobSha: b.blobSha };
  }
  const expectedDocId = optionalUuid(args, 'expectedDocId');
  const expectedIdentityId = optionalUuid(args, 'expectedIdentityId');
  return ctx.asService(async (tx) => {
    let identityId: string | null = null;
    if (expectedIdentityId) {
      const identity = await tx.query<{ path: string; deleted_at: string | null }>(
        `select path, deleted_at from public.document_identity where id = $1 and repository_id = $2`, [expectedIdentityId, repo.id]);
      const found = identity.rows[0];
      if (!found || found.deleted_at !== null) throw new FunctionError(409, 'document was deleted');
      path = found.path;
      identityId = expectedIdentityId;
    }
    if (expectedDocId) {
      const row = await readDurable(tx, expectedDocId);
      if (!row || row.repository_id !== repo.id) throw new FunctionError(404, 'document not found');
      if (row.deleted_at !== null) throw new FunctionError(409, `document session was ${row.deleted_reason ?? 'deleted'}`);
      return openResult(tx, row);
    }
    const live = await tx.query<{ id: string }>(
      `select id from public.yjs_doc where repository_id = $1 and path = $2 and deleted_at is null and content_kind = 'markdown'`,
      [repo.id, path]);
    if (live.rows[0]) return openResult(tx, (await readDurable(tx, live.rows[0].id))!);
    const current = await tx.query<{ git_blob_sha: string }>(
      `select git_blob_sha from public.document where repository_id = $1 and path = $2`, [repo.id, path]);
    let base = current.rows[0]?.git_blob_sha ?? null;
    if (baseline) {
      base = baseline.blobSha;
      await tx.query(`insert into public.doc_object (project_id, sha, content) values ($1, $2, decode($3, 'hex')) on conflict do nothing`,
        [repo.projectId, base, toHex(new TextEncoder().encode(baseline.markdown))]);
    }
    identityId ??= (await tx.query<{ id: string }>(
      `select id from public.document_identity where repository_id = $1 and path = $2 and deleted_at is null`, [repo.id, path])).rows[0]?.id ?? null;
    const made = await tx.query<{ id: string }>(
      `insert into public.yjs_doc (project_id, repository_id, path, content_kind, base_blob_sha, identity_id, created_by)
       values ($1, $2, $3, 'markdown', $4, $5, $6) returning id`, [repo.projectId, repo.id, path, base, identityId, ctx.userId]);
    return openResult(tx, (await readDurable(tx, made.rows[0].id))!);
  });
};

/** An update: checked, appended as the caller (the relay trigger sends it on), folded when due. */
const appendUpdate: ActionHandler = async (args, ctx) => {
  if (ctx.method !== 'POST') throw new FunctionError(405, `method not allowed: ${ctx.method}`);
  checkExpectedUser(ctx, args);
  const docId = uuidArg(args.docId, 'docId');
  const bytes = strictBase64(args.update);
  if (!bytes) throw new FunctionError(400, 'update is not standard base64');
  const hex = toHex(bytes);
  if (!hexUpdateDecodes(hex, bytes)) throw new FunctionError(400, 'update is not a document update');
  const clientPath = args.clientPath;
  const pathEpoch = args.pathEpoch;
  if (typeof clientPath !== 'string' || typeof pathEpoch !== 'number' || !Number.isSafeInteger(pathEpoch) || pathEpoch < 0) {
    throw new FunctionError(400, 'clientPath and pathEpoch are required');
  }
  // One statement: the function checks membership and the document itself.
  const outcome = await ctx.callAsUser<string>(
    `private.collab_append($1::uuid, decode($2, 'hex'), $3, $4::bigint, $5::int, $6::bigint)`,
    [docId, hex, clientPath, pathEpoch, FOLD_ROWS, FOLD_BYTES]);
  if (outcome === 'missing') throw new FunctionError(404, 'document not found');
  if (outcome === 'deleted') throw new FunctionError(409, 'document was deleted');
  if (outcome === 'stale') throw new FunctionError(409, STALE);
  if (outcome === 'fold') await ctx.asService((tx) => foldIfDue(tx, docId));
  return { saved: true };
};

// Markdown documents and canvases alike: both are checkpointed into their repository.
const checkpointStatus: ActionHandler = async (args, ctx) => {
  checkExpectedUser(ctx, args, true);
  const id = uuidArg(args.docId, 'docId');
  const res = await ctx.asUser((tx) =>
    tx.query<{ legacy: boolean; checkpoint_state: string | null }>(
      `select legacy, checkpoint_state from public.yjs_doc where id = $1 and content_kind in ('markdown', 'canvas')`, [id]));
  const row = res.rows[0];
  if (!row) throw new FunctionError(404, 'document not found');
  return { status: row.legacy ? 'legacy' : row.checkpoint_state === 'attention' ? 'attention' : 'ok' };
};

/** What a review shows, with the hash of the shared state it is valid for. */
async function reviewOf(tx: Tx, row: DurableRow) {
  const doc = await loadDoc(tx, row);
  try {
    const git = await gitVersion(tx, row);
    return { doc: row, git, localText: textOf(doc), stateHash: stateHash(doc) };
  } finally {
    doc.destroy();
  }
}

const reviewCheckpoint: ActionHandler = async (args, ctx) => {
  checkExpectedUser(ctx, args, true);
  const visible = await visibleDoc(ctx, args.docId);
  return ctx.asService(async (tx) => {
    const row = (await readDurable(tx, visible.id))!;
    if (row.deleted_at !== null) throw new FunctionError(409, 'document was deleted');
    if (row.checkpoint_state !== 'attention') throw new FunctionError(409, 'checkpoint needs no review');
    const r = await reviewOf(tx, row);
    return {
      docId: row.id,
      path: row.path,
      operationId: row.checkpoint_operation_id,
      head: r.git.head ?? '',
      remoteSha: r.git.sha ?? '',
      stateHash: r.stateHash,
      localText: r.localText,
      remoteText: r.git.text,
      pendingText: row.pending_blob_sha ? await blobText(tx, row.project_id, row.pending_blob_sha) : null,
    };
  });
};

/** Checks that what was reviewed is still what is there; the locked row and its document. */
async function checkReviewed(tx: Tx, id: string, args: Record<string, unknown>) {
  const row = await readDurable(tx, id, true);
  if (!row || row.deleted_at !== null) throw new FunctionError(409, 'document was deleted');
  const doc = await loadDoc(tx, row);
  const git = await gitVersion(tx, row);
  if ((git.head ?? '') !== args.head || (git.sha ?? '') !== args.remoteSha || stateHash(doc) !== args.stateHash) {
    doc.destroy();
    throw new FunctionError(409, STALE_REVIEW);
  }
  return { row, doc, git };
}

const resolveCheckpoint: ActionHandler = async (args, ctx) => {
  checkExpectedUser(ctx, args, true);
  const visible = await visibleDoc(ctx, args.docId);
  const resolved = stringArg(args, 'resolvedText');
  for (const name of ['operationId', 'head', 'remoteSha', 'stateHash']) stringArg(args, name, 200);
  return ctx.asService(async (tx) => {
    const { row, doc, git } = await checkReviewed(tx, visible.id, args);
    try {
      if (row.checkpoint_state !== 'attention' || row.checkpoint_operation_id !== args.operationId) throw new FunctionError(409, STALE_REVIEW);
      const update = replaceTextUpdate(doc, resolved);
      if (update) await appendServerUpdate(tx, row.id, update);
      await commitText(tx, row, resolved, ctx.userId, git);
      return { resolved: true };
    } finally {
      doc.destroy();
    }
  });
};

async function liveIdentityId(tx: Tx, row: DurableRow): Promise<string | null> {
  const res = await tx.query<{ id: string }>(
    `select id from public.document_identity where repository_id = $1 and path = $2 and deleted_at is null`, [row.repository_id, row.path]);
  return res.rows[0]?.id ?? null;
}

const reviewLegacy: ActionHandler = async (args, ctx) => {
  checkExpectedUser(ctx, args, true);
  const visible = await visibleDoc(ctx, args.docId);
  return ctx.asService(async (tx) => {
    const row = (await readDurable(tx, visible.id))!;
    if (row.deleted_at !== null) throw new FunctionError(409, 'document was deleted');
    if (!row.legacy) throw new FunctionError(409, 'document session needs no review');
    const identityId = await liveIdentityId(tx, row);
    if (!identityId) throw new FunctionError(409, 'document was deleted');
    const r = await reviewOf(tx, row);
    return {
      docId: row.id,
      path: row.path,
      head: r.git.head ?? '',
      remoteSha: r.git.sha ?? '',
      stateHash: r.stateHash,
      localText: r.localText,
      remoteText: r.git.text,
      identityId,
    };
  });
};

/** Ends the legacy session ("replaced", still recoverable) and starts a linked one with the result. */
const migrateLegacy: ActionHandler = async (args, ctx) => {
  checkExpectedUser(ctx, args, true);
  const visible = await visibleDoc(ctx, args.docId);
  const resolved = stringArg(args, 'resolvedText');
  const identityId = uuidArg(args.identityId, 'identityId');
  for (const name of ['head', 'remoteSha', 'stateHash']) stringArg(args, name, 200);
  return ctx.asService(async (tx) => {
    const { row, doc, git } = await checkReviewed(tx, visible.id, args);
    doc.destroy();
    if (!row.legacy || args.path !== row.path || (await liveIdentityId(tx, row)) !== identityId) throw new FunctionError(409, STALE_REVIEW);
    await tx.query(`update public.yjs_doc set deleted_at = now(), deleted_reason = 'replaced', updated_at = now() where id = $1`, [row.id]);
    const fresh = new Y.Doc();
    fresh.getText(TEXT_NAME).insert(0, resolved);
    const state = Y.encodeStateAsUpdate(fresh);
    fresh.destroy();
    const made = await tx.query<{ id: string }>(
      `insert into public.yjs_doc (project_id, repository_id, path, content_kind, state, base_blob_sha, identity_id, created_by)
       values ($1, $2, $3, 'markdown', decode($4, 'hex'), $5, $6, $7) returning id`,
      [row.project_id, row.repository_id, row.path, toHex(state), git.sha, identityId, ctx.userId]);
    const next = (await readDurable(tx, made.rows[0].id))!;
    await commitText(tx, next, resolved, ctx.userId, git);
    return { docId: next.id };
  });
};

const listRecovery: ActionHandler = async (args, ctx) => {
  const repo = await repositoryFor(ctx, args);
  const path = markdownPath(args.path);
  const after = optionalUuid(args, 'after');
  const res = await ctx.asUser((tx) =>
    tx.query<{ id: string; deletedAt: string }>(
      `select d.id, to_char(d.deleted_at at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"') as "deletedAt"
       from public.yjs_doc d
       where d.repository_id = $1 and d.path = $2 and d.deleted_at is not null and d.content_kind = 'markdown'
         and ($3::uuid is null or (d.deleted_at, d.id) < (select c.deleted_at, c.id from public.yjs_doc c where c.id = $3::uuid))
       order by d.deleted_at desc, d.id desc limit ${PAGE + 1}`, [repo.id, path, after ?? null]));
  const candidates = res.rows.slice(0, PAGE);
  return { candidates, nextCursor: res.rows.length > PAGE ? candidates[candidates.length - 1].id : null };
};

async function recovered(ctx: FunctionContext, row: DurableRow) {
  if (row.deleted_at === null) throw new FunctionError(409, 'document session is live');
  const markdown = await ctx.asUser(async (tx) => {
    const doc = await loadDoc(tx, row);
    const text = textOf(doc);
    doc.destroy();
    return text;
  });
  return { id: row.id, path: row.path, markdown, reason: row.deleted_reason ?? 'unverified' };
}

const recover: ActionHandler = async (args, ctx) => recovered(ctx, await visibleDoc(ctx, args.docId));

const recoverPath: ActionHandler = async (args, ctx) => {
  const repo = await repositoryFor(ctx, args);
  const path = markdownPath(args.path);
  const row = await ctx.asUser(async (tx) => {
    const res = await tx.query<DurableRow>(
      `select ${DURABLE_COLUMNS} from public.yjs_doc d left join public.repository r on r.id = d.repository_id
       where d.repository_id = $1 and d.path = $2 and d.deleted_at is not null and d.content_kind = 'markdown'
       order by d.deleted_at desc, d.id desc limit 1`, [repo.id, path]);
    return res.rows[0] ?? null;
  });
  if (!row) throw new FunctionError(404, 'no ended session at this path');
  return recovered(ctx, row);
};

export const collabUpdateFunction: EdgeFunction = {
  actions: {
    open,
    checkpointStatus,
    reviewCheckpoint,
    resolveCheckpoint,
    reviewLegacy,
    migrateLegacy,
    listRecovery,
    recover,
    recoverPath,
  },
  fallback: appendUpdate,
};
