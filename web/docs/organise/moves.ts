import { useCallback } from 'react';
import { useTranslations } from 'use-intl';
import {
  canMoveFolder,
  DOCS_ROOT,
  folderMovePlan,
  folderRenamePlan,
  isFolderKeepPath,
  movedIntoFolderPath,
  pathInList,
  relRenames,
  stripDocsPrefix,
  type PathMove,
} from '../../app/docs/paths';
import { toastStore } from '../../app/ui/toast';
import { useCreateDocFolder, useDeleteDocFolder, useMoveDocument } from '../data/mutations';

// Moving files and folders of the tree: a file at a time from the dialogs,
// and whole folders as plans of single-file moves and folder-marker steps.

export interface TreeNodeRef {
  /** Path relative to "docs/". */
  path: string;
  kind: string;
}

export interface OrganiseContext {
  projectId: string;
  repositoryId: string;
  /** Every path of the project's list, with "docs/". */
  existingPaths: readonly string[];
  /** Folder paths relative to "docs/" known from folder markers. */
  folderRels: readonly string[];
  /** The open document's path relative to "docs/", or null. */
  activePath: string | null;
  /** Changes the route to another relative path. */
  onRoute(relPath: string): void;
}

const toast = (message: string, variant: 'success' | 'error' = 'success') => toastStore.getState().show(message, variant);
const folderOf = (relPath: string) => (relPath.includes('/') ? relPath.slice(0, relPath.lastIndexOf('/')) : '');
const lastSegment = (path: string) => path.slice(path.lastIndexOf('/') + 1);
/** Folder markers move with the folder plan, not as files. */
const filePaths = (paths: readonly string[]) => paths.filter((p) => !isFolderKeepPath(p));
const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

function useTexts() {
  const t = useTranslations('DocOrganize');
  const common = useTranslations('common');
  return { t, failed: (error: unknown) => common('actionFailed', { message: messageOf(error) }) };
}

/** Whether a plan would write onto a path that exists and is not itself moving away. */
function planCollides(fileMoves: readonly PathMove[], folderMoves: ReadonlyMap<string, string>, existingPaths: readonly string[], folderRels: readonly string[]): boolean {
  const sources = new Set(fileMoves.map((m) => m.fromPath.toLowerCase()));
  if (fileMoves.some((m) => !sources.has(m.toPath.toLowerCase()) && pathInList(m.toPath, existingPaths))) return true;
  const fromRels = new Set([...folderMoves.keys()].map((r) => r.toLowerCase()));
  const known = new Set(folderRels.map((r) => r.toLowerCase()));
  return [...folderMoves.values()].some((to) => !fromRels.has(to.toLowerCase()) && known.has(to.toLowerCase()));
}

/**
 * Moves one file from a dialog: refuses a taken target, follows the file at
 * once through `onMoved`, shows the notice on success and returns to the old
 * path on failure.
 */
export function useDocMove(projectId: string, repositoryId: string, existingPaths: readonly string[], onMoved: (path: string) => void) {
  const { t, failed } = useTexts();
  const move = useMoveDocument(projectId);
  return useCallback(
    (path: string, target: string, notice: string) => {
      if (pathInList(target, existingPaths)) {
        toast(t('nameTaken'), 'error');
        return;
      }
      // The row that started the move is gone once the move shows: the notice follows the promise,
      // which settles whatever became of the component.
      move.mutateAsync({ repositoryId, fromPath: path, toPath: target, onOptimistic: () => onMoved(target) }).then(
        () => toast(notice),
        (error: unknown) => {
          toast(failed(error), 'error');
          onMoved(path);
        },
      );
    },
    [existingPaths, failed, move, onMoved, repositoryId, t],
  );
}

