import { useRef, useState } from 'react';
import { useFormatter, useTranslations } from 'use-intl';
import { exportCanvasJson, parseCanvasJson, type CanvasDocument } from '../../app/canvas/format';
import type { CanvasSnapshot } from '../../app/canvas/service';
import { randomId } from '../../app/ids/random-id';
import { Button } from '../../app/ui/button';
import { FormDialog } from '../../app/ui/form-dialog';
import { Textarea } from '../../app/ui/inputs';
import { useCanvasHistory, type CanvasHistoryDeps } from '../use-canvas-history';
import type { CanvasImportView, ChosenFile, ReplaceCanvas } from '../use-canvas-import';
import { conflictAttempt, type ConflictAttemptKey } from './attempts';

/**
 * The JSON areas of the reviews keep their size and scroll inside: a canvas of a million characters
 * would otherwise grow its area, and the dialog, to every line of it.
 */
export const REVIEW_AREA = 'field-sizing-fixed h-64 resize-y font-mono text-xs';

/** "Import canvas" and its hidden file chooser, emptied after every choice so the same file can be chosen again. */
export function CanvasImportChooser({ disabled, onChoose }: { disabled: boolean; onChoose: (file: ChosenFile | null) => void }) {
  const t = useTranslations('Canvas');
  const input = useRef<HTMLInputElement>(null);
  return (
    <>
      <Button size="sm" variant="ghost" disabled={disabled} onClick={() => input.current?.click()}>
        {t('importCanvas')}
      </Button>
      <input
        ref={input}
        type="file"
        accept=".canvas,application/json"
        className="hidden"
        data-slot="canvas-import-input"
        aria-label={t('importCanvas')}
        disabled={disabled}
        onChange={(e) => {
          const file = e.currentTarget.files?.[0] ?? null;
          e.currentTarget.value = '';
          onChoose(file);
        }}
      />
    </>
  );
}

/** The review of an imported file. */
export function ImportDialog({ importer }: { importer: CanvasImportView }) {
  const t = useTranslations('Canvas');
  const review = importer.review;
  if (!review) return null;
  return (
    <FormDialog
      open
      onOpenChange={(open) => !open && importer.cancel()}
      title={t('reviewImport')}
      subtitle={t('importInstructions')}
      width={720}
      cancelLabel={t('cancel')}
      submitLabel={t('applyImport')}
      busy={importer.applying}
      onSubmit={() => void importer.apply()}
    >
      <label className="grid gap-1 text-xs">
        {t('importPreview')}
        <Textarea readOnly rows={12} value={review.text} className={REVIEW_AREA} data-slot="canvas-import-preview" />
      </label>
      {importer.applyError && <p role="alert" className="text-sm text-destructive">{t('importError')}</p>}
    </FormDialog>
  );
}

export interface CanvasHistoryDialogProps {
  snapshot: CanvasSnapshot;
  /** The canvas as the page shows it now. */
  current: CanvasDocument;
  onClose: () => void;
  replace: ReplaceCanvas;
  deps?: CanvasHistoryDeps;
}

/** The Git versions of the canvas, one of them beside the current canvas, and its restore. */
export function CanvasHistoryDialog({ snapshot, current, onClose, replace, deps }: CanvasHistoryDialogProps) {
  const t = useTranslations('Canvas');
  const format = useFormatter();
  const h = useCanvasHistory(snapshot, replace, deps);
  const version = h.choice?.version ?? null;
  const when = (date: string) => {
    const at = new Date(date);
    return Number.isNaN(at.getTime()) ? date : format.dateTime(at, { dateStyle: 'medium', timeStyle: 'short' });
  };
  return (
    <FormDialog
      open
      onOpenChange={(open) => !open && onClose()}
      title={t('historyTitle')}
      subtitle={t('historyInstructions')}
      width={960}
      cancelLabel={t('cancel')}
      submitLabel={version ? t('historyRestore') : undefined}
      busy={h.restoring}
      onSubmit={() => {
        void h.restore().then((done) => done && onClose());
      }}
    >
      <div className="flex flex-col gap-2" data-slot="canvas-history">
        {h.loading && <p role="status" className="text-sm text-muted-foreground">{t('historyLoading')}</p>}
        {h.history && h.history.commits.length === 0 && <p className="text-sm text-muted-foreground">{t('historyEmpty')}</p>}
        {h.history?.truncated && <p className="text-xs text-muted-foreground">{t('historyTruncated')}</p>}
        {h.error && <p role="alert" className="text-sm text-destructive">{t('historyError')}</p>}
        {h.history && h.history.commits.length > 0 && (
          <div className="flex max-h-48 flex-col gap-1 overflow-auto" data-slot="canvas-history-versions">
            {h.history.commits.map((c) => {
              const chosen = h.choice?.sha === c.sha && h.choice.path === c.path;
              return (
                <Button
                  key={`${c.sha}:${c.path}`}
                  type="button"
                  variant={chosen ? 'secondary' : 'ghost'}
                  aria-pressed={chosen}
                  size="sm"
                  className="h-auto justify-start whitespace-normal text-left"
                  disabled={h.restoring}
                  onClick={() => h.choose(c.sha, c.path)}
                >
                  {`${c.message.split('\n')[0]} · ${c.authorName} · ${when(c.authorDate)} · ${c.sha.slice(0, 7)} · ${c.path}`}
                </Button>
              );
            })}
          </div>
        )}
        {version && (
          <div className="grid grid-cols-2 gap-2">
            <label className="grid gap-1 text-xs">
              {t('historyVersion')}
              <Textarea readOnly rows={12} value={JSON.stringify(version.canvas, null, 2) ?? ''} className={REVIEW_AREA} />
            </label>
            <label className="grid gap-1 text-xs">
              {t('historyCurrent')}
              <Textarea readOnly rows={12} value={exportCanvasJson(current)} className={REVIEW_AREA} />
            </label>
          </div>
        )}
      </div>
    </FormDialog>
  );
}

