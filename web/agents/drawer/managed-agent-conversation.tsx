import { useState } from 'react';
import { DEFAULT_MANAGED_AGENT_MODEL } from '../../app/agents/managed-agent';
import { useCurrentProject } from '../../app/context/hooks';
import { localeStore } from '../../app/i18n/locale-store';
import { useAgentPageContext } from '../../app/shell/page-context';
import { useProjectAgentSession } from '../session/use-project-agent-session';
import { AgentChatPanel } from './agent-chat-panel';
import { ManagedModelPicker } from './managed-model-picker';

/** The drawer's conversation with the managed cloud agent of the current project. */
export function ManagedAgentConversation() {
  const project = useCurrentProject();
  const locale = localeStore((state) => state.locale);
  const pageContext = useAgentPageContext();
  const [model, setModel] = useState<string>(DEFAULT_MANAGED_AGENT_MODEL);
  const session = useProjectAgentSession(project?.id, locale, pageContext);
  return (
    <AgentChatPanel
      phase={session.phase}
      items={session.items}
      errorMessage={session.errorMessage}
      disabled={!project}
      pageContext={pageContext}
      composerAccessory={<ManagedModelPicker value={model} onChange={setModel} disabled={!project} />}
      onStart={(text) => session.start(text, model)}
      onSendMessage={session.sendMessage}
      onInterrupt={session.interrupt}
    />
  );
}
