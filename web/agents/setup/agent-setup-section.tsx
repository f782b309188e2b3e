import { useState } from 'react';
import { useTranslations } from 'use-intl';
import { useCurrentProject, useCurrentWorkspace } from '../../app/context/hooks';
import { SettingsCard, SettingsSectionHeader } from '../../app/ui/settings';
import { useToast } from '../../app/ui/toast';
import { useSetupAgent, type SetupAgentResult } from '../../app/work/issue-writes';
import { AgentRepoSetupCard, setupKey } from './agent-repo-setup-card';

/**
 * The project settings' "Agent integrations": per code repository, what enabling each cloud agent
 * takes and a button that asks the cloud to do its part. Answers live as long as the section.
 */
export function AgentSetupSection() {
  const t = useTranslations('AgentSetup');
  const tCommon = useTranslations('common');
  const toast = useToast();
  const project = useCurrentProject();
  const workspace = useCurrentWorkspace();
  const setup = useSetupAgent();
  const [results, setResults] = useState<Record<string, SetupAgentResult>>({});
  const [inFlightKey, setInFlightKey] = useState<string | null>(null);

  const codeRepos = (project?.repos ?? []).filter((repo) => !repo.isDocs);
  const owner = workspace?.githubOrg || workspace?.name || '';

  const start = async (repositoryId: string, agentKey: string) => {
    const key = setupKey(repositoryId, agentKey);
    setInFlightKey(key);
    try {
      const answer = await setup.mutateAsync({ repositoryId, agentKey });
      setResults((held) => ({ ...held, [key]: answer }));
    } catch (error) {
      toast(tCommon('actionFailed', { message: error instanceof Error ? error.message : String(error) }), 'error');
    } finally {
      setInFlightKey((current) => (current === key ? null : current));
    }
  };

  return (
    <section data-slot="agent-setup-section" className="flex flex-col gap-3">
      <SettingsSectionHeader>{t('title')}</SettingsSectionHeader>
      <p className="text-sm text-muted-foreground">{t.raw('intro') as string}</p>
      {codeRepos.length === 0 ? (
        <SettingsCard className="px-4 py-3 text-sm text-muted-foreground">{t('noCodeRepo')}</SettingsCard>
      ) : (
        codeRepos.map((repo) => (
          <AgentRepoSetupCard
            key={repo.id}
            repository={repo}
            workspaceName={workspace?.name ?? ''}
            owner={owner}
            results={results}
            inFlightKey={inFlightKey}
            onSetup={(repositoryId, agentKey) => void start(repositoryId, agentKey)}
          />
        ))
      )}
      <p className="text-xs text-muted-foreground">{t('footnote')}</p>
    </section>
  );
}
