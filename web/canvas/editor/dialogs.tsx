import { useEffect, useRef, useState } from 'react';
import { useTranslations } from 'use-intl';
import { exportCanvasJson, parseCanvasJson, type CanvasDocument } from '../../app/canvas/format';
import { canvasHistory, canvasVersion, type CanvasHistory, type CanvasSnapshot, type CanvasVersion } from '../../app/canvas/service';
import { randomId } from '../../app/ids/random-id';
import { Button } from '../../app/ui/button';
import { FormDialog } from '../../app/ui/form-dialog';
import { Textarea } from '../../app/ui/inputs';

type Replace = (reviewed: CanvasSnapshot, next: CanvasDocument, operationId?: string, retrying?: boolean) => Promise<void>;

/** The review of an imported file: the snapshot it was chosen against and one operation id for every attempt. */
export interface ImportReview {
  snapshot: CanvasSnapshot;
  canvas: CanvasDocument;
  operationId: string;
  attempts: number;
}

export function ImportDialog({ review, onClose, replace }: { review: ImportReview | null; onClose: () => void; replace: Replace }) {
  const t = useTranslations('Canvas');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState(false);
  const attempts = useRef(0);
  useEffect(() => {
    attempts.current = 0;
    setError(false);
  }, [review]);
  if (!review) return null;
  return (
    <FormDialog
      open
      onOpenChange={(open) => !open && onClose()}
      title={t('reviewImport')}
      subtitle={t('importInstructions')}
      width={720}
      cancelLabel={t('cancel')}
      submitLabel={t('applyImport')}
      busy={busy}
      onSubmit={() => {
        const retrying = attempts.current > 0;
        attempts.current += 1;
        setBusy(true);
        setError(false);
        replace(review.snapshot, review.canvas, review.operationId, retrying).then(
          () => {
            setBusy(false);
            onClose();
          },
          () => {
            setBusy(false);
            setError(true);
          },
        );
      }}
    >
      <label className="grid gap-1 text-xs">
        {t('importPreview')}
        <Textarea readOnly rows={12} value={exportCanvasJson(review.canvas)} className="font-mono text-xs" />
      </label>
      {error && <p role="alert" className="text-sm text-destructive">{t('importError')}</p>}
    </FormDialog>
  );
}

interface HistoryChoice {
  snapshot: CanvasSnapshot;
  sha: string;
  path: string;
  operationId: string;
  version: CanvasVersion | null;
  attempts: number;
}

export function HistoryDialog({ snapshot, onClose, replace }: { snapshot: CanvasSnapshot; onClose: () => void; replace: Replace }) {
  const t = useTranslations('Canvas');
  const [list, setList] = useState<CanvasHistory | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState(false);
  const [choice, setChoice] = useState<HistoryChoice | null>(null);
  const [busy, setBusy] = useState(false);
  const request = useRef(0);

  useEffect(() => {
    const seq = (request.current += 1);
    canvasHistory(snapshot.id).then(
      (answer) => {
        if (seq !== request.current) return;
        if (answer.docId !== snapshot.id) {
          setError(true);
        } else {
          setList(answer);
        }
        setLoading(false);
      },
      () => {
        if (seq !== request.current) return;
        setError(true);
        setLoading(false);
      },
    );
  }, [snapshot.id]);

  const choose = (sha: string, path: string) => {
    setError(false);
    const next: HistoryChoice = { snapshot, sha, path, operationId: randomId(), version: null, attempts: 0 };
    setChoice(next);
    const seq = (request.current += 1);
    canvasVersion(snapshot.id, sha, path).then(
      (version) => {
        if (seq !== request.current) return;
        if (version.docId !== snapshot.id || version.gitRevision !== sha || version.path !== path) setError(true);
        else setChoice({ ...next, version });
      },
      () => seq === request.current && setError(true),
    );
  };

  return (
    <FormDialog
      open
      onOpenChange={(open) => !open && onClose()}
      title={t('historyTitle')}
      subtitle={t('historyInstructions')}
      width={860}
      cancelLabel={t('cancel')}
      submitLabel={choice?.version ? t('historyRestore') : undefined}
      busy={busy}
      onSubmit={() => {
        if (!choice?.version) return;
        // An old Git file that is not a valid canvas would break every editor's reading of the shared state.
        if (!validCanvasText(JSON.stringify(choice.version.canvas))) {
          setError(true);
          return;
        }
        const retrying = choice.attempts > 0;
        setChoice({ ...choice, attempts: choice.attempts + 1 });
        setBusy(true);
        setError(false);
        replace(choice.snapshot, choice.version.canvas, choice.operationId, retrying).then(
          () => {
            setBusy(false);
            onClose();
          },
          () => {
            setBusy(false);
            setError(true);
          },
        );
      }}
    >
      {loading && <p role="status" className="text-sm text-muted-foreground">{t('historyLoading')}</p>}
      {list && list.commits.length === 0 && <p className="text-sm text-muted-foreground">{t('historyEmpty')}</p>}
      {list?.truncated && <p className="text-xs text-muted-foreground">{t('historyTruncated')}</p>}
      {error && <p role="alert" className="text-sm text-destructive">{t('historyError')}</p>}
      {list && (
        <div className="flex max-h-48 flex-col gap-1 overflow-auto">
          {list.commits.map((c) => (
            <Button key={`${c.sha}:${c.path}`} type="button" variant={choice?.sha === c.sha ? 'secondary' : 'ghost'} size="sm" className="justify-start" onClick={() => choose(c.sha, c.path)}>
              {`${c.message.split('\n')[0]} · ${c.authorName} · ${new Date(c.authorDate).toLocaleString()} · ${c.sha.slice(0, 7)} · ${c.path}`}
            </Button>
          ))}
        </div>
      )}
      {choice?.version && (
        <div className="grid grid-cols-2 gap-2">
          <label className="grid gap-1 text-xs">
            {t('historyVersion')}
            <Textarea readOnly rows={10} value={JSON.stringify(choice.version.canvas, null, 2)} className="font-mono text-xs" />
          </label>
          <label className="grid gap-1 text-xs">
            {t('historyCurrent')}
            <Textarea readOnly rows={10} value={JSON.stringify(snapshot.canvas, null, 2)} className="font-mono text-xs" />
          </label>
        </div>
      )}
    </FormDialog>
  );
}

