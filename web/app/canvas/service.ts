import { getSupabaseClient } from '../cloud/client';
import { describeFunctionFailure } from '../cloud/functions';
import { CANVAS_MAX_DOCUMENT_CHARS, parseCanvasJson, type CanvasDocument } from './format';

/**
 * The canvas service: one edge function, `canvas`, called with a JSON body
 * whose `action` names the operation; every answer carries `result`. The
 * editor calls it through `canvasRequest` (30 s limit, typed errors for a
 * deleted and a missing canvas); the document tree through
 * `invokeCanvasFunction`. Neither retries: callers resend with the same
 * operation id.
 */

export const CANVAS_REQUEST_TIMEOUT_MS = 30_000;
export const CANVAS_FUNCTION = 'canvas';
/** Longest base64 state a recovery may hand back. */
export const CANVAS_MAX_RECOVERY_STATE_CHARS = 6_000_000;
export const CANVAS_RECOVERY_PAGE = 50;

export class CanvasDeletedError extends Error {
  override readonly name = 'CanvasDeletedError';
  constructor() {
    super('canvas deleted');
  }
}

export class CanvasNotFoundError extends Error {
  override readonly name = 'CanvasNotFoundError';
  constructor() {
    super('canvas not found');
  }
}

export interface CanvasConflict {
  revision: number;
  remoteSha: string;
  theirs: string;
}

export interface CanvasSnapshot {
  id: string;
  path: string;
  state: string;
  generation: number;
  revision: number;
  pathEpoch?: number;
  canvas: CanvasDocument;
  gitStatus?: string;
  conflict?: CanvasConflict;
  repositoryId?: string;
}

export type CanvasBody = { action: string } & Record<string, unknown>;

/** The function answer's `result`, or "Invalid canvas server response". */
function resultOf<T>(data: unknown): T {
  if (typeof data !== 'object' || data === null || !('result' in data)) throw new Error('Invalid canvas server response');
  return (data as { result: T }).result;
}

/** Calls the canvas service without a time limit; a failure raises the message with the service's text in parentheses. */
export async function invokeCanvasFunction<T = unknown>(body: CanvasBody): Promise<T> {
  const { data, error } = await getSupabaseClient().functions.invoke(CANVAS_FUNCTION, { body });
  if (error) throw new Error((await describeFunctionFailure(error)).message, { cause: error });
  return resultOf<T>(data);
}

/**
 * The editor's call: fails with "Canvas request timed out" after 30 s (a late
 * answer is ignored); a `read` answered 410 "canvas deleted" raises
 * `CanvasDeletedError`, a `lookup` answered 404 "not found" raises
 * `CanvasNotFoundError`.
 */
export async function canvasRequest<T = unknown>(body: CanvasBody, timeoutMs = CANVAS_REQUEST_TIMEOUT_MS): Promise<T> {
  const abort = new AbortController();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const expired = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      abort.abort();
      reject(new Error('Canvas request timed out'));
    }, timeoutMs);
  });
  const call = (async () => {
    const { data, error } = await getSupabaseClient().functions.invoke(CANVAS_FUNCTION, { body, signal: abort.signal });
    if (error) {
      const failure = await describeFunctionFailure(error);
      if (body.action === 'read' && failure.status === 410 && failure.detail === 'canvas deleted') throw new CanvasDeletedError();
      if (body.action === 'lookup' && failure.status === 404 && failure.detail === 'not found') throw new CanvasNotFoundError();
      throw new Error(failure.message, { cause: error });
    }
    return resultOf<T>(data);
  })();
  // The losing side must not surface as an unhandled rejection.
  call.catch(() => undefined);
  try {
    return await Promise.race([call, expired]);
  } finally {
    clearTimeout(timer);
  }
}

// ---- answer checks ----

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const nonEmpty = (v: unknown): v is string => typeof v === 'string' && v !== '';
const count = (v: unknown): v is number => Number.isSafeInteger(v) && (v as number) >= 0;
const optionalCount = (v: unknown) => v === undefined || count(v);

/** A canvas the service sent as a document or as text: non-empty JSON of at most 1,000,000 characters that passes the format's checks. */
export function receivedCanvas(value: unknown): CanvasDocument | null {
  let text: string;
  try {
    text = typeof value === 'string' ? value : JSON.stringify(value) ?? '';
  } catch {
    return null;
  }
  if (text === '' || text.length > CANVAS_MAX_DOCUMENT_CHARS) return null;
  try {
    return parseCanvasJson(text);
  } catch {
    return null;
  }
}

function checkShared(value: unknown, repositoryId: string, path: string): CanvasSnapshot {
  const fail = () => new Error('Invalid shared canvas session');
  if (!isObject(value) || value.repositoryId !== repositoryId || value.path !== path || !nonEmpty(value.id) || !nonEmpty(value.state)) throw fail();
  if (!count(value.generation) || !count(value.revision) || !optionalCount(value.pathEpoch)) throw fail();
  const canvas = receivedCanvas(value.canvas);
  if (!canvas) throw fail();
  return { ...(value as unknown as CanvasSnapshot), canvas };
}

