// The empty docs page's offer to create the project's docs repository.
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { Loader2Icon } from 'lucide-react';
import { useRef } from 'react';
import { useLocale, useTranslations } from 'use-intl';
import { createProjectRepo } from '../../app/projects/api';
import { Button } from '../../app/ui/button';
import { useToast } from '../../app/ui/toast';

export interface CreatedRepo {
  provisioned: boolean;
  repositoryName: string;
}

/**
 * Creates (or finds) the project's docs repository; the project list is refetched either way.
 * The outcome callbacks belong to the mutation, not to one call: the button that starts it is
 * hidden while the repository is being created, and the outcome must still be told.
 */
export function useCreateProjectRepo(outcome: { onSuccess?(result: CreatedRepo): void; onError?(error: unknown): void } = {}) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: async ({ projectId, locale }: { projectId: string; locale?: string }): Promise<CreatedRepo> => {
      const reply = await createProjectRepo(queryClient, projectId, locale ?? '');
      return { provisioned: reply?.provisioned === true, repositoryName: reply?.repositoryName ?? '' };
    },
    onSuccess: (result) => outcome.onSuccess?.(result),
    onError: (error) => outcome.onError?.(error),
  });
}

export function CreateDocsVaultButton({ projectId }: { projectId: string }) {
  const t = useTranslations('CreateDocsVault');
  const tc = useTranslations('common');
  const locale = useLocale();
  const toast = useToast();
  const create = useCreateProjectRepo({
    onSuccess: (result) => toast(t(result.provisioned ? 'toastCreated' : 'toastExists', { name: result.repositoryName })),
    onError: (error) => {
      const message = error instanceof Error ? error.message : String(error);
      toast(message.includes('github_not_connected') ? t('githubNotConnected') : tc('actionFailed', { message }), 'error');
    },
  });
  // The mutation's own flag turns true only after a render; a second click in the same frame must see the run.
  const running = useRef(false);
  const onClick = () => {
    if (running.current || create.isPending) return;
    running.current = true;
    create.mutate({ projectId, locale }, { onSettled: () => (running.current = false) });
  };
  return (
    <Button type="button" size="sm" disabled={create.isPending} onClick={onClick}>
      {create.isPending ? t('creating') : t('cta')}
    </Button>
  );
}

export function DocsVaultOffer({ projectId, provisioning, hint, loadingText }: { projectId: string | null; provisioning: boolean; hint: string; loadingText: string }) {
  if (provisioning) {
    return (
      <div role="status" className="flex items-center gap-2 text-sm text-muted-foreground">
        <Loader2Icon className="size-4 animate-spin" aria-hidden />
        {loadingText}
      </div>
    );
  }
  return (
    <div className="flex flex-col items-center gap-3">
      <p className="max-w-[420px] text-center text-sm text-muted-foreground">{hint}</p>
      {projectId && <CreateDocsVaultButton projectId={projectId} />}
    </div>
  );
}
