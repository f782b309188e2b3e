// @vitest-environment node
import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { canonicalJson, type CanvasNode } from '../app/canvas/format';
import {
  addCanvasEdge,
  addCanvasNode,
  copyCanvasSelection,
  deleteCanvasEdge,
  deleteCanvasNode,
  moveCanvasNode,
  pasteCanvasSelection,
  readCanvas,
  seedCanvasDoc,
} from './model';
import { CanvasUndoManager, NATIVE_CANVAS_INPUT } from './undo';

const REMOTE = 'remote-session';

const card = (id: string, x = 0, extra: Record<string, unknown> = {}): CanvasNode => ({
  id,
  type: 'text',
  text: '',
  x,
  y: 0,
  width: 100,
  height: 50,
  ...extra,
});

/** Sends what each document lacks to the other, as the session would (with its own origin). */
function sync(a: Y.Doc, b: Y.Doc): void {
  Y.applyUpdate(b, Y.encodeStateAsUpdate(a, Y.encodeStateVector(b)), REMOTE);
  Y.applyUpdate(a, Y.encodeStateAsUpdate(b, Y.encodeStateVector(a)), REMOTE);
}

/** The local editor's document with its history, and a second editor's copy of the same canvas. */
function setup(nodes: CanvasNode[] = [card('A'), card('B', 300), card('C', 600)]) {
  const doc = new Y.Doc();
  seedCanvasDoc(doc, { nodes, edges: [] });
  const peer = new Y.Doc();
  sync(doc, peer);
  const conflicts: string[] = [];
  let n = 0;
  const history = new CanvasUndoManager(doc, { onConflict: (error) => conflicts.push(error.message), newId: () => `new-${(n += 1)}` });
  return { doc, peer, history, conflicts };
}

const ids = (doc: Y.Doc) => readCanvas(doc).nodes.map((node) => node.id);
const node = (doc: Y.Doc, id: string) => readCanvas(doc).nodes.find((n) => n.id === id);
const rank = (doc: Y.Doc, id: string) => (doc.getMap('canvas:nodes').get(id) as Y.Map<unknown>).get('\0rank');
const state = (doc: Y.Doc) => canonicalJson(readCanvas(doc));