export type RecoveryReason = 'deleted' | 'replaced' | 'unverified';
const REASONS: readonly string[] = ['deleted', 'replaced', 'unverified'];

export interface CanvasRecoveryState {
  id: string;
  path: string;
  state: string;
  generation: number;
  deleted: boolean;
  reason: RecoveryReason | 'active';
}

export interface CanvasRecovery {
  id: string;
  path: string;
  reason: RecoveryReason;
  canvas: CanvasDocument;
}

export interface CanvasRecoveryCandidate {
  id: string;
  reason: RecoveryReason;
  updatedAt: string;
}

export interface CanvasRecoveryPage {
  candidates: CanvasRecoveryCandidate[];
  nextCursor: string | null;
}

export interface LegacyCanvasReview {
  docId: string;
  path: string;
  identityId: string;
  head: string;
  remoteSha: string;
  stateHash: string;
  localCanvas: CanvasDocument;
  remoteCanvas: CanvasDocument;
}

export interface CanvasHistory {
  docId: string;
  commits: Array<{ sha: string; message: string; authorName: string; authorDate: string; path: string }>;
  truncated?: boolean;
}

export interface CanvasVersion {
  docId: string;
  gitRevision: string;
  path: string;
  canvas: CanvasDocument;
}

export function checkRecoveryState(value: unknown, id: string, path: string): CanvasRecoveryState | null {
  if (value === null) return null;
  const fail = () => new Error('Invalid canvas recovery state');
  if (!isObject(value) || value.id !== id || value.path !== path) throw fail();
  if (!nonEmpty(value.state) || value.state.length > CANVAS_MAX_RECOVERY_STATE_CHARS || !count(value.generation)) throw fail();
  if (typeof value.deleted !== 'boolean' || !(REASONS.includes(value.reason as string) || value.reason === 'active')) throw fail();
  if (value.deleted !== (value.reason === 'deleted')) throw fail();
  return { id, path, state: value.state, generation: value.generation, deleted: value.deleted, reason: value.reason as CanvasRecoveryState['reason'] };
}

export function checkRecovery(value: unknown, id: string, path: string): CanvasRecovery | null {
  if (value === null) return null;
  const fail = () => new Error('Invalid canvas recovery');
  if (!isObject(value) || value.id !== id || value.path !== path || !REASONS.includes(value.reason as string)) throw fail();
  const canvas = receivedCanvas(value.canvas);
  if (!canvas) throw fail();
  return { id, path, reason: value.reason as RecoveryReason, canvas };
}

export function checkRecoveryPage(value: unknown): CanvasRecoveryPage {
  const fail = () => new Error('Invalid canvas recovery list');
  if (!isObject(value) || !Array.isArray(value.candidates) || value.candidates.length > CANVAS_RECOVERY_PAGE) throw fail();
  if (value.nextCursor !== null && typeof value.nextCursor !== 'string') throw fail();
  const candidates: CanvasRecoveryCandidate[] = [];
  const seen = new Set<string>();
  for (const c of value.candidates as unknown[]) {
    if (!isObject(c) || !nonEmpty(c.id) || !REASONS.includes(c.reason as string) || typeof c.updatedAt !== 'string'
      || Number.isNaN(Date.parse(c.updatedAt))) {
      throw new Error('Invalid canvas recovery candidate');
    }
    if (seen.has(c.id)) throw fail();
    seen.add(c.id);
    candidates.push({ id: c.id, reason: c.reason as RecoveryReason, updatedAt: c.updatedAt });
  }
  const next = value.nextCursor as string | null;
  if (next !== null && (candidates.length === 0 || next !== candidates[candidates.length - 1].id)) throw fail();
  return { candidates, nextCursor: next };
}

export function checkLegacyReview(value: unknown, docId: string, path: string): LegacyCanvasReview {
  const fail = () => new Error('Invalid legacy canvas review');
  if (!isObject(value) || value.docId !== docId || value.path !== path) throw fail();
  if (!nonEmpty(value.identityId) || !nonEmpty(value.head) || !nonEmpty(value.remoteSha)) throw fail();
  if (typeof value.stateHash !== 'string' || !/^[0-9a-f]{64}$/.test(value.stateHash)) throw fail();
  const localCanvas = receivedCanvas(value.localCanvas);
  const remoteCanvas = receivedCanvas(value.remoteCanvas);
  if (!localCanvas || !remoteCanvas) throw fail();
  return { docId, path, identityId: value.identityId, head: value.head, remoteSha: value.remoteSha, stateHash: value.stateHash, localCanvas, remoteCanvas };
}

// ---- the editor's actions (fields in the order sent) ----

export const lookupCanvasSnapshot = (repositoryId: string, path: string) =>
  canvasRequest<CanvasSnapshot>({ action: 'lookup', repositoryId, path });

export const readCanvasSnapshot = (docId: string) => canvasRequest<CanvasSnapshot>({ action: 'read', docId });