type Resolve = (reviewed: CanvasSnapshot, resolved: CanvasDocument, operationId?: string, retrying?: boolean, allowInvalid?: boolean) => Promise<void>;

/** Whether a text is a valid canvas. */
function validCanvasText(text: string): boolean {
  try {
    parseCanvasJson(text);
    return true;
  } catch {
    return false;
  }
}

export function ConflictDialog({ snapshot, current, onClose, resolve }: { snapshot: CanvasSnapshot; current: CanvasDocument; onClose: () => void; resolve: Resolve }) {
  const t = useTranslations('Canvas');
  const theirs = snapshot.conflict?.theirs ?? '';
  const invalidGit = !validCanvasText(theirs);
  const [text, setText] = useState(() => JSON.stringify(current, null, 2));
  const [accept, setAccept] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState(false);
  const last = useRef<{ key: string; operationId: string } | null>(null);
  return (
    <FormDialog
      open
      onOpenChange={(open) => !open && onClose()}
      title={t('reviewConflict')}
      subtitle={t('conflictInstructions')}
      width={860}
      cancelLabel={t('cancel')}
      submitLabel={t('applyResolution')}
      submitDisabled={invalidGit && !accept}
      busy={busy}
      onSubmit={() => {
        let resolved: CanvasDocument;
        try {
          resolved = parseCanvasJson(text);
        } catch {
          setError(true);
          return;
        }
        const key = JSON.stringify([accept, text]);
        const retrying = last.current?.key === key;
        const operationId = retrying && last.current ? last.current.operationId : randomId();
        last.current = { key, operationId };
        setBusy(true);
        setError(false);
        resolve(snapshot, resolved, operationId, retrying, invalidGit && accept).then(
          () => {
            setBusy(false);
            onClose();
          },
          () => {
            setBusy(false);
            setError(true);
          },
        );
      }}
    >
      <div className="grid grid-cols-2 gap-2">
        <label className="grid gap-1 text-xs">
          {t('gitVersion')}
          <Textarea readOnly rows={12} value={theirs} className="font-mono text-xs" />
        </label>
        <label className="grid gap-1 text-xs">
          {t('resolvedVersion')}
          <Textarea rows={12} value={text} onChange={(e) => setText(e.target.value)} className="font-mono text-xs" />
        </label>
      </div>
      {invalidGit && (
        <label className="flex items-center gap-2 text-xs">
          <input type="checkbox" checked={accept} onChange={(e) => setAccept(e.target.checked)} />
          {t('replaceInvalidGit')}
        </label>
      )}
      {error && <p role="alert" className="text-sm text-destructive">{t('resolveError')}</p>}
    </FormDialog>
  );
}
