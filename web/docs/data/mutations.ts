import { useMutation, useQueryClient, type MutateOptions, type QueryClient } from '@tanstack/react-query';
import { useMemo } from 'react';
import { authStore } from '../../app/auth/auth-store';
import { deleteCanvasRemote, createCanvasRemote, lookupCanvas, moveCanvasRemote, type CanvasLookup } from '../../app/docs/canvas-calls';
import { docTitle, folderKeepPath, isAttachmentPath, isCanvasPath } from '../../app/docs/paths';
import { canvasKeys, type CanvasRow } from '../../app/docs/queries';
import { getDocSource, type AttachmentWriteResult, type DocWriteResult, type FolderArgs, type PutAttachmentArgs, type PutDocumentArgs } from '../../app/docs/source';
import { randomId } from '../../app/ids/random-id';
import { invalidateAfterLastMutation } from '../../app/query/query-client';
import { restoreQueries, snapshotQueries, type QuerySnapshot } from '../../app/work/cache-edits';
import { workKeys } from '../../app/work/keys';
import {
  applyDocWriteToCache,
  cachedDocEntry,
  editDocList,
  newOperationId,
  removeDocEntry,
  renameDocEntry,
  upsertDocEntry,
} from './cache-edits';

// Every change of the document tree: the installed source (or the canvas
// service for canvases) is called, the cached list changes at once and is
// put back on failure, and the affected queries are refreshed afterwards.

export const DOC_ACCOUNT_CHANGED = 'Document account changed';
const CANVAS_USER_UNAVAILABLE = 'Canvas user unavailable';
const DOC_WRITE_KEY = ['doc-write'] as const;

const signedInUserId = (): string => authStore.getState().user?.id ?? '';

/** The account guard of writes: the expected user must be the signed-in one when the request is made. */
function guardAccount(expectedUserId: string | undefined): void {
  if (expectedUserId && signedInUserId() !== expectedUserId) throw new Error(DOC_ACCOUNT_CHANGED);
}

/**
 * What one call remembers across the query client's retries: it lives as long
 * as the call's variables object.
 */
interface CallMemory {
  userId: string;
  /** Whether the call's callbacks and cache updates depend on the user staying signed in. */
  userBound: boolean;
  operationId?: string;
  lookup?: CanvasLookup;
  docId?: string;
  attachmentSha?: string;
}

const memories = new WeakMap<object, CallMemory>();

function memoryOf(variables: object): CallMemory {
  let memory = memories.get(variables);
  if (!memory) {
    memory = { userId: signedInUserId(), userBound: false };
    memories.set(variables, memory);
  }
  return memory;
}

/** Whether a user-bound call may still touch the cache and its caller. */
function sameUser(variables: object): boolean {
  const memory = memories.get(variables);
  return !memory?.userBound || memory.userId === signedInUserId();
}

type Mutation<TData, TVariables extends object> = ReturnType<typeof useMutation<TData, Error, TVariables, Context>>;

/**
 * `mutate` and `mutateAsync` that remember the signed-in user when called and,
 * for user-bound calls, run the caller's callbacks only while that user is
 * still signed in.
 */
function useRemembering<TData, TVariables extends object>(
  mutation: Mutation<TData, TVariables>,
  bind: (variables: TVariables) => { userBound: boolean; userId?: string },
) {
  const { mutate, mutateAsync } = mutation;
  return useMemo(() => {
    const remember = (variables: TVariables) => {
      const memory = memoryOf(variables);
      const binding = bind(variables);
      memory.userBound = binding.userBound;
      if (binding.userId !== undefined) memory.userId = binding.userId;
    };
    const guarded = (variables: TVariables, options?: MutateOptions<TData, Error, TVariables, Context>) => {
      if (!options) return undefined;
      const when =
        <A extends unknown[]>(callback: ((...args: A) => unknown) | undefined) =>
        (...args: A) => {
          if (callback && sameUser(variables)) return callback(...args);
          return undefined;
        };
      return { onSuccess: when(options.onSuccess), onError: when(options.onError), onSettled: when(options.onSettled) };
    };
    return {
      ...mutation,
      mutate: (variables: TVariables, options?: MutateOptions<TData, Error, TVariables, Context>) => {
        remember(variables);
        mutate(variables, guarded(variables, options));
      },
      mutateAsync: (variables: TVariables, options?: MutateOptions<TData, Error, TVariables, Context>) => {
        remember(variables);
        return mutateAsync(variables, guarded(variables, options));
      },
    };
    // `bind` is a module-level function per hook.
  }, [mutation, mutate, mutateAsync, bind]);
}

