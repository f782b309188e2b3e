// @vitest-environment node
import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { CANVAS_CLIPBOARD_MAX_CHARS, canonicalJson, exportCanvasJson, parseCanvasJson, type CanvasDocument, type CanvasNode } from '../app/canvas/format';
import {
  addCanvasEdge,
  addCanvasNode,
  copyCanvasSelection,
  deleteCanvasEdge,
  deleteCanvasNode,
  duplicateCanvasNode,
  moveCanvasNode,
  pasteCanvasSelection,
  patchCanvasNode,
  rankAfter,
  rankBefore,
  readCanvas,
  seedCanvasDoc,
  setCanvasColor,
  setCanvasEdgeOption,
  setCanvasNodeOrder,
} from './model';

const card = (id: string, extra: Partial<CanvasNode> & Record<string, unknown> = {}): CanvasNode => ({
  id,
  type: 'text',
  x: 0,
  y: 0,
  width: 100,
  height: 50,
  text: '',
  ...extra,
});

/** A document as the service creates it: two cards A and B joined by e1, C alone. */
function fixture(): Y.Doc {
  const doc = new Y.Doc();
  seedCanvasDoc(doc, {
    theme: 'dark',
    nodes: [card('A', { text: 'alpha' }), card('B', { x: 300 }), card('C', { x: 600 })],
    edges: [{ id: 'e1', fromNode: 'A', toNode: 'B', label: 'go' }],
  });
  return doc;
}

function ids(doc: Y.Doc): string[] {
  return readCanvas(doc).nodes.map((node) => node.id);
}

function sequence(...values: string[]): () => string {
  let i = 0;
  return () => values[i++];
}

describe('ranks', () => {
  it.each([
    ['P', 'Q'],
    ['~', '~P'],
    ['~P', '~Q'],
    ['', 'P'],
    ['a~', 'b'],
  ])('after %j comes %j', (rank, next) => {
    expect(rankAfter(rank)).toBe(next);
    expect(next > rank).toBe(true);
  });

  it.each([
    ['P', 'OP'],
    ['!!P', '!!OP'],
    ['a', '`P'],
  ])('before %j comes %j', (rank, previous) => {
    expect(rankBefore(rank)).toBe(previous);
    expect(previous < rank).toBe(true);
  });

  it('has no rank before "!"', () => {
    expect(() => rankBefore('!')).toThrow('Cannot allocate canvas rank before boundary');
    expect(() => rankBefore('!!')).toThrow('Cannot allocate canvas rank before boundary');
  });
});

