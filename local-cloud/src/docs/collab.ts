import { createHash } from 'node:crypto';
import * as Y from 'yjs';
import type { Tx } from '../db.js';
import { toHex } from './store.js';

// The durable shared documents of cloud documents: one Yjs document per Markdown path whose text
// "content" holds the Markdown, stored as a folded `state` plus the updates appended since.

export const TEXT_NAME = 'content';
/** Appended updates are folded into the state past this many rows or bytes. */
export const FOLD_ROWS = 100;
export const FOLD_BYTES = 1024 * 1024;

export interface DurableRow {
  id: string;
  project_id: string;
  repository_id: string;
  path: string;
  deleted_at: string | null;
  deleted_reason: string | null;
  base_blob_sha: string | null;
  legacy: boolean;
  identity_id: string | null;
  checkpoint_state: 'idle' | 'attention';
  checkpoint_operation_id: string | null;
  pending_blob_sha: string | null;
  epoch: string;
  state_hex: string | null;
}

export const DURABLE_COLUMNS = `d.id, d.project_id, d.repository_id, d.path,
  to_char(d.deleted_at at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"') as deleted_at, d.deleted_reason,
  d.base_blob_sha, d.legacy, d.identity_id, d.checkpoint_state, d.checkpoint_operation_id, d.pending_blob_sha,
  coalesce(r.docs_path_epoch, 0)::text as epoch, encode(d.state, 'hex') as state_hex`;

/** One durable document with its repository's epoch, or null. `lock` takes the row for the transaction. */
export async function readDurable(tx: Tx, id: string, lock = false): Promise<DurableRow | null> {
  const res = await tx.query<DurableRow>(
    `select ${DURABLE_COLUMNS} from public.yjs_doc d left join public.repository r on r.id = d.repository_id
     where d.id = $1 and d.content_kind = 'markdown'${lock ? ' for update of d' : ''}`, [id]);
  return res.rows[0] ?? null;
}

/** Every appended update of a document in order, as stored (whether it decodes or not). */
async function storedUpdates(tx: Tx, id: string): Promise<Array<{ id: string; hex: string }>> {
  const res = await tx.query<{ id: string; hex: string }>(
    `select id::text as id, encode(update, 'hex') as hex from public.yjs_doc_update where yjs_doc_id = $1 order by id`, [id]);
  return res.rows;
}

/** The updates that decode; one that does not is left out and reported. */
function decodingOnly(rows: Array<{ id: string; hex: string }>, id: string): Array<{ id: string; hex: string }> {
  return rows.filter((u) => {
    if (hexUpdateDecodes(u.hex)) return true;
    console.warn(`[local-cloud] skipped update ${u.id} of shared document ${id}: it does not decode`);
    return false;
  });
}

/**
 * The appended updates of a document in order. One that does not decode is left out (and reported),
 * so a bad row can neither fail the document's loads, folds and checkpoints nor reach an editor.
 */
export async function readUpdates(tx: Tx, id: string): Promise<Array<{ id: string; hex: string }>> {
  return decodingOnly(await storedUpdates(tx, id), id);
}

export const fromHex = (hex: string) => new Uint8Array(Buffer.from(hex, 'hex'));

/** The whole document: the state and every appended update, applied in order. */
export async function loadDoc(tx: Tx, row: DurableRow): Promise<Y.Doc> {
  const doc = new Y.Doc();
  if (row.state_hex) Y.applyUpdate(doc, fromHex(row.state_hex));
  for (const u of await readUpdates(tx, row.id)) Y.applyUpdate(doc, fromHex(u.hex));
  return doc;
}

export const textOf = (doc: Y.Doc) => doc.getText(TEXT_NAME).toString();

/** SHA-256 hex of the merged state: what a review is valid for. */
export function stateHash(doc: Y.Doc): string {
  return createHash('sha256').update(Y.encodeStateAsUpdate(doc)).digest('hex');
}

/**
 * The update that turns the document's text into `next`: the changed middle between the common
 * prefix and suffix is replaced. Null when the text is already `next`.
 */
