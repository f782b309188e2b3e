import { useQueryClient } from '@tanstack/react-query';
import { CheckIcon } from 'lucide-react';
import { useState } from 'react';
import { useTranslations } from 'use-intl';
import { useSignOut } from '../auth/auth-actions';
import { BrandLayout } from '../auth/brand-layout';
import { authStore } from '../auth/auth-store';
import { useCurrentAccountId } from '../context/hooks';
import { workNavStore } from '../context/work-nav-store';
import { logger } from '../log/logger';
import { offeredProviders, providerAppConfig, type ProviderId } from '../providers/config';
import { GithubInstallationsConnect } from '../providers/github-installations-connect';
import { ProviderConnectFlow } from '../providers/provider-connect-flow';
import { ProviderSelect } from '../providers/provider-select';
import { Button } from '../ui/button';
import { Input, Label } from '../ui/inputs';
import { workKeys } from '../work/keys';
import { useSessionUser, workClient } from '../work/session';
import { PendingInvitations } from './pending-invitations';
import { checkDisplayName, MAX_DISPLAY_NAME, onboardingSteps, stepIndicator, useRefreshOnboardingStatus, type OnboardingStep } from './status';

const FACTS = ['fact1', 'fact2', 'fact3'] as const;

/** The name the sign-up carried, as the field's first value. */
function metadataName(): string {
  const meta = authStore.getState().user?.user_metadata ?? {};
  const name = typeof meta.name === 'string' ? meta.name : typeof meta.full_name === 'string' ? meta.full_name : '';
  return name.trim();
}

function ProfileStep({ onDone }: { onDone(): Promise<void> }) {
  const t = useTranslations('Onboarding');
  const user = useSessionUser();
  const queryClient = useQueryClient();
  const [value, setValue] = useState(metadataName);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const save = async () => {
    const checked = checkDisplayName(value);
    if (!checked.ok || !user) {
      setError(t('genericError'));
      return;
    }
    setSaving(true);
    setError(null);
    const { error: failure } = await workClient().from('users').update({ display_name: checked.name }).eq('id', user.id);
    if (failure) {
      logger.error('Failed to update display name:', { error: failure.message });
      setError(failure.message);
      setSaving(false);
      return;
    }
    void queryClient.invalidateQueries({ queryKey: workKeys.users() });
    await onDone();
    setSaving(false);
  };

  return (
    <form
      data-step="profile"
      className="flex flex-col gap-4"
      onSubmit={(event) => {
        event.preventDefault();
        void save();
      }}
    >
      <div className="flex flex-col gap-1">
        <h2 className="text-xl font-semibold">{t('profileTitle')}</h2>
        <p className="text-sm text-muted-foreground">{t('profileSub')}</p>
      </div>
      <div className="flex flex-col gap-2">
        <Label htmlFor="onboarding-name">{t('profileNameLabel')}</Label>
        <Input
          id="onboarding-name"
          autoFocus
          value={value}
          maxLength={MAX_DISPLAY_NAME}
          placeholder={t('profileNamePlaceholder')}
          onChange={(event) => setValue(event.target.value)}
        />
      </div>
      {error && (
        <p role="alert" className="text-sm text-destructive">
          {error}
        </p>
      )}
      <Button type="submit" disabled={!value.trim() || saving}>
        {saving ? t('profileSaving') : t('profileSubmit')}
      </Button>
    </form>
  );
}

function WorkspaceStep({ onDone }: { onDone(): Promise<void> }) {
  const t = useTranslations('Onboarding');
  const providers = offeredProviders(providerAppConfig);
  const [chosen, setChosen] = useState<ProviderId | null>(null);
  const provider = chosen ?? providers[0] ?? null;
  const queryClient = useQueryClient();
  const accountId = useCurrentAccountId();

  const connected = async (workspaceId: string) => {
    void queryClient.invalidateQueries({ queryKey: workKeys.projects() });
    void queryClient.invalidateQueries({ queryKey: workKeys.members() });
    await queryClient.invalidateQueries({ queryKey: workKeys.workspaces() });
    workNavStore.getState().switchWorkspace(workspaceId, accountId);
    await onDone();
  };

  return (
    <div data-step="workspace" className="flex flex-col gap-5">
      <PendingInvitations onAccepted={onDone} />
      <div className="flex flex-col gap-1">
        <h2 className="text-xl font-semibold">{t('workspaceTitle')}</h2>
        <p className="text-sm text-muted-foreground">{providers.length > 1 ? t('workspaceSubMulti') : t('workspaceSub')}</p>
      </div>
      {provider && <ProviderSelect providers={providers} value={provider} onChange={setChosen} />}
      {provider === 'github' && <GithubInstallationsConnect key="github" active onConnected={(id) => void connected(id)} />}
      {(provider === 'gitlab' || provider === 'bitbucket') && (
        <ProviderConnectFlow key={provider} provider={provider} active onConnected={(id) => void connected(id)} />
      )}
    </div>
  );
}

/** The setup before the shell: welcome, then the name and the workspace as the status requires. */
export function OnboardingFlow({ needsProfile, needsWorkspace }: { needsProfile: boolean; needsWorkspace: boolean }) {
  const t = useTranslations('Onboarding');
  const user = useSessionUser();
  const { signOut } = useSignOut();
  const refresh = useRefreshOnboardingStatus();
  // Fixed while mounted: a refreshed status ends the flow through the gate, not by reshaping it.
  const [steps] = useState<OnboardingStep[]>(() => onboardingSteps(needsProfile, needsWorkspace));
  const [index, setIndex] = useState(0);
  const step = steps[index];
  const indicator = stepIndicator(steps, index);

  const advance = async () => {
    await refresh();
    setIndex((current) => Math.min(current + 1, steps.length - 1));
  };

  return (
    <BrandLayout
      slot="onboarding-flow"
      attributes={{ 'data-current-step': step }}
      title={t('brandTagline')}
      sub={t('brandSub')}
      facts={FACTS.map((key) => ({ key, Icon: CheckIcon, text: t(key) }))}
    >
      <span data-slot="onboarding-kicker" className="text-xs font-medium uppercase tracking-wide text-primary">
        {t('kicker')}
        {indicator && ` · ${t('stepIndicator', indicator)}`}
      </span>
      {step === 'welcome' && (
        <div data-step="welcome" className="flex flex-col gap-4">
          <h2 className="text-xl font-semibold">{t('welcomeTitle')}</h2>
          <p className="text-sm text-muted-foreground">{t('welcomeSub')}</p>
          <Button type="button" size="lg" onClick={() => void advance()}>
            {t('welcomeCta')}
          </Button>
        </div>
      )}
      {step === 'profile' && <ProfileStep onDone={advance} />}
      {step === 'workspace' && <WorkspaceStep onDone={advance} />}
      <p className="mt-auto text-xs text-muted-foreground">
        <span data-slot="onboarding-signed-in">{t('signedInAs', { email: user?.email ?? '' })}</span>{' '}
        <button type="button" className="underline" onClick={() => void signOut()}>
          {t('signOut')}
        </button>
      </p>
    </BrandLayout>
  );
}