describe('layout', () => {
  it('stores nodes and edges under the shared names and reserved keys', () => {
    const doc = new Y.Doc();
    seedCanvasDoc(doc, { nodes: [], edges: [] });
    addCanvasNode(doc, { id: 'n', type: 'text', text: 'hi', x: 3, y: 4, width: 5, height: 6, color: '2', custom: { a: 1 } });
    addCanvasNode(doc, card('m'));
    addCanvasEdge(doc, { id: 'e', toNode: 'n', toSide: 'left', fromNode: 'm', label: 'L', fromEnd: 'arrow' });
    const nodes = doc.getMap('canvas:nodes');
    const n = nodes.get('n') as Y.Map<unknown>;
    expect(Array.from(n.keys())).toEqual(['id', 'type', 'text', 'color', 'custom', '\0position', '\0size', '\0rank']);
    expect(n.get('text')).toBeInstanceOf(Y.Text);
    expect((n.get('text') as Y.Text).toString()).toBe('hi');
    expect(n.get('\0position')).toEqual({ x: 3, y: 4 });
    expect(n.get('\0size')).toEqual({ width: 5, height: 6 });
    expect(n.get('\0rank')).toBe('P');
    expect((nodes.get('m') as Y.Map<unknown>).get('\0rank')).toBe('Q');
    const e = doc.getMap('canvas:edges').get('e') as Y.Map<unknown>;
    expect(Array.from(e.keys())).toEqual(['id', 'label', 'fromEnd', '\0endpoints']);
    expect(Object.keys(e.get('\0endpoints') as object)).toEqual(['toNode', 'toSide', 'fromNode']);
    const meta = doc.getMap('canvas:meta');
    expect(meta.toJSON()).toEqual({ initialized: true, schemaVersion: 1 });
    deleteCanvasNode(doc, 'n');
    deleteCanvasEdge(doc, 'e');
    expect(doc.getMap('canvas:deletedNodes').toJSON()).toEqual({ n: true });
    expect(doc.getMap('canvas:deletedEdges').toJSON()).toEqual({ e: true });
    expect(nodes.has('n')).toBe(true);
    expect(meta.toJSON()).toEqual({ initialized: true, schemaVersion: 1 });
  });

  it('stores copies, never the caller’s objects', () => {
    const doc = new Y.Doc();
    const custom = { deep: [1] };
    addCanvasNode(doc, card('n', { custom }));
    custom.deep.push(2);
    const read = readCanvas(doc);
    expect(read.nodes[0].custom).toEqual({ deep: [1] });
    (read.nodes[0].custom as { deep: number[] }).deep.push(3);
    expect(readCanvas(doc).nodes[0].custom).toEqual({ deep: [1] });
  });
});

describe('readCanvas', () => {
  it('reads extension keys first, nodes by rank, edges by id, fields before geometry', () => {
    const doc = fixture();
    doc.getMap('canvas:meta').set('extension:palette', ['1']);
    const read = readCanvas(doc);
    expect(Object.keys(read)).toEqual(['theme', 'palette', 'nodes', 'edges']);
    expect(Object.keys(read.nodes[0])).toEqual(['id', 'type', 'text', 'x', 'y', 'width', 'height']);
    expect(read.nodes[0].text).toBe('alpha');
    expect(read.edges).toEqual([{ id: 'e1', label: 'go', fromNode: 'A', toNode: 'B' }]);
    expect(ids(doc)).toEqual(['A', 'B', 'C']);
  });

  it('orders equal ranks by id', () => {
    const doc = new Y.Doc();
    addCanvasNode(doc, card('b'), 'P');
    addCanvasNode(doc, card('a'), 'P');
    addCanvasNode(doc, card('c'), 'O');
    expect(ids(doc)).toEqual(['c', 'a', 'b']);
  });

  it('fails whole on an item another editor wrote against the rules', () => {
    const doc = fixture();
    (doc.getMap('canvas:nodes').get('B') as Y.Map<unknown>).set('\0size', { width: 0, height: 5 });
    expect(() => readCanvas(doc)).toThrow('Invalid canvas node size');
  });

  it('hides the connections of a deleted card but keeps them stored and their ids used', () => {
    const doc = fixture();
    deleteCanvasNode(doc, 'A');
    expect(readCanvas(doc).edges).toEqual([]);
    expect(doc.getMap('canvas:edges').has('e1')).toBe(true);
    expect(() => addCanvasEdge(doc, { id: 'e1', fromNode: 'B', toNode: 'C' })).toThrow('Edge id already used');
    expect(() => addCanvasNode(doc, card('A'))).toThrow('Node id already used');
  });
});

