import type { CloudClient } from './client';
import { functionErrorResponse } from './functions';

// Reads behind share links of documents: identifiers are checked before any
// request, and every outcome is one of a few kinds the pages show.

export type ShareReadFailureKind =
  | 'invalid'
  | 'unauthenticated'
  | 'unavailable'
  | 'too_large'
  | 'unsupported'
  | 'temporarily_unavailable';

export type ShareReadResult<T> = { kind: 'resolved'; data: T } | { kind: ShareReadFailureKind };

const STATUS_KINDS: Record<number, ShareReadFailureKind> = {
  400: 'invalid',
  401: 'unauthenticated',
  403: 'unavailable',
  404: 'unavailable',
  413: 'too_large',
  415: 'unsupported',
};

/** What a failed share read means to the page, from the HTTP status of its answer. */
export function shareReadFailureKind(error: unknown): ShareReadFailureKind {
  const status = functionErrorResponse(error)?.status;
  return (status !== undefined && STATUS_KINDS[status]) || 'temporarily_unavailable';
}

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

export function isUuid(value: unknown): value is string {
  return typeof value === 'string' && UUID.test(value);
}

/** A vault document path: under "docs/", at most 4,096 characters, no backslash, NUL or empty, "." or ".." segment. */
export function isSharedDocumentPath(value: unknown): value is string {
  if (typeof value !== 'string' || value.length > 4096 || !value.startsWith('docs/')) return false;
  if (value.includes('\\') || value.includes('\0')) return false;
  return value.split('/').every((segment) => segment !== '' && segment !== '.' && segment !== '..');
}

export type SharedDocumentContent =
  | { kind: 'markdown'; markdown: string }
  | { kind: 'canvas'; canvas: string }
  | { kind: 'attachment'; mime: string | null };

export type SharedDocument = {
  repositoryId: string;
  projectId: string;
  workspaceId: string;
  path: string;
  title: string;
  sha: string;
} & SharedDocumentContent;

function nonEmptyText(value: unknown): value is string {
  return typeof value === 'string' && value !== '';
}

/** The record of a shared document, or null when the answer is malformed. */
export function parseSharedDocument(value: unknown): SharedDocument | null {
  if (typeof value !== 'object' || value === null) return null;
  const record = value as Record<string, unknown>;
  const { repositoryId, projectId, workspaceId, path, title, sha } = record;
  if (![repositoryId, projectId, workspaceId, path, title, sha].every(nonEmptyText)) return null;
  if (!isSharedDocumentPath(path)) return null;
  const base = { repositoryId, projectId, workspaceId, path, title, sha } as Omit<SharedDocument, keyof SharedDocumentContent>;
  switch (record.kind) {
    case 'markdown':
      return typeof record.markdown === 'string' ? { ...base, kind: 'markdown', markdown: record.markdown } : null;
    case 'canvas':
      return typeof record.canvas === 'string' ? { ...base, kind: 'canvas', canvas: record.canvas } : null;
    case 'attachment':
      return record.mime === null || typeof record.mime === 'string'
        ? { ...base, kind: 'attachment', mime: record.mime as string | null }
        : null;
    default:
      return null;
  }
}

async function readDocumentFunction<T>(
  client: CloudClient,
  query: Record<string, string>,
  accept: (data: unknown) => T | null,
): Promise<ShareReadResult<T>> {
  try {
    const { data, error } = await client.functions.invoke(`document?${new URLSearchParams(query)}`, { method: 'GET' });
    if (error) return { kind: shareReadFailureKind(error) };
    const accepted = accept(data);
    return accepted === null ? { kind: 'temporarily_unavailable' } : { kind: 'resolved', data: accepted };
  } catch {
    return { kind: 'temporarily_unavailable' };
  }
}

function field(data: unknown, name: string): unknown {
  return typeof data === 'object' && data !== null ? (data as Record<string, unknown>)[name] : undefined;
}

/** The last saved version of a document, found by its stable identity. */
export function fetchDocumentByIdentity(client: CloudClient, identityId: string): Promise<ShareReadResult<SharedDocument>> {
  if (!isUuid(identityId)) return Promise.resolve({ kind: 'invalid' });
  return readDocumentFunction(client, { identityId }, (data) => parseSharedDocument(field(data, 'document')));
}

/** The raw bytes of a document, found by its stable identity. */
export function downloadDocumentByIdentity(client: CloudClient, identityId: string): Promise<ShareReadResult<Blob>> {
  if (!isUuid(identityId)) return Promise.resolve({ kind: 'invalid' });
  return readDocumentFunction(client, { identityId, download: '1' }, (data) =>
    typeof Blob !== 'undefined' && data instanceof Blob ? data : null,
  );
}

/** The stable identity of a repository's document, for links that survive renames and moves. */
export function resolveDocShareIdentity(client: CloudClient, repositoryId: string, path: string): Promise<ShareReadResult<string>> {
  if (!isUuid(repositoryId) || !isSharedDocumentPath(path)) return Promise.resolve({ kind: 'invalid' });
  return readDocumentFunction(client, { action: 'share_identity', repositoryId, path }, (data) => {
    const id = field(data, 'id');
    return isUuid(id) ? id : null;
  });
}
