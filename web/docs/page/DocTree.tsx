// The rows of the documents tree: folders that fold, files that open, the
// action menus of both, dragging rows onto folders and the inline new-folder field.
import { ChevronRightIcon, FileIcon } from 'lucide-react';
import { createContext, memo, useCallback, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent, type ReactNode } from 'react';
import { useTranslations } from 'use-intl';
import { DOCS_ROOT, visibleName } from '../../app/docs/paths';
import type { DocEntry } from '../../app/docs/source';
import { useCreateDocFolder } from '../data/mutations';
import { showActionFailed } from '../organise/notices';
import type { DocTreeNode } from '../data/tree';
import { DocTreeDndProvider, DocTreeDraggableRow, DocTreeRootDropZone } from '../organise/drag-layer';
import { useTreeMove, type OrganiseContext } from '../organise/moves';
import { DocRowActions, FolderRowActions, NewFolderInput } from '../organise/row-actions';
import { rowWindow, scrollTopShowing, TREE_ROW_HEIGHT, type RowWindow } from './tree-window';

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
  return <TreeRows {...props} wrap={plainRow} />;
}

const plainRow = (_node: DocTreeNode, row: ReactNode) => row;
const draggableRow = (node: DocTreeNode, row: ReactNode) => (
  <DocTreeDraggableRow node={{ path: node.path, kind: node.kind, name: node.name.replace(/\/$/, '') }}>{row}</DocTreeDraggableRow>
);

function EditableTree(props: DocTreeProps & { projectId: string; repositoryId: string }) {
  // The route callback changes with every render of the page; the rows keep one that reads the latest.
  const route = useRef(props.onRoute);
  route.current = props.onRoute;
  const onRoute = useCallback((path: string) => route.current(path), []);
  const { projectId, repositoryId, existingPaths, markerFolders, active } = props;
  const ctx: OrganiseContext = useMemo(
    () => ({ projectId, repositoryId, existingPaths, folderRels: markerFolders, activePath: active, onRoute }),
    [projectId, repositoryId, existingPaths, markerFolders, active, onRoute],
  );
  const tree = useTreeMove(ctx);
  // The organising context changes with every open (it carries the active path): only the
  // mounted row menus read it, so the rows themselves do not render again for it.
  return (
    <OrganiseCtx.Provider value={ctx}>
      <DocTreeDndProvider canDrop={tree.canDrop} onMove={(node, target) => void tree.move(node, target)}>
        <DocTreeRootDropZone>
          <TreeRows {...props} editable wrap={draggableRow} />
        </DocTreeRootDropZone>
      </DocTreeDndProvider>
    </OrganiseCtx.Provider>
  );
}

const OrganiseCtx = createContext<OrganiseContext | null>(null);

type RowsProps = DocTreeProps & { editable?: boolean; wrap(node: DocTreeNode, row: ReactNode): ReactNode };

/** What every row reads at render and in its handlers; one stable reference, so rows can skip renders. */
const RowsApi = createContext<{ current: RowsProps & { entryByPath: ReadonlyMap<string, DocEntry> } } | null>(null);

