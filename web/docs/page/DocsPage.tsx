// The documents page: the project's document tree, the open document with its
// metadata, comments and outline, and the editors and composers around it.
import { FilePlus2Icon, FolderPlusIcon, HistoryIcon, LayoutDashboardIcon, MessageSquareIcon, PencilIcon, PlusIcon, SheetIcon, SparklesIcon } from 'lucide-react';
import { memo, useDeferredValue, useEffect, useMemo, useRef, useState, type DragEvent, type MouseEvent } from 'react';
import { useLocale, useTranslations } from 'use-intl';
import { useCurrentProject } from '../../app/context/hooks';
import { extensions } from '../../app/extensions/registry';
import { findDocByName, parseFrontMatter } from '../../app/docs/markdown-meta';
import { DOCS_METRICS, endMetric, startMetric } from '../../app/docs/metrics';
import { DOCS_ROOT, docBaseName, docsRoute, editSourceOf, fileKindForPath, isMarkdownDocPath, routeDocPath } from '../../app/docs/paths';
import { useDocsLoading, useMarkdownDocs } from '../../app/docs/queries';
import type { DocEntry } from '../../app/docs/source';
import { logger } from '../../app/log/logger';
import { useRouter } from '../../app/router/nav-adapter';
import { useOpenAgentDrawer, usePageContext } from '../../app/shell/page-context';
import { Button } from '../../app/ui/button';
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from '../../app/ui/menus';
import { useRepoProvisioning } from '../../app/work/repo-provisioning';
import { useSessionUser } from '../../app/work/session';
import { MissingDocEditor } from '../collab-editor';
import { DocCommentList } from '../comments/comment-list';
import { DocCommentsLayer } from '../comments/comments-layer';
import { useDocCommentsRealtime } from '../comments/data';
import { useDeleteDocFolder } from '../data/mutations';
import { showActionFailed } from '../organise/notices';
import { useDocBodies, useDocFolders, useDocTree, useDocTreeEntries, usePrefetchDocBody } from '../data/queries';
import { DocCreateEditor, DocEditorSwitch, templatesForLocale } from '../editor';
import { docOutline, type OutlineEntry } from '../editor/outline';
import { DocHistoryDialog } from '../history/DocHistoryDialog';
import { docsWithTag, expandAncestors, toggleFolder, visibleTreeNodes } from '../links/links';
import { withImpliedFolders } from '../organise/implied-folders';
import { searchDocs } from '../search/search';
import { DocSearchInput, DocSearchResults, DocTagFilterList } from '../search/search-ui';
import { DocUploadButton, useDocUploadPicker } from '../uploads/upload';
import { VaultSyncFailureNotices } from '../desktop/SyncFailureNotices';
import { DocBody } from '../view/DocBody';
import { MARKDOWN_STAGE_EVENT } from '../view/MarkdownView';
import { revealDocAnchor } from '../view/staged';
import { DocDeviceShareButton } from './DocDeviceShareButton';
import { DocLinkCopyButton } from './DocLinkCopyButton';
import { DocFilePreview } from '../preview/DocFilePreview';
import { DocSheetEditor, NewSheetEditor } from '../sheet/DocSheetEditor';
import type { Peer } from '../collab/use-doc-collab';
import { DocPresenceAvatars } from './DocPresenceAvatars';
import { DocTree } from './DocTree';
import { GlobalGraphDialog } from './GlobalGraphDialog';
import { LocalGraphSection } from './LocalGraphSection';
import { activeRelPath, chooseOpen, displayPath, splitRouteFragment } from './open-selection';
import { ShareDocDialog } from './ShareDocDialog';
import { allFolderRels, carriesFiles, folderHasFiles } from './tree-rules';
import { DocsVaultOffer } from './vault-offer';

const NO_PEERS: readonly Peer[] = [];
const NO_OUTLINE: readonly OutlineEntry[] = [];

/** `created`: the rel path a composer saved its file under; the route follows it while the composer stays open. */
type Composer =
  | { kind: 'doc'; folder: string; initialText: string; created?: string }
  | { kind: 'sheet'; folder: string; created?: string }
  | { kind: 'canvas'; folder: string }
  | null;

