import { useState } from 'react';
import { useTranslations } from 'use-intl';
import { useCurrentProject, useCurrentWorkspace } from '../../app/context/hooks';
import { errorMessage } from '../../app/desktop/bridge';
import { usePathname } from '../../app/router/nav-adapter';
import { FormDialog } from '../../app/ui/form-dialog';
import { Input, Label } from '../../app/ui/inputs';
import { useToast } from '../../app/ui/toast';
import { issueFilterStore } from './filter-store';
import { useInsertSavedView } from './saved-views';

/** Stores the shared filters, sort and the layout of the current path as a personal view. */
export function SaveViewDialog({ open, onOpenChange }: { open: boolean; onOpenChange(open: boolean): void }) {
  const t = useTranslations('SavedViews');
  const common = useTranslations('common');
  const toast = useToast();
  const path = usePathname();
  const workspace = useCurrentWorkspace();
  const project = useCurrentProject();
  const insert = useInsertSavedView();
  const [name, setName] = useState('');
  const ready = name.trim() !== '' && !!workspace?.tenantId && !!project && project.workspaceId === workspace.id && !insert.isPending;

  const submit = () => {
    if (!ready || !workspace || !project) return;
    const { criteria, sort } = issueFilterStore.getState();
    const trimmed = name.trim();
    insert.mutate(
      { tenantId: workspace.tenantId, name: trimmed, path, projectId: project.id, criteria, sort },
      {
        onSuccess: () => {
          toast(t('saved', { name: trimmed }));
          setName('');
          onOpenChange(false);
        },
        onError: (error) => toast(common('actionFailed', { message: errorMessage(error) }), 'error'),
      },
    );
  };

  return (
    <FormDialog
      open={open}
      onOpenChange={onOpenChange}
      title={t('saveTitle')}
      subtitle={t('saveSubtitle')}
      width={420}
      submitLabel={t('save')}
      submitDisabled={!ready}
      busy={insert.isPending}
      onSubmit={submit}
    >
      <Label className="flex-col items-stretch gap-1.5">
        {t('nameLabel')}
        <Input autoFocus value={name} placeholder={t('namePlaceholder')} onChange={(event) => setName(event.target.value)} />
      </Label>
    </FormDialog>
  );
}
