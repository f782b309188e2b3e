import { useEffect, useRef, useState } from 'react';
import { useTranslations } from 'use-intl';
import { bytesToBase64 } from '../../app/desktop/bytes';
import { MAX_UPLOAD_BYTES } from '../../app/docs/paths';
import { DocumentWriteConflictError } from '../../app/docs/source';
import { logger } from '../../app/log/logger';
import { cn } from '../../app/ui/cn';
import { Button } from '../../app/ui/button';
import { useToast } from '../../app/ui/toast';
import { useUploadAttachment } from '../data/mutations';
import type { ShapeBounds, SlideShape } from '../pptx/session';
import { PptxEditPanel } from './pptx-edit-panel';
import { shapeKey } from './pptx-keys';
import { usePptxSession, type PptxSessionLoader } from './pptx-session';
import { PptxSlideImage } from './pptx-slide-image';
import { PptxSlideStage } from './pptx-slide-stage';
import { PPTX_DEFAULT_ZOOM_INDEX, PPTX_ZOOM_LEVELS, pxToEmu, slideAspectRatio } from './pptx-svg';

const log = logger.child({ module: 'features/doc-file-preview' });
const WIDE_WINDOW_PX = 1024;

/** Where an edited presentation is saved back to; absent means view only. */
export interface PptxEditContext {
  projectId: string;
  repositoryId: string;
  path: string;
  /** The file's blob id when the view opened. */
  sha: string;
  identityId?: string;
  expectedUserId?: string;
}

export interface PptxPreviewProps {
  bytes: Uint8Array;
  editContext?: PptxEditContext;
  /** Opens the editing session; the presentation chunk by default. */
  loadSession?: PptxSessionLoader;
}

function useWideWindow(): boolean {
  const [wide, setWide] = useState(() => typeof window === 'undefined' || window.innerWidth >= WIDE_WINDOW_PX);
  useEffect(() => {
    const update = () => setWide(window.innerWidth >= WIDE_WINDOW_PX);
    window.addEventListener('resize', update);
    return () => window.removeEventListener('resize', update);
  }, []);
  return wide;
}