export function replaceTextUpdate(doc: Y.Doc, next: string): Uint8Array | null {
  const text = doc.getText(TEXT_NAME);
  const current = text.toString();
  if (current === next) return null;
  let start = 0;
  const max = Math.min(current.length, next.length);
  while (start < max && current.charCodeAt(start) === next.charCodeAt(start)) start++;
  let end = 0;
  while (end < max - start && current.charCodeAt(current.length - 1 - end) === next.charCodeAt(next.length - 1 - end)) end++;
  const before = Y.encodeStateVector(doc);
  doc.transact(() => {
    text.delete(start, current.length - start - end);
    text.insert(start, next.slice(start, next.length - end));
  });
  return Y.encodeStateAsUpdate(doc, before);
}

/** Appends an update of the server (no author); the relay trigger sends it to the editors. */
export async function appendServerUpdate(tx: Tx, docId: string, update: Uint8Array): Promise<void> {
  await tx.query(
    `insert into public.yjs_doc_update (yjs_doc_id, project_id, update, author_id)
     select id, project_id, decode($2, 'hex'), null from public.yjs_doc where id = $1`, [docId, toHex(update)]);
}

/**
 * Folds the appended updates into the state once they pass the limits (every stored row and byte
 * counts, as for the append's own answer), or whenever there are any with `force`. True when it folded.
 */
export async function foldIfDue(tx: Tx, docId: string, force = false): Promise<boolean> {
  const locked = await tx.query<{ state_hex: string | null }>(
    `select encode(state, 'hex') as state_hex from public.yjs_doc where id = $1 and content_kind = 'markdown' for update`, [docId]);
  if (!locked.rows.length) return false;
  const stored = await storedUpdates(tx, docId);
  const bytes = stored.reduce((sum, u) => sum + u.hex.length / 2, 0);
  if (!force && stored.length <= FOLD_ROWS && bytes <= FOLD_BYTES) return false;
  const updates = decodingOnly(stored, docId);
  if (!updates.length) return false;
  const state = locked.rows[0].state_hex;
  const parts = [...(state ? [fromHex(state)] : []), ...updates.map((u) => fromHex(u.hex))];
  const merged = Y.mergeUpdates(parts);
  await tx.query(
    `with folded as (delete from public.yjs_doc_update where yjs_doc_id = $1 and id <= $3)
     update public.yjs_doc set state = decode($2, 'hex'), updated_at = now() where id = $1`,
    [docId, toHex(merged), updates[updates.length - 1].id]);
  return true;
}

/**
 * Updates known to decode, by their hex text, oldest first. Whether an update decodes depends on its
 * bytes alone, so an update checked once (as it was appended, or read before) needs no second check
 * when the read path meets it again; an update that does not decode is never remembered.
 */
const decodingUpdates = new Set<string>();
let decodingChars = 0;
/** What the remembered hex texts may add up to (in characters). */
const DECODING_CHARS = 16 * 1024 * 1024;

/** Whether an update given as hex decodes (`isYjsUpdate`); `bytes`, when given, are the same update. */
export function hexUpdateDecodes(hex: string, bytes?: Uint8Array): boolean {
  if (decodingUpdates.has(hex)) return true;
  if (!isYjsUpdate(bytes ?? fromHex(hex))) return false;
  if (hex.length <= DECODING_CHARS / 16) {
    decodingUpdates.add(hex);
    decodingChars += hex.length;
    for (const old of decodingUpdates) {
      if (decodingChars <= DECODING_CHARS) break;
      decodingUpdates.delete(old);
      decodingChars -= old.length;
    }
  }
  return true;
}

/** Whether bytes decode as a Yjs update (version 1). */
export function isYjsUpdate(bytes: Uint8Array): boolean {
  if (!bytes.length) return false;
  try {
    Y.decodeUpdate(bytes);
    // A fixed guid: the check needs no random identity, whose making costs more than the check.
    const doc = new Y.Doc({ guid: 'update-check' });
    Y.applyUpdate(doc, bytes);
    doc.destroy();
    return true;
  } catch {
    return false;
  }
}
