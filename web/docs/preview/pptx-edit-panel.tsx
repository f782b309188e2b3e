import { useEffect, useRef, useState, type ChangeEvent } from 'react';
import { useTranslations } from 'use-intl';
import { logger } from '../../app/log/logger';
import { Button } from '../../app/ui/button';
import type { PptxCommand, PptxHistory, SlideShape } from '../pptx/session';
import { shapeKey } from './pptx-keys';
import { MAX_REPLACEMENT_IMAGE_BYTES, sniffImageType } from './pptx-svg';

const log = logger.child({ module: 'features/doc-file-preview' });

export interface PptxEditPanelProps {
  selectedShape?: SlideShape;
  history: PptxHistory;
  busy: boolean;
  slideCount: number;
  onCommand(command: PptxCommand): void;
  onAddTextBox(): void;
  onDeleteSlide(): void;
  onDuplicateSlide(): void;
  onUndo(): void;
  onRedo(): void;
  onValidationError(message: string): void;
}

const ALL_PROPERTIES = ['bold', 'italic', 'underline', 'fontSize', 'color', 'typeface'] as const;

/** Reads a chosen file's bytes. */
function fileBytes(file: Blob): Promise<Uint8Array> {
  if (typeof file.arrayBuffer === 'function') return file.arrayBuffer().then((buffer) => new Uint8Array(buffer));
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer));
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(file);
  });
}

