// The conversation of a local agent session, folded from the run's events.
// Pure functions only: the hook applies them to its latest state.
import type { AgentEvent } from '../../app/agents/native-commands';
import type { PageContext } from '../../app/shell/page-context';
import type { AgentTranscriptItem } from '../drawer/transcript-model';

export type LocalChatPhase = 'idle' | 'starting' | 'running' | 'awaitingInput' | 'error' | 'done';

export interface AgentConfigValue {
  value: string;
  name: string;
}

export interface AgentConfigOption {
  id: string;
  name: string;
  currentValue: string | null;
  values: AgentConfigValue[];
}

export interface AgentPermissionOption {
  optionId: string;
  name: string;
  kind: string;
}

export interface AgentPermissionRequest {
  id: string;
  title: string;
  toolCallId: string | null;
  options: AgentPermissionOption[];
}

export interface LocalChatState {
  phase: LocalChatPhase;
  items: AgentTranscriptItem[];
  pendingPermissions: AgentPermissionRequest[];
  configOptions: AgentConfigOption[];
  errorMessage: string | null;
  toolItemIndex: Record<string, number>;
  nextId: number;
}

export const initialLocalChatState = (): LocalChatState => ({
  phase: 'idle',
  items: [],
  pendingPermissions: [],
  configOptions: [],
  errorMessage: null,
  toolItemIndex: {},
  nextId: 0,
});

type Json = Record<string, unknown>;
const isObject = (value: unknown): value is Json => typeof value === 'object' && value !== null && !Array.isArray(value);
const isString = (value: unknown): value is string => typeof value === 'string';

function collectValues(entries: unknown[], into: AgentConfigValue[]): AgentConfigValue[] {
  for (const entry of entries) {
    if (!isObject(entry)) continue;
    if (isString(entry.value) && isString(entry.name)) into.push({ value: entry.value, name: entry.name });
    else if (Array.isArray(entry.options)) collectValues(entry.options, into);
  }
  return into;
}

/** The session's configuration options; option groups are flattened depth first. */
export function readConfigOptions(value: unknown): AgentConfigOption[] {
  if (!Array.isArray(value)) return [];
  const options: AgentConfigOption[] = [];
  for (const entry of value) {
    if (!isObject(entry) || !isString(entry.id) || !isString(entry.name) || !Array.isArray(entry.options)) continue;
    options.push({
      id: entry.id,
      name: entry.name,
      currentValue: isString(entry.currentValue) ? entry.currentValue : null,
      values: collectValues(entry.options, []),
    });
  }
  return options;
}

/** A permission request event as the prompt shows it, or null when it cannot be answered. */
export function readPermissionRequest(event: unknown): AgentPermissionRequest | null {
  if (!isObject(event) || !isString(event.id) || !isString(event.title)) return null;
  const options = Array.isArray(event.options)
    ? event.options
        .filter((option): option is AgentPermissionOption => isObject(option) && isString(option.optionId) && isString(option.name) && isString(option.kind))
        .map(({ optionId, name, kind }) => ({ optionId, name, kind }))
    : [];
  return { id: event.id, title: event.title, toolCallId: isString(event.toolCallId) ? event.toolCallId : null, options };
}

const MCP_TOOL_PREFIXES = ['mcp__vexlor__', 'mcp__vexlor-local__'];
const KIND_TOOL_NAMES: Readonly<Record<string, string>> = { read: 'read', edit: 'edit', execute: 'bash', search: 'grep' };

/** The tool name shown for a tool call: the agent's own name when it gives one, else by the call's kind. */
export function toolNameOf(update: Json): string {
  const meta = update._meta;
  const claudeCode = isObject(meta) ? meta.claudeCode : undefined;
  if (isObject(claudeCode) && isString(claudeCode.toolName)) {
    const name = claudeCode.toolName;
    const prefix = MCP_TOOL_PREFIXES.find((candidate) => name.startsWith(candidate));
    return prefix ? name.slice(prefix.length) : name.toLowerCase();
  }
  const kind = update.kind;
  return isString(kind) && Object.hasOwn(KIND_TOOL_NAMES, kind) ? KIND_TOOL_NAMES[kind] : 'unknown';
}

function appendChunk(state: LocalChatState, kind: 'response' | 'thought', content: unknown): LocalChatState {
  if (!isObject(content) || content.type !== 'text' || !isString(content.text)) return state;
  const text = content.text;
  const last = state.items.at(-1);
  if (last && last.kind === kind) {
    return { ...state, items: [...state.items.slice(0, -1), { ...last, text: (last.text ?? '') + text }] };
  }
  return { ...state, items: [...state.items, { kind, id: `msg-${state.nextId}`, text }], nextId: state.nextId + 1 };
}