describe('operations', () => {
  it('moves, patches and never removes a field by a patch', () => {
    const doc = new Y.Doc();
    addCanvasNode(doc, { id: 'g', type: 'group', x: 10, y: 20, width: 30, height: 40, label: 'old' });
    patchCanvasNode(doc, 'g', { x: 5 });
    expect(readCanvas(doc).nodes[0]).toMatchObject({ x: 5, y: 20, width: 30, height: 40, label: 'old' });
    patchCanvasNode(doc, 'g', { height: 7, label: 'new' });
    expect(readCanvas(doc).nodes[0]).toMatchObject({ x: 5, y: 20, width: 30, height: 7, label: 'new' });
    moveCanvasNode(doc, 'g', { x: -1, y: 2 });
    expect(readCanvas(doc).nodes[0]).toMatchObject({ x: -1, y: 2, label: 'new' });
    patchCanvasNode(doc, 'g', { label: undefined });
    expect(readCanvas(doc).nodes[0].label).toBe('new');
  });

  it('changes a shape card’s shape and colour', () => {
    const doc = new Y.Doc();
    addCanvasNode(doc, card('s', { kind: 'shape', shape: 'rect' }));
    patchCanvasNode(doc, 's', { shape: 'diamond' });
    setCanvasColor(doc, 'node', 's', '#AbCdEf');
    expect(readCanvas(doc).nodes[0]).toMatchObject({ shape: 'diamond', color: '#AbCdEf' });
    setCanvasColor(doc, 'node', 's', null);
    expect('color' in readCanvas(doc).nodes[0]).toBe(false);
  });

  it('sets and removes connection options', () => {
    const doc = fixture();
    setCanvasEdgeOption(doc, 'e1', 'fromSide', 'top');
    setCanvasEdgeOption(doc, 'e1', 'toEnd', 'none');
    setCanvasEdgeOption(doc, 'e1', 'lineStyle', 'straight');
    setCanvasColor(doc, 'edge', 'e1', '4');
    expect(readCanvas(doc).edges[0]).toEqual({
      id: 'e1',
      label: 'go',
      toEnd: 'none',
      lineStyle: 'straight',
      color: '4',
      fromNode: 'A',
      toNode: 'B',
      fromSide: 'top',
    });
    setCanvasEdgeOption(doc, 'e1', 'fromSide', null);
    setCanvasEdgeOption(doc, 'e1', 'label', null);
    expect(readCanvas(doc).edges[0]).toEqual({ id: 'e1', toEnd: 'none', lineStyle: 'straight', color: '4', fromNode: 'A', toNode: 'B' });
  });

  it('brings a card to the front, also when it is already there, and sends one to the back', () => {
    const doc = fixture();
    const rank = (id: string) => (doc.getMap('canvas:nodes').get(id) as Y.Map<unknown>).get('\0rank') as string;
    const before = rank('C');
    setCanvasNodeOrder(doc, 'C', 'front');
    expect(rank('C') > before).toBe(true);
    setCanvasNodeOrder(doc, 'A', 'front');
    expect(ids(doc)).toEqual(['B', 'C', 'A']);
    setCanvasNodeOrder(doc, 'A', 'back');
    expect(ids(doc)).toEqual(['A', 'B', 'C']);
    expect(rank('A')).toBe('PP'); // before B's rank Q
  });

  it('duplicates a card on top, moved, without its connections', () => {
    const doc = fixture();
    duplicateCanvasNode(doc, 'A', 'A2', { x: 40, y: 40 });
    const read = readCanvas(doc);
    expect(read.nodes.at(-1)).toEqual({ ...read.nodes[0], id: 'A2', x: 40, y: 40 });
    expect(read.edges).toHaveLength(1);
    expect(() => duplicateCanvasNode(doc, 'A', 'B', { x: 0, y: 0 })).toThrow('Node id already used');
  });

  it('writes each operation as one transaction without origin', () => {
    const doc = fixture();
    const origins: unknown[] = [];
    doc.on('afterTransaction', (tr: Y.Transaction) => origins.push(tr.origin));
    pasteCanvasSelection(doc, copyCanvasSelection(doc, ['A', 'B']), { x: 40, y: 40 }, sequence('p1', 'p2', 'p3'));
    patchCanvasNode(doc, 'A', { x: 1, width: 9 });
    setCanvasEdgeOption(doc, 'e1', 'toSide', 'top');
    expect(origins).toEqual([null, null, null]);
  });

  // Every failure is checked before the first write: the document stays as it was.
  it.each<[string, (doc: Y.Doc) => unknown, string]>([
    ['add a bad node', (d) => addCanvasNode(d, card('n', { width: 0 })), 'Invalid canvas node size'],
    ['add a used id', (d) => addCanvasNode(d, card('B')), 'Node id already used'],
    ['add a dangling edge', (d) => addCanvasEdge(d, { id: 'e2', fromNode: 'A', toNode: 'Z' }), 'Invalid canvas dangling edge'],
    ['add a used edge id', (d) => addCanvasEdge(d, { id: 'e1', fromNode: 'A', toNode: 'C' }), 'Edge id already used'],
    ['move by a fraction', (d) => moveCanvasNode(d, 'A', { x: 0.5, y: 0 }), 'Invalid position'],
    ['move a missing card', (d) => moveCanvasNode(d, 'Z', { x: 0, y: 0 }), 'Canvas node not found'],
    ['delete a missing card', (d) => deleteCanvasNode(d, 'Z'), 'Canvas node not found'],
    ['patch the id', (d) => patchCanvasNode(d, 'A', { id: 'Q' }), 'Invalid canvas node patch'],
    ['patch the type', (d) => patchCanvasNode(d, 'A', { type: 'group' }), 'Invalid canvas node patch'],
    ['patch the text', (d) => patchCanvasNode(d, 'A', { text: 'x' }), 'Invalid canvas node patch'],
    ['patch a reserved key', (d) => patchCanvasNode(d, 'A', { '\0rank': 'a' }), 'Invalid canvas node patch'],
    ['patch a bad width', (d) => patchCanvasNode(d, 'A', { width: -1 }), 'Invalid canvas node size'],
    ['patch a missing card', (d) => patchCanvasNode(d, 'Z', { x: 1 }), 'Canvas node not found'],
    ['a side that is none', (d) => setCanvasEdgeOption(d, 'e1', 'fromSide', 'middle'), 'Invalid canvas edge option'],
    ['an end that is none', (d) => setCanvasEdgeOption(d, 'e1', 'toEnd', 'circle'), 'Invalid canvas edge option'],
    ['a line style that is none', (d) => setCanvasEdgeOption(d, 'e1', 'lineStyle', 'zigzag'), 'Invalid canvas edge option'],
    ['an option that is not text', (d) => setCanvasEdgeOption(d, 'e1', 'label', 5 as never), 'Invalid canvas edge option'],
    ['the edge id as option', (d) => setCanvasEdgeOption(d, 'e1', 'id', 'x'), 'Invalid canvas edge option'],
    ['an end card as option', (d) => setCanvasEdgeOption(d, 'e1', 'fromNode', 'C'), 'Invalid canvas edge option'],
    ['the endpoints as option', (d) => setCanvasEdgeOption(d, 'e1', '\0endpoints', null), 'Invalid canvas edge option'],
    ['the colour as option', (d) => setCanvasEdgeOption(d, 'e1', 'color', '1'), 'Invalid canvas edge option'],
    ['an inherited name as option', (d) => setCanvasEdgeOption(d, 'e1', 'toString', null), 'Invalid canvas edge option'],
    ['an option of a missing edge', (d) => setCanvasEdgeOption(d, 'zz', 'label', 'x'), 'Canvas edge not found'],
    ['delete a missing edge', (d) => deleteCanvasEdge(d, 'zz'), 'Canvas edge not found'],
    ['a colour word', (d) => setCanvasColor(d, 'node', 'A', 'red'), 'Invalid canvas color'],
    ['a colour of a missing card', (d) => setCanvasColor(d, 'node', 'Z', '1'), 'Canvas item not found'],
    ['a colour of a missing edge', (d) => setCanvasColor(d, 'edge', 'zz', '1'), 'Canvas item not found'],
    ['order a missing card', (d) => setCanvasNodeOrder(d, 'Z', 'front'), 'Canvas node not found'],
    ['duplicate a missing card', (d) => duplicateCanvasNode(d, 'Z', 'Y', { x: 0, y: 0 }), 'Canvas node not found'],
  ])('%s fails and changes nothing', (_, operation, message) => {
    const doc = fixture();
    const before = Y.encodeStateVector(doc);
    expect(() => operation(doc)).toThrow(new Error(message));
    expect(Y.encodeStateVector(doc)).toEqual(before);
  });

  it('refuses operations on deleted items', () => {
    const doc = fixture();
    deleteCanvasNode(doc, 'C');
    deleteCanvasEdge(doc, 'e1');
    expect(() => moveCanvasNode(doc, 'C', { x: 1, y: 1 })).toThrow('Canvas node not found');
    expect(() => deleteCanvasNode(doc, 'C')).toThrow('Canvas node not found');
    expect(() => setCanvasEdgeOption(doc, 'e1', 'label', 'x')).toThrow('Canvas edge not found');
    expect(() => setCanvasColor(doc, 'edge', 'e1', '1')).toThrow('Canvas item not found');
    expect(() => addCanvasEdge(doc, { id: 'e9', fromNode: 'A', toNode: 'C' })).toThrow('Invalid canvas dangling edge');
  });
});