export type ResolveCanvasConflict = (reviewed: CanvasSnapshot, resolved: CanvasDocument, operationId?: string, retrying?: boolean,
  allowInvalid?: boolean) => Promise<void>;

/** Whether a text is a valid canvas. */
function validCanvasText(text: string): boolean {
  try {
    parseCanvasJson(text);
    return true;
  } catch {
    return false;
  }
}

export interface CanvasConflictDialogProps {
  /** The snapshot at the moment the review was opened: the page keys the dialog by its id and conflict revision. */
  snapshot: CanvasSnapshot;
  current: CanvasDocument;
  onClose: () => void;
  resolve: ResolveCanvasConflict;
  newId?: () => string;
}

/** The Git file that conflicts beside an editable resolution, applied through `resolveConflict`. */
export function CanvasConflictDialog({ snapshot, current, onClose, resolve, newId = randomId }: CanvasConflictDialogProps) {
  const t = useTranslations('Canvas');
  const theirs = snapshot.conflict?.theirs ?? '';
  const [invalidGit] = useState(() => !validCanvasText(theirs));
  const [text, setText] = useState(() => exportCanvasJson(current));
  const [accepted, setAccepted] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState(false);
  const last = useRef<ConflictAttemptKey | null>(null);
  const sending = useRef(false);

  const apply = () => {
    if (sending.current || (invalidGit && !accepted)) return;
    let resolved: CanvasDocument;
    try {
      resolved = parseCanvasJson(text);
    } catch {
      setError(true);
      return;
    }
    const { attempt, retrying } = conflictAttempt(last.current, accepted, text, newId);
    last.current = attempt;
    sending.current = true;
    setBusy(true);
    setError(false);
    resolve(snapshot, resolved, attempt.operationId, retrying, invalidGit && accepted).then(
      () => {
        sending.current = false;
        setBusy(false);
        onClose();
      },
      () => {
        sending.current = false;
        setBusy(false);
        setError(true);
      },
    );
  };

  return (
    <FormDialog
      open
      onOpenChange={(open) => !open && onClose()}
      title={t('reviewConflict')}
      subtitle={t('conflictInstructions')}
      width={960}
      cancelLabel={t('cancel')}
      submitLabel={t('applyResolution')}
      submitDisabled={invalidGit && !accepted}
      busy={busy}
      onSubmit={apply}
    >
      <div className="grid grid-cols-2 gap-2" data-slot="canvas-conflict">
        <label className="grid gap-1 text-xs">
          {t('gitVersion')}
          <Textarea readOnly rows={14} value={theirs} className={REVIEW_AREA} />
        </label>
        <label className="grid gap-1 text-xs">
          {t('resolvedVersion')}
          <Textarea rows={14} value={text} onChange={(e) => setText(e.target.value)} className={REVIEW_AREA} />
        </label>
      </div>
      {invalidGit && (
        <label className="mt-2 flex items-center gap-2 text-xs">
          <input type="checkbox" checked={accepted} disabled={busy} onChange={(e) => setAccepted(e.target.checked)} />
          {t('replaceInvalidGit')}
        </label>
      )}
      {error && <p role="alert" className="mt-2 text-sm text-destructive">{t('resolveError')}</p>}
    </FormDialog>
  );
}
