import type { CloudClient } from '../../app/cloud/client';
import { invokeCollab } from './durable';

// Checkpoint reviews and session recovery: the `collab-update` actions that settle what the cloud
// could not commit on its own, and that give back the text of sessions that cannot be opened.

export const MAX_REVIEW_TEXT = 1_000_000;
export const RECOVERY_PAGE = 50;

export type CheckpointStatus = 'ok' | 'attention' | 'legacy';

export interface CheckpointReview {
  docId: string;
  path: string;
  operationId: string;
  head: string;
  remoteSha: string;
  stateHash: string;
  localText: string;
  remoteText: string;
  pendingText: string | null;
}

export interface LegacyReview {
  docId: string;
  path: string;
  head: string;
  remoteSha: string;
  stateHash: string;
  localText: string;
  remoteText: string;
  identityId: string;
}

export interface RecoveryCandidate {
  id: string;
  deletedAt: string;
}

export interface RecoveryPage {
  candidates: RecoveryCandidate[];
  nextCursor: string | null;
}

export type RecoveryReason = 'replaced' | 'unverified' | 'deleted';

export interface RecoveryResult {
  id: string;
  path: string;
  markdown: string;
  reason: RecoveryReason;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const isText = (v: unknown): v is string => typeof v === 'string' && v.length <= MAX_REVIEW_TEXT;
const isHash = (v: unknown): v is string => typeof v === 'string' && /^[0-9a-f]{64}$/.test(v);

export function parseCheckpointStatus(value: unknown): CheckpointStatus {
  const status = isObject(value) ? value.status : undefined;
  if (status !== 'ok' && status !== 'attention' && status !== 'legacy') throw new Error('Invalid checkpoint status');
  return status;
}

export function parseCheckpointReview(value: unknown, docId: string, path?: string): CheckpointReview {
  const fail = () => new Error('Invalid checkpoint review');
  if (!isObject(value) || value.docId !== docId || typeof value.path !== 'string' || (path !== undefined && value.path !== path)) throw fail();
  const { operationId, head, remoteSha, stateHash, localText, remoteText, pendingText } = value;
  if (typeof operationId !== 'string' || !operationId || typeof head !== 'string' || typeof remoteSha !== 'string') throw fail();
  if (!isHash(stateHash) || !isText(localText) || !isText(remoteText)) throw fail();
  if (pendingText !== undefined && pendingText !== null && !isText(pendingText)) throw fail();
  return { docId, path: value.path, operationId, head, remoteSha, stateHash, localText, remoteText, pendingText: pendingText ?? null };
}

export function parseLegacyReview(value: unknown, docId: string, path?: string): LegacyReview {
  const fail = () => new Error('Invalid legacy review');
  if (!isObject(value) || value.docId !== docId || typeof value.path !== 'string' || (path !== undefined && value.path !== path)) throw fail();
  const { head, remoteSha, stateHash, localText, remoteText, identityId } = value;
  if (typeof head !== 'string' || typeof remoteSha !== 'string' || typeof identityId !== 'string' || !identityId) throw fail();
  if (!isHash(stateHash) || !isText(localText) || !isText(remoteText)) throw fail();
  return { docId, path: value.path, head, remoteSha, stateHash, localText, remoteText, identityId };
}

export function parseRecoveryPage(value: unknown, after: string | null): RecoveryPage {
  if (!isObject(value) || !Array.isArray(value.candidates) || value.candidates.length > RECOVERY_PAGE) throw new Error('Invalid recovery list');
  const candidates = value.candidates.map((c): RecoveryCandidate => {
    if (!isObject(c) || typeof c.id !== 'string' || c.id.length < 1 || c.id.length > 100) throw new Error('Invalid recovery candidate');
    if (typeof c.deletedAt !== 'string' || Number.isNaN(Date.parse(c.deletedAt))) throw new Error('Invalid recovery candidate');
    return { id: c.id, deletedAt: c.deletedAt };
  });
  const cursor = value.nextCursor;
  if (cursor !== null) {
    const last = candidates[candidates.length - 1];
    if (typeof cursor !== 'string' || !last || cursor !== last.id || cursor === after) throw new Error('Invalid recovery cursor');
  }
  return { candidates, nextCursor: cursor };
}

export function parseRecoveryResult(value: unknown, expected: { id: string } | { path: string }): RecoveryResult {
  const fail = () => new Error('Invalid document recovery response');
  if (!isObject(value)) throw fail();
  const { id, path, markdown, reason } = value;
  if (typeof id !== 'string' || !id || typeof path !== 'string' || !path.startsWith('docs/') || !isText(markdown)) throw fail();
  if (reason !== 'replaced' && reason !== 'unverified' && reason !== 'deleted') throw fail();
  if ('id' in expected ? id !== expected.id : path !== expected.path) throw fail();
  return { id, path, markdown, reason };
}

export async function checkpointStatus(client: CloudClient, userId: string, docId: string): Promise<CheckpointStatus> {
  return parseCheckpointStatus(await invokeCollab(client, { action: 'checkpointStatus', expectedUserId: userId, docId }));
}

export async function reviewCheckpoint(client: CloudClient, userId: string, docId: string, path?: string): Promise<CheckpointReview> {
  return parseCheckpointReview(await invokeCollab(client, { action: 'reviewCheckpoint', expectedUserId: userId, docId }), docId, path);
}

export async function resolveCheckpoint(client: CloudClient, userId: string, review: CheckpointReview, resolvedText: string): Promise<void> {
  const result = await invokeCollab(client, {
    action: 'resolveCheckpoint',
    expectedUserId: userId,
    docId: review.docId,
    operationId: review.operationId,
    head: review.head,
    remoteSha: review.remoteSha,
    stateHash: review.stateHash,
    resolvedText,
  });
  if (!isObject(result) || result.resolved !== true) throw new Error('Invalid checkpoint resolution');
}

export async function reviewLegacy(client: CloudClient, userId: string, docId: string, path?: string): Promise<LegacyReview> {
  return parseLegacyReview(await invokeCollab(client, { action: 'reviewLegacy', expectedUserId: userId, docId }), docId, path);
}

/** Links an older session to its document with the resolved text; the new session's id. */
export async function migrateLegacy(client: CloudClient, userId: string, review: LegacyReview, resolvedText: string): Promise<string> {
  const result = await invokeCollab(client, {
    action: 'migrateLegacy',
    expectedUserId: userId,
    docId: review.docId,
    identityId: review.identityId,
    path: review.path,
    head: review.head,
    remoteSha: review.remoteSha,
    stateHash: review.stateHash,
    resolvedText,
  });
  const next = isObject(result) ? result.docId : undefined;
  if (typeof next !== 'string' || !next || next === review.docId) throw new Error('Invalid legacy migration');
  return next;
}

export interface RecoveryScope {
  projectId: string;
  repositoryId: string;
  path: string;
}

export async function listRecovery(client: CloudClient, scope: RecoveryScope, after: string | null = null): Promise<RecoveryPage> {
  const result = await invokeCollab(client, { action: 'listRecovery', ...scope, ...(after ? { after } : {}) });
  return parseRecoveryPage(result, after);
}

export async function recoverDoc(client: CloudClient, docId: string): Promise<RecoveryResult> {
  return parseRecoveryResult(await invokeCollab(client, { action: 'recover', docId }), { id: docId });
}

export async function recoverPath(client: CloudClient, scope: RecoveryScope): Promise<RecoveryResult> {
  return parseRecoveryResult(await invokeCollab(client, { action: 'recoverPath', ...scope }), { path: scope.path });
}
