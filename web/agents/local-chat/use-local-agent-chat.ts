// One local agent session at a time for the current agent and project: its
// preparation (repository token, vaults, access token), its event stream and
// the operations of the conversation.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import {
  interruptAgentChat,
  sendAgentChatMessage,
  sendAgentPermission,
  setAgentChatConfig,
  startAgentChat,
  stopAgentRun,
  type AgentEvent,
  type LocalAgentName,
} from '../../app/agents/native-commands';
import { errorMessage } from '../../app/desktop/bridge';
import { requestRepoToken } from '../../app/cloud/functions';
import { randomId } from '../../app/ids/random-id';
import type { PageContext } from '../../app/shell/page-context';
import { resolveVault } from '../../app/vaults/store';
import type { AgentTranscriptItem } from '../drawer/transcript-model';
import { createMcpToken, mcpEndpointUrl, revokeMcpToken } from '../settings/mcp-tokens';
import { agentRunSettingsStore } from '../settings/run-settings';
import {
  buildLocalChatPrompt,
  displayPhase,
  initialLocalChatState,
  localAgentChatReducer,
  readConfigOptions,
  type AgentConfigValue,
  type AgentPermissionRequest,
  type LocalChatPhase,
  type LocalChatState,
} from './chat-model';

export const LOCAL_CHAT_TOKEN_NAME = 'Local agent chat (Desktop)';

export interface LocalChatRepo {
  name: string;
  isDocs: boolean;
  defaultBranch: string;
}

export interface LocalAgentChatOptions {
  agent: LocalAgentName;
  enabled: boolean;
  prepare: boolean;
  /** The project's id, the empty string without a project. */
  sessionKey: string;
  /** The repositories' owner on the git host. */
  owner: string | null;
  repos: readonly LocalChatRepo[];
  projectName: string;
  locale: string;
  pageContext: PageContext | null;
}

export interface LocalAgentChat {
  phase: LocalChatPhase;
  items: AgentTranscriptItem[];
  errorMessage: string | null;
  pendingPermissions: AgentPermissionRequest[];
  modelChoices: AgentConfigValue[];
  sessionModel: string | null;
  start(text: string): void;
  sendMessage(text: string): void;
  interrupt(): void;
  respondPermission(requestId: string, optionId: string): void;
  selectModel(modelId: string): void;
}

/** A session being set up: superseded ones stop before they start; an instruction given meanwhile waits here. */
interface Preparation {
  identity: string;
  cancelled: boolean;
  held: string | null;
  /** Follow-ups typed after the held instruction, sent after it in order. */
  followUps: string[];
}

const identityOf = (options: LocalAgentChatOptions) => `${options.agent}:${options.sessionKey}`;

/** The repositories in resolution order: the docs repository first, then by name in locale order. */
export function orderRepos<T extends LocalChatRepo>(repos: readonly T[]): T[] {
  return [...repos].sort((a, b) => (a.isDocs === b.isDocs ? a.name.localeCompare(b.name) : a.isDocs ? -1 : 1));
}

const withUser = (state: LocalChatState, text: string): LocalChatState => ({ ...state, items: [...state.items, { kind: 'user', text }] });