export async function openSharedCanvas(args: { expectedUserId: string; projectId: string; repositoryId: string; path: string; identityId: string }): Promise<CanvasSnapshot> {
  const result = await canvasRequest({ action: 'openShared', expectedUserId: args.expectedUserId, projectId: args.projectId,
    repositoryId: args.repositoryId, path: args.path, identityId: args.identityId });
  return checkShared(result, args.repositoryId, args.path);
}

export interface CanvasUpdateRequest {
  docId: string;
  generation: number;
  operationId: string;
  update: string;
  pathEpoch?: number;
  expectedUserId?: string;
}

export async function sendCanvasUpdate(args: CanvasUpdateRequest): Promise<void> {
  await canvasRequest({ action: 'update', docId: args.docId, generation: args.generation, operationId: args.operationId, update: args.update,
    pathEpoch: args.pathEpoch ?? 0, ...(args.expectedUserId ? { expectedUserId: args.expectedUserId } : {}) });
}

export async function createCanvas(args: { repositoryId: string; path: string; docId: string; operationId: string; canvas: CanvasDocument; expectedUserId?: string }): Promise<void> {
  await canvasRequest({ action: 'create', repositoryId: args.repositoryId, path: args.path, docId: args.docId, operationId: args.operationId,
    canvas: args.canvas, ...(args.expectedUserId ? { expectedUserId: args.expectedUserId } : {}) });
}

export async function replaceCanvasRemote(args: { docId: string; generation: number; revision: number; operationId: string; canvas: CanvasDocument; expectedUserId?: string }): Promise<void> {
  await canvasRequest({ action: 'replace', docId: args.docId, generation: args.generation, revision: args.revision, operationId: args.operationId,
    canvas: args.canvas, ...(args.expectedUserId ? { expectedUserId: args.expectedUserId } : {}) });
}

export async function resolveCanvasRemote(args: {
  docId: string; generation: number; revision: number; conflictRevision: number; remoteSha: string; operationId: string;
  canvas: CanvasDocument; allowInvalidExternal?: boolean; expectedUserId?: string;
}): Promise<void> {
  await canvasRequest({ action: 'resolve', docId: args.docId, generation: args.generation, revision: args.revision,
    conflictRevision: args.conflictRevision, remoteSha: args.remoteSha, operationId: args.operationId, canvas: args.canvas,
    ...(args.allowInvalidExternal ? { allowInvalidExternal: true } : {}), ...(args.expectedUserId ? { expectedUserId: args.expectedUserId } : {}) });
}

export const canvasHistory = (docId: string) => canvasRequest<CanvasHistory>({ action: 'history', docId });

export const canvasVersion = (docId: string, gitRevision: string, path?: string) =>
  canvasRequest<CanvasVersion>({ action: 'version', docId, gitRevision, ...(path !== undefined ? { path } : {}) });

export interface CanvasRecoveryScope {
  projectId: string;
  repositoryId: string;
  path: string;
  expectedUserId: string;
}

export async function recoverCanvasState(docId: string, scope: CanvasRecoveryScope): Promise<CanvasRecoveryState | null> {
  const result = await canvasRequest({ action: 'recover', docId, projectId: scope.projectId, repositoryId: scope.repositoryId, path: scope.path,
    expectedUserId: scope.expectedUserId, includeState: true });
  return checkRecoveryState(result, docId, scope.path);
}

export async function recoverCanvas(docId: string, scope: CanvasRecoveryScope): Promise<CanvasRecovery | null> {
  const result = await canvasRequest({ action: 'recover', docId, projectId: scope.projectId, repositoryId: scope.repositoryId, path: scope.path,
    expectedUserId: scope.expectedUserId });
  return checkRecovery(result, docId, scope.path);
}

export async function listCanvasRecovery(scope: CanvasRecoveryScope, after?: string): Promise<CanvasRecoveryPage> {
  const result = await canvasRequest({ action: 'listRecovery', projectId: scope.projectId, repositoryId: scope.repositoryId, path: scope.path,
    expectedUserId: scope.expectedUserId, ...(after !== undefined ? { after } : {}) });
  return checkRecoveryPage(result);
}

export async function reviewLegacyCanvas(docId: string, path: string, expectedUserId: string): Promise<LegacyCanvasReview> {
  return checkLegacyReview(await canvasRequest({ action: 'reviewLegacy', docId, expectedUserId }), docId, path);
}

export async function migrateLegacyCanvas(review: LegacyCanvasReview, resolvedCanvas: CanvasDocument, expectedUserId: string): Promise<string> {
  const result = await canvasRequest({ action: 'migrateLegacy', expectedUserId, docId: review.docId, identityId: review.identityId,
    path: review.path, head: review.head, remoteSha: review.remoteSha, stateHash: review.stateHash, resolvedCanvas });
  if (!isObject(result) || !nonEmpty(result.docId) || result.docId === review.docId) throw new Error('Invalid legacy canvas migration');
  return result.docId;
}