describe('CanvasUndoManager', () => {
  it('undoes a creation, re-creates it under a new id with its rank on redo, and removes that on undo', () => {
    const { doc, history } = setup([card('A')]);
    addCanvasNode(doc, card('N', 50, { text: 'hello' }));
    const created = node(doc, 'N');
    const createdRank = rank(doc, 'N');
    expect(history.past.map((e) => e.kind)).toEqual(['nodes-created']);
    expect(history.undo()).toBe('done');
    expect(ids(doc)).toEqual(['A']);
    expect(doc.getMap('canvas:deletedNodes').get('N')).toBe(true);
    expect(history.redo()).toBe('done');
    expect(ids(doc)).toEqual(['A', 'new-1']);
    expect(node(doc, 'new-1')).toEqual({ ...created, id: 'new-1' });
    expect(rank(doc, 'new-1')).toBe(createdRank);
    expect(history.aliases.get('N')).toBe('new-1');
    expect(history.undo()).toBe('done');
    expect(ids(doc)).toEqual(['A']);
    expect(history.undo()).toBe('nothing');
  });

  it('brings back a deleted card with its connections under new ids, and an older move follows the alias', () => {
    const { doc, history, conflicts } = setup();
    addCanvasEdge(doc, { id: 'e1', fromNode: 'A', toNode: 'B' });
    addCanvasEdge(doc, { id: 'e2', fromNode: 'C', toNode: 'A', label: 'back' });
    moveCanvasNode(doc, 'A', { x: 10, y: 20 });
    deleteCanvasNode(doc, 'A');
    expect(history.past.map((e) => e.kind)).toEqual(['edges-created', 'edges-created', 'change', 'nodes-deleted']);
    expect(history.undo()).toBe('done');
    const read = readCanvas(doc);
    expect(read.nodes.map((n) => n.id)).toEqual(['new-1', 'B', 'C']);
    expect(read.nodes[0]).toMatchObject({ x: 10, y: 20 });
    expect(read.edges).toEqual([
      { id: 'new-2', fromNode: 'new-1', toNode: 'B' },
      { id: 'new-3', label: 'back', fromNode: 'C', toNode: 'new-1' },
    ]);
    expect(history.undo()).toBe('done');
    expect(node(doc, 'new-1')).toMatchObject({ x: 0, y: 0 });
    expect(history.redo()).toBe('done');
    expect(node(doc, 'new-1')).toMatchObject({ x: 10, y: 20 });
    expect(conflicts).toEqual([]);
  });

  it('checks a re-created card’s value before an older step changes it', () => {
    const { doc, peer, history, conflicts } = setup();
    moveCanvasNode(doc, 'A', { x: 10, y: 20 });
    deleteCanvasNode(doc, 'A');
    history.undo();
    sync(doc, peer);
    moveCanvasNode(peer, 'new-1', { x: 99, y: 99 });
    sync(doc, peer);
    const before = state(doc);
    expect(history.undo()).toBe('conflict');
    expect(conflicts).toEqual(['Canvas undo conflict']);
    expect(state(doc)).toBe(before);
    expect(history.past.map((e) => e.kind)).toEqual(['change']);
  });

  it('follows aliases through two rounds of delete, undo and redo', () => {
    const { doc, history, conflicts } = setup();
    moveCanvasNode(doc, 'A', { x: 10, y: 0 });
    deleteCanvasNode(doc, 'A');
    history.undo(); // A → new-1
    history.undo(); // move back
    expect(node(doc, 'new-1')).toMatchObject({ x: 0 });
    history.redo(); // move again
    history.redo(); // delete new-1
    expect(ids(doc)).toEqual(['B', 'C']);
    history.undo(); // new-1 → new-2
    expect(ids(doc)).toEqual(['new-2', 'B', 'C']);
    expect(node(doc, 'new-2')).toMatchObject({ x: 10 });
    history.undo();
    expect(node(doc, 'new-2')).toMatchObject({ x: 0 });
    history.redo();
    expect(node(doc, 'new-2')).toMatchObject({ x: 10 });
    expect(conflicts).toEqual([]);
    expect([...history.aliases]).toEqual([
      ['A', 'new-1'],
      ['new-1', 'new-2'],
    ]);
  });

  it('refuses to bring back a card whose connection another editor deleted', () => {
    const { doc, peer, history, conflicts } = setup();
    addCanvasEdge(doc, { id: 'e1', fromNode: 'A', toNode: 'B' });
    deleteCanvasNode(doc, 'A');
    sync(doc, peer);
    deleteCanvasEdge(peer, 'e1');
    sync(doc, peer);
    const before = state(doc);
    expect(history.undo()).toBe('conflict');
    expect(conflicts).toEqual(['Canvas undo conflict']);
    expect(state(doc)).toBe(before);
    expect(doc.getMap('canvas:nodes').size).toBe(3);
  });

  it('hands a move that another editor moved again to the Yjs manager without a conflict', () => {
    const { doc, peer, history, conflicts } = setup();
    moveCanvasNode(doc, 'A', { x: 10, y: 10 });
    sync(doc, peer);
    moveCanvasNode(peer, 'A', { x: 50, y: 50 });
    sync(doc, peer);
    // The other editor's later move left the Yjs step nothing to revert: it is dropped.
    expect(history.undo()).toBe('nothing');
    expect(history.past).toEqual([]);
    expect(conflicts).toEqual([]);
    sync(doc, peer);
    expect(state(peer)).toBe(state(doc));
    expect(node(doc, 'A')).toMatchObject({ x: 50, y: 50 });
  });

  it('keeps a moved card readable when the Yjs step cannot bring back the position another editor overwrote', () => {
    const doc = new Y.Doc();
    doc.clientID = 2;
    seedCanvasDoc(doc, { nodes: [card('A')], edges: [] });
    const peer = new Y.Doc();
    peer.clientID = 1;
    sync(doc, peer);
    const history = new CanvasUndoManager(doc, { onConflict: () => undefined });
    // Concurrent moves; ours (the higher client) wins the key.
    moveCanvasNode(peer, 'A', { x: 50, y: 50 });
    moveCanvasNode(doc, 'A', { x: 10, y: 10 });
    sync(doc, peer);
    expect(node(doc, 'A')).toMatchObject({ x: 10, y: 10 });
    expect(history.undo()).toBe('done');
    expect(node(doc, 'A')).toMatchObject({ x: 0, y: 0 });
    sync(doc, peer);
    expect(state(peer)).toBe(state(doc));
  });

  it('refuses to undo the creation of a card another editor changed', () => {
    const { doc, peer, history, conflicts } = setup([]);
    addCanvasNode(doc, card('N'));
    sync(doc, peer);
    moveCanvasNode(peer, 'N', { x: 5, y: 5 });
    sync(doc, peer);
    expect(history.undo()).toBe('conflict');
    expect(ids(doc)).toEqual(['N']);
    expect(conflicts).toHaveLength(1);
  });

  it('removes a paste of two cards and a connection in one step', () => {
    const { doc, history } = setup();
    addCanvasEdge(doc, { id: 'e1', fromNode: 'A', toNode: 'B' });
    const text = copyCanvasSelection(doc, ['A', 'B']);
    let i = 0;
    pasteCanvasSelection(doc, text, { x: 40, y: 40 }, () => `p${(i += 1)}`);
    expect(readCanvas(doc).edges).toHaveLength(2);
    expect(history.past.at(-1)?.kind).toBe('nodes-created');
    expect(history.undo()).toBe('done');
    expect(ids(doc)).toEqual(['A', 'B', 'C']);
    expect(readCanvas(doc).edges.map((e) => e.id)).toEqual(['e1']);
    expect(history.redo()).toBe('done');
    expect(readCanvas(doc).edges.map((e) => [e.fromNode, e.toNode])).toContainEqual(['new-1', 'new-2']);
  });

  it('brings back every drawing of one eraser sweep in one step', () => {
    const draw = (id: string, x: number) => card(id, x, { kind: 'draw', points: [0, 0, 5, 5] });
    const { doc, history } = setup([card('A'), draw('d1', 0), draw('d2', 10), draw('d3', 20)]);
    doc.transact(() => ['d1', 'd2', 'd3'].forEach((id) => deleteCanvasNode(doc, id)));
    expect(history.past).toHaveLength(1);
    history.undo();
    expect(readCanvas(doc).nodes.filter((n) => n.kind === 'draw')).toHaveLength(3);
    history.redo();
    expect(ids(doc)).toEqual(['A']);
  });

  it('records nothing for a transaction that deletes one card and adds another', () => {
    const { doc, history } = setup();
    doc.transact(() => {
      deleteCanvasNode(doc, 'A');
      addCanvasNode(doc, card('Z'));
    });
    expect(history.past).toEqual([]);
  });

  it('records each typing transaction as a step of its own, and undo reaches a move made before', () => {
    const { doc, history } = setup([card('A', 0, { text: 'ab' })]);
    const text = (doc.getMap('canvas:nodes').get('A') as Y.Map<unknown>).get('text') as Y.Text;
    moveCanvasNode(doc, 'A', { x: 7, y: 7 });
    const binding = { name: 'card-text-binding' };
    history.addTrackedOrigin(binding);
    doc.transact(() => text.insert(2, 'c'), binding);
    doc.transact(() => text.insert(3, 'd'), binding);
    doc.transact(() => text.insert(0, 'x'), 'untracked');
    expect(history.past.map((e) => e.kind)).toEqual(['change', 'change', 'change']);
    const last = history.past.at(-1);
    expect(last?.kind === 'change' && last.after.nodes.get('A')).toEqual({ text: 'abcd' });
    history.undo();
    history.undo();
    expect(node(doc, 'A')?.text).toBe('xab');
    history.undo();
    expect(node(doc, 'A')).toMatchObject({ x: 0, y: 0 });
  });

  it('undoes and redoes connections under new ids', () => {
    const { doc, history, conflicts } = setup();
    addCanvasEdge(doc, { id: 'e1', fromNode: 'A', toNode: 'B', label: 'x' });
    deleteCanvasEdge(doc, 'e1');
    expect(history.past.map((e) => e.kind)).toEqual(['edges-created', 'edges-deleted']);
    history.undo();
    expect(readCanvas(doc).edges).toEqual([{ id: 'new-1', label: 'x', fromNode: 'A', toNode: 'B' }]);
    history.undo();
    expect(readCanvas(doc).edges).toEqual([]);
    history.redo();
    expect(readCanvas(doc).edges.map((e) => e.id)).toEqual(['new-2']);
    history.redo();
    expect(readCanvas(doc).edges).toEqual([]);
    expect(conflicts).toEqual([]);
  });

  it('does not bring back a connection to a card that came back under a new id', () => {
    const { doc, history, conflicts } = setup();
    addCanvasEdge(doc, { id: 'e1', fromNode: 'A', toNode: 'B' });
    deleteCanvasEdge(doc, 'e1');
    deleteCanvasNode(doc, 'B');
    history.undo();
    expect(ids(doc)).toEqual(['A', 'new-1', 'C']);
    expect(history.undo()).toBe('conflict');
    expect(conflicts).toEqual(['Canvas undo conflict']);
    expect(readCanvas(doc).edges).toEqual([]);
  });

  it('refuses to restore a connection whose end card is deleted', () => {
    const { doc, peer, history, conflicts } = setup();
    addCanvasEdge(doc, { id: 'e1', fromNode: 'A', toNode: 'B' });
    deleteCanvasEdge(doc, 'e1');
    sync(doc, peer);
    deleteCanvasNode(peer, 'B');
    sync(doc, peer);
    const before = state(doc);
    expect(history.undo()).toBe('conflict');
    expect(conflicts).toEqual(['Canvas undo conflict']);
    expect(state(doc)).toBe(before);
    expect(doc.getMap('canvas:edges').size).toBe(1);
  });

  it('neither records nor reverts another editor’s edits, and records native input fields', () => {
    const { doc, peer, history } = setup();
    moveCanvasNode(peer, 'B', { x: 1, y: 1 });
    addCanvasNode(peer, card('P'));
    sync(doc, peer);
    expect(history.past).toEqual([]);
    doc.transact(() => (doc.getMap('canvas:nodes').get('A') as Y.Map<unknown>).set('\0position', { x: 3, y: 3 }), NATIVE_CANVAS_INPUT);
    expect(history.past.map((e) => e.kind)).toEqual(['change']);
    history.undo();
    expect(node(doc, 'A')).toMatchObject({ x: 0 });
    expect(node(doc, 'B')).toMatchObject({ x: 1 });
    expect(ids(doc)).toContain('P');
  });

  it('empties the future on a new edit and stops recording when destroyed', () => {
    const { doc, history } = setup();
    moveCanvasNode(doc, 'A', { x: 1, y: 1 });
    history.undo();
    expect(history.future).toHaveLength(1);
    moveCanvasNode(doc, 'B', { x: 1, y: 1 });
    expect(history.future).toEqual([]);
    expect(history.yjs.redoStack).toEqual([]);
    history.destroy();
    moveCanvasNode(doc, 'C', { x: 1, y: 1 });
    expect(history.past).toEqual([]);
  });
});
