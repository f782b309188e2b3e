// The managed agent's conversation as a phase machine: pure rules shared by the hook.
import type { AgentTranscriptItem } from '../drawer/transcript-model';

export type AgentSessionPhase = 'idle' | 'starting' | 'running' | 'awaitingInput' | 'error' | 'done';

/** An event of the managed agent, as the channel and `sync` deliver it. */
export type ManagedAgentEvent = AgentTranscriptItem;

export interface AgentSessionStart {
  sessionId: string;
  channelTopic: string;
}

export interface AgentSessionSync {
  events: ManagedAgentEvent[];
  /** "terminated" once the session has ended. */
  status: string;
}

/** What the session hook needs of the back end. */
export interface AgentSessionApi {
  start(instruction: string, model: string | null | undefined): Promise<AgentSessionStart>;
  sendMessage(sessionId: string, text: string): Promise<unknown>;
  interrupt(sessionId: string): Promise<unknown>;
  sync(sessionId: string, ensureRelay: boolean): Promise<AgentSessionSync>;
}

/** The phase after taking one event. */
export function phaseAfterEvent(phase: AgentSessionPhase, event: ManagedAgentEvent): AgentSessionPhase {
  if (phase === 'error' || event.kind === 'error') return 'error';
  if (event.kind === 'elicitation') return 'awaitingInput';
  if (event.kind === 'status') {
    if (event.status === 'terminated') return 'done';
    if (event.status === 'running') return 'running';
    return phase;
  }
  if (event.kind === 'thought' || event.kind === 'action' || event.kind === 'response') return 'running';
  return phase;
}

export const WATCHDOG_MS = 15_000;
