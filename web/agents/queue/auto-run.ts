// Automatic runs of queued sessions inside the desktop shell. The run's state
// lives in a store of the window, not in the panel that started it: a return
// to the page finds the live run's box and keeps the one-run-at-a-time rule.
import { create } from 'zustand';
import { sendAgentPermission, startAgentRun, stopAgentRun, type AgentEvent, type LocalAgentName } from '../../app/agents/native-commands';
import { requestRepoToken } from '../../app/cloud/functions';
import { errorMessage } from '../../app/desktop/bridge';
import { readConfigOptions } from '../local-chat/chat-model';
import { createMcpToken, mcpEndpointUrl, revokeMcpToken } from '../settings/mcp-tokens';
import { agentRunSettingsStore } from '../settings/run-settings';
import { autoRunReducer, initialAutoRunState, withoutPermission, type AutoRunState } from './auto-run-model';
import { resolveQueuedSessionVaults } from './queue-data';
import { buildQueuedSessionPrompt, type QueuedLocalSession } from './queue-model';

export const AUTO_RUN_TOKEN_NAME = 'Claude Code (Desktop auto-run)';

export interface AutoRunOptions {
  unattended: boolean;
  agent: LocalAgentName;
  modelId: string | null;
}

export interface AutoRunStoreState {
  state: AutoRunState;
  /** The session whose run is live, or null. */
  runningSessionId: string | null;
  /** The session whose run is shown (the last one started), or null. */
  sessionId: string | null;
  /** That session as it was started: its row stays shown after the agent claimed it out of the queue. */
  session: QueuedLocalSession | null;
  runId: string | null;
  /** Grows whenever a run's token was made or revoked, so token lists can refresh. */
  tokenRevision: number;
  start(session: QueuedLocalSession, options: AutoRunOptions): Promise<void>;
  respond(requestId: string, optionId: string): void;
  stop(): void;
}

/** The token of one run, taken out exactly once, by whichever of exit or a failed start comes first. */
class TokenHolder {
  private id: string | null = null;
  set(id: string): void {
    this.id = id;
  }
  take(): string | null {
    const id = this.id;
    this.id = null;
    return id;
  }
}

export function createAutoRunStore() {
  // Each start is one generation: events of an earlier run still revoke that run's token but no
  // longer touch what the view shows.
  let generation = 0;
  return create<AutoRunStoreState>()((set, get) => ({
    state: initialAutoRunState(),
    runningSessionId: null,
    sessionId: null,
    session: null,
    runId: null,
    tokenRevision: 0,

    async start(session, { unattended, agent, modelId }) {
      if (get().runningSessionId !== null) return;
      const mine = ++generation;
      const current = () => generation === mine;
      set({ state: initialAutoRunState(), runningSessionId: session.id, sessionId: session.id, session, runId: null });
      const token = new TokenHolder();
      const onEvent = (event: AgentEvent) => {
        if (event.kind === 'config_options') {
          const model = readConfigOptions(event.configOptions).find((option) => option.id === 'model');
          if (model && model.values.length > 0) agentRunSettingsStore.getState().rememberModels(agent, model.values);
        }
        if (event.kind === 'exit') {
          const id = token.take();
          if (id !== null) {
            revokeMcpToken(id).then(
              () => set((latest) => ({ tokenRevision: latest.tokenRevision + 1 })),
              (failure: unknown) => console.error('Failed to revoke the auto-run PAT:', failure),
            );
          }
          if (current()) set({ runningSessionId: null });
        }
        if (current()) set((latest) => ({ state: autoRunReducer(latest.state, event) }));
      };
      try {
        const repoToken = (await requestRepoToken({ owner: session.owner, scope: 'code' }))?.token ?? null;
        const { vaultName, extras } = await resolveQueuedSessionVaults(session, repoToken);
        const issued = await createMcpToken(AUTO_RUN_TOKEN_NAME, ['mcp:read', 'mcp:write']);
        token.set(issued.id);
        set((latest) => ({ tokenRevision: latest.tokenRevision + 1 }));
        const runId = `run-${session.id}-${issued.tokenPrefix}`;
        if (current()) set({ runId });
        await startAgentRun(
          {
            runId,
            vaultName,
            extraVaultNames: extras,
            prompt: buildQueuedSessionPrompt(session),
            unattended,
            sessionId: session.id,
            agent,
            modelId,
            gitToken: repoToken,
            mcpEndpoint: mcpEndpointUrl(),
            mcpToken: issued.secret,
          },
          onEvent,
        );
      } catch (failure) {
        console.error('Failed to start the autonomous agent run:', failure);
        if (current()) {
          set((latest) => ({ state: { ...latest.state, phase: 'failed', error: errorMessage(failure) }, runningSessionId: null }));
        }
        const id = token.take();
        if (id !== null) {
          await revokeMcpToken(id).then(
            () => set((latest) => ({ tokenRevision: latest.tokenRevision + 1 })),
            (revokeFailure: unknown) => console.error('Failed to revoke the orphaned auto-run PAT:', revokeFailure),
          );
        }
      }
    },

    respond(requestId, optionId) {
      const { runId } = get();
      if (runId === null) return;
      set((latest) => ({ state: withoutPermission(latest.state, requestId) }));
      sendAgentPermission(runId, requestId, optionId).catch((failure: unknown) => console.error('Failed to send the permission response:', failure));
    },

    stop() {
      const { runId } = get();
      if (runId === null) return;
      stopAgentRun(runId).catch((failure: unknown) => console.error('Failed to stop the agent run:', failure));
    },
  }));
}

/** The automatic run of this window. */
export const autoRunStore = createAutoRunStore();

/** The automatic run: its state, which session it belongs to, and its actions. */
export function useAutoRun() {
  const state = autoRunStore((store) => store.state);
  const runningSessionId = autoRunStore((store) => store.runningSessionId);
  const sessionId = autoRunStore((store) => store.sessionId);
  const session = autoRunStore((store) => store.session);
  const { start, respond, stop } = autoRunStore.getState();
  return { state, runningSessionId, sessionId, session, start, respond, stop };
}
