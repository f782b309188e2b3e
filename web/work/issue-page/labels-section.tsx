// The issue's labels: up to eight chips, the repository's label picker behind "+", and its labels dialog.
import { PlusIcon } from 'lucide-react';
import { useState } from 'react';
import { useTranslations } from 'use-intl';
import { errorMessage } from '../../app/desktop/bridge';
import { toastStore } from '../../app/ui/toast';
import type { Issue } from '../../app/work/issues';
import { useToggleIssueLabel } from '../../app/work/issue-writes';
import { labelColor, useRepoLabels } from '../../app/work/labels';
import { IssueLabelChips } from '../display/elements';
import { LabelsDialog } from '../labels/labels-dialog';
import { LabelPicker } from '../pickers/label-picker';

export const MAX_LABEL_CHIPS = 8;

export function IssueLabelsSection({ issue }: { issue: Issue }) {
  const t = useTranslations('IssueSide');
  const tc = useTranslations('common');
  const repositoryId = issue.repositoryId || undefined;
  const [pickerWanted, setPickerWanted] = useState(false);
  const [managing, setManaging] = useState(false);
  // The repository's labels are read once the picker is first wanted (or for the chips' colours when cached).
  const { labels, isLoading } = useRepoLabels(pickerWanted ? repositoryId : undefined);
  const toggle = useToggleIssueLabel();
  const colorOf = (name: string) => labelColor(name, labels.find((label) => label.name === name)?.color);
  return (
    <section data-slot="issue-labels" aria-label={t('labels')} className="flex flex-col gap-1.5">
      <div className="flex items-center gap-2">
        <h2 className="text-xs font-semibold uppercase tracking-wide text-muted-foreground">{t('labels')}</h2>
        {repositoryId && (
          <LabelPicker
            trigger={
              <button
                type="button"
                aria-label={t('addLabel')}
                title={t('addLabel')}
                className="ml-auto flex size-6 items-center justify-center rounded text-muted-foreground hover:bg-accent"
                onPointerEnter={() => setPickerWanted(true)}
                onFocus={() => setPickerWanted(true)}
                onClick={() => setPickerWanted(true)}
              >
                <PlusIcon className="size-4" aria-hidden />
              </button>
            }
            labels={labels}
            loading={isLoading}
            selected={issue.labels}
            onToggle={(label, add) =>
              toggle.mutate(
                { issueId: issue.issueId, label, add },
                { onError: (error) => toastStore.getState().show(tc('actionFailed', { message: errorMessage(error) }), 'error') },
              )
            }
            onManage={() => setManaging(true)}
          />
        )}
      </div>
      {issue.labels.length === 0 ? (
        <p className="text-xs text-muted-foreground">{t('noLabels')}</p>
      ) : (
        <IssueLabelChips labels={issue.labels} max={MAX_LABEL_CHIPS} colorOf={colorOf} />
      )}
      {repositoryId && managing && <LabelsDialog repositoryId={repositoryId} open={managing} onOpenChange={setManaging} />}
    </section>
  );
}
