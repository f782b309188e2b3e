// The rows of the documents tree: folders that fold, files that open, the
// action menus of both, dragging rows onto folders and the inline new-folder field.
import { ChevronRightIcon, FileIcon } from 'lucide-react';
import type { MouseEvent, ReactNode } from 'react';
import { useTranslations } from 'use-intl';
import { DOCS_ROOT } from '../../app/docs/paths';
import type { DocEntry } from '../../app/docs/source';
import { useCreateDocFolder } from '../data/mutations';
import type { DocTreeNode } from '../data/tree';
import { DocTreeDndProvider, DocTreeDraggableRow, DocTreeRootDropZone } from '../organise/drag-layer';
import { useTreeMove, type OrganiseContext } from '../organise/moves';
import { DocRowActions, FolderRowActions, NewFolderInput } from '../organise/row-actions';

export interface FolderCallbacks {
  onNewDoc(folder: string): void;
  onNewSheet(folder: string): void;
  /** Absent while no canvas composer is installed. */
  onNewCanvas?(folder: string): void;
  onNewFolder(folder: string): void;
  onUpload(folder: string): void;
  /** Deletes an empty folder; absent for a folder that holds files. */
  deleteFor(folder: string): (() => void) | undefined;
}

export interface DocTreeProps {
  nodes: readonly DocTreeNode[];
  loading: boolean;
  /** The open file's path relative to "docs/", or null. */
  active: string | null;
  expanded: ReadonlySet<string>;
  /** The folder whose new-folder field is open ("" for the top level), or null. */
  newFolderAt: string | null;
  projectId: string | undefined;
  repositoryId: string | undefined;
  entries: readonly DocEntry[];
  existingPaths: readonly string[];
  /** Every folder of the tree, relative to "docs/". */
  folders: readonly string[];
  /** Folders that hold a folder marker, relative to "docs/". */
  markerFolders: readonly string[];
  /** The row whose menu is open: a file's full path, or "folder:" and a folder's path. */
  menuFor: string | null;
  onMenuFor(key: string | null): void;
  onToggle(folder: string): void;
  onOpen(rel: string): void;
  onNewFolderDone(): void;
  /** Follows a moved file (full path or path relative to "docs/"). */
  onRoute(path: string): void;
  onDeleted(): void;
  onShare(path: string): void;
  folderActions: FolderCallbacks;
}

const folderMenuKey = (rel: string) => `folder:${rel}`;

export function DocTree(props: DocTreeProps) {
  const { projectId, repositoryId } = props;
  if (projectId && repositoryId) return <EditableTree {...props} projectId={projectId} repositoryId={repositoryId} />;
  return <TreeRows {...props} wrap={(_node, row) => row} />;
}

function EditableTree(props: DocTreeProps & { projectId: string; repositoryId: string }) {
  const ctx: OrganiseContext = {
    projectId: props.projectId,
    repositoryId: props.repositoryId,
    existingPaths: props.existingPaths,
    folderRels: props.markerFolders,
    activePath: props.active,
    onRoute: props.onRoute,
  };
  const tree = useTreeMove(ctx);
  return (
    <DocTreeDndProvider canDrop={tree.canDrop} onMove={(node, target) => void tree.move(node, target)}>
      <DocTreeRootDropZone>
        <TreeRows
          {...props}
          ctx={ctx}
          wrap={(node, row) => (
            <DocTreeDraggableRow node={{ path: node.path, kind: node.kind, name: node.name.replace(/\/$/, '') }}>{row}</DocTreeDraggableRow>
          )}
        />
      </DocTreeRootDropZone>
    </DocTreeDndProvider>
  );
}

