// The live view of one automatic run, folded from the run's events. Pure
// functions only: the store applies them to its latest state.
//
// The timeline is kept as sealed blocks of a fixed size plus an open tail, so a
// message chunk folded into a long run copies only the tail, not every item.
import type { AgentEvent } from '../../app/agents/native-commands';
import { readConfigOptions, readPermissionRequest, type AgentConfigOption, type AgentPermissionRequest } from '../local-chat/chat-model';

export type AutoRunPhase = 'idle' | 'starting' | 'authenticating' | 'running' | 'done' | 'stopped' | 'failed';

export interface AutoRunTextItem {
  id: number;
  type: 'message' | 'thought';
  text: string;
}

export interface AutoRunToolItem {
  id: number;
  type: 'tool_call';
  toolCallId: string;
  title: string;
  kind: string;
  status: string;
  locations: string[];
}

export type AutoRunTimelineItem = AutoRunTextItem | AutoRunToolItem;

export interface AutoRunPlanEntry {
  content: string;
  priority: string;
  status: string;
}

export const TIMELINE_BLOCK = 32;

export interface AutoRunTimeline {
  /** Full blocks of `TIMELINE_BLOCK` items each, never changed once sealed except by a tool call update. */
  readonly blocks: readonly (readonly AutoRunTimelineItem[])[];
  readonly tail: readonly AutoRunTimelineItem[];
  readonly length: number;
  /** Where each tool call sits in the timeline. */
  readonly toolIndex: Readonly<Record<string, number>>;
}

export interface AutoRunState {
  phase: AutoRunPhase;
  timeline: AutoRunTimeline;
  nextItemId: number;
  plan: AutoRunPlanEntry[];
  pendingPermissions: AgentPermissionRequest[];
  configOptions: AgentConfigOption[];
  stopReason: string | null;
  error: string | null;
}

export const emptyTimeline: AutoRunTimeline = Object.freeze({ blocks: [], tail: [], length: 0, toolIndex: {} });

export const initialAutoRunState = (): AutoRunState => ({
  phase: 'idle',
  timeline: emptyTimeline,
  nextItemId: 0,
  plan: [],
  pendingPermissions: [],
  configOptions: [],
  stopReason: null,
  error: null,
});

/** The timeline's items in order. */
export function timelineItems(timeline: AutoRunTimeline): AutoRunTimelineItem[] {
  return [...timeline.blocks.flat(), ...timeline.tail];
}

export function timelineAt(timeline: AutoRunTimeline, index: number): AutoRunTimelineItem | undefined {
  if (index < 0 || index >= timeline.length) return undefined;
  const sealed = timeline.blocks.length * TIMELINE_BLOCK;
  return index < sealed ? timeline.blocks[Math.floor(index / TIMELINE_BLOCK)][index % TIMELINE_BLOCK] : timeline.tail[index - sealed];
}

function append(timeline: AutoRunTimeline, item: AutoRunTimelineItem): AutoRunTimeline {
  const toolIndex = item.type === 'tool_call' ? { ...timeline.toolIndex, [item.toolCallId]: timeline.length } : timeline.toolIndex;
  if (timeline.tail.length === TIMELINE_BLOCK) {
    return { blocks: [...timeline.blocks, timeline.tail], tail: [item], length: timeline.length + 1, toolIndex };
  }
  return { blocks: timeline.blocks, tail: [...timeline.tail, item], length: timeline.length + 1, toolIndex };
}

function replace(timeline: AutoRunTimeline, index: number, item: AutoRunTimelineItem): AutoRunTimeline {
  const sealed = timeline.blocks.length * TIMELINE_BLOCK;
  if (index >= sealed) {
    const tail = timeline.tail.slice();
    tail[index - sealed] = item;
    return { ...timeline, tail };
  }
  const at = Math.floor(index / TIMELINE_BLOCK);
  const block = timeline.blocks[at].slice();
  block[index % TIMELINE_BLOCK] = item;
  const blocks = timeline.blocks.slice();
  blocks[at] = block;
  return { ...timeline, blocks };
}

type Json = Record<string, unknown>;
const isObject = (value: unknown): value is Json => typeof value === 'object' && value !== null && !Array.isArray(value);
const isString = (value: unknown): value is string => typeof value === 'string';

function appendChunk(state: AutoRunState, type: 'message' | 'thought', content: unknown): AutoRunState {
  if (!isObject(content) || content.type !== 'text' || !isString(content.text)) return state;
  const { timeline } = state;
  const last = timelineAt(timeline, timeline.length - 1);
  if (last && last.type === type) {
    return { ...state, timeline: replace(timeline, timeline.length - 1, { ...last, text: last.text + content.text }) };
  }
  return {
    ...state,
    timeline: append(timeline, { id: state.nextItemId, type, text: content.text }),
    nextItemId: state.nextItemId + 1,
  };
}

