import { useState } from 'react';
import { useTranslations } from 'use-intl';
import { DEFAULT_MANAGED_AGENT_MODEL } from '../../app/agents/managed-agent';
import { useCurrentProject, useCurrentWorkspace } from '../../app/context/hooks';
import { localeStore } from '../../app/i18n/locale-store';
import { useAgentDrawerOpen, useAgentPageContext } from '../../app/shell/page-context';
import { AgentChatPanel } from '../drawer/agent-chat-panel';
import { ManagedModelPicker } from '../drawer/managed-model-picker';
import { isBusyPhase } from '../drawer/transcript-model';
import { useProjectAgentSession } from '../session/use-project-agent-session';
import { CHAT_AGENTS, agentRunSettingsStore, type ChatAgent } from '../settings/run-settings';
import { PermissionPrompt } from './permission-prompt';
import { useLocalAgentChat } from './use-local-agent-chat';

export const REPO_CLONE_FORBIDDEN = 'repo_clone_forbidden';

const AGENT_LABEL_KEYS = { vexlor: 'agentVexlor', claude: 'agentClaude', codex: 'agentCodex' } as const;
const selectClass = 'h-7 rounded border border-border bg-background px-1.5 text-[11px] text-foreground disabled:opacity-50';

/** The drawer's conversation: the managed cloud agent or a coding agent on this machine, as the user chose. */
export function LocalAgentChatPanel() {
  const t = useTranslations('LocalAgentChat');
  const project = useCurrentProject();
  const workspace = useCurrentWorkspace();
  const locale = localeStore((state) => state.locale);
  const pageContext = useAgentPageContext();
  const isOpen = useAgentDrawerOpen();
  const chatAgent = agentRunSettingsStore((state) => state.chatAgent);
  const setChatAgent = agentRunSettingsStore((state) => state.setChatAgent);
  const modelByAgent = agentRunSettingsStore((state) => state.modelByAgent);
  const knownModelsByAgent = agentRunSettingsStore((state) => state.knownModelsByAgent);

  const localAgent = chatAgent === 'vexlor' ? 'claude' : chatAgent;
  const isLocal = chatAgent !== 'vexlor';
  const owner = workspace?.githubOrg || null;
  const repos = project?.repos ?? [];
  const reposAvailable = owner !== null && repos.length > 0;

  const managed = useProjectAgentSession(project?.id, locale, pageContext);
  const local = useLocalAgentChat({
    agent: localAgent,
    enabled: isLocal && !!project && reposAvailable,
    prepare: isOpen && isLocal && localAgent === 'claude',
    sessionKey: project?.id ?? '',
    owner,
    repos,
    projectName: project?.name ?? '',
    locale,
    pageContext,
  });
  const [managedModel, setManagedModel] = useState<string>(DEFAULT_MANAGED_AGENT_MODEL);

  const phase = isLocal ? local.phase : managed.phase;
  const items = isLocal ? local.items : managed.items;
  const rawError = isLocal ? local.errorMessage : managed.errorMessage;
  const errorMessage = rawError === REPO_CLONE_FORBIDDEN ? t('repoCloneForbidden') : rawError;
  const disabled = !project || (isLocal && !reposAvailable);

  const agentLabel = t(AGENT_LABEL_KEYS[localAgent]);
  const sessionReported = local.modelChoices.length > 0;
  const modelValue = sessionReported ? (local.sessionModel ?? '') : (modelByAgent[localAgent] ?? '');
  const modelEntries = sessionReported ? local.modelChoices : (knownModelsByAgent[localAgent] ?? []);

  // Hidden only while a turn is under way: between turns the user may change the model or the agent.
  const accessory = isBusyPhase(phase) ? null : (
    <div data-slot="agent-choice" className="flex min-w-0 items-center gap-1.5">
      <select
        aria-label={t('agent')}
        title={t('agent')}
        className={selectClass}
        value={chatAgent}
        onChange={(event) => setChatAgent(event.target.value as ChatAgent)}
      >
        {CHAT_AGENTS.map((agent) => (
          <option key={agent} value={agent}>
            {t(AGENT_LABEL_KEYS[agent])}
          </option>
        ))}
      </select>
      {isLocal ? (
        <select aria-label={t('model')} title={t('model')} className={selectClass} value={modelValue} onChange={(event) => local.selectModel(event.target.value)}>
          {!sessionReported && <option value="">{t('defaultModel', { agent: agentLabel })}</option>}
          {modelEntries.map((model) => (
            <option key={model.value} value={model.value}>
              {model.name}
            </option>
          ))}
        </select>
      ) : (
        <ManagedModelPicker value={managedModel} onChange={setManagedModel} disabled={disabled} />
      )}
    </div>
  );

  const [firstPermission] = local.pendingPermissions;
  const beforeComposer =
    isLocal && firstPermission ? (
      <PermissionPrompt permission={firstPermission} extraCount={local.pendingPermissions.length - 1} onRespond={local.respondPermission} />
    ) : isLocal && !reposAvailable ? (
      <div data-slot="no-repositories" role="status" className="mx-3 mb-2 rounded-md border border-amber-500/50 bg-amber-500/10 p-2 text-xs">
        {t('noRepositories')}
      </div>
    ) : null;

  return (
    <AgentChatPanel
      phase={phase}
      items={items}
      errorMessage={errorMessage}
      disabled={disabled}
      pageContext={pageContext}
      composerAccessory={accessory}
      beforeComposer={beforeComposer}
      onStart={(text) => (isLocal ? local.start(text) : managed.start(text, managedModel))}
      onSendMessage={isLocal ? local.sendMessage : managed.sendMessage}
      onInterrupt={isLocal ? local.interrupt : managed.interrupt}
    />
  );
}
