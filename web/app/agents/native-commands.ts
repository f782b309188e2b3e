// The native commands of local agent runs, one thin wrapper each. Commands
// that start a run take the handler of the run's event stream and open a
// fresh channel for it on every call.
import { createChannel, invokeCommand } from '../desktop/bridge';

/** One record of a run's event stream: a JSON object whose `kind` names it. */
export type AgentEvent = { kind: string; [field: string]: unknown };

export type LocalAgentName = 'claude' | 'codex';

export interface StartAgentChatArgs {
  runId: string;
  vaultName: string;
  extraVaultNames: readonly string[];
  /** The first prompt, or null to start the session without one. */
  prompt: string | null;
  agent: LocalAgentName;
  modelId: string | null;
  gitToken: string | null;
  mcpEndpoint: string;
  mcpToken: string;
}

export interface StartAgentRunArgs extends Omit<StartAgentChatArgs, 'prompt'> {
  prompt: string;
  unattended: boolean;
  /** The queued session the run works on: the run may claim and complete it unasked. */
  sessionId?: string;
}

export interface JsRuntime {
  found: boolean;
  kind: 'node' | 'bun' | null;
  path: string | null;
}

function eventChannel(onEvent: (event: AgentEvent) => void) {
  return createChannel<AgentEvent>((message) => onEvent(message));
}

export async function startAgentChat(args: StartAgentChatArgs, onEvent: (event: AgentEvent) => void): Promise<void> {
  await invokeCommand('start_agent_chat', { ...args, extraVaultNames: [...args.extraVaultNames], onEvent: eventChannel(onEvent) });
}

export async function startAgentRun(args: StartAgentRunArgs, onEvent: (event: AgentEvent) => void): Promise<void> {
  await invokeCommand('start_agent_run', { ...args, extraVaultNames: [...args.extraVaultNames], onEvent: eventChannel(onEvent) });
}

export async function sendAgentChatMessage(runId: string, text: string): Promise<void> {
  await invokeCommand('send_agent_chat_message', { runId, text });
}

export async function interruptAgentChat(runId: string): Promise<void> {
  await invokeCommand('interrupt_agent_chat', { runId });
}

export async function setAgentChatConfig(runId: string, configId: string, valueId: string): Promise<void> {
  await invokeCommand('set_agent_chat_config', { runId, configId, valueId });
}

export async function sendAgentPermission(runId: string, requestId: string, optionId: string): Promise<void> {
  await invokeCommand('send_agent_permission', { runId, requestId, optionId });
}

export async function stopAgentRun(runId: string): Promise<void> {
  await invokeCommand('stop_agent_run', { runId });
}

export function detectJsRuntime(): Promise<JsRuntime> {
  return invokeCommand<JsRuntime>('detect_js_runtime');
}