function locationsOf(value: unknown): string[] | undefined {
  if (!Array.isArray(value)) return undefined;
  return value.filter((entry): entry is { path: string } => isObject(entry) && isString(entry.path)).map((entry) => entry.path);
}

function applyToolCall(state: AutoRunState, update: Json): AutoRunState {
  const toolCallId = update.toolCallId;
  if (!isString(toolCallId)) return state;
  const fields: Partial<Pick<AutoRunToolItem, 'title' | 'kind' | 'status' | 'locations'>> = {};
  if (isString(update.title)) fields.title = update.title;
  if (isString(update.kind)) fields.kind = update.kind;
  if (isString(update.status)) fields.status = update.status;
  const locations = locationsOf(update.locations);
  if (locations !== undefined) fields.locations = locations;

  const { timeline } = state;
  const index = Object.hasOwn(timeline.toolIndex, toolCallId) ? timeline.toolIndex[toolCallId] : undefined;
  const existing = index === undefined ? undefined : timelineAt(timeline, index);
  if (index !== undefined && existing?.type === 'tool_call') {
    return { ...state, timeline: replace(timeline, index, { ...existing, ...fields }) };
  }
  const item: AutoRunToolItem = {
    id: state.nextItemId,
    type: 'tool_call',
    toolCallId,
    title: fields.title ?? toolCallId,
    kind: fields.kind ?? 'other',
    status: fields.status ?? 'pending',
    locations: fields.locations ?? [],
  };
  return { ...state, timeline: append(timeline, item), nextItemId: state.nextItemId + 1 };
}

function readPlan(entries: unknown): AutoRunPlanEntry[] {
  if (!Array.isArray(entries)) return [];
  return entries
    .filter((entry): entry is AutoRunPlanEntry => isObject(entry) && isString(entry.content) && isString(entry.priority) && isString(entry.status))
    .map(({ content, priority, status }) => ({ content, priority, status }));
}

/** Folds one session update of the agent into the run's view. */
export function applyAutoRunSessionUpdate(state: AutoRunState, update: Json): AutoRunState {
  switch (update.sessionUpdate) {
    case 'agent_message_chunk':
      return appendChunk(state, 'message', update.content);
    case 'agent_thought_chunk':
      return appendChunk(state, 'thought', update.content);
    case 'tool_call':
    case 'tool_call_update':
      return applyToolCall(state, update);
    case 'plan':
      return { ...state, plan: readPlan(update.entries) };
    case 'config_option_update':
      return { ...state, configOptions: readConfigOptions(update.configOptions) };
    default:
      return state;
  }
}

const TERMINAL: ReadonlySet<AutoRunPhase> = new Set(['done', 'stopped', 'failed']);

export function isTerminalPhase(phase: AutoRunPhase): boolean {
  return TERMINAL.has(phase);
}

/** The next state of an automatic run after one event of its run. */
export function autoRunReducer(state: AutoRunState, event: AgentEvent): AutoRunState {
  switch (event.kind) {
    case 'status':
      return { ...state, phase: event.status === 'running' ? 'running' : event.status === 'authenticating' ? 'authenticating' : 'starting' };
    case 'config_options':
      return { ...state, configOptions: readConfigOptions(event.configOptions) };
    case 'session_update':
      return isObject(event.update) ? applyAutoRunSessionUpdate(state, event.update) : state;
    case 'permission_request': {
      const request = readPermissionRequest(event);
      if (request === null || state.pendingPermissions.some((pending) => pending.id === request.id)) return state;
      return { ...state, pendingPermissions: [...state.pendingPermissions, request] };
    }
    case 'result': {
      const stopReason = isString(event.stopReason) ? event.stopReason : 'end_turn';
      const phase: AutoRunPhase = stopReason === 'end_turn' ? 'done' : stopReason === 'cancelled' ? 'stopped' : 'failed';
      return { ...state, stopReason, phase, pendingPermissions: [] };
    }
    case 'error':
      return { ...state, phase: 'failed', error: isString(event.message) ? event.message : 'agent run failed', pendingPermissions: [] };
    case 'exit': {
      if (isTerminalPhase(state.phase)) return { ...state, pendingPermissions: [] };
      const phase: AutoRunPhase = event.stopped === true ? 'stopped' : typeof event.code === 'number' && event.code !== 0 ? 'failed' : 'done';
      return { ...state, phase, pendingPermissions: [] };
    }
    default:
      return state;
  }
}

/** The state once a permission request has been answered. */
export function withoutPermission(state: AutoRunState, requestId: string): AutoRunState {
  return { ...state, pendingPermissions: state.pendingPermissions.filter((request) => request.id !== requestId) };
}

/** The glyph shown for a plan entry's or tool call's status. */
export function statusGlyph(status: string): string {
  switch (status) {
    case 'completed':
      return '\u2713';
    case 'failed':
      return '\u2717';
    case 'in_progress':
      return '\u25b8';
    default:
      return '\u00b7';
  }
}
