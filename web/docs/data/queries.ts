import { useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useCallback, useMemo } from 'react';
import { folderOfKeepPath, isFolderKeepPath, isMarkdownDocPath } from '../../app/docs/paths';
import { EMPTY_DOCS, useDocs, useProjectCanvases } from '../../app/docs/queries';
import {
  DocBlobLfsPointerError,
  DocBlobTooLargeError,
  docSourceKindForRepo,
  getDocSource,
  type DocAttachmentRef,
  type DocBodyEntry,
  type DocEntry,
  type DocumentSnapshot,
} from '../../app/docs/source';
import { workKeys } from '../../app/work/keys';
import { useIsAuthenticated } from '../../app/work/session';
import { fetchDocBlobMeta } from '../source/cloud-source';
import { buildDocTree, treeEntries, type DocTreeNode } from './tree';

// The documents area's cached reads. Every query calls the installed source
// at call time and runs only while someone is signed in.

/** Attachment URLs stay fresh 23 h (signed for 24 h), and are kept 24 h after last use. */
export const BLOB_URL_FRESH_MS = 82_800_000;
const BLOB_URL_KEEP_MS = 86_400_000;
const VERSION_FRESH_MS = 300_000;

export const docBlobMetaKey = (projectId: string, sha: string) => ['work', 'doc-blob-url', projectId, sha, 'meta'] as const;

function docsListQuery(projectId: string) {
  return { queryKey: workKeys.docs(projectId), queryFn: () => getDocSource().listDocEntries(projectId) };
}

/** The blob id and identity of one entry of the project's list. */
export function useDocIdentity(projectId: string | undefined, path: string | undefined) {
  const signedIn = useIsAuthenticated();
  const query = useQuery({
    queryKey: workKeys.docs(projectId),
    queryFn: () => getDocSource().listDocEntries(projectId as string),
    enabled: signedIn && Boolean(projectId),
  });
  const entry = query.data?.find((e) => e.path === path);
  return { listed: entry !== undefined, sha: entry?.gitBlobSha, identityId: entry?.identityId, isLoading: query.isLoading };
}

/** A document's text: undefined while loading, null when it does not exist. */
export function useDocBody(projectId: string | undefined, path: string | undefined): string | null | undefined {
  const signedIn = useIsAuthenticated();
  const query = useQuery({
    queryKey: workKeys.docBody(projectId, path ?? ''),
    queryFn: () => getDocSource().fetchDocBody(projectId as string, path as string),
    enabled: signedIn && Boolean(projectId) && Boolean(path),
  });
  return query.data;
}

/** A function that loads a document's text ahead of opening it. */
export function usePrefetchDocBody(projectId: string | undefined): (path: string) => Promise<void> {
  const client = useQueryClient();
  const signedIn = useIsAuthenticated();
  return useCallback(
    async (path: string) => {
      if (!signedIn || !projectId) return;
      await client.prefetchQuery({
        queryKey: workKeys.docBody(projectId, path),
        queryFn: () => getDocSource().fetchDocBody(projectId, path),
      });
    },
    [client, projectId, signedIn],
  );
}

/** The Markdown documents of a project with their text. */
export function useDocBodies(projectId: string | undefined, enabled = true): readonly DocBodyEntry[] {
  const signedIn = useIsAuthenticated();
  const query = useQuery({
    queryKey: workKeys.docBodies(projectId),
    queryFn: () => getDocSource().listDocBodies(projectId as string),
    enabled: signedIn && Boolean(projectId) && enabled,
    select: (list: DocBodyEntry[]) => list.filter((entry) => isMarkdownDocPath(entry.path)),
  });
  return query.data ?? EMPTY_DOCS;
}

function blobUrlQuery(ref: DocAttachmentRef) {
  return {
    queryKey: workKeys.docBlobUrl(ref.projectId, ref.sha, ref.path),
    queryFn: () => getDocSource().resolveDocAttachmentUrl(ref),
    // Without a blob id the URL may lead to another version: ask again each time.
    staleTime: ref.sha ? BLOB_URL_FRESH_MS : 0,
    gcTime: BLOB_URL_KEEP_MS,
  };
}

export function useDocBlobUrl(ref: DocAttachmentRef | null | undefined) {
  const signedIn = useIsAuthenticated();
  const empty: DocAttachmentRef = { repositoryId: '', projectId: '', path: '', sha: '' };
  return useQuery({ ...blobUrlQuery(ref ?? empty), enabled: signedIn && Boolean(ref?.projectId && ref.path) });
}

