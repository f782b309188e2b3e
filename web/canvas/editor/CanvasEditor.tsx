import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslations } from 'use-intl';
import type { CanvasSnapshot } from '../../app/canvas/service';
import { DOCS_METRICS, endMetric } from '../../app/docs/metrics';
import { Button } from '../../app/ui/button';
import { cn } from '../../app/ui/cn';
import { useSessionUser } from '../../app/work/session';
import { CanvasBoard } from '../board/CanvasBoard';
import { useCanvasCursors } from '../cursors';
import { downloadCanvas } from '../recovery';
import { canvasStorage, type CanvasStorage } from '../storage';
import { useCanvasSession } from '../use-canvas-session';
import { useCanvasImport } from '../use-canvas-import';
import { CanvasConflictDialog, CanvasHistoryDialog, CanvasImportChooser, ImportDialog } from './dialogs';
import { RecoverySection } from './RecoverySection';

export interface CanvasEditorHostProps {
  projectId: string;
  repositoryId: string;
  path: string;
  expectedIdentityId?: string;
  onClose?: () => void;
  onOpenFile?: (path: string) => void;
  onRelocated?: (path: string) => void;
}

let deviceStorage: CanvasStorage | null = null;
const storage = () => (deviceStorage ??= canvasStorage());

/** One editor per user, project, repository, path and expected identity: any change starts afresh. */
export function CanvasEditorHost(props: CanvasEditorHostProps) {
  const user = useSessionUser();
  const userId = user?.id ?? '';
  const key = JSON.stringify([userId, props.projectId, props.repositoryId, props.path, props.expectedIdentityId ?? null]);
  return <CanvasEditor key={key} userId={userId} storage={storage()} {...props} />;
}

export interface CanvasEditorProps extends CanvasEditorHostProps {
  userId: string;
  storage: CanvasStorage;
}

