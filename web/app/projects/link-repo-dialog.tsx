import { useState } from 'react';
import { useTranslations } from 'use-intl';
import { FormDialog } from '../ui/form-dialog';
import { Switch } from '../ui/inputs';
import { useToast } from '../ui/toast';
import { useLinkableRepos } from '../work/hooks';
import { useLinkRepo } from './api';

export function LinkRepoDialog({ open, onOpenChange, projectId, workspaceId, workspaceName }: {
  open: boolean;
  onOpenChange(open: boolean): void;
  projectId: string;
  workspaceId: string;
  workspaceName: string;
}) {
  const t = useTranslations('LinkRepo');
  const tCommon = useTranslations('common');
  const toast = useToast();
  const candidates = useLinkableRepos(open ? workspaceId : undefined);
  const link = useLinkRepo();
  const [chosen, setChosen] = useState<string | null>(null);
  const [isDocs, setIsDocs] = useState(false);
  const reset = () => {
    setChosen(null);
    setIsDocs(false);
  };
  const submit = () => {
    const repo = candidates.find((candidate) => candidate.id === chosen);
    if (!repo) return;
    link.mutate(
      { repositoryId: repo.id, projectId, isDocs, workspaceId },
      {
        onSuccess: () => {
          toast(t('toastLinked', { name: repo.name }));
          reset();
          onOpenChange(false);
        },
        onError: (error) => toast(tCommon('actionFailed', { message: error.message }), 'error'),
      },
    );
  };
  return (
    <FormDialog open={open} onOpenChange={onOpenChange} title={t('title')} width={480} submitLabel={t('submit')} submitDisabled={!chosen} onSubmit={submit} busy={link.isPending}>
      <div className="flex flex-col gap-3">
        <span className="text-sm">{t('selectLabel', { workspace: workspaceName })}</span>
        {candidates.length === 0 ? (
          <p className="text-sm text-muted-foreground">{t('noCandidates')}</p>
        ) : (
          <ul role="radiogroup" className="flex max-h-56 flex-col overflow-y-auto rounded-md border border-border">
            {candidates.map((repo) => (
              <li key={repo.id}>
                <button type="button" role="radio" aria-checked={chosen === repo.id} onClick={() => setChosen(repo.id)}
                  className="w-full px-3 py-2 text-left text-sm hover:bg-accent aria-checked:bg-accent aria-checked:font-medium">
                  {repo.name}
                </button>
              </li>
            ))}
          </ul>
        )}
        <div className="flex items-center justify-between gap-4">
          <div>
            <div className="text-sm font-medium">{t('vaultTitle')}</div>
            <div className="text-xs text-muted-foreground">{t('vaultSub')}</div>
          </div>
          <Switch aria-label={t('vaultTitle')} checked={isDocs} onCheckedChange={setIsDocs} />
        </div>
      </div>
    </FormDialog>
  );
}
