import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslations } from 'use-intl';
import { workNavStore } from '../context/work-nav-store';
import { useCurrentAccountId } from '../context/hooks';
import { useRouter } from '../router/nav-adapter';
import { FormDialog } from '../ui/form-dialog';
import { useToast } from '../ui/toast';
import { workKeys } from '../work/keys';
import { offeredProviders, PROVIDER_NAMES, providerAppConfig, type ProviderAppConfig, type ProviderId } from './config';
import { GithubInstallationsConnect } from './github-installations-connect';
import { ProviderConnectFlow } from './provider-connect-flow';
import { ProviderSelect } from './provider-select';

/**
 * Creates (or joins) a workspace from a git hosting account: the provider choice and its flow. When
 * the flow reports the workspace it is selected and opened. Closing starts over next time.
 */
export function NewWorkspaceDialog({
  open,
  onOpenChange,
  config = providerAppConfig,
}: {
  open: boolean;
  onOpenChange(open: boolean): void;
  config?: ProviderAppConfig;
}) {
  const t = useTranslations('NewWorkspace');
  const providers = offeredProviders(config);
  const [chosen, setChosen] = useState<ProviderId | null>(null);
  const provider = chosen ?? providers[0] ?? null;
  const queryClient = useQueryClient();
  const accountId = useCurrentAccountId();
  const toast = useToast();
  const { push } = useRouter();

  const close = (next: boolean) => {
    if (!next) setChosen(null);
    onOpenChange(next);
  };

  const connected = async (workspaceId: string, name: string) => {
    void queryClient.invalidateQueries({ queryKey: workKeys.projects() });
    void queryClient.invalidateQueries({ queryKey: workKeys.members() });
    // The selection holds only a workspace the list knows, so the list is read again first.
    await queryClient.invalidateQueries({ queryKey: workKeys.workspaces() });
    workNavStore.getState().switchWorkspace(workspaceId, accountId);
    toast(provider === 'github' || !provider ? t('toastConnected', { name }) : t('toastConnectedProvider', { name, provider: PROVIDER_NAMES[provider] }));
    close(false);
    push('/');
  };

  return (
    <FormDialog
      open={open}
      onOpenChange={close}
      width={480}
      title={t('title')}
      subtitle={provider === 'github' ? t('subtitle') : t('subtitleConnect')}
      cancelLabel={t('close')}
    >
      <div data-slot="new-workspace-dialog" className="flex flex-col gap-4">
        {provider && <ProviderSelect providers={providers} value={provider} onChange={setChosen} />}
        {provider === 'github' && <GithubInstallationsConnect key="github" active={open} onConnected={(id, name) => void connected(id, name)} config={config} />}
        {(provider === 'gitlab' || provider === 'bitbucket') && (
          <ProviderConnectFlow key={provider} provider={provider} active={open} onConnected={(id, name) => void connected(id, name)} config={config} />
        )}
        {!provider && <p className="text-sm text-muted-foreground">{t('noProviders')}</p>}
      </div>
    </FormDialog>
  );
}