interface Context {
  snapshot?: QuerySnapshot;
}

/** Cancels the project's list queries and saves their data before an optimistic edit. */
async function beginOptimistic(client: QueryClient, projectId: string): Promise<QuerySnapshot> {
  await client.cancelQueries({ queryKey: workKeys.docs(projectId) });
  return snapshotQueries(client, workKeys.docs(projectId));
}

function rollBack(client: QueryClient, context: Context | undefined): void {
  if (context?.snapshot) restoreQueries(client, context.snapshot);
}

const nowIso = () => new Date().toISOString();

/** Canvas calls need the user remembered for the call. */
function canvasUser(variables: object): string {
  const userId = memoryOf(variables).userId;
  if (!userId) throw new Error(CANVAS_USER_UNAVAILABLE);
  return userId;
}

async function canvasLookup(variables: object & { repositoryId: string }, path: string): Promise<CanvasLookup> {
  const memory = memoryOf(variables);
  memory.lookup ??= await lookupCanvas(variables.repositoryId, path);
  return memory.lookup;
}

function operationIdOf(variables: object & { operationId?: string }): string {
  const memory = memoryOf(variables);
  memory.operationId ??= variables.operationId || newOperationId();
  return memory.operationId;
}

function editCanvasList(client: QueryClient, projectId: string, edit: (list: CanvasRow[]) => CanvasRow[]): void {
  client.setQueryData<CanvasRow[]>(canvasKeys.project(projectId), (list) => (list ? edit(list) : list));
}

// ---------------------------------------------------------------------------

/** Saves a Markdown document. */
export function useWriteDocument(projectId: string) {
  const client = useQueryClient();
  return useMutation<DocWriteResult, Error, PutDocumentArgs, Context>({
    mutationFn: (variables) => {
      guardAccount(variables.expectedUserId);
      return getDocSource().putDocument(variables);
    },
    onMutate: async (variables) => {
      if (variables.identityId) return {};
      const snapshot = await beginOptimistic(client, projectId);
      const cached = cachedDocEntry(client, projectId, variables.path);
      editDocList(client, projectId, (list) =>
        upsertDocEntry(list, {
          ...cached,
          path: variables.path,
          title: docTitle(variables.path, variables.markdown),
          updatedIso: nowIso(),
          gitBlobSha: cached?.gitBlobSha ?? variables.sha ?? '',
        }),
      );
      client.setQueryData(workKeys.docBody(projectId, variables.path), variables.markdown);
      return { snapshot };
    },
    onError: (_error, _variables, context) => rollBack(client, context),
    onSettled: (_data, _error, variables) => {
      void client.invalidateQueries({ queryKey: workKeys.docs(projectId) });
      void client.invalidateQueries({ queryKey: workKeys.docSource(variables.repositoryId, variables.path) });
    },
  });
}

export function useCreateDocFolder(projectId: string) {
  const client = useQueryClient();
  return useMutation<{ path: string; sha: string }, Error, FolderArgs, Context>({
    mutationFn: (variables) => getDocSource().putFolder(variables),
    onMutate: async (variables) => {
      const snapshot = await beginOptimistic(client, projectId);
      editDocList(client, projectId, (list) =>
        upsertDocEntry(list, { path: folderKeepPath(variables.path), title: '', updatedIso: nowIso(), gitBlobSha: '' }),
      );
      return { snapshot };
    },
    onError: (_error, _variables, context) => rollBack(client, context),
    onSettled: () => void client.invalidateQueries({ queryKey: workKeys.docs(projectId) }),
  });
}