export function useLocalAgentChat(options: LocalAgentChatOptions): LocalAgentChat {
  const optionsRef = useRef(options);
  useLayoutEffect(() => {
    optionsRef.current = options;
  });
  const [state, setState] = useState<LocalChatState>(initialLocalChatState);
  const runRef = useRef<string | null>(null);
  const identityRef = useRef<string | null>(null);
  const preparedRef = useRef<string | null>(null);
  const preparationRef = useRef<Preparation | null>(null);

  const revoke = (tokenId: string, logText: string) => {
    revokeMcpToken(tokenId).catch((failure: unknown) => console.error(logText, failure));
  };

  const sendFirstMessage = (runId: string, text: string) => {
    const opts = optionsRef.current;
    const prompt = buildLocalChatPrompt({ instruction: text, projectName: opts.projectName, locale: opts.locale, pageContext: opts.pageContext });
    sendAgentChatMessage(runId, prompt).catch((failure: unknown) => {
      console.error('Failed to send the first chat message:', failure);
      setState((previous) => ({ ...previous, errorMessage: errorMessage(failure) }));
    });
  };

  const sendFollowUp = (runId: string, text: string) => {
    sendAgentChatMessage(runId, text).catch((failure: unknown) => {
      console.error('Failed to send the chat message:', failure);
      setState((previous) => ({ ...previous, errorMessage: errorMessage(failure) }));
    });
  };

  const startSession = useCallback((instruction: string | null) => {
    const opts = optionsRef.current;
    if (!opts.enabled || !opts.owner || opts.repos.length === 0) return;
    const owner = opts.owner;
    const identity = identityOf(opts);
    identityRef.current = identity;
    preparedRef.current = identity;
    setState(instruction === null ? initialLocalChatState() : { ...withUser(initialLocalChatState(), instruction), phase: 'starting' });
    const preparation: Preparation = { identity, cancelled: false, held: null, followUps: [] };
    preparationRef.current = preparation;

    const handleEvent = (runId: string, tokenId: string) => (event: AgentEvent) => {
      if (event.kind === 'config_options') {
        const values = readConfigOptions(event.configOptions).find((option) => option.id === 'model')?.values ?? [];
        if (values.length > 0) agentRunSettingsStore.getState().rememberModels(opts.agent, values);
      }
      const current = runRef.current === runId;
      if (event.kind === 'exit') {
        revoke(tokenId, 'Failed to revoke the chat PAT:');
        if (current) runRef.current = null;
      }
      if (current) setState((previous) => localAgentChatReducer(previous, event));
    };

    void (async () => {
      let tokenId: string | null = null;
      let runId: string | null = null;
      try {
        const repoToken = (await requestRepoToken({ owner, scope: 'code' }))?.token ?? null;
        const vaults: string[] = [];
        for (const repo of orderRepos(opts.repos)) {
          if (preparation.cancelled) return;
          vaults.push(await resolveVault(owner, repo.name, repo.defaultBranch, repoToken));
        }
        if (preparation.cancelled) return;
        const token = await createMcpToken(LOCAL_CHAT_TOKEN_NAME, ['mcp:read', 'mcp:write']);
        tokenId = token.id;
        if (preparation.cancelled) {
          revoke(token.id, 'Failed to revoke the orphaned chat PAT:');
          return;
        }
        runId = `chat-${randomId()}`;
        runRef.current = runId;
        const model = agentRunSettingsStore.getState().modelByAgent[opts.agent];
        await startAgentChat(
          {
            runId,
            vaultName: vaults[0],
            extraVaultNames: vaults.slice(1),
            prompt: instruction === null ? null : buildLocalChatPrompt({ instruction, projectName: opts.projectName, locale: opts.locale, pageContext: opts.pageContext }),
            agent: opts.agent,
            modelId: typeof model === 'string' && model !== '' ? model : null,
            gitToken: repoToken,
            mcpEndpoint: mcpEndpointUrl(),
            mcpToken: token.secret,
          },
          handleEvent(runId, token.id),
        );
      } catch (failure) {
        if (runId !== null && runRef.current === runId) runRef.current = null;
        if (tokenId !== null) revoke(tokenId, 'Failed to revoke the orphaned chat PAT:');
        if (preparationRef.current === preparation) preparationRef.current = null;
        if (preparation.cancelled) return;
        console.error('Failed to start the local agent chat:', failure);
        if (preparation.held !== null) {
          startSession(preparation.held);
          return;
        }
        setState((previous) => ({ ...previous, phase: 'error', errorMessage: errorMessage(failure) }));
        return;
      }
      if (preparationRef.current === preparation) preparationRef.current = null;
      const held = preparation.held;
      if (held !== null && runRef.current === runId) {
        sendFirstMessage(runId, held);
        for (const text of preparation.followUps) sendFollowUp(runId, text);
      }
    })();
  }, []);

  const identity = identityOf(options);

  // A change of agent or project ends the session of the previous one.
  useEffect(() => {
    const preparation = preparationRef.current;
    if (preparation && preparation.identity !== identity) {
      preparation.cancelled = true;
      preparationRef.current = null;
      if (runRef.current === null) {
        identityRef.current = null;
        setState(initialLocalChatState());
      }
    }
    const runId = runRef.current;
    if (runId !== null && identityRef.current !== identity) {
      stopAgentRun(runId).catch((failure: unknown) => console.error('Failed to stop the superseded chat session:', failure));
      runRef.current = null;
      identityRef.current = null;
      setState(initialLocalChatState());
    }
  }, [identity]);

  // While the drawer is open, the agent is started ahead of the first instruction.
  const { prepare, enabled, owner } = options;
  const hasRepos = options.repos.length > 0;
  useEffect(() => {
    if (!prepare || !enabled || !owner || !hasRepos) return;
    if (runRef.current !== null || preparationRef.current !== null || preparedRef.current === identity) return;
    startSession(null);
  }, [prepare, enabled, owner, hasRepos, identity, startSession]);

  const start = useCallback((text: string) => {
    // A session still being set up (its start not yet confirmed) takes the instruction once it runs.
    const preparation = preparationRef.current;
    if (preparation && !preparation.cancelled && preparation.held === null) {
      preparation.held = text;
      setState((previous) => ({ ...withUser(previous, text), phase: 'starting' }));
      return;
    }
    const runId = runRef.current;
    if (runId === null) {
      startSession(text);
      return;
    }
    setState((previous) => ({ ...withUser(previous, text), phase: 'starting' }));
    sendFirstMessage(runId, text);
  }, [startSession]);

  const sendMessage = useCallback((text: string) => {
    // Behind an instruction that still waits for its session, a follow-up waits too, so the agent gets them in order.
    const preparation = preparationRef.current;
    const waiting = preparation !== null && !preparation.cancelled && preparation.held !== null;
    const runId = runRef.current;
    if (!waiting && runId === null) return;
    setState((previous) => ({ ...withUser(previous, text), phase: previous.phase === 'awaitingInput' ? 'running' : previous.phase }));
    if (waiting) preparation.followUps.push(text);
    else if (runId !== null) sendFollowUp(runId, text);
  }, []);

  const interrupt = useCallback(() => {
    const runId = runRef.current;
    if (runId === null) return;
    interruptAgentChat(runId).catch((failure: unknown) => console.error('Failed to interrupt the chat turn:', failure));
  }, []);

  const respondPermission = useCallback((requestId: string, optionId: string) => {
    const runId = runRef.current;
    if (runId === null) return;
    setState((previous) => ({ ...previous, pendingPermissions: previous.pendingPermissions.filter((request) => request.id !== requestId) }));
    sendAgentPermission(runId, requestId, optionId).catch((failure: unknown) => console.error('Failed to send the permission response:', failure));
  }, []);

  const selectModel = useCallback((modelId: string) => {
    agentRunSettingsStore.getState().setModel(optionsRef.current.agent, modelId);
    const runId = runRef.current;
    if (runId === null || modelId === '') return;
    setAgentChatConfig(runId, 'model', modelId).catch((failure: unknown) => {
      console.error('Failed to switch the session model:', failure);
      setState((previous) => ({ ...previous, errorMessage: errorMessage(failure) }));
    });
  }, []);

  const modelOption = state.configOptions.find((option) => option.id === 'model');
  return {
    phase: displayPhase(state),
    items: state.items,
    errorMessage: state.errorMessage,
    pendingPermissions: state.pendingPermissions,
    modelChoices: modelOption?.values ?? [],
    sessionModel: modelOption?.currentValue ?? null,
    start,
    sendMessage,
    interrupt,
    respondPermission,
    selectModel,
  };
}
