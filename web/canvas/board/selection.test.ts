// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { EMPTY_SELECTION, canvasSelectionReducer, selectedIds, type CanvasSelection, type CanvasSelectionAction } from './selection';

const S = (patch: Partial<CanvasSelection> = {}): CanvasSelection => ({ ...EMPTY_SELECTION, ...patch });
const doc = (nodes: string[], edges: string[] = []) => ({
  nodes: nodes.map((id) => ({ id, type: 'text' as const, x: 0, y: 0, width: 10, height: 10 })),
  edges: edges.map((id) => ({ id, fromNode: nodes[0], toNode: nodes[1] })),
});

describe('canvasSelectionReducer', () => {
  const rows: [string, CanvasSelection, CanvasSelectionAction, Partial<CanvasSelection>][] = [
    ['choose clears edge and a foreign connect', S({ edge: 'e', connecting: 'a' }), { type: 'choose', id: 'b' }, { node: 'b', edge: null, connecting: null }],
    ['choose keeps connecting from itself', S({ connecting: 'a' }), { type: 'choose', id: 'a' }, { node: 'a', connecting: 'a' }],
    ['edge by pointer keeps connecting', S({ node: 'a', connecting: 'a' }), { type: 'selectEdgeByPointer', id: 'e' }, { node: null, edge: 'e', connecting: 'a' }],
    ['edge from list', S({ node: 'a', connecting: 'a' }), { type: 'selectEdgeFromList', id: 'e' }, { node: null, edge: 'e', connecting: null }],
    ['edge from list, empty', S({ edge: 'e' }), { type: 'selectEdgeFromList', id: '' }, { edge: null }],
    ['card from search', S({ edge: 'e', connecting: 'x' }), { type: 'selectCardFromSearch', id: 'a' }, { node: 'a', edge: null, connecting: null }],
    ['pane click keeps multi ids', S({ node: 'a', edge: 'e', connecting: 'a', multi: true, multiIds: ['a'] }), { type: 'paneClick' }, { node: null, edge: null, connecting: null, multi: true, multiIds: ['a'] }],
    ['deselect node', S({ node: 'a', edge: null }), { type: 'deselectNode' }, { node: null }],
    ['removed', S({ node: 'a', edge: 'e', connecting: 'a', multi: true, multiIds: ['a', 'b'] }), { type: 'removed' }, { node: null, edge: null, connecting: null, multi: true, multiIds: [] }],
    ['created', S({ edge: 'e' }), { type: 'created', id: 'n' }, { node: 'n', edge: null }],
    ['duplicated in multi', S({ multi: true, multiIds: ['a', 'b'] }), { type: 'duplicated', ids: ['c', 'd'] }, { multiIds: ['c', 'd'], node: 'c' }],
    ['duplicated single', S({ node: 'a' }), { type: 'duplicated', ids: ['c'] }, { node: 'c', multiIds: [] }],
    ['pasted many', S({ edge: 'e', connecting: 'a' }), { type: 'pasted', ids: ['c', 'd'] }, { multi: true, multiIds: ['c', 'd'], node: 'c', edge: null, connecting: null }],
    ['pasted one leaves multi', S({ multi: true, multiIds: ['a'] }), { type: 'pasted', ids: ['c'] }, { multi: false, multiIds: [], node: 'c' }],
    ['begin connect changes nothing else', S({ node: 'a', inlineEditing: 'b' }), { type: 'beginConnect', id: 'a' }, { connecting: 'a', inlineEditing: 'b' }],
    ['toggle multi on with a card', S({ node: 'a', edge: 'e', connecting: 'a' }), { type: 'toggleMulti' }, { multi: true, multiIds: ['a'], node: 'a', edge: null, connecting: null }],
    ['toggle multi on without a card', S(), { type: 'toggleMulti' }, { multi: true, multiIds: [] }],
    ['toggle multi off keeps the card', S({ node: 'a', multi: true, multiIds: ['a', 'b'] }), { type: 'toggleMulti' }, { multi: false, multiIds: [], node: 'a' }],
    ['select many: none', S({ node: 'a', multi: true, multiIds: ['a'] }), { type: 'selectMany', ids: [] }, { node: null, multi: false, multiIds: [] }],
    ['select many: one', S({ multi: true, multiIds: ['x', 'y'] }), { type: 'selectMany', ids: ['a'] }, { node: 'a', multi: false, multiIds: [] }],
    ['select many: several', S({ edge: 'e' }), { type: 'selectMany', ids: ['a', 'b', 'c'] }, { node: 'c', multi: true, multiIds: ['a', 'b', 'c'], edge: null }],
    ['set multi ids', S({ edge: 'e', multi: true }), { type: 'setMultiIds', ids: ['a', 'b'] }, { multiIds: ['a', 'b'], node: 'b', edge: null }],
    ['set multi ids empty', S({ node: 'a', multi: true, multiIds: ['a'] }), { type: 'setMultiIds', ids: [] }, { multiIds: [], node: null }],
    ['begin inline edit', S({ edge: 'e' }), { type: 'beginInlineEdit', id: 'a' }, { node: 'a', edge: null, inlineEditing: 'a' }],
    ['end inline edit', S({ node: 'a', inlineEditing: 'a' }), { type: 'endInlineEdit' }, { node: 'a', inlineEditing: null }],
    ['choosing another card ends inline editing', S({ node: 'a', inlineEditing: 'a' }), { type: 'choose', id: 'b' }, { node: 'b', inlineEditing: null }],
    ['re-choosing the edited card keeps editing', S({ node: 'a', inlineEditing: 'a' }), { type: 'choose', id: 'a' }, { inlineEditing: 'a' }],
  ];
  it.each(rows)('%s', (_name, before, action, expected) => {
    const frozen = structuredClone(before);
    const after = canvasSelectionReducer(before, action);
    expect(after).toEqual({ ...before, ...expected });
    expect(before).toEqual(frozen);
  });

  it('reconcile drops what no longer exists and keeps the same object otherwise', () => {
    const state = S({ node: 'a', edge: 'e', connecting: 'b', multi: true, multiIds: ['a', 'b', 'c'], inlineEditing: 'a' });
    expect(canvasSelectionReducer(state, { type: 'reconcile', document: doc(['a', 'b', 'c'], ['e']) })).toBe(state);
    const after = canvasSelectionReducer(state, { type: 'reconcile', document: doc(['b', 'c']) });
    expect(after).toEqual({ ...state, node: null, edge: null, inlineEditing: null, multiIds: ['b', 'c'] });
    const gone = canvasSelectionReducer(state, { type: 'reconcile', document: doc(['a', 'c'], ['e']) });
    expect(gone).toEqual({ ...state, connecting: null, multiIds: ['a', 'c'] });
  });

  it('selectedIds: live multi ids, else the card, else none', () => {
    const live = new Set(['a', 'b']);
    expect(selectedIds(S({ multi: true, multiIds: ['a', 'gone', 'b'], node: 'b' }), live)).toEqual(['a', 'b']);
    expect(selectedIds(S({ multi: true, multiIds: [], node: 'a' }), live)).toEqual(['a']);
    expect(selectedIds(S({ node: 'a' }), live)).toEqual(['a']);
    expect(selectedIds(S(), live)).toEqual([]);
  });
});