export function DocsPage({ routeSlug }: { routeSlug?: string[] }) {
  const t = useTranslations('Docs');
  const tOrganise = useTranslations('DocOrganize');
  const tCommon = useTranslations('common');
  const locale = useLocale();
  const router = useRouter();
  const project = useCurrentProject();
  const projectId = project?.id;
  const repo = project?.repos.find((r) => r.isDocs);
  const repositoryId = repo?.id;
  const editable = Boolean(projectId && repositoryId);
  const user = useSessionUser();
  const provisioning = useRepoProvisioning(projectId);

  const markdown = useMarkdownDocs(projectId);
  const loading = useDocsLoading(projectId);
  const treeEntries = useDocTreeEntries(projectId);
  const tree = useDocTree(projectId);
  const folders = useDocFolders(projectId);
  const bodies = useDocBodies(projectId);
  const prefetch = usePrefetchDocBody(projectId);

  // A link to a heading of another document leaves "#fragment" on the route's last segment.
  const route = useMemo(() => splitRouteFragment(routeSlug), [routeSlug]);
  const routeRel = useMemo(() => routeDocPath(route.segments ?? []), [route]);
  // Until the documents are listed nothing is chosen in their place (a canvas listed apart, say).
  const selection = useMemo(() => chooseOpen(routeRel, markdown, loading ? [] : treeEntries), [routeRel, markdown, loading, treeEntries]);
  const active = activeRelPath(selection);

  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set());
  const [editing, setEditing] = useState(false);
  const [composer, setComposer] = useState<Composer>(null);
  const [newFolderAt, setNewFolderAt] = useState<string | null>(null);
  const [query, setQuery] = useState('');
  const [tag, setTag] = useState<string | null>(null);
  const [reported, setReported] = useState<{ path: string; text: string } | null>(null);
  const [sideTab, setSideTab] = useState<'graph' | 'comments'>('graph');
  const [activeComment, setActiveComment] = useState<string | null>(null);
  const [historyOpen, setHistoryOpen] = useState(false);
  const [menuFor, setMenuFor] = useState<string | null>(null);
  const [drawerOpen, setDrawerOpen] = useState(false);
  const [shareTarget, setShareTarget] = useState<{ revision: number; path: string } | null>(null);
  const [globalGraphOpen, setGlobalGraphOpen] = useState(false);
  const [filesOver, setFilesOver] = useState(false);
  const picker = useDocUploadPicker(projectId);
  const deleteFolder = useDeleteDocFolder(projectId ?? '');
  const CanvasComposer = extensions().docsCanvasComposer;

  // The scope revision advances whenever the member, the project or its docs repository changes;
  // a share dialog opened under an older scope is not shown.
  const scopeKey = `${user?.id ?? ''}|${projectId ?? ''}|${repositoryId ?? ''}`;
  const scope = useRef({ key: scopeKey, revision: 0 });
  if (scope.current.key !== scopeKey) scope.current = { key: scopeKey, revision: scope.current.revision + 1 };
  const scopeRevision = scope.current.revision;

  // Every open folds the composers and the editor away, except the route a composer's own first save set.
  useEffect(() => {
    setEditing(false);
    setComposer((current) => (current && 'created' in current && current.created === routeRel ? current : null));
  }, [routeRel]);

  useEffect(() => {
    if (active) setExpanded((current) => expandAncestors(current, active));
  }, [active]);

  usePageContext(selection.doc ? { type: 'doc', docPath: selection.doc.path, label: docBaseName(selection.doc.path) } : { type: 'docs' });

  const openRel = (rel: string, fragment = '') => {
    startMetric(DOCS_METRICS.openFirstPaint, `${DOCS_ROOT}${rel}`);
    startMetric(DOCS_METRICS.openInteractive, `${DOCS_ROOT}${rel}`);
    if (isMarkdownDocPath(`${DOCS_ROOT}${rel}`)) {
      prefetch(`${DOCS_ROOT}${rel}`).catch((error: unknown) => logger.error('[views/docs] doc body prefetch failed:', { error: String(error) }));
    }
    router.push(`${docsRoute(rel)}${fragment ? `#${fragment}` : ''}`);
    setComposer(null);
    setEditing(false);
    setDrawerOpen(false);
  };
  // Search and the tag filter replace each other; opening what either found clears both.
  const typeQuery = (value: string) => {
    setQuery(value);
    if (value.trim() !== '') setTag(null);
  };
  const chooseTag = (next: string | null) => {
    setTag(next);
    if (next !== null) setQuery('');
  };
  const openFound = (rel: string) => {
    openRel(rel);
    setQuery('');
    setTag(null);
  };
  const relOf = (path: string) => (path.startsWith(DOCS_ROOT) ? path.slice(DOCS_ROOT.length) : path);
  const replaceRel = (path: string) => router.replace(docsRoute(relOf(path)));
  // A document or sheet composer stays open after its first save: only the route follows the new file.
  const followCreated = (path: string) => {
    setComposer((current) => (current && current.kind !== 'canvas' ? { ...current, created: relOf(path) } : current));
    replaceRel(path);
  };

  const existingPaths = useMemo(() => treeEntries.map((entry) => entry.path), [treeEntries]);
  const allFolders = useMemo(() => allFolderRels(existingPaths, folders), [existingPaths, folders]);

  const expand = (folder: string) => setExpanded((current) => (folder === '' || current.has(folder) ? current : expandAncestors(new Set([...current, folder]), folder)));
  const openComposer = (next: Exclude<Composer, null>) => {
    if (next.folder) expand(next.folder);
    setComposer(next);
    setDrawerOpen(false);
  };
  const uploadInto = (folder: string) => {
    if (repositoryId) picker.openFor({ repositoryId, folder, existingPaths });
  };
  const folderActions = {
    onNewDoc: (folder: string) => openComposer({ kind: 'doc', folder, initialText: '' }),
    onNewSheet: (folder: string) => openComposer({ kind: 'sheet', folder }),
    onNewCanvas: CanvasComposer ? (folder: string) => openComposer({ kind: 'canvas', folder }) : undefined,
    onNewFolder: (folder: string) => {
      expand(folder);
      setNewFolderAt(folder);
    },
    onUpload: uploadInto,
    deleteFor: (folder: string) =>
      !repositoryId || folderHasFiles(folder, existingPaths) ? undefined : () => void deleteFolder.mutateAsync({ repositoryId, path: folder }).catch((error: unknown) => showActionFailed(tCommon, error)),
  };
  // Files dragged in from the desktop are uploaded into the top level.
  const onFilesOver = (event: DragEvent) => {
    if (!editable || !carriesFiles(event.dataTransfer?.types)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
    setFilesOver(true);
  };
  const onFilesLeave = (event: DragEvent) => {
    if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setFilesOver(false);
  };
  const onFilesDrop = (event: DragEvent) => {
    setFilesOver(false);
    if (!editable || !repositoryId || !carriesFiles(event.dataTransfer?.types)) return;
    event.preventDefault();
    const files = [...event.dataTransfer.files];
    if (files.length > 0) void picker.uploadFiles(files, repositoryId, '', existingPaths);
  };

  // The document view and the side panel get handlers that stay the same between renders, so a
  // keystroke in the search box or a folder that opens does not render the document again.
  const handlers = useStableHandlers({
    toggleComments: () => setSideTab((tab) => (tab === 'comments' ? 'graph' : 'comments')),
    activateComment: (id: string | null) => {
      setActiveComment(id);
      if (id) setSideTab('comments');
    },
    openHistory: () => setHistoryOpen(true),
    chooseTag,
    startEditing: () => setEditing(true),
    reportText: (text: string) => {
      if (selection.doc) setReported({ path: selection.doc.path, text });
    },
    openName: (name: string) => {
      const target = findDocByName(markdown, name);
      if (target) openRel(target.path.slice(DOCS_ROOT.length));
    },
    openFileLink: (path: string, fragment: string) => openRel(path.startsWith(DOCS_ROOT) ? path.slice(DOCS_ROOT.length) : path, fragment),
    openGlobalGraph: () => setGlobalGraphOpen(true),
  });

  // One corpus per list of bodies: the search keeps each body's lower case with its entry between keystrokes.
  const searchCorpus = useMemo(
    () => bodies.map((entry) => ({ title: entry.title, relPath: entry.path.slice(DOCS_ROOT.length), body: entry.body })),
    [bodies],
  );
  const impliedTree = useMemo(() => withImpliedFolders(tree, folders), [tree, folders]);
  const nodes = useMemo(() => visibleTreeNodes(impliedTree, expanded), [impliedTree, expanded]);

  const nothingOpen = !composer && !selection.canvasPath && !selection.attachment && !selection.doc;
  if (nothingOpen) {
    let state;
    if (routeRel?.endsWith('.md') && !loading && editable && projectId && repositoryId) {
      state = (
        <MissingDocEditor
          key={`${projectId}:${repositoryId}:${routeRel}`}
          projectId={projectId}
          repositoryId={repositoryId}
          path={`${DOCS_ROOT}${routeRel}`}
          notFoundMessage={t('notFound')}
          onClose={() => router.replace('/docs')}
        />
      );
    } else if (selection.notFound) {
      state = (
        <div className="flex flex-col items-center gap-3">
          <p className="text-sm text-muted-foreground">{t('notFound')}</p>
          <Button type="button" variant="outline" onClick={() => router.replace('/docs')}>
            {t('backToDocs')}
          </Button>
        </div>
      );
    } else if (loading) {
      state = <p className="text-sm text-muted-foreground">{t('loadingDoc')}</p>;
    } else if (editable) {
      state = (
        <div className="flex flex-col items-center gap-3">
          <p className="text-sm text-muted-foreground">{t('empty')}</p>
          <div className="flex gap-2">
            <Button type="button" onClick={() => setComposer({ kind: 'doc', folder: '', initialText: '' })}>
              <PlusIcon className="size-4" aria-hidden />
              {t('newDoc')}
            </Button>
            {CanvasComposer && (
              <Button type="button" variant="outline" onClick={() => setComposer({ kind: 'canvas', folder: '' })}>
                <LayoutDashboardIcon className="size-4" aria-hidden />
                {tOrganise('newCanvas')}
              </Button>
            )}
          </div>
        </div>
      );
    } else {
      state = <DocsVaultOffer projectId={projectId ?? null} provisioning={provisioning} hint={t('noVaultHint')} loadingText={t('vaultProvisioning')} />;
    }
    return (
      <div data-slot="docs-page" className="flex h-full w-full items-center justify-center p-6">
        {state}
      </div>
    );
  }

  const doc = selection.doc;
  const docBody = doc ? bodies.find((entry) => entry.path === doc.path)?.body : undefined;
  const shownText = doc && !editing && reported?.path === doc.path ? reported.text : docBody;

  // Main area: the first case that applies.
  let main;
  if (composer?.kind === 'canvas' && CanvasComposer && projectId && repositoryId) {
    main = (
      <CanvasComposer
        projectId={projectId}
        repositoryId={repositoryId}
        folder={composer.folder}
        onCreated={(path) => {
          setComposer(null);
          replaceRel(path);
        }}
        onClose={() => setComposer(null)}
      />
    );
  } else if (composer?.kind === 'doc' && projectId && repositoryId) {
    main = (
      <DocCreateEditor
        key={`${composer.folder}:${composer.initialText}`}
        projectId={projectId}
        repositoryId={repositoryId}
        folder={composer.folder}
        initialContent={composer.initialText}
        onCreated={followCreated}
        onClose={() => setComposer(null)}
      />
    );
  } else if (composer?.kind === 'sheet' && projectId && repositoryId) {
    main = (
      <NewSheetEditor
        key={composer.folder}
        projectId={projectId}
        repositoryId={repositoryId}
        folder={composer.folder}
        onCreated={followCreated}
        onClose={() => setComposer(null)}
      />
    );
  } else if (selection.canvasPath) {
    const CanvasView = extensions().docsCanvasView;
    main = CanvasView ? (
      <CanvasView path={selection.canvasPath} />
    ) : (
      <div data-slot="canvas-unavailable" className="flex flex-col gap-2 p-6">
        <h2 className="font-mono text-sm text-muted-foreground">{displayPath(selection.canvasPath)}</h2>
        <p role="status" className="text-sm text-muted-foreground">{t('canvasUnavailable')}</p>
      </div>
    );
  } else if (selection.attachment && projectId && repositoryId) {
    const { path } = selection.attachment;
    main =
      fileKindForPath(path) === 'csv' ? (
        <DocSheetEditor key={path} projectId={projectId} repositoryId={repositoryId} path={path} onClose={() => router.push(docsRoute(''))} />
      ) : (
        <div data-slot="doc-attachment" className="flex min-h-0 flex-1 flex-col">
          <h1 data-slot="doc-path" className="shrink-0 truncate px-3 pt-3 font-mono text-sm text-muted-foreground">
            {displayPath(path)}
          </h1>
          <DocFilePreview projectId={projectId} repositoryId={repositoryId} path={path} />
        </div>
      );
  } else if (editing && doc && projectId && repositoryId) {
    main = (
      <DocEditorSwitch
        key={`${user?.id ?? ''}:${projectId}:${repositoryId}:${doc.path}`}
        projectId={projectId}
        repositoryId={repositoryId}
        path={doc.path}
        onClose={() => setEditing(false)}
        onRelocated={replaceRel}
      />
    );
  } else if (doc) {
    main = (
      <DocumentView
        doc={doc}
        fragment={route.fragment}
        body={docBody}
        shownText={shownText}
        projectId={projectId}
        repositoryId={repositoryId}
        editable={editable}
        signedIn={Boolean(user)}
        sideTab={sideTab}
        activeComment={activeComment}
        onToggleComments={handlers.toggleComments}
        onActivateComment={handlers.activateComment}
        onHistory={handlers.openHistory}
        onEdit={handlers.startEditing}
        onText={handlers.reportText}
        onTag={handlers.chooseTag}
        onWikilink={handlers.openName}
        onFileLink={handlers.openFileLink}
      />
    );
  }

  const searchHits = query.trim() ? searchDocs(searchCorpus, query) : null;
  // The header's share controls: a document carries them in its own header line, a canvas or a file in the bar above it.
  const filePath = selection.canvasPath ?? selection.attachment?.path ?? null;
  const fileShareControls =
    !composer && repositoryId && filePath ? <HeaderShareControls repositoryId={repositoryId} path={filePath} className="ml-auto" /> : null;

  return (
    <div data-slot="docs-page" className="flex h-full min-h-0 w-full">
      {drawerOpen && <div data-slot="tree-drawer-backdrop" aria-hidden className="fixed inset-0 z-30 bg-black/40 md:hidden" onClick={() => setDrawerOpen(false)} />}
      <nav
        aria-label={t('treeTitle')}
        data-drawer={drawerOpen ? 'open' : 'closed'}
        data-files-over={filesOver ? 'yes' : undefined}
        onDragOver={onFilesOver}
        onDragLeave={onFilesLeave}
        onDrop={onFilesDrop}
        className={`shrink-0 flex-col border-r border-border bg-background md:static md:flex md:w-[236px] md:max-w-none ${
          drawerOpen ? 'fixed inset-y-0 left-0 z-40 flex w-[85%] max-w-[320px]' : 'hidden'
        } ${filesOver ? 'outline-2 -outline-offset-2 outline-dashed outline-primary' : ''}`}
      >
        <h2 className="px-3 pt-3 pb-1 text-xs font-semibold text-muted-foreground">{t('treeTitle')}</h2>
        {editable && projectId && repositoryId && (
          <div data-slot="docs-tree-toolbar" className="flex flex-wrap items-center gap-0.5 px-2 pb-1">
            <Button type="button" size="icon" variant="ghost" className="size-7" aria-label={t('newDoc')} title={t('newDoc')} onClick={() => openComposer({ kind: 'doc', folder: '', initialText: '' })}>
              <PlusIcon className="size-4" aria-hidden />
            </Button>
            <Button type="button" size="icon" variant="ghost" className="size-7" aria-label={t('newSheet')} title={t('newSheet')} onClick={() => openComposer({ kind: 'sheet', folder: '' })}>
              <SheetIcon className="size-4" aria-hidden />
            </Button>
            {CanvasComposer && (
              <Button type="button" size="sm" variant="ghost" className="h-7 px-1.5" title={tOrganise('newCanvas')} onClick={() => openComposer({ kind: 'canvas', folder: '' })}>
                <LayoutDashboardIcon className="size-4" aria-hidden />
                {t('canvasButton')}
              </Button>
            )}
            <DropdownMenu modal={false}>
              <DropdownMenuTrigger asChild>
                <Button type="button" size="icon" variant="ghost" className="size-7" aria-label={t('newFromTemplate')} title={t('newFromTemplate')}>
                  <FilePlus2Icon className="size-4" aria-hidden />
                </Button>
              </DropdownMenuTrigger>
              <DropdownMenuContent align="start">
                {templatesForLocale(locale).map((template) => (
                  <DropdownMenuItem key={template.id} onSelect={() => openComposer({ kind: 'doc', folder: '', initialText: template.body })}>
                    {template.label}
                  </DropdownMenuItem>
                ))}
              </DropdownMenuContent>
            </DropdownMenu>
            <Button type="button" size="icon" variant="ghost" className="size-7" aria-label={t('newFolder')} title={t('newFolder')} onClick={() => setNewFolderAt('')}>
              <FolderPlusIcon className="size-4" aria-hidden />
            </Button>
            <DocUploadButton projectId={projectId} repositoryId={repositoryId} folder="" existingPaths={existingPaths} />
          </div>
        )}
        <DocSearchInput value={query} onChange={typeQuery} className="mx-2 mb-1" />
        <div data-slot="docs-tree-scroll" className="min-h-0 flex-1 overflow-y-auto">
          {tag !== null ? (
            <DocTagFilterList tag={tag} docs={docsWithTag(bodies, tag)} onOpen={(path) => openFound(relOf(path))} onClear={() => setTag(null)} />
          ) : searchHits ? (
            <DocSearchResults hits={searchHits} query={query} onOpen={openFound} />
          ) : (
            <DocTree
              nodes={nodes}
              loading={loading}
              active={active}
              expanded={expanded}
              newFolderAt={newFolderAt}
              projectId={projectId}
              repositoryId={repositoryId}
              entries={treeEntries}
              existingPaths={existingPaths}
              folders={allFolders}
              markerFolders={folders}
              menuFor={menuFor}
              onMenuFor={setMenuFor}
              onToggle={(folder) => setExpanded((current) => toggleFolder(current, folder))}
              onOpen={openRel}
              onNewFolderDone={() => setNewFolderAt(null)}
              onRoute={replaceRel}
              onDeleted={() => router.replace('/docs')}
              onShare={(path) => setShareTarget({ revision: scopeRevision, path })}
              folderActions={folderActions}
            />
          )}
        </div>
        {picker.input}
      </nav>
      <main className="flex min-w-0 flex-1 flex-col overflow-y-auto">
        {/* On narrow windows the bar holds the tree drawer's button; a canvas or a file shares its link from here. */}
        <div className={`flex items-center gap-1 border-b border-border px-2 py-1 ${fileShareControls ? '' : 'md:hidden'}`}>
          <Button type="button" size="sm" variant="ghost" className="md:hidden" onClick={() => setDrawerOpen(true)}>
            {t('treeTitle')}
          </Button>
          {fileShareControls}
        </div>
        <VaultSyncFailureNotices />
        {main}
      </main>
      {!composer && doc && (
        <SidePanel
          tab={sideTab}
          onTab={setSideTab}
          projectId={projectId}
          repositoryId={repositoryId}
          path={doc.path}
          text={shownText ?? ''}
          activeComment={activeComment}
          onActivateComment={setActiveComment}
          bodies={bodies}
          onOpenName={handlers.openName}
          onGlobal={handlers.openGlobalGraph}
        />
      )}
      {globalGraphOpen && (
        <GlobalGraphDialog docs={bodies} onOpenPath={(path) => openRel(path.startsWith(DOCS_ROOT) ? path.slice(DOCS_ROOT.length) : path)} onClose={() => setGlobalGraphOpen(false)} />
      )}
      {shareTarget && shareTarget.revision === scopeRevision && repositoryId && (
        <ShareDocDialog repositoryId={repositoryId} path={shareTarget.path} onClose={() => setShareTarget(null)} />
      )}
      {historyOpen && doc && projectId && repositoryId && (
        <DocHistoryDialog
          open={historyOpen}
          onOpenChange={setHistoryOpen}
          projectId={projectId}
          repositoryId={repositoryId}
          path={doc.path}
          identitySelection={doc.identityId && user ? { identityId: doc.identityId, expectedUserId: user.id } : undefined}
        />
      )}
    </div>
  );
}

/** The copy-link and device-share buttons for the open item's saved version. */
function HeaderShareControls({ repositoryId, path, className = '' }: { repositoryId: string; path: string; className?: string }) {
  return (
    <div data-slot="doc-share-controls" data-path={path} className={`flex items-center gap-1 ${className}`}>
      <DocLinkCopyButton repositoryId={repositoryId} path={path} enabled />
      <DocDeviceShareButton repositoryId={repositoryId} path={path} />
    </div>
  );
}

type Handler = (...args: never[]) => unknown;

/** Handlers whose identity never changes; each call runs the latest version given. */
function useStableHandlers<T extends Record<string, Handler>>(latest: T): T {
  const current = useRef(latest);
  current.current = latest;
  const [stable] = useState(
    () => Object.fromEntries(Object.keys(latest).map((name) => [name, (...args: never[]) => current.current[name](...args)])) as T,
  );
  return stable;
}

interface DocumentViewProps {
  doc: DocEntry;
  /** The heading or anchor the route points at ("" for none). */
  fragment: string;
  body: string | undefined;
  shownText: string | undefined;
  projectId: string | undefined;
  repositoryId: string | undefined;
  editable: boolean;
  signedIn: boolean;
  sideTab: 'graph' | 'comments';
  activeComment: string | null;
  onToggleComments(): void;
  onActivateComment(id: string | null): void;
  onHistory(): void;
  onEdit(): void;
  onText(text: string): void;
  onTag(tag: string): void;
  onWikilink(name: string): void;
  onFileLink(path: string, fragment: string): void;
}

const DocumentView = memo(function DocumentView(props: DocumentViewProps) {
  const { doc, body, shownText, projectId, repositoryId, editable } = props;
  const t = useTranslations('Docs');
  const openAgent = useOpenAgentDrawer();
  const [article, setArticle] = useState<HTMLElement | null>(null);
  const [peers, setPeers] = useState<{ path: string; list: readonly Peer[] } | null>(null);
  // A long document shows in stages; the comment highlights are placed again once all of it shows.
  const [stagesShown, setStagesShown] = useState(0);
  useEffect(() => {
    if (!article) return;
    // Placed once the whole document shows: a stage that is not the last would only be placed again.
    const onStage = (event: Event) => {
      const { shown, total } = (event as CustomEvent<{ shown: number; total: number }>).detail;
      if (shown === total) setStagesShown((n) => n + 1);
    };
    article.addEventListener(MARKDOWN_STAGE_EVENT, onStage);
    return () => article.removeEventListener(MARKDOWN_STAGE_EVENT, onStage);
  }, [article]);
  const commentRevision = useMemo(() => ({ text: shownText ?? body, stagesShown }), [shownText, body, stagesShown]);
  // Comments other members post, resolve or delete arrive live for the layer and the list.
  useDocCommentsRealtime(repositoryId, doc.path);
  // The open that the tree, a link or a search started ends once the text has been painted.
  const bodyShown = body !== undefined;
  useEffect(() => {
    if (!bodyShown) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => {
        endMetric(DOCS_METRICS.openFirstPaint, doc.path, { surface: 'markdown' });
        endMetric(DOCS_METRICS.openInteractive, doc.path, { surface: 'markdown' });
      }, 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      if (timer !== undefined) clearTimeout(timer);
    };
  }, [bodyShown, doc.path]);
  // Opened at a heading: scrolled to it once the text shows (rendering the stages it lies in).
  const { fragment } = props;
  useEffect(() => {
    if (bodyShown && fragment) revealDocAnchor(fragment);
  }, [bodyShown, fragment, doc.path]);
  const meta = useMemo(() => parseFrontMatter(shownText ?? ''), [shownText]);
  const source = editSourceOf(doc.lastCommitMessage, doc.lastCommitAuthor);
  const date = meta.frontMatter.updated ?? (doc.updatedIso ? doc.updatedIso.slice(0, 10) : '');
  const tags = meta.frontMatter.tags;
  const editorName = source.editor;
  return (
    <div className="mx-auto flex w-full max-w-3xl flex-col gap-2 p-6">
      <header className="flex flex-wrap items-center gap-2">
        <h1 data-slot="doc-path" className="min-w-0 basis-full truncate font-mono text-sm text-muted-foreground">{displayPath(doc.path)}</h1>
        {repositoryId && (
          <>
            <DocPresenceAvatars peers={peers?.path === doc.path ? peers.list : NO_PEERS} />
            <HeaderShareControls repositoryId={repositoryId} path={doc.path} />
          </>
        )}
        {editable && (
          <>
            <Button type="button" size="sm" variant="ghost" title={t('agentToggle')} onClick={openAgent}>
              <SparklesIcon className="size-4" aria-hidden />
              {t('agentButton')}
            </Button>
            <Button type="button" size="sm" variant="ghost" aria-pressed={props.sideTab === 'comments'} onClick={props.onToggleComments}>
              <MessageSquareIcon className="size-4" aria-hidden />
              {t('comments')}
            </Button>
            <Button type="button" size="sm" variant="ghost" onClick={props.onHistory}>
              <HistoryIcon className="size-4" aria-hidden />
              {t('history')}
            </Button>
            <Button type="button" size="sm" variant="outline" onClick={props.onEdit}>
              <PencilIcon className="size-4" aria-hidden />
              {t('edit')}
            </Button>
          </>
        )}
      </header>
      {(editorName || date || tags.length > 0) && (
        <div data-slot="doc-meta" className="flex flex-wrap items-center gap-2 text-xs text-muted-foreground">
          {editorName && <span>{t('lastUpdatedBy', { name: editorName })}</span>}
          {source.source === 'git' && (
            <span className="rounded border border-border px-1" title={t('viaGitHint')}>
              {t('viaGit')}
            </span>
          )}
          {date && <span title={t('updatedDateHint')}>{date}</span>}
          {tags.map((tag) => (
            <button key={tag} type="button" className="rounded bg-muted px-1.5" onClick={() => props.onTag(tag)}>
              #{tag}
            </button>
          ))}
        </div>
      )}
      {/* The comment layer places its markers and its composer against this box, which starts with the article. */}
      <div data-slot="doc-article-box" className="relative">
        <article ref={setArticle} className="relative">
          {body === undefined || !projectId || !repositoryId ? (
            <div aria-label={t('loadingDoc')} className="h-40 animate-pulse rounded bg-muted" />
          ) : (
            <DocBody
              projectId={projectId}
              repositoryId={repositoryId}
              path={doc.path}
              fallbackMarkdown={body}
              seedSha={doc.gitBlobSha}
              onText={props.onText}
              onPeers={(list) => setPeers({ path: doc.path, list })}
              onWikilinkClick={props.onWikilink}
              onDocFileClick={props.onFileLink}
            />
          )}
        </article>
        <DocCommentsLayer
          article={article}
          projectId={projectId}
          repositoryId={repositoryId}
          path={doc.path}
          revision={commentRevision}
          activeId={props.activeComment}
          onActivate={props.onActivateComment}
        />
      </div>
      {props.sideTab === 'comments' && (
        <section data-slot="doc-comments-narrow" className="flex flex-col gap-2 border-t border-border pt-3 lg:hidden">
          <h2 className="text-sm font-semibold">{t('comments')}</h2>
          <DocCommentList projectId={projectId} repositoryId={repositoryId} path={doc.path} activeId={props.activeComment} onActivate={props.onActivateComment} />
        </section>
      )}
    </div>
  );
});

