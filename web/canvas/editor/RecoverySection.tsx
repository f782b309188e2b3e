import { useState } from 'react';
import { useTranslations } from 'use-intl';
import { Button } from '../../app/ui/button';
import { FormDialog } from '../../app/ui/form-dialog';
import { Textarea } from '../../app/ui/inputs';
import { REVIEW_AREA } from './dialogs';
import { downloadCanvas, parseLegacyResult, useCanvasRecovery, useLegacyCanvasReview } from '../recovery';
import type { CanvasStorage } from '../storage';

export interface RecoverySectionProps {
  userId: string;
  projectId: string;
  repositoryId: string;
  path: string;
  storage: CanvasStorage;
  /** The open canvas's id, when one is open: its server drafts of the unverified kind can be reviewed. */
  openCanvasId: string | null;
  flushForMigration: (docId: string) => Promise<void>;
  /** After a successful migration: the page opens the path again. */
  onMigrated: () => void;
  /**
   * The old session being turned into a new canvas (its id), or null when that failed: the service
   * ends the old session before its answer arrives, and the page does not show that end as a deletion.
   */
  onMigrating?: (docId: string | null) => void;
}

/** The device and server drafts of a canvas path, offered as downloads, and the review of an old session. */
export function RecoverySection({ userId, projectId, repositoryId, path, storage, openCanvasId, flushForMigration, onMigrated, onMigrating }: RecoverySectionProps) {
  const t = useTranslations('Canvas');
  const r = useCanvasRecovery({ userId, projectId, repositoryId, path, storage });
  const legacy = useLegacyCanvasReview(userId, path, flushForMigration);
  const [result, setResult] = useState<string | null>(null);
  const [invalid, setInvalid] = useState(false);
  const reasons = { deleted: t('recoveryDeleted'), replaced: t('recoveryReplaced'), unverified: t('recoveryUnverified') } as const;
  const canReview = r.recovery?.reason === 'unverified' && openCanvasId !== null && r.recovery.id === openCanvasId;
  const resultText = result ?? legacy.review?.resultText ?? '';

  return (
    <section data-slot="canvas-recovery" aria-label={t('recoveryMenu')} className="flex flex-col gap-2 rounded-md border border-border p-3 text-sm">
      <div className="flex flex-wrap items-center gap-2">
        <Button size="sm" variant="outline" disabled={r.localBusy} onClick={() => void r.loadLocal()}>
          {t('recoverDevice')}
        </Button>
        {r.localError && <span role="alert" className="text-destructive">{t('recoverDeviceError')}</span>}
      </div>
      {r.localCandidates.length >= 2 && (
        <div className="flex flex-col gap-1">
          <h3 className="text-xs font-medium text-muted-foreground">{t('chooseRecovery')}</h3>
          {r.localCandidates.map((c) => (
            <Button key={`${c.id}:${c.generation}`} size="sm" variant="ghost" className="justify-start" disabled={r.localBusy} onClick={() => void r.selectLocal(c.id, c.generation)}>
              {`${c.id} · ${t('recoveryGeneration')} ${c.generation} · ${t('recoveryPending')} ${c.pendingCount}`}
            </Button>
          ))}
        </div>
      )}
      {r.localRecovery && (
        <Button size="sm" onClick={() => downloadCanvas(r.localRecovery!.canvas, path)} className="self-start">
          {t('exportDeviceRecovery')}
        </Button>
      )}
      <div className="flex flex-wrap items-center gap-2">
        <Button size="sm" variant="outline" disabled={r.busy} onClick={() => void r.load()}>
          {t('recoverSaved')}
        </Button>
        {r.error && <span role="alert" className="text-destructive">{t('recoverSavedError')}</span>}
      </div>
      {r.candidates.length > 0 && (
        <div className="flex flex-col gap-1">
          <h3 className="text-xs font-medium text-muted-foreground">{t('chooseServerRecovery')}</h3>
          {r.candidates.map((c) => (
            <Button key={c.id} size="sm" variant="ghost" className="justify-start" disabled={r.busy} onClick={() => void r.select(c.id)}>
              {`${c.id} · ${reasons[c.reason]} · ${c.updatedAt}`}
            </Button>
          ))}
          {r.hasMore && (
            <Button size="sm" variant="ghost" className="self-start" disabled={r.busy} onClick={() => void r.loadMore()}>
              {t('recoveryMore')}
            </Button>
          )}
        </div>
      )}
      {canReview && (
        <Button size="sm" variant="outline" className="self-start" disabled={legacy.busy} onClick={() => void legacy.open(r.recovery!.id)}>
          {t('legacyReview')}
        </Button>
      )}
      {legacy.error && !legacy.review && <span role="alert" className="text-destructive">{t('legacyError')}</span>}
      {r.recovery && (
        <Button size="sm" className="self-start" onClick={() => downloadCanvas(r.recovery!.canvas, path)}>
          {t('exportSavedRecovery')}
        </Button>
      )}
      <FormDialog
        open={legacy.review !== null}
        onOpenChange={(open) => {
          if (!open) {
            legacy.close();
            setResult(null);
            setInvalid(false);
          }
        }}
        title={t('legacyTitle')}
        subtitle={t('legacyHelp')}
        width={720}
        cancelLabel={t('cancel')}
        submitLabel={t('legacyConfirm')}
        busy={legacy.busy}
        onSubmit={() => {
          const parsed = parseLegacyResult(resultText);
          if (!parsed) {
            setInvalid(true);
            return;
          }
          setInvalid(false);
          onMigrating?.(legacy.review?.review.docId ?? null);
          void legacy.resolve(parsed).then((id) => {
            if (!id) onMigrating?.(null);
            if (id) {
              legacy.close();
              setResult(null);
              onMigrated();
            }
          });
        }}
      >
        {legacy.review && (
          <div className="grid gap-2">
            <label className="grid gap-1 text-xs">
              {t('legacyLocal')}
              <Textarea readOnly rows={6} value={legacy.review.localText} className={`${REVIEW_AREA} h-40`} />
            </label>
            <label className="grid gap-1 text-xs">
              {t('legacyRemote')}
              <Textarea readOnly rows={6} value={legacy.review.remoteText} className={`${REVIEW_AREA} h-40`} />
            </label>
            <label className="grid gap-1 text-xs">
              {t('legacyResult')}
              <Textarea rows={8} value={resultText} onChange={(e) => setResult(e.target.value)} className={`${REVIEW_AREA} h-40`} />
            </label>
            {invalid && <p role="alert" className="text-destructive">{t('legacyInvalid')}</p>}
            {legacy.error && (
              <div className="flex items-center gap-2">
                <p role="alert" className="text-destructive">{t('legacyError')}</p>
                <Button
                  size="sm"
                  variant="outline"
                  type="button"
                  disabled={legacy.busy}
                  onClick={() => {
                    // The versions are read again: the result starts again from the old draft.
                    setResult(null);
                    setInvalid(false);
                    void legacy.refresh();
                  }}
                >
                  {t('legacyRefresh')}
                </Button>
              </div>
            )}
          </div>
        )}
      </FormDialog>
    </section>
  );
}
