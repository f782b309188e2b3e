import { useTranslations } from 'use-intl';
import { workNavStore } from '../context/work-nav-store';
import { useCurrentAccountId } from '../context/hooks';
import { useRouter } from '../router/nav-adapter';
import { FormDialog } from '../ui/form-dialog';
import { useToast } from '../ui/toast';
import type { Workspace } from '../work/records';
import { useWorkspaces } from '../work/hooks';
import { useLeaveWorkspace } from './api';

/** Confirms leaving a workspace; afterwards the first remaining workspace opens. */
export function LeaveWorkspaceDialog({ open, onOpenChange, workspace }: { open: boolean; onOpenChange(open: boolean): void; workspace: Workspace }) {
  const t = useTranslations('LeaveWorkspace');
  const tCommon = useTranslations('common');
  const leave = useLeaveWorkspace();
  const toast = useToast();
  const accountId = useCurrentAccountId();
  const workspaces = useWorkspaces();
  const { push } = useRouter();

  const submit = () => {
    const others = workspaces.filter((candidate) => candidate.id !== workspace.id);
    leave.mutate(workspace.id, {
      onSuccess: () => {
        toast(t('toastLeft', { name: workspace.name }));
        const next = others[0];
        if (next) workNavStore.getState().switchWorkspace(next.id, accountId);
        onOpenChange(false);
        push('/');
      },
      onError: (error) => toast(tCommon('actionFailed', { message: error.message }), 'error'),
    });
  };

  return (
    <FormDialog
      open={open}
      onOpenChange={onOpenChange}
      width={440}
      title={t('confirmTitle', { name: workspace.name })}
      subtitle={t('confirmSubtitle')}
      submitLabel={leave.isPending ? t('leaving') : t('cta')}
      submitVariant="destructive"
      onSubmit={submit}
      busy={leave.isPending}
      busyLabel={t('leaving')}
    >
      <p data-slot="leave-workspace-dialog" className="text-sm text-muted-foreground">{t('confirmBody')}</p>
    </FormDialog>
  );
}
