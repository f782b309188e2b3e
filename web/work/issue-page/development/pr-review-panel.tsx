// Reviewing a pull request from the issue page: its changed files with their patches, and a
// comment with Approve, Request changes or Comment. A failed submission puts the comment back.
import { useState } from 'react';
import { useTranslations } from 'use-intl';
import { errorMessage } from '../../../app/desktop/bridge';
import { Button } from '../../../app/ui/button';
import { toastStore } from '../../../app/ui/toast';
import { usePrFiles, useSubmitPrReview, type PrFile, type PullRequest, type ReviewEvent } from '../../../app/work/development';
import { DIFF_COLOURS, diffLineKind } from './dev-rules';

export function PatchView({ patch }: { patch: string }) {
  return (
    <pre data-slot="pr-patch" className="overflow-x-auto rounded bg-muted/40 p-2 font-mono text-[11px] leading-4">
      {patch.split('\n').map((line, index) => {
        const kind = diffLineKind(line);
        return (
          <div key={index} data-line={kind} style={{ color: DIFF_COLOURS[kind] }}>
            {line === '' ? ' ' : line}
          </div>
        );
      })}
    </pre>
  );
}

function FileEntry({ file }: { file: PrFile }) {
  const t = useTranslations('IssueDevelopment');
  const [open, setOpen] = useState(false);
  return (
    <li data-slot="pr-file" className="flex flex-col gap-1">
      <button type="button" aria-expanded={open} className="flex items-center gap-2 text-left text-xs hover:bg-accent/40" onClick={() => setOpen((value) => !value)}>
        <span aria-hidden="true">{open ? '▾' : '▸'}</span>
        <span className="min-w-0 flex-1 truncate font-mono">{file.filename}</span>
        <span className="text-[#3fb97f]">+{file.additions}</span>
        <span className="text-[#f4655b]">-{file.deletions}</span>
      </button>
      {open && (file.patch === null ? <p className="text-xs text-muted-foreground">{t('noDiff')}</p> : <PatchView patch={file.patch} />)}
    </li>
  );
}

export function PrFileList({ pullRequestId }: { pullRequestId: string }) {
  const t = useTranslations('IssueDevelopment');
  const files = usePrFiles(pullRequestId);
  if (files.isPending) return <p className="text-xs text-muted-foreground">{t('loadingChanges')}</p>;
  if (files.isError) return <p className="text-xs text-[#f4655b]">{t('changesFailed', { message: errorMessage(files.error) })}</p>;
  if (files.data.length === 0) return <p className="text-xs text-muted-foreground">{t('noChangedFiles')}</p>;
  return (
    <ul className="flex flex-col gap-1">
      {files.data.map((file) => (
        <FileEntry key={file.filename} file={file} />
      ))}
    </ul>
  );
}

export function PrReviewPanel({ pr }: { pr: Pick<PullRequest, 'id' | 'number'> }) {
  const t = useTranslations('IssueDevelopment');
  const tc = useTranslations('common');
  const submit = useSubmitPrReview();
  const [comment, setComment] = useState('');
  const blank = comment.trim() === '';

  const send = (event: ReviewEvent) => {
    const text = comment;
    setComment('');
    submit.mutate(
      { pullRequestId: pr.id, event, body: text },
      {
        onSuccess: () => toastStore.getState().show(t('reviewSubmitted', { number: pr.number })),
        onError: (error) => {
          // The field was cleared on sending; give the words back, ahead of anything typed since.
          setComment((current) => (current === '' ? text : `${text}\n${current}`));
          toastStore.getState().show(tc('actionFailed', { message: errorMessage(error) }), 'error');
        },
      },
    );
  };

  return (
    <div data-slot="pr-review" className="flex flex-col gap-2">
      <PrFileList pullRequestId={pr.id} />
      <textarea
        rows={2}
        value={comment}
        aria-label={t('reviewPlaceholder')}
        placeholder={t('reviewPlaceholder')}
        className="w-full resize-y rounded border border-border bg-transparent p-1 text-xs"
        onChange={(event) => setComment(event.target.value)}
      />
      <div className="flex flex-wrap gap-1">
        <Button type="button" size="sm" onClick={() => send('approve')}>
          {t('approve')}
        </Button>
        {(['request_changes', 'comment'] as const).map((event) => (
          <Button
            key={event}
            type="button"
            size="sm"
            variant="outline"
            disabled={blank}
            title={blank ? t('commentRequired') : undefined}
            onClick={() => send(event)}
          >
            {event === 'request_changes' ? t('requestChanges') : t('reviewComment')}
          </Button>
        ))}
      </div>
    </div>
  );
}