function applyToolCall(state: LocalChatState, update: Json): LocalChatState {
  const toolCallId = update.toolCallId;
  if (!isString(toolCallId)) return state;
  const title = isString(update.title) ? update.title : undefined;
  const known = Object.hasOwn(state.toolItemIndex, toolCallId) ? state.toolItemIndex[toolCallId] : undefined;
  if (known !== undefined && state.items[known]?.kind === 'action') {
    if (title === undefined) return state;
    const items = state.items.slice();
    items[known] = { ...items[known], detail: title };
    return { ...state, items };
  }
  const item: AgentTranscriptItem = { kind: 'action', id: `tool-${toolCallId}`, toolName: toolNameOf(update) };
  if (title !== undefined) item.detail = title;
  return {
    ...state,
    items: [...state.items, item],
    toolItemIndex: { ...state.toolItemIndex, [toolCallId]: state.items.length },
    nextId: state.nextId + 1,
  };
}

/** Folds one session update of the agent into the conversation. */
export function applyChatSessionUpdate(state: LocalChatState, update: Json): LocalChatState {
  switch (update.sessionUpdate) {
    case 'agent_message_chunk':
      return appendChunk(state, 'response', update.content);
    case 'agent_thought_chunk':
      return appendChunk(state, 'thought', update.content);
    case 'tool_call':
    case 'tool_call_update':
      return applyToolCall(state, update);
    case 'config_option_update':
      return { ...state, configOptions: readConfigOptions(update.configOptions) };
    default:
      return state;
  }
}

/** The next state of the chat after one event of its run. */
export function localAgentChatReducer(state: LocalChatState, event: AgentEvent): LocalChatState {
  switch (event.kind) {
    case 'status':
      return { ...state, phase: event.status === 'running' ? 'running' : 'starting' };
    case 'config_options':
      return { ...state, configOptions: readConfigOptions(event.configOptions) };
    case 'session_update':
      return isObject(event.update) ? applyChatSessionUpdate(state, event.update) : state;
    case 'permission_request': {
      const request = readPermissionRequest(event);
      if (!request || state.pendingPermissions.some((pending) => pending.id === request.id)) return state;
      return { ...state, pendingPermissions: [...state.pendingPermissions, request] };
    }
    case 'result': {
      const reason = isString(event.stopReason) ? event.stopReason : 'end_turn';
      let next: LocalChatState = { ...state, phase: 'awaitingInput', pendingPermissions: [] };
      if (reason !== 'end_turn' && reason !== 'cancelled') {
        next = { ...next, items: [...state.items, { kind: 'error', id: `msg-${state.nextId}`, text: reason }], nextId: state.nextId + 1 };
      }
      return next;
    }
    case 'config_error':
      return { ...state, errorMessage: isString(event.message) ? event.message : 'failed to update the agent config' };
    case 'error':
      return { ...state, phase: 'error', errorMessage: isString(event.message) ? event.message : 'agent session failed', pendingPermissions: [] };
    case 'exit':
      return { ...state, phase: state.phase === 'error' ? 'error' : 'done', pendingPermissions: [] };
    default:
      return state;
  }
}

/** The phase the conversation shows: a session the user has not spoken to looks idle unless it failed. */
export function displayPhase(state: LocalChatState): LocalChatPhase {
  if (state.items.some((item) => item.kind === 'user')) return state.phase;
  return state.phase === 'error' ? 'error' : 'idle';
}

export interface LocalChatPromptInput {
  instruction: string;
  projectName: string;
  locale: string;
  pageContext: PageContext | null;
}

function contextLine(context: PageContext | null): string | null {
  if (!context) return null;
  if (context.type === 'doc' && context.docPath) return `The user is currently viewing the doc ${context.docPath}. Treat "this page" as that doc.`;
  if (context.type === 'issue' && context.issueId) return `The user is currently viewing the issue ${context.issueId}. Treat "this issue" as that issue.`;
  if (context.label) return `The user is currently on: ${context.label}.`;
  return null;
}

/** The first prompt of a local session: who the agent is, where it works, what the user looks at, and the instruction. */
export function buildLocalChatPrompt({ instruction, projectName, locale, pageContext }: LocalChatPromptInput): string {
  const lines = [
    `You are the Vexlor assistant working inside local clones of the project "${projectName}".`,
    'The repository clones are your working directories. Use the vexlor MCP tools to read or update Vexlor docs and work items when relevant.',
  ];
  const context = contextLine(pageContext);
  if (context !== null) lines.push(context);
  lines.push(`Respond in the user's language (locale: ${locale}).`, '', 'User instruction:', instruction);
  return lines.join('\n');
}
