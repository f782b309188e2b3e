import type { QueryClient } from '@tanstack/react-query';
import { mimeForPath } from '../../app/docs/paths';
import type { AttachmentWriteResult, DocAttachment, DocEntry } from '../../app/docs/source';
import { workKeys } from '../../app/work/keys';

// Edits of a project's cached document list, made before the server answers.

/** Replaces the entry of the same path, else inserts it before the first greater path. */
export function upsertDocEntry(list: readonly DocEntry[], entry: DocEntry): DocEntry[] {
  const at = list.findIndex((e) => e.path === entry.path);
  if (at >= 0) return list.map((e, i) => (i === at ? entry : e));
  const before = list.findIndex((e) => e.path > entry.path);
  return before < 0 ? [...list, entry] : [...list.slice(0, before), entry, ...list.slice(before)];
}

export function removeDocEntry(list: readonly DocEntry[], path: string): DocEntry[] {
  return list.filter((e) => e.path !== path);
}

export function renameDocEntry(list: readonly DocEntry[], fromPath: string, toPath: string): DocEntry[] {
  const entry = list.find((e) => e.path === fromPath);
  if (!entry) return [...list];
  return upsertDocEntry(removeDocEntry(list, fromPath), { ...entry, path: toPath });
}

/** Changes the cached list of a project, when one is cached. */
export function editDocList(client: QueryClient, projectId: string, edit: (list: readonly DocEntry[]) => DocEntry[]): void {
  client.setQueryData<DocEntry[]>(workKeys.docs(projectId), (list) => (list ? edit(list) : list));
}

export function cachedDocEntry(client: QueryClient, projectId: string, path: string): DocEntry | undefined {
  return client.getQueryData<DocEntry[]>(workKeys.docs(projectId))?.find((e) => e.path === path);
}

/** A caller-made id that makes a retried operation idempotent. */
export function newOperationId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  return `pw-${Date.now()}-${Math.round(Math.random() * 1e9)}`;
}

export interface AttachmentWriteVariables {
  repositoryId?: string;
  path: string;
  sha?: string;
  identityId?: string;
}

/**
 * Brings the cached entry of an attachment up to the blob id the server
 * wrote, unless the answer is about another document than the cached one,
 * and keeps merged text as the attachment's bytes so a preview needs no
 * download.
 */
export function applyDocWriteToCache(
  client: QueryClient,
  projectId: string,
  variables: AttachmentWriteVariables,
  result: AttachmentWriteResult,
): void {
  const entry = cachedDocEntry(client, projectId, variables.path);
  if (result.identityId) {
    if (entry?.identityId && entry.identityId !== result.identityId) return;
    if (variables.identityId && variables.identityId !== result.identityId) return;
  } else if (variables.identityId) {
    if (!entry) return;
    if (entry.identityId && entry.identityId !== variables.identityId) return;
    if (!entry.identityId && entry.gitBlobSha && entry.gitBlobSha !== variables.sha) return;
  }
  if (entry) {
    editDocList(client, projectId, (list) =>
      list.map((e) =>
        e.path === variables.path ? { ...e, gitBlobSha: result.sha, ...(result.identityId ? { identityId: result.identityId } : {}) } : e,
      ),
    );
  }
  if (result.merged && typeof result.content === 'string') {
    const bytes = new TextEncoder().encode(result.content);
    const attachment: DocAttachment = {
      repositoryId: variables.repositoryId ?? '',
      path: variables.path,
      mime: mimeForPath(variables.path) ?? 'application/octet-stream',
      bytes: bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer,
      sha: result.sha,
    };
    client.setQueryData(workKeys.docBlobBytes(projectId, result.sha, variables.path), attachment);
  }
}
