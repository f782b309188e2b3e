// What the agent conversation shows: pure rules over the transcript items,
// the tool presentation, the suggestions and the context chip.
import type { PageContext } from '../../app/shell/page-context';

/** One entry of an agent conversation (the managed session's events and the local chat's items alike). */
export interface AgentTranscriptItem {
  kind: string;
  id?: string;
  text?: string;
  toolName?: string;
  detail?: string;
  status?: string;
}

export type ToolIconName =
  | 'file-search' | 'file-pen' | 'file-x-2' | 'file-symlink' | 'folder-plus' | 'list-todo' | 'square-kanban' | 'list-checks'
  | 'link-2' | 'circle-dot' | 'pen-line' | 'signal-high' | 'tag' | 'tags' | 'milestone' | 'message-square-plus'
  | 'circle-check-big' | 'folder-tree' | 'circle-slash' | 'square-terminal' | 'file-text' | 'text-search' | 'files' | 'file-plus-2';

export interface ToolPresentation {
  icon: ToolIconName;
  /** A key of the message namespace. */
  labelKey: string;
}

export const AGENT_TOOL_PRESENTATION: Readonly<Record<string, ToolPresentation>> = Object.freeze({
  get_document: { icon: 'file-search', labelKey: 'toolGetDocument' },
  put_document: { icon: 'file-pen', labelKey: 'toolPutDocument' },
  delete_document: { icon: 'file-x-2', labelKey: 'toolDeleteDocument' },
  move_document: { icon: 'file-symlink', labelKey: 'toolMoveDocument' },
  create_folder: { icon: 'folder-plus', labelKey: 'toolCreateFolder' },
  list_work_items: { icon: 'list-todo', labelKey: 'toolListWorkItems' },
  get_work_item: { icon: 'square-kanban', labelKey: 'toolGetWorkItem' },
  list_status_options: { icon: 'list-checks', labelKey: 'toolListStatusOptions' },
  list_entity_links: { icon: 'link-2', labelKey: 'toolListEntityLinks' },
  create_work_item: { icon: 'circle-dot', labelKey: 'toolCreateWorkItem' },
  update_work_item: { icon: 'pen-line', labelKey: 'toolUpdateWorkItem' },
  set_status: { icon: 'list-checks', labelKey: 'toolSetStatus' },
  set_priority: { icon: 'signal-high', labelKey: 'toolSetPriority' },
  add_label: { icon: 'tag', labelKey: 'toolAddLabel' },
  remove_label: { icon: 'tags', labelKey: 'toolRemoveLabel' },
  set_milestone: { icon: 'milestone', labelKey: 'toolSetMilestone' },
  comment: { icon: 'message-square-plus', labelKey: 'toolComment' },
  close_work_item: { icon: 'circle-check-big', labelKey: 'toolCloseWorkItem' },
  add_sub_issue: { icon: 'folder-tree', labelKey: 'toolAddSubIssue' },
  remove_sub_issue: { icon: 'circle-slash', labelKey: 'toolRemoveSubIssue' },
  bash: { icon: 'square-terminal', labelKey: 'toolBash' },
  read: { icon: 'file-text', labelKey: 'toolRead' },
  grep: { icon: 'text-search', labelKey: 'toolGrep' },
  glob: { icon: 'files', labelKey: 'toolGlob' },
  edit: { icon: 'pen-line', labelKey: 'toolEdit' },
  write: { icon: 'file-plus-2', labelKey: 'toolWrite' },
});

export type TranscriptPhase = 'idle' | 'starting' | 'running' | 'awaitingInput' | 'error' | 'done';

export const isLivePhase = (phase: TranscriptPhase) => phase === 'starting' || phase === 'running' || phase === 'awaitingInput';
export const isBusyPhase = (phase: TranscriptPhase) => phase === 'starting' || phase === 'running';

const TEXT_KINDS = new Set(['response', 'elicitation', 'error']);

/** The entries a conversation shows: user messages and actions, and replies, questions and errors with text. */
export function visibleItems(items: readonly AgentTranscriptItem[]): AgentTranscriptItem[] {
  return items.filter((item) => item.kind === 'user' || item.kind === 'action' || (TEXT_KINDS.has(item.kind) && !!item.text));
}