export function useDeleteDocFolder(projectId: string) {
  const client = useQueryClient();
  return useMutation<{ path: string }, Error, FolderArgs, Context>({
    mutationFn: (variables) => getDocSource().deleteFolder(variables),
    onMutate: async (variables) => {
      const snapshot = await beginOptimistic(client, projectId);
      editDocList(client, projectId, (list) => removeDocEntry(list, folderKeepPath(variables.path)));
      return { snapshot };
    },
    onError: (_error, _variables, context) => rollBack(client, context),
    onSettled: () => void client.invalidateQueries({ queryKey: workKeys.docs(projectId) }),
  });
}

export interface DeleteDocumentVariables {
  repositoryId: string;
  path: string;
  sha?: string;
  identityId?: string;
  expectedUserId?: string;
}

const bindDelete = (v: DeleteDocumentVariables) =>
  isCanvasPath(v.path)
    ? { userBound: true }
    : v.identityId
      ? { userBound: true, ...(v.expectedUserId ? { userId: v.expectedUserId } : {}) }
      : { userBound: false };

/** Deletes a file of the tree: canvases through the canvas service, the rest through the source. */
export function useDeleteDocument(projectId: string) {
  const client = useQueryClient();
  const mutation = useMutation<{ path: string }, Error, DeleteDocumentVariables, Context>({
    mutationFn: async (variables) => {
      const source = getDocSource();
      if (isCanvasPath(variables.path)) {
        const expectedUserId = canvasUser(variables);
        const lookup = await canvasLookup(variables, variables.path);
        const operationId = operationIdOf(variables);
        await deleteCanvasRemote({ expectedUserId, docId: lookup.id, generation: lookup.generation, revision: lookup.revision, operationId });
        return { path: variables.path };
      }
      if (variables.identityId) {
        const memory = memoryOf(variables);
        if (!memory.userId || memory.userId !== signedInUserId()) throw new Error(DOC_ACCOUNT_CHANGED);
        if (!variables.sha) throw new Error('Selected document version unavailable');
        return source.deleteDocument({
          repositoryId: variables.repositoryId,
          path: variables.path,
          sha: variables.sha,
          identityId: variables.identityId,
          expectedUserId: memory.userId,
        });
      }
      if (isAttachmentPath(variables.path)) {
        const sha = memoryOf(variables).attachmentSha;
        if (sha === undefined) throw new Error(`attachment sha unavailable: ${variables.path}`);
        return source.deleteDocument({ repositoryId: variables.repositoryId, path: variables.path, sha });
      }
      const current = await source.fetchDocumentSource(variables.repositoryId, variables.path);
      if (!current) return { path: variables.path };
      return source.deleteDocument({ repositoryId: variables.repositoryId, path: variables.path, sha: current.sha });
    },
    onMutate: async (variables) => {
      if (isCanvasPath(variables.path)) {
        if (!memoryOf(variables).userId) throw new Error(CANVAS_USER_UNAVAILABLE);
        return {};
      }
      if (variables.identityId) return {};
      const snapshot = await beginOptimistic(client, projectId);
      const entry = cachedDocEntry(client, projectId, variables.path);
      const memory = memoryOf(variables);
      if (isAttachmentPath(variables.path) && entry && memory.attachmentSha === undefined) memory.attachmentSha = entry.gitBlobSha;
      editDocList(client, projectId, (list) => removeDocEntry(list, variables.path));
      return { snapshot };
    },
    onSuccess: (_data, variables) => {
      if (!sameUser(variables)) return;
      if (isCanvasPath(variables.path)) {
        const docId = memories.get(variables)?.lookup?.id;
        editDocList(client, projectId, (list) => removeDocEntry(list, variables.path));
        editCanvasList(client, projectId, (list) => list.filter((row) => row.id !== docId));
      } else if (variables.identityId) {
        editDocList(client, projectId, (list) => list.filter((e) => !(e.path === variables.path && e.identityId === variables.identityId)));
      }
    },
    onError: (_error, _variables, context) => rollBack(client, context),
    onSettled: (_data, _error, variables) => {
      if (!sameUser(variables)) return;
      void client.invalidateQueries({ queryKey: workKeys.docs(projectId) });
      if (isCanvasPath(variables.path)) void client.invalidateQueries({ queryKey: canvasKeys.project(projectId) });
      void client.invalidateQueries({ queryKey: workKeys.docSource(variables.repositoryId, variables.path) });
    },
  });
  return useRemembering(mutation, bindDelete);
}

