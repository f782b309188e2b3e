import { getSupabaseClient, type CloudClient } from '../../app/cloud/client';
import { describeFunctionFailure } from '../../app/cloud/functions';
import { logger } from '../../app/log/logger';
import { decodeByteaHex, encodeBase64, isPathEpoch, type UpdateMetadata } from './codecs';

// The durable shared documents kept by the cloud: the `collab-update` calls, the direct table
// reads and appends, the path-epoch rule for moved documents and the warm hand-off of a durable
// document from the read-only view to the editor.

export const COLLAB_FUNCTION = 'collab-update';

/** A durable document as the client holds it. */
export interface PersistedDoc {
  id: string;
  path: string;
  pathEpoch: number;
  state: Uint8Array | null;
  updates: Uint8Array[];
  deletedAt: string | null;
}

export interface Baseline {
  markdown: string;
  blobSha: string;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** Calls `collab-update`; the answer's `result`, or an error carrying the failure's message. */
export async function invokeCollab(client: CloudClient, body: Record<string, unknown>): Promise<unknown> {
  const { data, error } = await client.functions.invoke(COLLAB_FUNCTION, { body });
  if (error) {
    const failure = await describeFunctionFailure(error);
    throw new Error(failure.message, { cause: error });
  }
  if (!isObject(data) || !('result' in data)) throw new Error('Invalid collab-update response');
  return data.result;
}

function bytea(value: unknown, what: string): Uint8Array {
  if (typeof value !== 'string') throw new Error(`Invalid document open response: ${what}`);
  try {
    return decodeByteaHex(value);
  } catch {
    throw new Error(`Invalid document open response: ${what}`);
  }
}

/** Checks the answer of "open" and decodes it. */
export function parseOpenResult(value: unknown): PersistedDoc {
  if (!isObject(value)) throw new Error('Invalid document open response');
  if (typeof value.id !== 'string' || !value.id) throw new Error('Invalid document open response: id');
  if (typeof value.path !== 'string' || !value.path) throw new Error('Invalid document open response: path');
  if (!isPathEpoch(value.pathEpoch)) throw new Error('Invalid document path epoch');
  if (!Array.isArray(value.updates)) throw new Error('Invalid document open response: updates');
  const updates = value.updates.map((u) => bytea(u, 'update'));
  const state = value.state === null ? null : bytea(value.state, 'state');
  if (value.deletedAt !== null && typeof value.deletedAt !== 'string') throw new Error('Invalid document open response: deletedAt');
  return { id: value.id, path: value.path, pathEpoch: value.pathEpoch, state, updates, deletedAt: value.deletedAt };
}

export interface OpenRequest {
  projectId: string;
  repositoryId: string;
  path: string;
  baseline?: Baseline | null;
  expectedDocId?: string | null;
  expectedIdentityId?: string | null;
}

export async function openDurableDoc(client: CloudClient, req: OpenRequest): Promise<PersistedDoc> {
  const result = await invokeCollab(client, {
    action: 'open',
    projectId: req.projectId,
    repositoryId: req.repositoryId,
    path: req.path,
    ...(req.baseline ? { baseline: req.baseline } : {}),
    ...(req.expectedDocId ? { expectedDocId: req.expectedDocId } : {}),
    ...(req.expectedIdentityId ? { expectedIdentityId: req.expectedIdentityId } : {}),
  });
  return parseOpenResult(result);
}

/** Sends one update through the function, which checks its metadata against the document. */
export async function sendGuardedUpdate(
  client: CloudClient,
  docId: string,
  update: Uint8Array,
  metadata: UpdateMetadata,
  expectedUserId?: string,
): Promise<void> {
  const result = await invokeCollab(client, {
    docId,
    clientPath: metadata.clientPath,
    pathEpoch: metadata.pathEpoch,
    update: encodeBase64(update),
    ...(expectedUserId ? { expectedUserId } : {}),
  });
  if (!isObject(result) || result.saved !== true) throw new Error('Invalid document update response');
}

/**
 * Appends an update for the document at whatever path it has now. Updates reach the table only
 * through the function, which checks them; a writer without path metadata of its own takes the
 * document's current path and epoch.
 */
export async function appendUpdateRow(client: CloudClient, docId: string, update: Uint8Array): Promise<void> {
  const row = await readDocRow(client, docId, 'yjs_doc read');
  const pathEpoch = epochOf(row);
  try {
    await sendGuardedUpdate(client, docId, update, { clientPath: row.path, pathEpoch });
  } catch (error) {
    logger.error('[features/work-collab] yjs_doc_update append failed:', { error: error instanceof Error ? error.message : String(error) });
    throw error;
  }
}

export async function enqueueCheckpoint(client: CloudClient, docId: string): Promise<void> {
  const { error } = await client.rpc('enqueue_doc_checkpoint', { p_yjs_doc_id: docId });
  if (error) {
    logger.error('[features/work-collab] enqueue_doc_checkpoint failed:', { error: error.message });
    throw new Error(error.message);
  }
}

interface DocRow {
  id: string;
  path: string;
  state: string | null;
  deleted_at: string | null;
  repository: { docs_path_epoch: unknown } | null;
}

async function readDocRow(client: CloudClient, id: string, label: string): Promise<DocRow> {
  const { data, error } = await client
    .from('yjs_doc')
    .select('id, path, state, deleted_at, repository!inner(docs_path_epoch)')
    .eq('id', id)
    .maybeSingle();
  if (error || !data) {
    logger.error(`[features/work-collab] ${label} failed:`, { error: error?.message ?? 'no row' });
    throw new Error(error?.message ?? `${label} returned no row`);
  }
  return data as unknown as DocRow;
}

function epochOf(row: DocRow): number {
  const raw = row.repository?.docs_path_epoch;
  const epoch = typeof raw === 'number' ? raw : typeof raw === 'string' && /^\d+$/.test(raw) ? Number(raw) : NaN;
  if (!isPathEpoch(epoch)) throw new Error('Invalid document path epoch');
  return epoch;
}

/**
 * Reads a durable document from the tables: the row, its updates in order, the row again. The
 * state may be folded between the reads; an older state that differs is appended to the updates,
 * so nothing is lost.
 */
export async function fetchDurableDoc(id: string, client: CloudClient = getSupabaseClient()): Promise<PersistedDoc> {
  const first = await readDocRow(client, id, 'yjs_doc fetch');
  const { data: rows, error } = await client.from('yjs_doc_update').select('id, update').eq('yjs_doc_id', id).order('id', { ascending: true });
  if (error) {
    logger.error('[features/work-collab] yjs_doc_update fetch failed:', { error: error.message });
    throw new Error(error.message);
  }
  const second = await readDocRow(client, id, 'yjs_doc re-fetch');
  const epoch = epochOf(second);
  const updates = (rows ?? []).map((r) => decodeByteaHex((r as { update: string }).update));
  if (first.state !== null && first.state !== second.state) updates.push(decodeByteaHex(first.state));
  return {
    id: second.id,
    path: second.path,
    pathEpoch: epoch,
    state: second.state === null ? null : decodeByteaHex(second.state),
    updates,
    deletedAt: second.deleted_at,
  };
}

export type RelocationDecision = 'ignore' | 'relocate' | 'recover' | 'advance';

/** What to do with a durable update or snapshot whose metadata may be newer than what is known. */
export function relocationDecision(
  currentPath: string,
  known: UpdateMetadata | null,
  incoming: UpdateMetadata,
  canRelocate: boolean,
): RelocationDecision {
  if (known && incoming.pathEpoch < known.pathEpoch) return 'ignore';
  if (incoming.clientPath !== currentPath) return 'relocate';
  if (known && incoming.pathEpoch > known.pathEpoch && !canRelocate) return 'recover';
  return 'advance';
}

// ---------------------------------------------------------------------------
// Warm hand-off: the durable id of the read-only view, kept briefly for the editor that follows.

export interface WarmDocSession {
  docId: string;
}

const WARM_MS = 30_000;
type WarmSource = () => string | null;
const live = new Map<string, { source: WarmSource; taken: boolean }>();
const captured = new Map<string, { session: WarmDocSession; expires: number }>();

export const warmSessionKey = (projectId: string, repositoryId: string, path: string) => `${projectId}\0${repositoryId}\0${path}`;

function dropExpired(now: number): void {
  for (const [key, entry] of captured) if (entry.expires <= now) captured.delete(key);
}

export function registerWarmDocSession(key: string, source: WarmSource, now: () => number = Date.now): () => void {
  const entry = { source, taken: false };
  live.set(key, entry);
  return () => {
    if (live.get(key) !== entry) return;
    live.delete(key);
    if (entry.taken) return;
    const docId = entry.source();
    if (!docId) return;
    const at = now();
    dropExpired(at);
    captured.set(key, { session: { docId }, expires: at + WARM_MS });
  };
}

export function takeWarmDocSession(key: string, now: () => number = Date.now): WarmDocSession | null {
  const entry = live.get(key);
  if (entry && !entry.taken) {
    const docId = entry.source();
    if (docId) {
      entry.taken = true;
      return { docId };
    }
  }
  const kept = captured.get(key);
  if (!kept) return null;
  captured.delete(key);
  return kept.expires > now() ? kept.session : null;
}