/** The blob's size and type, for cloud repositories only. */
export function useDocBlobMeta(ref: DocAttachmentRef | null | undefined) {
  const signedIn = useIsAuthenticated();
  const enabled = signedIn && Boolean(ref?.projectId && ref.sha) && docSourceKindForRepo(ref?.repositoryId ?? '') === 'cloud';
  return useQuery({
    queryKey: docBlobMetaKey(ref?.projectId ?? '', ref?.sha ?? ''),
    queryFn: () => fetchDocBlobMeta(ref!.projectId, ref!.sha),
    enabled,
    staleTime: Infinity,
    retry: false,
  });
}

export function useDocBlobBytes(ref: DocAttachmentRef | null | undefined) {
  const signedIn = useIsAuthenticated();
  return useQuery({
    queryKey: workKeys.docBlobBytes(ref?.projectId ?? '', ref?.sha ?? '', ref?.path ?? ''),
    queryFn: () => getDocSource().fetchDocAttachment(ref!),
    enabled: signedIn && Boolean(ref?.projectId && ref.path),
    staleTime: ref?.sha ? Infinity : 0,
  });
}

/** The current version of a document, never cached, so an editor always starts from it. */
export function useDocSourceQuery(repositoryId: string | undefined, path: string | undefined, enabled = true, placeholder?: DocumentSnapshot) {
  const signedIn = useIsAuthenticated();
  return useQuery({
    queryKey: workKeys.docSource(repositoryId ?? '', path ?? ''),
    queryFn: () => getDocSource().fetchDocumentSource(repositoryId as string, path as string),
    enabled: signedIn && Boolean(repositoryId) && Boolean(path) && enabled,
    staleTime: 0,
    gcTime: 0,
    ...(placeholder ? { placeholderData: placeholder } : {}),
  });
}

export function useDocHistory(repositoryId: string | undefined, path: string | undefined, enabled = true) {
  const signedIn = useIsAuthenticated();
  return useQuery({
    queryKey: workKeys.docHistory(repositoryId ?? '', path ?? ''),
    queryFn: () => getDocSource().fetchDocHistory(repositoryId as string, path as string),
    enabled: signedIn && Boolean(repositoryId) && Boolean(path) && enabled,
  });
}

export function useDocVersion(repositoryId: string | undefined, path: string | undefined, ref: string | undefined) {
  const signedIn = useIsAuthenticated();
  return useQuery({
    queryKey: workKeys.docVersion(repositoryId ?? '', path ?? '', ref ?? ''),
    queryFn: () => getDocSource().fetchDocumentAtRef(repositoryId as string, path as string, ref as string),
    enabled: signedIn && Boolean(repositoryId) && Boolean(path) && Boolean(ref),
    staleTime: VERSION_FRESH_MS,
  });
}

/** The files of the tree: the list without folder markers, plus the project's canvases. */
export function useDocTreeEntries(projectId: string | undefined): readonly DocEntry[] {
  const docs = useDocs(projectId);
  const canvases = useProjectCanvases(projectId);
  return useMemo(() => treeEntries(docs, canvases), [docs, canvases]);
}

/** The folders (relative to "docs/") that hold a folder marker. */
export function useDocFolders(projectId: string | undefined): readonly string[] {
  const docs = useDocs(projectId);
  return useMemo(() => docs.filter((doc) => isFolderKeepPath(doc.path)).map((doc) => folderOfKeepPath(doc.path)), [docs]);
}

export function useDocTree(projectId: string | undefined): readonly DocTreeNode[] {
  const entries = useDocTreeEntries(projectId);
  return useMemo(() => buildDocTree(entries), [entries]);
}

/**
 * The URL of an attachment given by path, for images in documents: null
 * when the path is not in the project's list or the blob cannot be mirrored.
 */
export async function resolveAttachmentUrlForPath(
  client: QueryClient,
  { projectId, repositoryId, path }: { projectId: string; repositoryId: string; path: string },
): Promise<string | null> {
  const list = await client.ensureQueryData(docsListQuery(projectId));
  const entry = list.find((e) => e.path === path);
  if (!entry) return null;
  const ref: DocAttachmentRef = { repositoryId, projectId, path, sha: entry.gitBlobSha };
  try {
    return await client.fetchQuery(blobUrlQuery(ref));
  } catch (error) {
    if (error instanceof DocBlobTooLargeError || error instanceof DocBlobLfsPointerError) return null;
    throw error;
  }
}