function TreeRows(props: RowsProps) {
  const { nodes, loading, active, expanded, newFolderAt, projectId, repositoryId } = props;
  const t = useTranslations('Docs');
  const common = useTranslations('common');
  const createFolder = useCreateDocFolder(projectId ?? '');
  const entryByPath = useMemo(() => new Map(props.entries.map((entry) => [entry.path, entry])), [props.entries]);
  const api = useRef({ ...props, entryByPath });
  api.current = { ...props, entryByPath };
  const submitFolder = (parent: string, name: string) => {
    if (!repositoryId) return;
    createFolder
      .mutateAsync({ repositoryId, path: parent ? `${parent}/${name}` : name })
      .catch((error: unknown) => showActionFailed(common, error));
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
  // Rows render again only when something they show changes, or the organising context (and
  // with it the lists their menus use) does. A long tree renders only the rows in and near view.
  return (
    <RowsApi.Provider value={api}>
      <WindowedRows nodes={nodes} active={active}>
        {(rows) => (
          <>
        {newFolderAt === '' && (
          <li>
            <NewFolderInput depth={0} onSubmit={(name) => submitFolder('', name)} onCancel={props.onNewFolderDone} />
          </li>
        )}
        {rows.before > 0 && <li role="none" aria-hidden style={{ height: rows.before * TREE_ROW_HEIGHT }} />}
        {nodes.slice(rows.start, rows.end).map((node) =>
          node.kind === 'folder' ? (
            <FolderRow
              key={`f:${node.path}`}
              node={node}
              open={expanded.has(node.path)}
              menuOpen={props.menuFor === folderMenuKey(node.path)}
              newFolderHere={newFolderAt === node.path}
              wrap={props.wrap}
              editable={Boolean(props.editable)}
              onSubmitFolder={submitFolder}
            />
          ) : (
            <FileRow
              key={`d:${node.path}`}
              node={node}
              active={node.path === active}
              menuOpen={props.menuFor === `${DOCS_ROOT}${node.path}`}
              wrap={props.wrap}
              editable={Boolean(props.editable)}
            />
          ),
        )}
        {rows.after > 0 && <li role="none" aria-hidden style={{ height: rows.after * TREE_ROW_HEIGHT }} />}
          </>
        )}
      </WindowedRows>
    </RowsApi.Provider>
  );
}

/** The nearest ancestor that scrolls the tree. */
function scrollParent(element: HTMLElement): HTMLElement | null {
  for (let parent = element.parentElement; parent; parent = parent.parentElement) {
    const { overflowY } = getComputedStyle(parent);
    if (overflowY === 'auto' || overflowY === 'scroll') return parent;
  }
  return null;
}

/**
 * The tree list, given the window of rows to render: it follows the scroll position and the height
 * of the scrolling panel, and brings the active row into view when it changes.
 */
function WindowedRows({ nodes, active, children }: { nodes: readonly DocTreeNode[]; active: string | null; children(rows: RowWindow): ReactNode }) {
  const list = useRef<HTMLUListElement>(null);
  const [view, setView] = useState<{ top: number; height: number } | null>(null);
  const count = nodes.length;

  useLayoutEffect(() => {
    const element = list.current;
    const scroller = element && scrollParent(element);
    if (!element || !scroller) return;
    let frame = 0;
    const measure = () => {
      frame = 0;
      // The list's top inside the scrolled content, so the position counts from the first row.
      const offset = element.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
      const top = scroller.scrollTop - offset;
      const height = scroller.clientHeight;
      setView((current) => (current && current.top === top && current.height === height ? current : { top, height }));
    };
    const schedule = () => {
      if (frame === 0) frame = requestAnimationFrame(measure);
    };
    measure();
    scroller.addEventListener('scroll', schedule, { passive: true });
    const resize = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(schedule);
    resize?.observe(scroller);
    return () => {
      if (frame !== 0) cancelAnimationFrame(frame);
      scroller.removeEventListener('scroll', schedule);
      resize?.disconnect();
    };
  }, []);

  // A newly active row outside the rendered window is scrolled to the middle of the panel.
  const activeIndex = useMemo(() => (active === null ? -1 : nodes.findIndex((node) => node.kind === 'file' && node.path === active)), [nodes, active]);
  const shownActive = useRef<string | null>(null);
  useEffect(() => {
    if (activeIndex < 0 || shownActive.current === active) return;
    const element = list.current;
    const scroller = element && scrollParent(element);
    if (!element || !scroller) return;
    shownActive.current = active;
    const offset = element.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
    const next = scrollTopShowing(activeIndex, scroller.scrollTop - offset, scroller.clientHeight);
    if (next !== null) scroller.scrollTop = next + offset;
  }, [active, activeIndex]);

  // The focused row's index: a key that moves the focus is answered before the next frame scrolls.
  const [focus, setFocus] = useState(-1);
  const rows = rowWindow(count, view, focus);
  const start = useRef(rows.start);
  start.current = rows.start;
  useLayoutEffect(() => {
    const element = list.current;
    if (!element) return;
    const onFocus = (event: FocusEvent) => {
      const item = event.target instanceof Element ? event.target.closest('[role="treeitem"]') : null;
      const index = item ? [...element.querySelectorAll(':scope > [role="treeitem"]')].indexOf(item) : -1;
      setFocus(index < 0 ? -1 : start.current + index);
    };
    element.addEventListener('focusin', onFocus);
    return () => element.removeEventListener('focusin', onFocus);
  }, []);
  return (
    <ul ref={list} role="tree" className="flex flex-col py-1" data-rows={count} data-rendered={rows.end - rows.start}>
      {children(rows)}
    </ul>
  );
}

function useRowsApi() {
  const api = useContext(RowsApi);
  if (!api) throw new Error('tree rows outside their list');
  return api;
}

/** Whether a row's action menu is mounted: once the row is hovered or focused, or its menu opens. */
function useActionsShown(menuOpen: boolean) {
  const [touched, setTouched] = useState(false);
  const show = () => setTouched(true);
  return { shown: touched || menuOpen, rowEvents: { onPointerEnter: show, onFocus: show } };
}

interface RowBase {
  node: DocTreeNode;
  menuOpen: boolean;
  editable: boolean;
  wrap(node: DocTreeNode, row: ReactNode): ReactNode;
}

const FolderRow = memo(function FolderRow({ node, open, menuOpen, newFolderHere, editable, wrap, onSubmitFolder }: RowBase & { open: boolean; newFolderHere: boolean; onSubmitFolder(parent: string, name: string): void }) {
  const api = useRowsApi();
  const rel = node.path;
  const key = folderMenuKey(rel);
  const { shown, rowEvents } = useActionsShown(menuOpen);
  const onContextMenu = (event: MouseEvent) => {
    if (!editable) return;
    event.preventDefault();
    api.current.onMenuFor(key);
  };
  const actions = api.current.folderActions;
  return (
    <li role="treeitem" aria-expanded={open} onContextMenu={onContextMenu}>
      {wrap(
        node,
        <div className="group flex h-6 items-center" {...rowEvents}>
          <button
            type="button"
            className="flex min-w-0 flex-1 items-center gap-1 py-0.5 pr-2 text-left text-sm hover:bg-muted"
            style={{ paddingLeft: 6 + 16 * node.depth }}
            onClick={() => api.current.onToggle(rel)}
          >
            <ChevronRightIcon className={`size-3.5 shrink-0 transition-transform ${open ? 'rotate-90' : ''}`} aria-hidden />
            <span className="truncate">{visibleName(node.name.replace(/\/$/, ''))}</span>
          </button>
          {editable && shown && (
            <FolderActions
              folderRel={rel}
              existingFolders={api.current.folders}
              menuOpen={menuOpen}
              onMenuOpenChange={(next) => api.current.onMenuFor(next ? key : null)}
              onNewNote={() => api.current.folderActions.onNewDoc(rel)}
              onNewSheet={() => api.current.folderActions.onNewSheet(rel)}
              onNewCanvas={actions.onNewCanvas ? () => api.current.folderActions.onNewCanvas?.(rel) : undefined}
              onNewFolder={() => api.current.folderActions.onNewFolder(rel)}
              onUpload={() => api.current.folderActions.onUpload(rel)}
              onDelete={actions.deleteFor(rel)}
            />
          )}
        </div>,
      )}
      {newFolderHere && <NewFolderInput depth={node.depth + 1} onSubmit={(name) => onSubmitFolder(rel, name)} onCancel={api.current.onNewFolderDone} />}
    </li>
  );
});

const FileRow = memo(function FileRow({ node, active, menuOpen, editable, wrap }: RowBase & { active: boolean }) {
  const api = useRowsApi();
  const path = `${DOCS_ROOT}${node.path}`;
  const { shown, rowEvents } = useActionsShown(menuOpen);
  const onContextMenu = (event: MouseEvent) => {
    if (!editable) return;
    event.preventDefault();
    api.current.onMenuFor(path);
  };
  const { projectId, repositoryId } = api.current;
  const entry = api.current.entryByPath.get(path);
  return (
    <li role="treeitem" aria-selected={active} onContextMenu={onContextMenu}>
      {wrap(
        node,
        <div className="group flex h-6 items-center" {...rowEvents}>
          <button
            type="button"
            data-active={active ? 'yes' : 'no'}
            className={`flex min-w-0 flex-1 items-center gap-1 py-0.5 pr-2 text-left text-sm hover:bg-muted ${active ? 'bg-accent font-medium' : ''}`}
            style={{ paddingLeft: 8 + 16 * node.depth }}
            onClick={() => api.current.onOpen(node.path)}
          >
            <FileIcon className="size-3.5 shrink-0 text-muted-foreground" aria-hidden />
            <span className="truncate">{visibleName(node.name)}</span>
          </button>
          {editable && shown && projectId && repositoryId && (
            <DocRowActions
              projectId={projectId}
              repositoryId={repositoryId}
              path={path}
              identity={entry?.identityId && entry.gitBlobSha ? { identityId: entry.identityId, sha: entry.gitBlobSha } : null}
              existingPaths={api.current.existingPaths}
              folders={api.current.folders}
              menuOpen={menuOpen}
              onMenuOpenChange={(next) => api.current.onMenuFor(next ? path : null)}
              onMoved={(moved) => api.current.onRoute(moved)}
              onDeleted={() => api.current.onDeleted()}
              onShare={() => api.current.onShare(path)}
            />
          )}
        </div>,
      )}
    </li>
  );
});

/** A folder row's menu with the current organising context. */
function FolderActions(props: Omit<Parameters<typeof FolderRowActions>[0], keyof OrganiseContext>) {
  const ctx = useContext(OrganiseCtx);
  if (!ctx) return null;
  return <FolderRowActions {...ctx} {...props} />;
}