export function CanvasEditor({ userId, storage, projectId, repositoryId, path, expectedIdentityId, onClose, onOpenFile, onRelocated }: CanvasEditorProps) {
  const t = useTranslations('Canvas');
  const session = useCanvasSession({ userId, projectId, repositoryId, path, storage, expectedIdentityId });
  const cursorTarget = session.snapshot ? { docId: session.snapshot.id, generation: session.snapshot.generation } : null;
  const { peers, publish } = useCanvasCursors(cursorTarget && !session.deleted ? cursorTarget : null);
  const [closing, setClosing] = useState(false);
  const [closeFailed, setCloseFailed] = useState(false);
  const [showRecovery, setShowRecovery] = useState(false);
  const [migratingFrom, setMigratingFrom] = useState<string | null>(null);
  const [historyOpen, setHistoryOpen] = useState(false);
  const [conflict, setConflict] = useState<CanvasSnapshot | null>(null);
  const importer = useCanvasImport(session.snapshot, session.replace);

  useEffect(() => {
    if (session.relocatedPath && session.relocatedPath !== path) onRelocated?.(session.relocatedPath);
  }, [session.relocatedPath, path, onRelocated]);

  // The documents page's opening timings of this path end when the canvas is first shown, then when it is live.
  const painted = useRef(false);
  const interactive = useRef(false);
  useEffect(() => {
    if (!session.canvas) return;
    if (!painted.current) {
      painted.current = true;
      endMetric(DOCS_METRICS.openFirstPaint, path, { surface: 'canvas' });
    }
    if (!interactive.current && !session.deleted && session.snapshot) {
      interactive.current = true;
      endMetric(DOCS_METRICS.openInteractive, path, { surface: 'canvas' });
    }
  }, [session.canvas, session.deleted, session.snapshot, path]);

  const close = useCallback(async () => {
    if (!onClose) return;
    setClosing(true);
    setCloseFailed(false);
    try {
      await session.close();
      onClose();
    } catch {
      setCloseFailed(true);
    } finally {
      setClosing(false);
    }
  }, [onClose, session]);

  const closeButton = onClose ? (
    <Button size="sm" variant="ghost" disabled={closing} onClick={() => void close()}>
      {t('closeEditor')}
    </Button>
  ) : null;

  const recovery = (
    <RecoverySection
      userId={userId}
      projectId={projectId}
      repositoryId={repositoryId}
      path={path}
      storage={storage}
      openCanvasId={session.snapshot?.id ?? null}
      flushForMigration={session.flushForMigration}
      onMigrating={setMigratingFrom}
      onMigrated={() => {
        void session.close().catch(() => undefined).then(() => session.retry());
      }}
    />
  );

  // An old session ended by its own migration is about to be replaced by the new canvas, not deleted.
  const endedByMigration = migratingFrom !== null && session.snapshot?.id === migratingFrom;
  if (session.deleted && !endedByMigration) {
    const canvas = session.canvas;
    return (
      <div data-slot="canvas-editor" data-state="deleted" className="flex flex-col gap-3 p-4">
        <div role="alert" className="flex flex-wrap items-center gap-2 rounded-md border border-destructive/60 bg-destructive/10 p-3 text-sm">
          <span>{t('deleted')}</span>
          {canvas && (
            <Button size="sm" variant="outline" onClick={() => downloadCanvas(canvas, path)}>
              {t('exportRecovery')}
            </Button>
          )}
          {closeButton}
        </div>
        {recovery}
      </div>
    );
  }
  if (session.error) {
    return (
      <div data-slot="canvas-editor" data-state="error" className="flex flex-col gap-3 p-4">
        <div role="alert" className="flex flex-wrap items-center gap-2 rounded-md border border-destructive/60 bg-destructive/10 p-3 text-sm">
          <span>{t('loadError')}</span>
          <Button size="sm" variant="outline" onClick={session.retry}>
            {t('retry')}
          </Button>
          {closeButton}
        </div>
        {recovery}
      </div>
    );
  }
  if (!session.doc || !session.canvas) {
    return (
      <div data-slot="canvas-editor" data-state="loading" className="flex items-center gap-2 p-4 text-sm text-muted-foreground">
        <span role="status">{t('loading')}</span>
        {closeButton}
      </div>
    );
  }

  const snapshot = session.snapshot;
  const saveText =
    session.status === 'error' ? t('saveError') : session.status === 'pending' ? t('saving') : session.syncError ? t('disconnected') : t('saved');
  const gitStatus = snapshot?.gitStatus;
  const gitText = gitStatus === undefined ? null : gitStatus === 'conflict' ? t('gitConflict') : gitStatus === 'pending' || session.status !== 'saved' ? t('gitPending') : t('gitSynced');

  return (
    <div data-slot="canvas-editor" data-state="open" className="flex h-full min-h-0 flex-col">
      {/* One line whatever it holds: a status that comes or goes never moves the board below. */}
      <header data-slot="canvas-editor-header" className="flex shrink-0 flex-nowrap items-center gap-2 overflow-hidden whitespace-nowrap border-b border-border px-3 py-2 text-sm [&>*]:shrink-0">
        <h2 className="min-w-0 max-w-[40ch] !shrink truncate font-mono text-sm" title={path}>
          {path}
        </h2>
        {closeButton}
        <Button size="sm" variant="ghost" aria-pressed={showRecovery} onClick={() => setShowRecovery((v) => !v)}>
          {t('recoveryMenu')}
        </Button>
        <CanvasImportChooser disabled={!snapshot || importer.applying} onChoose={(file) => void importer.choose(file)} />
        <Button size="sm" variant="ghost" onClick={() => downloadCanvas(session.canvas!, path)}>
          {t('exportCanvas')}
        </Button>
        <Button size="sm" variant="ghost" disabled={!snapshot} onClick={() => setHistoryOpen(true)}>
          {t('historyTitle')}
        </Button>
        {session.presence !== null && <span className="text-xs text-muted-foreground">{t('participants', { count: session.presence })}</span>}
        <span role="status" data-slot="canvas-save-status" className="text-xs text-muted-foreground">
          {saveText}
        </span>
        {gitText && (
          <span data-slot="canvas-git-status" className={cn('text-xs', gitStatus === 'conflict' ? 'text-amber-500' : 'text-muted-foreground')}>
            {gitText}
          </span>
        )}
        {gitStatus === 'conflict' && snapshot?.conflict?.theirs !== undefined && (
          <Button size="sm" variant="outline" onClick={() => setConflict(snapshot)}>
            {t('reviewConflict')}
          </Button>
        )}
        {(session.status === 'error' || session.syncError) && (
          <Button size="sm" variant="outline" onClick={session.retry}>
            {t('retry')}
          </Button>
        )}
        {closeFailed && <span role="alert" className="text-xs text-destructive">{t('saveError')}</span>}
      </header>
      {showRecovery && <div className="border-b border-border p-3">{recovery}</div>}
      <div className="relative min-h-[560px] flex-1">
        {/* Alerts float over the board, just below the header, rather than pushing it down. */}
        <div className="pointer-events-none absolute inset-x-0 top-14 z-50 flex flex-col items-center gap-2 px-3 [&>*]:pointer-events-auto">
          {importer.error && (
            <div role="alert" className="rounded-md border border-border bg-background/95 px-3 py-2 text-sm text-destructive shadow">
              {t('importError')}
            </div>
          )}
          {session.checkpointAttention && (
            <div role="alert" className="flex items-center gap-2 rounded-md border border-border bg-background/95 px-3 py-2 text-sm shadow">
              <span>{t('checkpointAttention')}</span>
              <Button size="sm" variant="outline" onClick={() => void session.retryCheckpoint().catch(() => undefined)}>
                {t('checkpointRetry')}
              </Button>
            </div>
          )}
        </div>
        <CanvasBoard
          doc={session.doc}
          canvas={session.canvas}
          onOpenFile={onOpenFile}
          peerSelections={session.peerSelections}
          selectNode={session.selectNode}
          peers={peers}
          publishCursor={publish}
        />
      </div>
      <ImportDialog importer={importer} />
      {historyOpen && snapshot && (
        <CanvasHistoryDialog snapshot={snapshot} current={session.canvas} onClose={() => setHistoryOpen(false)} replace={session.replace} />
      )}
      {conflict && (
        <CanvasConflictDialog
          key={`${conflict.id}:${conflict.conflict?.revision}`}
          snapshot={conflict}
          current={session.canvas}
          onClose={() => setConflict(null)}
          resolve={session.resolveConflict}
        />
      )}
    </div>
  );
}