function useBoxSize(element: HTMLElement | null): { width: number; height: number } {
  const [size, setSize] = useState({ width: 0, height: 0 });
  useEffect(() => {
    if (!element) return;
    const measure = () => setSize({ width: element.clientWidth, height: element.clientHeight });
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [element]);
  return size;
}

/** A ".pptx" attachment as slides with thumbnails and zoom, and an editor when it can be written back. */
export function PptxPreview({ bytes, editContext, loadSession }: PptxPreviewProps) {
  const t = useTranslations('PptxPreview');
  const view = usePptxSession(bytes, loadSession);
  const toast = useToast();
  const upload = useUploadAttachment(editContext?.projectId);
  const [mode, setMode] = useState<'view' | 'edit'>('view');
  const [zoomIndex, setZoomIndex] = useState(PPTX_DEFAULT_ZOOM_INDEX);
  const [saving, setSaving] = useState(false);
  // The saving identity is taken once, when the view opens.
  const [identity] = useState(() =>
    editContext?.identityId && editContext.expectedUserId
      ? { identityId: editContext.identityId, expectedUserId: editContext.expectedUserId }
      : undefined,
  );
  // The version the next save replaces: the opened one, then each save's own.
  const shaRef = useRef(editContext?.sha);
  const wide = useWideWindow();
  const [stageBox, setStageBox] = useState<HTMLDivElement | null>(null);
  const box = useBoxSize(stageBox);

  const editing = mode === 'edit' && editContext !== undefined;
  const current = view.slides[view.currentIndex];
  if (view.status === 'loading') return <div className="p-6 text-sm text-muted-foreground">{t('rendering')}</div>;
  if (view.status === 'error' || !current) return <div className="p-6 text-sm text-destructive">{t('failed')}</div>;

  const ratio = slideAspectRatio(current.svg);
  const zoom = PPTX_ZOOM_LEVELS[zoomIndex];
  let slideWidth: number;
  let slideHeight: number;
  if (wide) {
    const fit = Math.min(box.height, box.width / ratio);
    slideWidth = fit * ratio * zoom;
    slideHeight = fit * zoom;
  } else {
    slideWidth = box.width * zoom;
    slideHeight = slideWidth / ratio;
  }
  const selectedShape = view.shapes.find((shape) => shapeKey(shape.handle) === view.selectedKey);

  const commitTransform = (shape: SlideShape, bounds: ShapeBounds) => {
    view
      .applyCommand({
        kind: 'setShapeTransform',
        handle: shape.handle,
        offsetXEmu: pxToEmu(bounds.x),
        offsetYEmu: pxToEmu(bounds.y),
        widthEmu: pxToEmu(bounds.width),
        heightEmu: pxToEmu(bounds.height),
      })
      .catch((error: unknown) => log.error('[features/doc-file-preview] transform commit failed:', { error: String(error) }));
  };

  const save = async () => {
    if (!editContext || saving) return;
    setSaving(true);
    try {
      const pptx = await view.savePptx();
      if (!pptx) return;
      if (pptx.length > MAX_UPLOAD_BYTES) {
        toast(t('fileTooLarge', { mb: 25 }), 'error');
        return;
      }
      try {
        const result = await upload.mutateAsync({
          repositoryId: editContext.repositoryId,
          path: editContext.path,
          contentBase64: bytesToBase64(pptx),
          sha: shaRef.current,
          ...identity,
        });
        shaRef.current = result.sha;
        view.markSaved();
        toast(t('saved'));
      } catch (error) {
        log.error('[features/doc-file-preview] pptx save failed:', { error: String(error) });
        toast(error instanceof DocumentWriteConflictError ? t('conflict') : t('saveFailed'), 'error');
      }
    } finally {
      setSaving(false);
    }
  };

  const thumbnails =
    view.slideCount > 1 ? (
      <ul
        aria-label={t('slides')}
        className={cn('flex gap-2 overflow-auto', wide ? 'w-40 shrink-0 flex-col' : 'w-full flex-row')}
        style={wide ? { maxHeight: slideHeight || undefined } : undefined}
      >
        {view.slides.map((slide, index) => (
          <li key={slide.slideNumber} className={wide ? '' : 'w-32 shrink-0'}>
            <button
              type="button"
              aria-label={t('slideNumber', { number: slide.slideNumber })}
              aria-current={index === view.currentIndex ? 'true' : undefined}
              disabled={view.busy}
              onClick={() => view.selectSlide(index)}
              className={cn('block w-full overflow-hidden rounded border bg-white', index === view.currentIndex ? 'border-primary ring-2 ring-primary/40' : 'border-border')}
              style={{ aspectRatio: String(slideAspectRatio(slide.svg)) }}
            >
              <PptxSlideImage svg={slide.svg} alt="" className="h-full w-full" />
            </button>
          </li>
        ))}
      </ul>
    ) : null;

  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="pptx-preview">
      <div className="flex flex-wrap items-center gap-2 border-b border-border px-3 py-2 text-sm">
        {editContext && (
          <div role="group" aria-label={t('previewMode')} className="flex gap-1">
            <Button size="sm" variant={mode === 'view' ? 'secondary' : 'ghost'} aria-pressed={mode === 'view'} onClick={() => setMode('view')}>
              {t('view')}
            </Button>
            <Button size="sm" variant={mode === 'edit' ? 'secondary' : 'ghost'} aria-pressed={mode === 'edit'} onClick={() => setMode('edit')}>
              {t('edit')}
            </Button>
          </div>
        )}
        <span data-testid="pptx-position">{t('position', { current: view.currentIndex + 1, total: view.slideCount })}</span>
        {view.busy && <span className="text-muted-foreground">{t('working')}</span>}
        {view.operationError && (
          <span role="alert" className="max-w-[24rem] truncate text-red-600" title={view.operationError}>
            {view.operationError}
          </span>
        )}
        <div className="ml-auto flex items-center gap-1">
          <Button size="sm" variant="ghost" aria-label={t('zoomOut')} disabled={zoomIndex === 0} onClick={() => setZoomIndex((index) => Math.max(0, index - 1))}>
            −
          </Button>
          <Button size="sm" variant="ghost" aria-label={t('resetZoom')} onClick={() => setZoomIndex(PPTX_DEFAULT_ZOOM_INDEX)}>
            {t('zoomPercent', { percent: Math.round(zoom * 100) })}
          </Button>
          <Button
            size="sm"
            variant="ghost"
            aria-label={t('zoomIn')}
            disabled={zoomIndex === PPTX_ZOOM_LEVELS.length - 1}
            onClick={() => setZoomIndex((index) => Math.min(PPTX_ZOOM_LEVELS.length - 1, index + 1))}
          >
            +
          </Button>
          {editing && (
            <>
              {view.dirty && <span className="text-muted-foreground">{t('unsaved')}</span>}
              <Button size="sm" disabled={!view.dirty || view.busy || saving} onClick={() => void save()}>
                {saving ? t('saving') : t('save')}
              </Button>
            </>
          )}
        </div>
      </div>
      <div className={cn('flex min-h-0 flex-1 gap-3 p-3', wide ? 'flex-row' : 'flex-col')}>
        {wide && thumbnails}
        <div ref={setStageBox} className={cn('min-w-0 flex-1 overflow-auto', wide && 'flex h-[74vh] items-center justify-center')}>
          <div style={{ width: slideWidth || undefined, height: slideHeight || undefined }} className="shrink-0 shadow">
            <PptxSlideStage
              svg={current.svg}
              alt={t('slideNumber', { number: current.slideNumber })}
              editable={editing}
              shapes={view.shapes}
              selectedShape={selectedShape}
              busy={view.busy}
              onSelectShape={view.selectShape}
              onTransformCommit={commitTransform}
            />
          </div>
        </div>
        {!wide && thumbnails}
      </div>
      {editing && (
        <PptxEditPanel
          selectedShape={selectedShape}
          history={view.history}
          busy={view.busy}
          slideCount={view.slideCount}
          onCommand={(command) => void view.applyCommand(command)}
          onAddTextBox={() => void view.addTextBoxToCurrentSlide()}
          onDeleteSlide={() => void view.deleteCurrentSlide()}
          onDuplicateSlide={() => void view.duplicateCurrentSlide()}
          onUndo={() => void view.undo()}
          onRedo={() => void view.redo()}
          onValidationError={(message) => toast(message, 'error')}
        />
      )}
    </div>
  );
}