export interface MoveDocumentVariables {
  repositoryId: string;
  fromPath: string;
  toPath: string;
  operationId?: string;
  /** Called once the tree shows the new path (the caller moves its route there). */
  onOptimistic?: () => void;
}

const bindMove = (v: MoveDocumentVariables) => ({ userBound: isCanvasPath(v.fromPath) });

/** Moves or renames a file; a burst of moves refreshes the list once, after the last. */
export function useMoveDocument(projectId: string) {
  const client = useQueryClient();
  const mutation = useMutation<{ path: string }, Error, MoveDocumentVariables, Context>({
    mutationKey: DOC_WRITE_KEY,
    mutationFn: async (variables) => {
      const operationId = operationIdOf(variables);
      if (isCanvasPath(variables.fromPath)) {
        const expectedUserId = canvasUser(variables);
        const lookup = await canvasLookup(variables, variables.fromPath);
        return moveCanvasRemote({
          expectedUserId,
          docId: lookup.id,
          generation: lookup.generation,
          revision: lookup.revision,
          operationId,
          target: variables.toPath,
        });
      }
      const result = await getDocSource().moveDocument({
        repositoryId: variables.repositoryId,
        fromPath: variables.fromPath,
        toPath: variables.toPath,
        operationId,
      });
      return { path: result.path };
    },
    onMutate: async (variables) => {
      if (isCanvasPath(variables.fromPath)) {
        if (!memoryOf(variables).userId) throw new Error(CANVAS_USER_UNAVAILABLE);
        return {};
      }
      const snapshot = await beginOptimistic(client, projectId);
      editDocList(client, projectId, (list) => renameDocEntry(list, variables.fromPath, variables.toPath));
      variables.onOptimistic?.();
      return { snapshot };
    },
    onSuccess: (result, variables) => {
      if (!isCanvasPath(variables.fromPath) || !sameUser(variables)) return;
      const docId = memories.get(variables)?.lookup?.id;
      editDocList(client, projectId, (list) => renameDocEntry(list, variables.fromPath, result.path));
      editCanvasList(client, projectId, (list) => list.map((row) => (row.id === docId ? { ...row, path: result.path } : row)));
      variables.onOptimistic?.();
    },
    onError: (_error, _variables, context) => rollBack(client, context),
    onSettled: (_data, _error, variables) => {
      if (!sameUser(variables)) return;
      invalidateAfterLastMutation(client, DOC_WRITE_KEY, [workKeys.docs(projectId)]);
      if (isCanvasPath(variables.fromPath)) void client.invalidateQueries({ queryKey: canvasKeys.project(projectId) });
      void client.invalidateQueries({ queryKey: workKeys.docSource(variables.repositoryId, variables.fromPath) });
      void client.invalidateQueries({ queryKey: workKeys.docSource(variables.repositoryId, variables.toPath) });
    },
  });
  return useRemembering(mutation, bindMove);
}

export interface DuplicateDocumentVariables {
  repositoryId: string;
  fromPath: string;
  toPath: string;
}

const bindDuplicate = (v: DuplicateDocumentVariables) => ({ userBound: isCanvasPath(v.fromPath) });