/** Renames a folder: new markers in parallel, files one by one, old markers in parallel. */
export function useFolderRename(ctx: OrganiseContext): (fromRel: string, toRel: string) => Promise<void> {
  const { t, failed } = useTexts();
  const move = useMoveDocument(ctx.projectId);
  const createFolder = useCreateDocFolder(ctx.projectId);
  const deleteFolder = useDeleteDocFolder(ctx.projectId);
  const { repositoryId, existingPaths, folderRels, activePath, onRoute } = ctx;
  return useCallback(
    async (fromRel: string, toRel: string) => {
      const files = folderRenamePlan(fromRel, toRel, filePaths(existingPaths));
      const folders = relRenames(fromRel, toRel, folderRels);
      if (files.length === 0 && folders.size === 0) return;
      if (planCollides(files, folders, existingPaths, folderRels)) {
        toast(t('nameTaken'), 'error');
        return;
      }
      const activeFull = activePath === null ? null : `${DOCS_ROOT}${activePath}`;
      const activeInPlan = files.some((m) => m.fromPath === activeFull);
      let activeMoved = false;
      try {
        await Promise.all([...folders.values()].map((rel) => createFolder.mutateAsync({ repositoryId, path: rel })));
        for (const step of files) {
          const isActive = step.fromPath === activeFull;
          await move.mutateAsync({
            repositoryId,
            fromPath: step.fromPath,
            toPath: step.toPath,
            onOptimistic: isActive ? () => onRoute(stripDocsPrefix(step.toPath)) : undefined,
          });
          if (isActive) activeMoved = true;
        }
        await Promise.all([...folders.keys()].map((rel) => deleteFolder.mutateAsync({ repositoryId, path: rel })));
      } catch (error) {
        toast(failed(error), 'error');
        if (activeInPlan && !activeMoved && activePath !== null) onRoute(activePath);
      }
    },
    [activePath, createFolder, deleteFolder, existingPaths, failed, folderRels, move, onRoute, repositoryId, t],
  );
}

/** Dropping tree rows onto folders: what may be dropped where, and the move itself. */
export function useTreeMove(ctx: OrganiseContext) {
  const { t, failed } = useTexts();
  const move = useMoveDocument(ctx.projectId);
  const createFolder = useCreateDocFolder(ctx.projectId);
  const deleteFolder = useDeleteDocFolder(ctx.projectId);
  const { repositoryId, existingPaths, folderRels, activePath, onRoute } = ctx;

  const canDrop = useCallback(
    (node: TreeNodeRef, target: string) => (node.kind === 'folder' ? canMoveFolder(node.path, target) : target !== folderOf(node.path)),
    [],
  );

  const moveNode = useCallback(
    async (node: TreeNodeRef, target: string) => {
      if (!canDrop(node, target)) return;
      if (node.kind !== 'folder') {
        const fromPath = `${DOCS_ROOT}${node.path}`;
        const toPath = movedIntoFolderPath(fromPath, target);
        if (pathInList(toPath, existingPaths)) {
          toast(t('nameTaken'), 'error');
          return;
        }
        const isActive = activePath === node.path;
        try {
          await move.mutateAsync({ repositoryId, fromPath, toPath, onOptimistic: isActive ? () => onRoute(stripDocsPrefix(toPath)) : undefined });
        } catch (error) {
          if (isActive) onRoute(node.path);
          toast(failed(error), 'error');
        }
        return;
      }
      const files = folderMovePlan(node.path, target, filePaths(existingPaths));
      const newRel = target ? `${target}/${lastSegment(node.path)}` : lastSegment(node.path);
      const folders = relRenames(node.path, newRel, folderRels);
      if (files.length === 0 && folders.size === 0) return;
      if (planCollides(files, folders, existingPaths, folderRels)) {
        toast(t('nameTaken'), 'error');
        return;
      }
      const activeFull = activePath === null ? null : `${DOCS_ROOT}${activePath}`;
      try {
        for (const rel of folders.values()) await createFolder.mutateAsync({ repositoryId, path: rel });
        for (const step of files) {
          const isActive = step.fromPath === activeFull;
          try {
            await move.mutateAsync({
              repositoryId,
              fromPath: step.fromPath,
              toPath: step.toPath,
              onOptimistic: isActive ? () => onRoute(stripDocsPrefix(step.toPath)) : undefined,
            });
          } catch (error) {
            if (isActive && activePath !== null) onRoute(activePath);
            throw error;
          }
        }
        for (const rel of folders.keys()) await deleteFolder.mutateAsync({ repositoryId, path: rel });
      } catch (error) {
        toast(failed(error), 'error');
      }
    },
    [activePath, canDrop, createFolder, deleteFolder, existingPaths, failed, folderRels, move, onRoute, repositoryId, t],
  );

  return { canDrop, move: moveNode };
}
