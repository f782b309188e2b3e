import { useQueryClient } from '@tanstack/react-query';
import { useCallback, useRef } from 'react';
import { invokeAgentFunction, isManagedAgentModel } from '../../app/agents/managed-agent';
import type { PageContext } from '../../app/shell/page-context';
import { workKeys } from '../../app/work/keys';
import type { AgentSessionApi, AgentSessionStart, AgentSessionSync, ManagedAgentEvent } from './managed-session';
import { useManagedAgentSession, type ManagedAgentSession } from './use-managed-agent-session';

/** The managed agent of one project, over the `agent` function. */
export function useProjectAgentSession(projectId: string | null | undefined, locale: string, pageContext: PageContext | null): ManagedAgentSession {
  const queryClient = useQueryClient();
  const latest = useRef({ projectId, locale, pageContext });
  latest.current = { projectId, locale, pageContext };

  const apiRef = useRef<AgentSessionApi | null>(null);
  apiRef.current ??= {
    async start(instruction, model) {
      const { projectId: project, locale: currentLocale, pageContext: context } = latest.current;
      if (!project) throw new Error('project is not selected');
      return invokeAgentFunction<AgentSessionStart>({
        action: 'start',
        projectId: project,
        instruction,
        locale: currentLocale,
        ...(isManagedAgentModel(model) ? { model } : {}),
        ...(context ? { pageContext: context } : {}),
      });
    },
    sendMessage: (sessionId, text) => invokeAgentFunction({ action: 'message', sessionId, text }),
    interrupt: (sessionId) => invokeAgentFunction({ action: 'interrupt', sessionId }),
    sync: (sessionId, ensureRelay) => invokeAgentFunction<AgentSessionSync>({ action: 'sync', sessionId, ensureRelay }),
  };

  const onEvent = useCallback(
    (event: ManagedAgentEvent) => {
      if (event.kind !== 'status') return;
      const project = latest.current.projectId;
      const refresh = (key: readonly unknown[]) => void queryClient.invalidateQueries({ queryKey: key });
      if (event.status === 'docs-updated') {
        refresh(workKeys.entityLinks(project));
        refresh(workKeys.docs(project));
      } else if (event.status === 'work-updated') {
        refresh(workKeys.entityLinks(project));
        refresh(workKeys.issues(project));
        // The screens keep every issue in one list: refresh it too.
        refresh(workKeys.issues());
        refresh(workKeys.issueDetails());
      }
    },
    [queryClient],
  );

  return useManagedAgentSession({ api: apiRef.current, enabled: !!projectId, onEvent });
}