/** Slide, shape and text controls of the presentation editor. */
export function PptxEditPanel(props: PptxEditPanelProps) {
  const { selectedShape, history, busy, slideCount, onCommand } = props;
  const t = useTranslations('PptxPreview');
  const runs = selectedShape?.textRuns ?? [];
  const [runIndex, setRunIndex] = useState(0);
  const selectedKey = selectedShape ? shapeKey(selectedShape.handle) : '';
  useEffect(() => setRunIndex(0), [selectedKey]);
  const run = runs[Math.min(runIndex, runs.length - 1)];
  const [text, setText] = useState('');
  const runKey = run ? shapeKey(run.handle) : '';
  const runText = run?.text ?? '';
  useEffect(() => setText(runText), [runKey, runText]);
  const [color, setColor] = useState('#1f2937');
  const [fontSize, setFontSize] = useState('24');
  const [typeface, setTypeface] = useState('');
  const fileRef = useRef<HTMLInputElement>(null);
  const textDisabled = busy || !run;
  const image = selectedShape?.editableImageReplacement;

  const chooseImage = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = '';
    if (!file || !selectedShape || !image) return;
    if (file.size > MAX_REPLACEMENT_IMAGE_BYTES) {
      props.onValidationError(t('imageTooLarge'));
      return;
    }
    let bytes: Uint8Array;
    try {
      bytes = await fileBytes(file);
    } catch (error) {
      log.error('[features/doc-file-preview] image replacement failed:', { error: String(error) });
      props.onValidationError(t('imageWrongType', { type: 'image' }));
      return;
    }
    if (sniffImageType(bytes) !== image.contentType) {
      props.onValidationError(t('imageWrongType', { type: image.contentType }));
      return;
    }
    onCommand({ kind: 'replaceImage', handle: selectedShape.handle, bytes });
  };

  const size = Number(fontSize);
  return (
    <div className="grid gap-4 border-t border-border p-3 text-sm md:grid-cols-3" data-testid="pptx-edit-panel">
      <section aria-label={t('sectionSlide')} className="flex flex-col gap-2">
        <h3 className="font-medium">{t('sectionSlide')}</h3>
        <div className="flex flex-wrap gap-2">
          <Button size="sm" variant="outline" disabled={busy} onClick={props.onDuplicateSlide}>
            {t('duplicate')}
          </Button>
          <Button size="sm" variant="outline" disabled={busy || slideCount <= 1} onClick={props.onDeleteSlide}>
            {t('deleteSlide')}
          </Button>
          <Button size="sm" variant="outline" disabled={busy || !history.canUndo} onClick={props.onUndo}>
            {t('undo')}
          </Button>
          <Button size="sm" variant="outline" disabled={busy || !history.canRedo} onClick={props.onRedo}>
            {t('redo')}
          </Button>
        </div>
      </section>
      <section aria-label={t('sectionShape')} className="flex flex-col gap-2">
        <h3 className="font-medium">{t('sectionShape')}</h3>
        <div className="flex flex-wrap gap-2">
          <Button size="sm" variant="outline" disabled={busy} onClick={props.onAddTextBox}>
            {t('addTextBox')}
          </Button>
          <Button
            size="sm"
            variant="outline"
            disabled={busy || !selectedShape?.editableDelete}
            onClick={() => selectedShape && onCommand({ kind: 'deleteShape', handle: selectedShape.handle })}
          >
            {t('deleteShape')}
          </Button>
          <Button size="sm" variant="outline" disabled={busy || !image} onClick={() => fileRef.current?.click()}>
            {t('replaceImage')}
          </Button>
          <input ref={fileRef} type="file" hidden accept={image?.accept} data-testid="pptx-image-input" onChange={(event) => void chooseImage(event)} />
        </div>
      </section>
      <section aria-label={t('sectionText')} className="flex flex-col gap-2">
        <h3 className="font-medium">{t('sectionText')}</h3>
        {!selectedShape ? (
          <p className="text-muted-foreground">{t('noSelection')}</p>
        ) : runs.length === 0 ? (
          <p className="text-muted-foreground">{t('noText')}</p>
        ) : (
          <>
            {runs.length > 1 && (
              <select
                aria-label={t('textRun')}
                className="rounded border border-border bg-background px-2 py-1"
                value={runIndex}
                disabled={busy}
                onChange={(event) => setRunIndex(Number(event.target.value))}
              >
                {runs.map((_, index) => (
                  <option key={index} value={index}>
                    {t('runOption', { shape: selectedShape.name || selectedShape.kind, index: index + 1 })}
                  </option>
                ))}
              </select>
            )}
            <textarea
              rows={3}
              aria-label={t('sectionText')}
              className="rounded border border-border bg-background px-2 py-1"
              value={text}
              disabled={textDisabled}
              onChange={(event) => setText(event.target.value)}
            />
            <div className="flex flex-wrap gap-2">
              <Button size="sm" disabled={textDisabled} onClick={() => run && onCommand({ kind: 'replaceTextRunPlainText', handle: run.handle, text })}>
                {t('applyText')}
              </Button>
              {(['bold', 'italic', 'underline'] as const).map((property) => (
                <Button
                  key={property}
                  size="sm"
                  variant="outline"
                  disabled={textDisabled}
                  onClick={() => run && onCommand({ kind: 'setTextRunProperties', handle: run.handle, properties: { [property]: true } })}
                >
                  {t(property)}
                </Button>
              ))}
            </div>
            <div className="flex flex-wrap items-center gap-2">
              <label className="flex items-center gap-1">
                {t('textColor')}
                <input
                  type="color"
                  value={color}
                  disabled={textDisabled}
                  onChange={(event) => {
                    setColor(event.target.value);
                    if (run) {
                      onCommand({ kind: 'setTextRunProperties', handle: run.handle, properties: { colorHex: event.target.value.replace('#', '').toUpperCase() } });
                    }
                  }}
                />
              </label>
              <label className="flex items-center gap-1">
                {t('fontSize')}
                <input
                  type="number"
                  min={1}
                  className="w-16 rounded border border-border bg-background px-1"
                  value={fontSize}
                  disabled={textDisabled}
                  onChange={(event) => setFontSize(event.target.value)}
                />
              </label>
              <Button
                size="sm"
                variant="outline"
                disabled={textDisabled || !(size > 0)}
                onClick={() => run && onCommand({ kind: 'setTextRunProperties', handle: run.handle, properties: { fontSizePt: size } })}
              >
                {t('size')}
              </Button>
            </div>
            <div className="flex flex-wrap items-center gap-2">
              <label className="flex items-center gap-1">
                {t('typeface')}
                <input
                  type="text"
                  className="w-32 rounded border border-border bg-background px-1"
                  value={typeface}
                  disabled={textDisabled}
                  onChange={(event) => setTypeface(event.target.value)}
                />
              </label>
              <Button
                size="sm"
                variant="outline"
                disabled={textDisabled || typeface.trim() === ''}
                onClick={() => run && onCommand({ kind: 'setTextRunProperties', handle: run.handle, properties: { typeface: typeface.trim() } })}
              >
                {t('font')}
              </Button>
              <Button
                size="sm"
                variant="outline"
                disabled={textDisabled}
                onClick={() => run && onCommand({ kind: 'clearTextRunProperties', handle: run.handle, properties: [...ALL_PROPERTIES] })}
              >
                {t('clearStyle')}
              </Button>
            </div>
          </>
        )}
      </section>
    </div>
  );
}