describe('copy and paste', () => {
  it('copies the chosen cards in document order with their inner connections only', () => {
    const doc = fixture();
    addCanvasEdge(doc, { id: 'e2', fromNode: 'B', toNode: 'C' });
    const clip = JSON.parse(copyCanvasSelection(doc, ['B', 'A']));
    expect(clip.format).toBe('vexlor.canvas.selection.v1');
    expect(clip.nodes.map((n: CanvasNode) => n.id)).toEqual(['A', 'B']);
    expect(clip.edges.map((e: { id: string }) => e.id)).toEqual(['e1']);
    expect(JSON.parse(copyCanvasSelection(doc, ['B'])).edges).toEqual([]);
  });

  it('refuses a selection that is not there whole', () => {
    const doc = fixture();
    deleteCanvasNode(doc, 'C');
    expect(() => copyCanvasSelection(doc, [])).toThrow('Canvas selection not found');
    expect(() => copyCanvasSelection(doc, ['A', 'C'])).toThrow('Canvas selection not found');
    expect(() => copyCanvasSelection(doc, ['Z'])).toThrow('Canvas selection not found');
  });

  it('pastes under fresh ids, moved, on top in clipboard order, connections mapped', () => {
    const doc = fixture();
    const pasted = pasteCanvasSelection(doc, copyCanvasSelection(doc, ['A', 'B']), { x: 40, y: 40 }, sequence('a2', 'b2', 'e2'));
    expect(pasted).toEqual(['a2', 'b2']);
    const read = readCanvas(doc);
    expect(read.nodes.map((n) => n.id)).toEqual(['A', 'B', 'C', 'a2', 'b2']);
    expect(read.nodes[3]).toMatchObject({ text: 'alpha', x: 40, y: 40 });
    expect(read.edges.find((e) => e.id === 'e2')).toEqual({ id: 'e2', label: 'go', fromNode: 'a2', toNode: 'b2' });
  });

  it('keeps unknown fields through copy and paste', () => {
    const doc = new Y.Doc();
    addCanvasNode(doc, JSON.parse('{"id":"n","type":"group","x":0,"y":0,"width":5,"height":5,"__proto__":{"k":1},"extra":"x"}'));
    pasteCanvasSelection(doc, copyCanvasSelection(doc, ['n']), { x: 0, y: 0 }, sequence('m'));
    const copy = readCanvas(doc).nodes[1];
    expect(Object.getOwnPropertyDescriptor(copy, '__proto__')?.value).toEqual({ k: 1 });
    expect(copy.extra).toBe('x');
  });

  const clip = (nodes: unknown[], edges: unknown[] = [], format = 'vexlor.canvas.selection.v1') => JSON.stringify({ format, nodes, edges });
  it.each<[string, string, () => string, string | RegExp]>([
    ['plain words', 'Meeting at noon', sequence('x'), /JSON/],
    ['another format', clip([card('n')], [], 'other'), sequence('x'), 'Invalid canvas clipboard'],
    ['edges not a list', JSON.stringify({ format: 'vexlor.canvas.selection.v1', nodes: [] }), sequence('x'), 'Invalid canvas clipboard'],
    ['no cards', clip([]), sequence('x'), 'Canvas selection is empty'],
    ['a connection out of the clipboard', clip([card('n')], [{ id: 'e', fromNode: 'n', toNode: 'A' }]), sequence('x', 'y'), 'Invalid canvas dangling edge'],
    ['a bad card', clip([card('n', { kind: 'draw' })]), sequence('x'), 'Invalid canvas drawing'],
    ['a card id in use', clip([card('n')]), sequence('B'), 'Canvas copy id already used'],
    ['a connection id used as new card id', clip([card('n')]), sequence('e1'), 'Canvas copy id already used'],
    ['a deleted card id', clip([card('n')]), sequence('D'), 'Canvas copy id already used'],
    ['an id drawn twice', clip([card('n'), card('m')]), sequence('x', 'x'), 'Canvas copy id already used'],
    ['an empty id', clip([card('n')]), sequence(''), 'Canvas copy id already used'],
    ['too long', ' '.repeat(CANVAS_CLIPBOARD_MAX_CHARS + 1), sequence('x'), 'Canvas selection too large'],
  ])('refuses %s and adds nothing', (_, text, newId, message) => {
    const doc = fixture();
    addCanvasNode(doc, card('D'));
    deleteCanvasNode(doc, 'D');
    const before = Y.encodeStateVector(doc);
    expect(() => pasteCanvasSelection(doc, text, { x: 40, y: 40 }, newId)).toThrow(message instanceof RegExp ? message : new Error(message));
    expect(Y.encodeStateVector(doc)).toEqual(before);
  });

  it('refuses an offset that is not whole', () => {
    const doc = fixture();
    expect(() => pasteCanvasSelection(doc, clip([card('n')]), { x: 0.5, y: 0 }, sequence('x'))).toThrow('Invalid canvas copy offset');
  });

  it('refuses a selection of 2,097,153 characters on copy and accepts one of exactly the limit on paste', () => {
    const doc = new Y.Doc();
    const bare = JSON.stringify({ format: 'vexlor.canvas.selection.v1', nodes: [card('n')], edges: [] }).length;
    addCanvasNode(doc, card('n', { text: 'x'.repeat(CANVAS_CLIPBOARD_MAX_CHARS + 1 - bare) }));
    expect(() => copyCanvasSelection(doc, ['n'])).toThrow('Canvas selection too large');
    patchCanvasNode(doc, 'n', { label: '' });
    const exact = JSON.stringify({ format: 'vexlor.canvas.selection.v1', nodes: [card('n', { text: 'x'.repeat(CANVAS_CLIPBOARD_MAX_CHARS - bare) })], edges: [] });
    expect(exact.length).toBe(CANVAS_CLIPBOARD_MAX_CHARS);
    expect(pasteCanvasSelection(doc, exact, { x: 0, y: 0 }, sequence('m'))).toEqual(['m']);
  });
});

describe('export of the model', () => {
  it('writes the metadata’s extension keys and re-parses to what was read', () => {
    const doc = fixture();
    const read = readCanvas(doc);
    const text = exportCanvasJson(read);
    expect(Object.keys(JSON.parse(text))).toEqual(['theme', 'nodes', 'edges']);
    expect(canonicalJson(parseCanvasJson(text))).toBe(canonicalJson(read as CanvasDocument));
  });
});
