import type { SupabaseClient } from '@supabase/supabase-js';
import { getSupabaseClient } from '../../app/cloud/client';
import { describeFunctionFailure, functionErrorResponse } from '../../app/cloud/functions';
import { countMetric, DOCS_METRICS } from '../../app/docs/metrics';
import { mimeForPath } from '../../app/docs/paths';
import {
  DocBlobLfsPointerError,
  DocBlobTooLargeError,
  DocumentWriteConflictError,
  DocWriteConflict,
  type AttachmentWriteResult,
  type DocAttachment,
  type DocAttachmentRef,
  type DocBodyEntry,
  type DocEntry,
  type DocHistoryEntry,
  type DocSource,
  type DocumentSnapshot,
  type DocWriteResult,
} from '../../app/docs/source';
import { logger } from '../../app/log/logger';
import { createDocBlobCache, docBlobCacheKey, type DocBlobCache } from './blob-cache';

// The cloud's document source: lists and bodies straight from the tables,
// single documents through the `document` edge function, attachments as
// objects of the storage bucket "docs-blobs" behind a byte cache.

const BUCKET = 'docs-blobs';
/** Lifetime asked for signed attachment URLs: 24 h. */
export const SIGNED_URL_SECONDS = 86_400;
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const MISSING_TABLE_CODES = new Set(['42P01', 'PGRST205']);
const ENTRY_COLUMNS = 'repository_id, path, title, source_updated_at, git_blob_sha, last_commit_message, last_commit_author';

export interface CloudDocSourceOptions {
  /** The cloud client (the window's by default). */
  client?: () => SupabaseClient;
  /** The byte cache; the platform's Cache Storage by default, none where it is missing. */
  cache?: DocBlobCache | null;
  /** Downloads signed URLs (the platform's fetch by default). */
  fetch?: typeof fetch;
}

interface DocumentRow {
  repository_id: string;
  path: string;
  title: string;
  source_updated_at: string;
  git_blob_sha: string;
  last_commit_message: string | null;
  last_commit_author: string | null;
  body?: string | null;
}

interface FunctionCall {
  data: unknown;
  error: unknown;
}

const log = logger;

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function entryOf(row: DocumentRow, identityId: string | undefined): DocEntry {
  return {
    path: row.path,
    title: row.title,
    updatedIso: row.source_updated_at,
    gitBlobSha: row.git_blob_sha ?? '',
    ...(identityId ? { identityId } : {}),
    lastCommitMessage: row.last_commit_message ?? null,
    lastCommitAuthor: row.last_commit_author ?? null,
  };
}

const field = (value: unknown, name: string): unknown =>
  typeof value === 'object' && value !== null ? (value as Record<string, unknown>)[name] : undefined;

const stringOrNull = (value: unknown): string | null => (typeof value === 'string' ? value : null);

