// Moving a numbered issue to another repository of its project.
import { useTranslations } from 'use-intl';
import { errorMessage } from '../../app/desktop/bridge';
import { FormDialog } from '../../app/ui/form-dialog';
import { toastStore } from '../../app/ui/toast';
import type { Issue } from '../../app/work/issues';
import { useTransferIssue } from '../../app/work/issue-writes';

export interface TransferTarget {
  id: string;
  name: string;
}

export function TransferIssueDialog({
  issue,
  fromName,
  target,
  onOpenChange,
}: {
  issue: Issue;
  fromName: string;
  target: TransferTarget | null;
  onOpenChange(open: boolean): void;
}) {
  const t = useTranslations('IssueSide');
  const tc = useTranslations('common');
  const transfer = useTransferIssue();
  return (
    <FormDialog
      open={target !== null}
      onOpenChange={onOpenChange}
      width={480}
      title={t('transferTitle')}
      subtitle={t('transferSubtitle', { number: issue.number ?? '' })}
      cancelLabel={tc('cancel')}
      submitLabel={t('transfer')}
      submitVariant="destructive"
      busy={transfer.isPending}
      onSubmit={() => {
        if (!target) return;
        transfer.mutate(
          { issueId: issue.issueId, targetRepositoryId: target.id, targetRepoName: target.name },
          {
            onSuccess: () => {
              toastStore.getState().show(t('transferred', { repo: target.name }));
              onOpenChange(false);
            },
            onError: (error) => toastStore.getState().show(tc('actionFailed', { message: errorMessage(error) }), 'error'),
          },
        );
      }}
    >
      {target && (
        <p data-slot="transfer-warning" className="text-sm text-muted-foreground">
          {t('transferWarning', { from: fromName, to: target.name })}
        </p>
      )}
    </FormDialog>
  );
}