function TreeRows(props: DocTreeProps & { ctx?: OrganiseContext; wrap(node: DocTreeNode, row: ReactNode): ReactNode }) {
  const { nodes, loading, active, expanded, newFolderAt, projectId, repositoryId, ctx, folderActions } = props;
  const t = useTranslations('Docs');
  const createFolder = useCreateDocFolder(projectId ?? '');
  const submitFolder = (parent: string, name: string) => {
    if (!repositoryId) return;
    createFolder.mutate({ repositoryId, path: parent ? `${parent}/${name}` : name });
    props.onNewFolderDone();
  };
  if (loading && nodes.length === 0) {
    return (
      <ul aria-label={t('loadingTree')} className="flex flex-col gap-1 p-2">
        {Array.from({ length: 6 }, (_, i) => (
          <li key={i} className="h-5 animate-pulse rounded bg-muted" />
        ))}
      </ul>
    );
  }
  return (
    <ul role="tree" className="flex flex-col py-1">
      {newFolderAt === '' && (
        <li>
          <NewFolderInput depth={0} onSubmit={(name) => submitFolder('', name)} onCancel={props.onNewFolderDone} />
        </li>
      )}
      {nodes.map((node) => {
        const openMenu = (key: string) => (event: MouseEvent) => {
          if (!ctx) return;
          event.preventDefault();
          props.onMenuFor(key);
        };
        if (node.kind === 'folder') {
          const rel = node.path;
          const open = expanded.has(rel);
          const key = folderMenuKey(rel);
          return (
            <li key={`f:${rel}`} role="treeitem" aria-expanded={open} onContextMenu={openMenu(key)}>
              {props.wrap(
                node,
                <div className="group flex items-center">
                  <button
                    type="button"
                    className="flex min-w-0 flex-1 items-center gap-1 py-0.5 pr-2 text-left text-sm hover:bg-muted"
                    style={{ paddingLeft: 6 + 16 * node.depth }}
                    onClick={() => props.onToggle(rel)}
                  >
                    <ChevronRightIcon className={`size-3.5 shrink-0 transition-transform ${open ? 'rotate-90' : ''}`} aria-hidden />
                    <span className="truncate">{node.name.replace(/\/$/, '')}</span>
                  </button>
                  {ctx && (
                    <FolderRowActions
                      {...ctx}
                      folderRel={rel}
                      existingFolders={props.folders}
                      menuOpen={props.menuFor === key}
                      onMenuOpenChange={(menuOpen) => props.onMenuFor(menuOpen ? key : null)}
                      onNewNote={() => folderActions.onNewDoc(rel)}
                      onNewSheet={() => folderActions.onNewSheet(rel)}
                      onNewCanvas={folderActions.onNewCanvas ? () => folderActions.onNewCanvas?.(rel) : undefined}
                      onNewFolder={() => folderActions.onNewFolder(rel)}
                      onUpload={() => folderActions.onUpload(rel)}
                      onDelete={folderActions.deleteFor(rel)}
                    />
                  )}
                </div>,
              )}
              {newFolderAt === rel && <NewFolderInput depth={node.depth + 1} onSubmit={(name) => submitFolder(rel, name)} onCancel={props.onNewFolderDone} />}
            </li>
          );
        }
        const path = `${DOCS_ROOT}${node.path}`;
        const entry = props.entries.find((e) => e.path === path);
        const isActive = node.path === active;
        return (
          <li key={`d:${node.path}`} role="treeitem" aria-selected={isActive} onContextMenu={openMenu(path)}>
            {props.wrap(
              node,
              <div className="group flex items-center">
                <button
                  type="button"
                  data-active={isActive ? 'yes' : 'no'}
                  className={`flex min-w-0 flex-1 items-center gap-1 py-0.5 pr-2 text-left text-sm hover:bg-muted ${isActive ? 'bg-accent font-medium' : ''}`}
                  style={{ paddingLeft: 8 + 16 * node.depth }}
                  onClick={() => props.onOpen(node.path)}
                >
                  <FileIcon className="size-3.5 shrink-0 text-muted-foreground" aria-hidden />
                  <span className="truncate">{node.name}</span>
                </button>
                {ctx && projectId && repositoryId && (
                  <DocRowActions
                    projectId={projectId}
                    repositoryId={repositoryId}
                    path={path}
                    identity={entry?.identityId && entry.gitBlobSha ? { identityId: entry.identityId, sha: entry.gitBlobSha } : null}
                    existingPaths={props.existingPaths}
                    folders={props.folders}
                    menuOpen={props.menuFor === path}
                    onMenuOpenChange={(menuOpen) => props.onMenuFor(menuOpen ? path : null)}
                    onMoved={props.onRoute}
                    onDeleted={props.onDeleted}
                    onShare={() => props.onShare(path)}
                  />
                )}
              </div>,
            )}
          </li>
        );
      })}
    </ul>
  );
}
