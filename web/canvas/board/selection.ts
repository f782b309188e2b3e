import type { CanvasDocument } from '../../app/canvas/format';

/** What is selected on the board, and the modes that depend on it. */
export interface CanvasSelection {
  node: string | null;
  edge: string | null;
  connecting: string | null;
  multi: boolean;
  multiIds: string[];
  inlineEditing: string | null;
}

export const EMPTY_SELECTION: CanvasSelection = {
  node: null,
  edge: null,
  connecting: null,
  multi: false,
  multiIds: [],
  inlineEditing: null,
};

export type CanvasSelectionAction =
  | { type: 'choose'; id: string }
  | { type: 'selectEdgeByPointer'; id: string }
  | { type: 'selectEdgeFromList'; id: string }
  | { type: 'selectCardFromSearch'; id: string }
  | { type: 'paneClick' }
  | { type: 'deselectNode' }
  | { type: 'removed' }
  | { type: 'created'; id: string }
  | { type: 'duplicated'; ids: string[] }
  | { type: 'pasted'; ids: string[] }
  | { type: 'beginConnect'; id: string }
  | { type: 'toggleMulti' }
  | { type: 'selectMany'; ids: string[] }
  | { type: 'setMultiIds'; ids: string[] }
  | { type: 'beginInlineEdit'; id: string }
  | { type: 'endInlineEdit' }
  | { type: 'reconcile'; document: Pick<CanvasDocument, 'nodes' | 'edges'> };

function step(state: CanvasSelection, action: CanvasSelectionAction): CanvasSelection {
  switch (action.type) {
    case 'choose':
      return { ...state, node: action.id, edge: null, connecting: state.connecting === action.id ? state.connecting : null };
    case 'selectEdgeByPointer':
      return { ...state, node: null, edge: action.id };
    case 'selectEdgeFromList':
      return { ...state, node: null, edge: action.id === '' ? null : action.id, connecting: null };
    case 'selectCardFromSearch':
      return { ...state, node: action.id, edge: null, connecting: null };
    case 'paneClick':
      return { ...state, node: null, edge: null, connecting: null };
    case 'deselectNode':
      return { ...state, node: null };
    case 'removed':
      return { ...state, node: null, edge: null, connecting: null, multiIds: [] };
    case 'created':
      return { ...state, node: action.id, edge: null };
    case 'duplicated':
      return state.multi
        ? { ...state, multiIds: [...action.ids], node: action.ids[0] ?? null, edge: null }
        : { ...state, node: action.ids[0] ?? null, edge: null };
    case 'pasted': {
      const many = action.ids.length > 1;
      return { ...state, multi: many, multiIds: many ? [...action.ids] : [], node: action.ids[0] ?? null, edge: null, connecting: null };
    }
    case 'beginConnect':
      return { ...state, connecting: action.id };
    case 'toggleMulti': {
      const multi = !state.multi;
      const multiIds = !multi || state.node === null ? [] : [state.node];
      return { ...state, multi, multiIds, connecting: null, edge: null };
    }
    case 'selectMany': {
      const ids = action.ids;
      if (ids.length === 0) return { ...state, node: null, edge: null, connecting: null, multi: false, multiIds: [] };
      if (ids.length === 1) return { ...state, node: ids[0], edge: null, connecting: null, multi: false, multiIds: [] };
      return { ...state, multi: true, multiIds: [...ids], node: ids[ids.length - 1], edge: null, connecting: null };
    }
    case 'setMultiIds':
      return { ...state, multiIds: [...action.ids], node: action.ids.length > 0 ? action.ids[action.ids.length - 1] : null, edge: null };
    case 'beginInlineEdit':
      return { ...state, node: action.id, edge: null, inlineEditing: action.id };
    case 'endInlineEdit':
      return { ...state, inlineEditing: null };
    case 'reconcile': {
      const cards = new Set(action.document.nodes.map((node) => node.id));
      const lines = new Set(action.document.edges.map((edge) => edge.id));
      const node = state.node !== null && !cards.has(state.node) ? null : state.node;
      const connecting = state.connecting !== null && !cards.has(state.connecting) ? null : state.connecting;
      const inlineEditing = state.inlineEditing !== null && !cards.has(state.inlineEditing) ? null : state.inlineEditing;
      const edge = state.edge !== null && !lines.has(state.edge) ? null : state.edge;
      const multiIds = state.multiIds.filter((id) => cards.has(id));
      if (
        node === state.node &&
        connecting === state.connecting &&
        inlineEditing === state.inlineEditing &&
        edge === state.edge &&
        multiIds.length === state.multiIds.length
      ) {
        return state;
      }
      return { ...state, node, connecting, inlineEditing, edge, multiIds };
    }
  }
}

/** The board's selection state machine. */
export function canvasSelectionReducer(state: CanvasSelection, action: CanvasSelectionAction): CanvasSelection {
  const next = step(state, action);
  if (next === state) return state;
  if (action.type === 'beginConnect' || action.type === 'endInlineEdit') return next;
  if (next.inlineEditing !== null && next.inlineEditing !== next.node) return { ...next, inlineEditing: null };
  return next;
}

/** The cards the selection names: the live multi ids in multi mode, else the selected card. */
export function selectedIds(selection: CanvasSelection, liveIds: ReadonlySet<string>): string[] {
  if (selection.multi && selection.multiIds.length > 0) return selection.multiIds.filter((id) => liveIds.has(id));
  return selection.node !== null ? [selection.node] : [];
}