const SidePanel = memo(function SidePanel(props: {
  tab: 'graph' | 'comments';
  onTab(tab: 'graph' | 'comments'): void;
  projectId: string | undefined;
  repositoryId: string | undefined;
  path: string;
  text: string;
  activeComment: string | null;
  onActivateComment(id: string | null): void;
  bodies: readonly { path: string; body: string }[];
  onOpenName(name: string): void;
  onGlobal(): void;
}) {
  const t = useTranslations('Docs');
  const fullOutline = useMemo(() => docOutline(parseFrontMatter(props.text).content).filter((entry) => entry.kind === 'heading'), [props.text]);
  // A long outline (a copy-link control per heading) renders after the document has painted.
  const outline = useDeferredValue(fullOutline, NO_OUTLINE);
  const scrollTo = (event: MouseEvent<HTMLAnchorElement>, anchor: string) => {
    if (event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return;
    event.preventDefault();
    // A heading of a long document that is not rendered yet is rendered first, then scrolled to.
    revealDocAnchor(anchor);
    window.history.pushState(window.history.state, '', `#${anchor}`);
  };
  return (
    <aside className="hidden w-[262px] shrink-0 flex-col gap-2 overflow-y-auto border-l border-border p-3 lg:flex">
      <div role="tablist" className="flex gap-1">
        <Button type="button" size="sm" role="tab" aria-selected={props.tab === 'graph'} variant={props.tab === 'graph' ? 'secondary' : 'ghost'} onClick={() => props.onTab('graph')}>
          {t('graphTitle')}
        </Button>
        <Button type="button" size="sm" role="tab" aria-selected={props.tab === 'comments'} variant={props.tab === 'comments' ? 'secondary' : 'ghost'} onClick={() => props.onTab('comments')}>
          {t('comments')}
        </Button>
      </div>
      {props.tab === 'comments' ? (
        <DocCommentList projectId={props.projectId} repositoryId={props.repositoryId} path={props.path} activeId={props.activeComment} onActivate={props.onActivateComment} />
      ) : (
        <>
          <LocalGraphSection path={props.path} text={props.text} bodies={props.bodies} onOpenName={props.onOpenName} onGlobal={props.onGlobal} />
          {outline.length > 0 && (
          <section className="flex flex-col gap-0.5">
            <h3 className="text-xs font-semibold text-muted-foreground">{t('outlineTitle')}</h3>
            {outline.map((entry) => (
              <div key={entry.anchor} className="flex items-center gap-1" style={{ paddingLeft: 8 + 12 * (entry.level - 1) }}>
                <a href={`#${entry.anchor}`} className="min-w-0 flex-1 truncate text-sm hover:underline" onClick={(event) => scrollTo(event, entry.anchor)}>
                  {entry.label}
                </a>
                {props.repositoryId && <DocLinkCopyButton repositoryId={props.repositoryId} path={props.path} anchor={entry.anchor} headingLabel={entry.label} enabled />}
              </div>
            ))}
          </section>
          )}
        </>
      )}
    </aside>
  );
});