/** The JSON body of a failed call's answer, or null. */
async function errorBody(error: unknown): Promise<Record<string, unknown> | null> {
  const response = functionErrorResponse(error);
  if (!response) return null;
  try {
    const body: unknown = await response.clone().json();
    return typeof body === 'object' && body !== null ? (body as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

/** Whether a storage error means the object is not there (yet). */
function isNotFound(error: unknown): boolean {
  const statusCode = field(error, 'statusCode');
  const status = field(error, 'status');
  if (statusCode === '404' || statusCode === 404 || status === 404) return true;
  return /not.?found/i.test(errorText(error));
}

export function createCloudDocSource(options: CloudDocSourceOptions = {}): DocSource {
  const client = options.client ?? getSupabaseClient;
  const cache = options.cache === undefined ? createDocBlobCache() : options.cache;
  const download = (url: string) => (options.fetch ?? fetch)(url);

  /** A failed function call as an error: the message with the detail in parentheses, logged. */
  async function failure(operation: string, error: unknown, fields: Record<string, unknown> = {}): Promise<Error> {
    const described = await describeFunctionFailure(error);
    log.error(`[entities/work] document ${operation} failed:`, { ...fields, error: errorText(error), detail: described.detail ?? '' });
    return new Error(described.message, { cause: error });
  }

  const get = (query: Record<string, string>): Promise<FunctionCall> =>
    client().functions.invoke(`document?${new URLSearchParams(query)}`, { method: 'GET' });
  const send = (method: 'PUT' | 'DELETE' | 'POST', body: Record<string, unknown>): Promise<FunctionCall> =>
    client().functions.invoke('document', { method, body });
  const status = (error: unknown) => functionErrorResponse(error)?.status ?? null;

  async function readTable<T>(what: string, read: PromiseLike<{ data: unknown; error: { message: string; code?: string } | null }>): Promise<T[]> {
    const { data, error } = await read;
    if (error) {
      log.error(`[entities/work] failed to fetch ${what}:`, { error: error.message });
      throw new Error(`Failed to fetch ${what}: ${error.message}`);
    }
    return (data ?? []) as T[];
  }

  /** The live identities of a project by repository, then path; null when the table does not exist. */
  async function readIdentities(projectId: string): Promise<Map<string, Map<string, string>> | null> {
    const { data, error } = await client()
      .from('document_identity')
      .select('id, repository_id, path')
      .eq('project_id', projectId)
      .is('deleted_at', null)
      .order('path');
    if (error) {
      if (error.code && MISSING_TABLE_CODES.has(error.code)) return null;
      log.error('[entities/work] failed to fetch document identities:', { error: error.message });
      throw new Error(`Failed to fetch document identities: ${error.message}`);
    }
    // Keyed without building a text per row: thousands of documents are listed at once.
    const byRepository = new Map<string, Map<string, string>>();
    for (const row of (data ?? []) as Array<{ id: string; repository_id: string; path: string }>) {
      let byPath = byRepository.get(row.repository_id);
      if (!byPath) byRepository.set(row.repository_id, (byPath = new Map()));
      byPath.set(row.path, row.id);
    }
    return byRepository;
  }

  async function signedUrl(ref: DocAttachmentRef): Promise<string> {
    const key = `${ref.projectId}/${ref.sha}`;
    const storage = () => client().storage.from(BUCKET);
    const first = await storage().createSignedUrl(key, SIGNED_URL_SECONDS);
    if (first.data?.signedUrl) return first.data.signedUrl;
    if (!first.error) throw new Error('createSignedUrl returned neither data nor error');
    if (!isNotFound(first.error)) {
      log.error('[entities/work] createSignedUrl failed:', { path: ref.path, error: errorText(first.error) });
      throw new Error(errorText(first.error));
    }
    // Not mirrored yet: ask the service to copy the blob from the repository, then ask again.
    countMetric(DOCS_METRICS.githubCalls, { path: ref.path });
    const ensured = await send('POST', { action: 'ensure_blob', repositoryId: ref.repositoryId, path: ref.path, sha: ref.sha });
    if (ensured.error) {
      const code = status(ensured.error);
      if (code === 413) {
        const size = field(await errorBody(ensured.error), 'size');
        throw new DocBlobTooLargeError(typeof size === 'number' ? size : null);
      }
      if (code === 422) throw new DocBlobLfsPointerError();
      const described = await describeFunctionFailure(ensured.error);
      log.error('[entities/work] ensure_blob failed:', { path: ref.path, error: errorText(ensured.error), detail: described.detail ?? '' });
      throw new Error(described.message, { cause: ensured.error });
    }
    const retry = await storage().createSignedUrl(key, SIGNED_URL_SECONDS);
    if (retry.data?.signedUrl) return retry.data.signedUrl;
    const message = retry.error ? errorText(retry.error) : 'createSignedUrl returned neither data nor error';
    log.error('[entities/work] createSignedUrl retry failed:', { path: ref.path, error: message });
    throw new Error(message);
  }

  async function readSnapshot(operation: string, query: Record<string, string>): Promise<DocumentSnapshot | null> {
    const { data, error } = await get(query);
    if (error) {
      if (status(error) === 404) return null;
      throw await failure(operation, error, { path: query.path });
    }
    return (field(data, 'document') as DocumentSnapshot | undefined) ?? null;
  }

  async function write(operation: string, method: 'PUT' | 'DELETE', body: Record<string, unknown>, path: string): Promise<unknown> {
    const { data, error } = await send(method, body);
    if (error) throw await failure(operation, error, { path });
    return field(data, 'result');
  }

  /** The optional keys of a write: `sha`/`baseSha` when defined, ids when not empty. */
  function optional(args: { sha?: string; baseSha?: string; identityId?: string; expectedUserId?: string }): Record<string, string> {
    const out: Record<string, string> = {};
    if (args.sha !== undefined) out.sha = args.sha;
    if (args.baseSha !== undefined) out.baseSha = args.baseSha;
    if (args.identityId) out.identityId = args.identityId;
    if (args.expectedUserId) out.expectedUserId = args.expectedUserId;
    return out;
  }

  return {
    kind: 'cloud',

    async listDocEntries(projectId) {
      const first = await readIdentities(projectId);
      const rows = await readTable<DocumentRow>(
        'documents',
        client().from('document').select(ENTRY_COLUMNS).eq('project_id', projectId).order('path'),
      );
      if (!first) return rows.map((row) => entryOf(row, undefined));
      // A move or delete racing the listing changes an identity between the two reads: such
      // documents are listed without one.
      const second = await readIdentities(projectId);
      if (!second) return rows.map((row) => entryOf(row, undefined));
      return rows.map((row) => {
        const id = first.get(row.repository_id)?.get(row.path);
        return entryOf(row, id !== undefined && second.get(row.repository_id)?.get(row.path) === id ? id : undefined);
      });
    },

    async listDocBodies(projectId) {
      const rows = await readTable<DocumentRow>(
        'documents with bodies',
        client().from('document').select(`${ENTRY_COLUMNS}, body`).eq('project_id', projectId).order('path'),
      );
      return rows.map((row): DocBodyEntry => ({ ...entryOf(row, undefined), body: row.body ?? '' }));
    },

    async fetchDocBody(projectId, path) {
      const { data, error } = await client().from('document').select('body').eq('project_id', projectId).eq('path', path).maybeSingle();
      if (error) {
        log.error('[entities/work] failed to fetch document body:', { path, error: error.message });
        throw new Error(`Failed to fetch document body: ${error.message}`);
      }
      return data ? ((data as { body: string | null }).body ?? '') : null;
    },

    fetchDocumentSource(repositoryId, path) {
      return readSnapshot('read', { repositoryId, path });
    },

    async fetchDocHistory(repositoryId, path) {
      const { data, error } = await get({ repositoryId, path, history: '1' });
      if (error) {
        if (status(error) === 404) return [];
        throw await failure('history', error, { path });
      }
      const commits = field(data, 'commits');
      return Array.isArray(commits) ? (commits as DocHistoryEntry[]) : [];
    },

    fetchDocumentAtRef(repositoryId, path, ref) {
      return readSnapshot('read at ref', { repositoryId, path, ref });
    },

    resolveDocAttachmentUrl: signedUrl,

    async fetchDocAttachment(ref) {
      const mime = mimeForPath(ref.path) ?? 'application/octet-stream';
      const key = docBlobCacheKey(ref.projectId, ref.sha);
      const hit = key && cache ? await cache.get(key).catch(() => null) : null;
      if (hit) return { repositoryId: ref.repositoryId, path: ref.path, mime, bytes: hit, sha: ref.sha };
      const url = await signedUrl(ref);
      const response = await download(url);
      if (response.status === 404) {
        await response.body?.cancel();
        return null;
      }
      if (!response.ok) {
        const text = await response.text().catch(() => '');
        log.error('[entities/work] document attachment read failed:', { status: response.status, text });
        throw new Error(`attachment read failed (HTTP ${response.status})`);
      }
      const bytes = await response.arrayBuffer();
      if (key && cache) {
        // Written while the bytes are already in use: a first open waits for the download, not for the disk.
        void cache.put(key, bytes).catch((error: unknown) => {
          log.warn('[entities/work] doc bytes cache write failed:', { error: errorText(error) });
        });
      }
      const attachment: DocAttachment = { repositoryId: ref.repositoryId, path: ref.path, mime, bytes, sha: ref.sha };
      return attachment;
    },

    async putDocument(args) {
      const body = { repositoryId: args.repositoryId, path: args.path, markdown: args.markdown, ...optional(args) };
      const { data, error } = await send('PUT', body);
      if (error) {
        if (status(error) === 409) {
          log.warn('[entities/work] document write conflict:', { path: args.path });
          throw new DocumentWriteConflictError();
        }
        throw await failure('write', error, { path: args.path });
      }
      const result = field(data, 'result') as DocWriteResult;
      const identityId = field(result, 'identityId');
      if (identityId !== undefined && (typeof identityId !== 'string' || !UUID.test(identityId))) {
        throw new Error('document write response is malformed');
      }
      return result;
    },

    async putAttachment(args) {
      const body = { repositoryId: args.repositoryId, path: args.path, contentBase64: args.contentBase64, ...optional(args) };
      const { data, error } = await send('PUT', body);
      if (error) {
        if (status(error) === 409) {
          log.warn('[entities/work] attachment write conflict:', { path: args.path });
          const detail = await errorBody(error);
          throw new DocWriteConflict({
            currentSha: stringOrNull(field(detail, 'currentSha')),
            ours: stringOrNull(field(detail, 'ours')),
            theirs: stringOrNull(field(detail, 'theirs')),
          });
        }
        throw await failure('attachment write', error, { path: args.path });
      }
      const result = field(data, 'result') ?? data;
      const path = field(result, 'path');
      const sha = field(result, 'sha');
      const identityId = field(result, 'identityId');
      if (typeof path !== 'string' || typeof sha !== 'string') throw new Error('attachment write response is malformed');
      if (identityId !== undefined && (typeof identityId !== 'string' || !UUID.test(identityId))) {
        throw new Error('attachment write response is malformed');
      }
      const content = field(result, 'content');
      const parsed: AttachmentWriteResult = {
        path,
        sha,
        merged: field(result, 'merged') === true,
        content: typeof content === 'string' ? content : null,
        ...(identityId ? { identityId } : {}),
      };
      return parsed;
    },

    async moveDocument(args) {
      const move = { fromPath: args.fromPath, toPath: args.toPath, ...(args.operationId ? { operationId: args.operationId } : {}) };
      const { data, error } = await send('PUT', { repositoryId: args.repositoryId, move });
      if (error) {
        if (status(error) === 409) {
          log.warn('[entities/work] document move conflict:', { path: args.fromPath });
          throw new DocumentWriteConflictError();
        }
        throw await failure('move', error, { path: args.fromPath });
      }
      return field(data, 'result') as { path: string; sha: string };
    },

    async putFolder(args) {
      return (await write('folder create', 'PUT', { repositoryId: args.repositoryId, folder: { path: args.path } }, args.path)) as {
        path: string;
        sha: string;
      };
    },

    async deleteFolder(args) {
      return (await write('folder delete', 'DELETE', { repositoryId: args.repositoryId, folder: { path: args.path } }, args.path)) as {
        path: string;
      };
    },

    async deleteDocument(args) {
      const body = { repositoryId: args.repositoryId, path: args.path, sha: args.sha, ...optional({ identityId: args.identityId, expectedUserId: args.expectedUserId }) };
      const { data, error } = await send('DELETE', body);
      if (error) {
        if (status(error) === 409) {
          log.warn('[entities/work] document delete conflict:', { path: args.path });
          throw new DocumentWriteConflictError();
        }
        throw await failure('delete', error, { path: args.path });
      }
      return field(data, 'result') as { path: string };
    },
  };
}

/** The attachment metadata of a blob (`doc_blob`), for the previews of cloud repositories. */
export async function fetchDocBlobMeta(projectId: string, sha: string, client: SupabaseClient = getSupabaseClient()): Promise<{ size: number; mime: string } | null> {
  const { data, error } = await client.from('doc_blob').select('size, mime').eq('project_id', projectId).eq('sha', sha).maybeSingle();
  if (error) {
    log.error('[entities/work] failed to fetch doc_blob meta:', { error: error.message });
    throw new Error(`Failed to fetch doc_blob meta: ${error.message}`);
  }
  if (!data) return null;
  const row = data as { size: number | string; mime: string };
  return { size: Number(row.size), mime: row.mime };
}