export type TranscriptGroup =
  | { type: 'item'; item: AgentTranscriptItem; index: number }
  | { type: 'actions'; actions: AgentTranscriptItem[]; index: number };

/** Consecutive actions form one group; every other entry stands alone. */
export function groupItems(visible: readonly AgentTranscriptItem[]): TranscriptGroup[] {
  const groups: TranscriptGroup[] = [];
  visible.forEach((item, index) => {
    const last = groups.at(-1);
    if (item.kind === 'action' && last?.type === 'actions') last.actions.push(item);
    else if (item.kind === 'action') groups.push({ type: 'actions', actions: [item], index });
    else groups.push({ type: 'item', item, index });
  });
  return groups;
}

/** A group's settled actions and its live one: the trailing group's last action is live while the agent is busy. */
export function splitActionGroup(actions: readonly AgentTranscriptItem[], trailing: boolean, busy: boolean) {
  if (trailing && busy && actions.length > 0) return { settled: actions.slice(0, -1), live: actions.at(-1)! };
  return { settled: [...actions], live: null };
}

/** Per tool name in order of first appearance, how many settled actions used it. */
export function countTools(actions: readonly AgentTranscriptItem[]): Array<{ toolName: string | undefined; count: number }> {
  const counts = new Map<string, { toolName: string | undefined; count: number }>();
  for (const action of actions) {
    const key = action.toolName ?? '';
    const entry = counts.get(key);
    if (entry) entry.count += 1;
    else counts.set(key, { toolName: action.toolName, count: 1 });
  }
  return [...counts.values()];
}

/** How a tool's label is found: a label key of the namespace, "working" for an unnamed tool, else the name itself. */
export function toolLabelSource(toolName: string | undefined, presentation: Readonly<Record<string, ToolPresentation>>):
  | { kind: 'key'; key: string }
  | { kind: 'working' }
  | { kind: 'name'; name: string } {
  if (toolName && Object.hasOwn(presentation, toolName)) return { kind: 'key', key: presentation[toolName].labelKey };
  if (!toolName || toolName === 'unknown') return { kind: 'working' };
  return { kind: 'name', name: toolName };
}

/** "thinking" when the last item of all (shown or not) is a thought, else "working". */
export function busyLineKind(items: readonly AgentTranscriptItem[]): 'thinking' | 'working' {
  return items.at(-1)?.kind === 'thought' ? 'thinking' : 'working';
}

export const DOC_SUGGESTIONS = ['suggestDocProofread', 'suggestDocRestructure', 'suggestDocSplit'] as const;
export const ISSUE_SUGGESTIONS = ['suggestIssuePlan', 'suggestIssueBreakdown', 'suggestIssueSummarize'] as const;
export const GENERAL_SUGGESTIONS = ['suggestTriage', 'suggestScanTodos', 'suggestSprintPlan', 'suggestConnect'] as const;

export function suggestionKeysFor(context: PageContext | null): readonly string[] {
  if (context?.type === 'doc' && context.docPath) return DOC_SUGGESTIONS;
  if (context?.type === 'issue') return ISSUE_SUGGESTIONS;
  return GENERAL_SUGGESTIONS;
}

export type ContextChip =
  | { icon: 'file-text'; key: 'contextDoc'; name: string; tooltip: string }
  | { icon: 'square-kanban'; key: 'contextIssue'; label: string | null; tooltip: string | null }
  | { icon: 'compass'; key: 'contextOther'; label: string; tooltip: string };

/** The composer's context row for the page on display, or none. */
export function contextChipFor(context: PageContext | null): ContextChip | null {
  if (!context) return null;
  if (context.type === 'doc' && context.docPath) {
    const name = context.docPath.split('/').filter(Boolean).at(-1) ?? context.docPath;
    return { icon: 'file-text', key: 'contextDoc', name, tooltip: context.docPath };
  }
  if (context.type === 'issue') return { icon: 'square-kanban', key: 'contextIssue', label: context.label || null, tooltip: context.label || null };
  if (context.label) return { icon: 'compass', key: 'contextOther', label: context.label, tooltip: context.label };
  return null;
}
