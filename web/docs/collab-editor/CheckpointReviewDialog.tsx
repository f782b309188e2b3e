import { useState } from 'react';
import { useTranslations } from 'use-intl';
import { Button } from '../../app/ui/button';
import { FormDialog } from '../../app/ui/form-dialog';
import { Label, Textarea } from '../../app/ui/inputs';
import type { CheckpointReview, LegacyReview } from '../collab/checkpoints';

export interface CheckpointReviewDialogProps {
  review: CheckpointReview | LegacyReview;
  busy: boolean;
  error: boolean;
  onClose(): void;
  onRefresh(): void;
  onResolve(text: string): Promise<boolean>;
  onDone(): void;
  mode?: 'checkpoint' | 'legacy';
}

/** The three texts of a conflict and an editable result, starting as the shared draft. */
function ReviewForm({ review, busy, error, onClose, onRefresh, onResolve, onDone, mode = 'checkpoint' }: CheckpointReviewDialogProps) {
  const t = useTranslations('DocEditor');
  const [result, setResult] = useState(review.localText);
  const pending = 'pendingText' in review ? review.pendingText : null;
  const legacy = mode === 'legacy';
  const area = (id: string, label: string, value: string) => (
    <div className="flex flex-col gap-1">
      <Label htmlFor={id}>{label}</Label>
      <Textarea id={id} readOnly value={value} className="min-h-24 font-mono text-xs" />
    </div>
  );
  return (
    <FormDialog
      open
      onOpenChange={(open) => {
        if (!open) onClose();
      }}
      width={720}
      title={t(legacy ? 'legacyReviewTitle' : 'checkpointReviewTitle')}
      subtitle={t(legacy ? 'legacyReviewHelp' : 'checkpointReviewHelp')}
      submitLabel={t('checkpointResolve')}
      cancelLabel={t('close')}
      busy={busy}
      onSubmit={() => {
        void onResolve(result).then((ok) => {
          if (ok) onDone();
        });
      }}
    >
      <div className="flex flex-col gap-3">
        {error ? (
          <div role="alert" className="flex flex-wrap items-center gap-2 rounded border border-[var(--destructive,#dc2626)] px-3 py-2 text-sm">
            <span className="flex-1">{t('checkpointReviewFailed')}</span>
            <Button type="button" size="sm" variant="outline" onClick={onRefresh}>
              {t('checkpointReviewRefresh')}
            </Button>
          </div>
        ) : null}
        {area('checkpoint-local', t('checkpointLocal'), review.localText)}
        {area('checkpoint-remote', t('checkpointRemote'), review.remoteText)}
        {pending !== null ? area('checkpoint-pending', t('checkpointPending'), pending) : null}
        <div className="flex flex-col gap-1">
          <Label htmlFor="checkpoint-result">{t('checkpointResult')}</Label>
          <Textarea id="checkpoint-result" value={result} onChange={(event) => setResult(event.target.value)} className="min-h-32 font-mono text-xs" />
        </div>
      </div>
    </FormDialog>
  );
}

/** Resolves a checkpoint conflict (or links an older session) with a result the member edits. */
export function CheckpointReviewDialog(props: CheckpointReviewDialogProps) {
  // A new review (another state of the shared text) starts a fresh form.
  return <ReviewForm key={props.review.stateHash} {...props} />;
}