/** Copies a document or canvas to a new path. */
export function useDuplicateDocument(projectId: string) {
  const client = useQueryClient();
  const mutation = useMutation<{ path: string }, Error, DuplicateDocumentVariables, Context>({
    mutationFn: async (variables) => {
      if (isCanvasPath(variables.fromPath)) {
        const expectedUserId = canvasUser(variables);
        const lookup = await canvasLookup(variables, variables.fromPath);
        const memory = memoryOf(variables);
        memory.docId ??= randomId();
        await createCanvasRemote({
          expectedUserId,
          repositoryId: variables.repositoryId,
          path: variables.toPath,
          docId: memory.docId,
          operationId: operationIdOf(variables),
          canvas: lookup.canvas,
        });
        return { path: variables.toPath };
      }
      const source = getDocSource();
      const original = await source.fetchDocumentSource(variables.repositoryId, variables.fromPath);
      if (!original) throw new Error(`document not found: ${variables.fromPath}`);
      const written = await source.putDocument({ repositoryId: variables.repositoryId, path: variables.toPath, markdown: original.markdown });
      return { path: written.path };
    },
    onMutate: async (variables) => {
      if (isCanvasPath(variables.fromPath)) {
        if (!memoryOf(variables).userId) throw new Error(CANVAS_USER_UNAVAILABLE);
        return {};
      }
      const snapshot = await beginOptimistic(client, projectId);
      const original = cachedDocEntry(client, projectId, variables.fromPath);
      if (original) {
        const { identityId: _identity, ...copy } = original;
        editDocList(client, projectId, (list) => upsertDocEntry(list, { ...copy, path: variables.toPath, updatedIso: nowIso() }));
      }
      return { snapshot };
    },
    onSuccess: (_result, variables) => {
      if (!isCanvasPath(variables.fromPath) || !sameUser(variables)) return;
      const id = memories.get(variables)?.docId;
      if (!id) return;
      editCanvasList(client, projectId, (list) =>
        list.some((row) => row.id === id) ? list : [...list, { id, path: variables.toPath, updated_at: nowIso() }],
      );
    },
    onError: (_error, _variables, context) => rollBack(client, context),
    onSettled: (_data, _error, variables) => {
      if (!sameUser(variables)) return;
      void client.invalidateQueries({ queryKey: workKeys.docs(projectId) });
      if (isCanvasPath(variables.fromPath)) void client.invalidateQueries({ queryKey: canvasKeys.project(projectId) });
      void client.invalidateQueries({ queryKey: workKeys.docSource(variables.repositoryId, variables.toPath) });
    },
  });
  return useRemembering(mutation, bindDuplicate);
}

/** Uploads an attachment (or saves an edited one). The project is optional. */
export function useUploadAttachment(projectId?: string) {
  const client = useQueryClient();
  return useMutation<AttachmentWriteResult, Error, PutAttachmentArgs, Context>({
    mutationFn: (variables) => {
      guardAccount(variables.expectedUserId);
      return getDocSource().putAttachment(variables);
    },
    onMutate: async (variables) => {
      if (!projectId || variables.identityId) return {};
      const snapshot = await beginOptimistic(client, projectId);
      const cached = cachedDocEntry(client, projectId, variables.path);
      editDocList(client, projectId, (list) =>
        upsertDocEntry(list, {
          ...cached,
          path: variables.path,
          title: variables.path.slice(variables.path.lastIndexOf('/') + 1),
          updatedIso: nowIso(),
          gitBlobSha: variables.sha ?? '',
        }),
      );
      return { snapshot };
    },
    onSuccess: (result, variables) => {
      if (!projectId) return;
      if (variables.expectedUserId && signedInUserId() !== variables.expectedUserId) return;
      applyDocWriteToCache(client, projectId, variables, result);
    },
    onError: (_error, _variables, context) => rollBack(client, context),
    onSettled: () => {
      if (!projectId) return;
      void client.invalidateQueries({ queryKey: workKeys.docs(projectId) });
      void client.invalidateQueries({ queryKey: workKeys.docBlobUrls(projectId) });
    },
  });
}
