// @vitest-environment node
import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import type { CanvasNode } from '../../app/canvas/format';
import { readCanvas, seedCanvasDoc, deleteCanvasNode } from '../model';
import { CanvasUndoManager } from '../undo';
import { addCard, commitDragPositions, commitSizes, commitStroke, connectCards, duplicateMany, eraseAt, movingCards, nudgeCards, removeCards } from './actions';

const card = (id: string, x: number, y: number, extra: Partial<CanvasNode> = {}): CanvasNode => ({ id, type: 'text', text: '', x, y, width: 100, height: 50, ...extra });
const group = (id: string, x: number, y: number, w: number, h: number): CanvasNode => ({ id, type: 'group', x, y, width: w, height: h, label: '' });

function setup(nodes: CanvasNode[]) {
  const doc = new Y.Doc();
  seedCanvasDoc(doc, { nodes, edges: [] });
  let n = 0;
  const history = new CanvasUndoManager(doc, { onConflict: () => {}, newId: () => `re-${(n += 1)}` });
  let transactions = 0;
  doc.on('afterTransaction', (t: Y.Transaction) => {
    if (t.local) transactions += 1;
  });
  return { doc, history, count: () => transactions, at: (id: string) => readCanvas(doc).nodes.find((node) => node.id === id) };
}

describe('board actions on the shared document', () => {
  it('moves a group with the cards wholly inside it, and the selection with the dragged card', () => {
    const nodes = [group('g', 0, 0, 400, 300), card('in', 10, 10), card('half', 350, 10), card('sel', 900, 0), card('other', 1200, 0)];
    const plain = { selected: [] as string[], multi: false, multiIds: [] as string[] };
    expect(movingCards(nodes, 'g', plain, 'drag').map((c) => c.id)).toEqual(['g', 'in']);
    const picked = { selected: ['sel', 'g'], multi: true, multiIds: ['sel', 'g'] };
    expect(movingCards(nodes, 'sel', picked, 'drag').map((c) => c.id)).toEqual(['sel', 'g', 'in']);
    // A nudge in single mode moves only the card; in multi mode the others come along.
    expect(movingCards(nodes, 'sel', { selected: ['sel'], multi: false, multiIds: [] }, 'nudge').map((c) => c.id)).toEqual(['sel']);
    expect(movingCards(nodes, 'sel', picked, 'nudge').map((c) => c.id)).toEqual(['sel', 'g', 'in']);
    // Dragging an unselected card leaves the selection behind.
    expect(movingCards(nodes, 'other', picked, 'drag').map((c) => c.id)).toEqual(['other']);
  });

  it('writes a drag stop in one transaction, rounded, skipping deleted companions', () => {
    const s = setup([card('a', 0, 0), card('b', 200, 0), card('c', 400, 0)]);
    deleteCanvasNode(s.doc, 'c');
    const before = s.count();
    const positions = new Map([['a', { x: 10.4, y: 20.6 }], ['b', { x: 210.5, y: 19.5 }], ['c', { x: 1, y: 1 }]]);
    expect(commitDragPositions(s.doc, 'a', positions)).toBe(true);
    expect(s.count() - before).toBe(1);
    expect([s.at('a')?.x, s.at('a')?.y, s.at('b')?.x, s.at('b')?.y]).toEqual([10, 21, 211, 20]);
    expect(s.at('c')).toBeUndefined();
    s.history.undo();
    expect([s.at('a')?.x, s.at('b')?.x]).toEqual([0, 200]);
  });

  it('writes nothing when the dragged card was deleted by someone else', () => {
    const s = setup([card('a', 0, 0), card('b', 200, 0)]);
    deleteCanvasNode(s.doc, 'a');
    const before = s.count();
    expect(commitDragPositions(s.doc, 'a', new Map([['a', { x: 5, y: 5 }], ['b', { x: 500, y: 5 }]]))).toBe(false);
    expect(s.count()).toBe(before);
    expect(s.at('b')?.x).toBe(200);
  });

  it('nudges companions in one transaction and skips deleted cards', () => {
    const nodes = [card('a', 0, 0), card('b', 100, 0)];
    const s = setup(nodes);
    deleteCanvasNode(s.doc, 'b');
    const before = s.count();
    nudgeCards(s.doc, nodes, 10, -10);
    expect(s.count() - before).toBe(1);
    expect([s.at('a')?.x, s.at('a')?.y]).toEqual([10, -10]);
  });

  it('writes every resized card in one transaction', () => {
    const s = setup([card('a', 0, 0), card('b', 0, 100)]);
    deleteCanvasNode(s.doc, 'b');
    const before = s.count();
    commitSizes(s.doc, new Map([['a', { width: 80, height: 60 }], ['b', { width: 300, height: 300 }]]));
    expect(s.count() - before).toBe(1);
    expect([s.at('a')?.width, s.at('a')?.height]).toEqual([80, 60]);
  });

  it('erases every drawing within reach in one step, and one undo brings them back under new ids', () => {
    const s = setup([card('note', 0, 0)]);
    commitStroke(s.doc, [{ x: 0, y: 200 }, { x: 100, y: 200 }], '1', 'd1');
    commitStroke(s.doc, [{ x: 50, y: 190 }, { x: 50, y: 260 }], null, 'd2');
    commitStroke(s.doc, [{ x: 900, y: 900 }, { x: 950, y: 950 }], null, 'far');
    expect(commitStroke(s.doc, [{ x: 1, y: 1 }], null, 'dot')).toBeNull();
    const erased = eraseAt(s.doc, readCanvas(s.doc).nodes, { x: 50, y: 200 }, 12);
    expect(erased.sort()).toEqual(['d1', 'd2']);
    expect(readCanvas(s.doc).nodes.map((n) => n.id).sort()).toEqual(['far', 'note']);
    expect(eraseAt(s.doc, readCanvas(s.doc).nodes, { x: 50, y: 200 }, 12)).toEqual([]);
    expect(s.history.undo()).toBe('done');
    const restored = readCanvas(s.doc).nodes.filter((n) => n.kind === 'draw' && n.id !== 'far');
    expect(restored).toHaveLength(2);
    expect(restored.some((n) => n.id === 'd1' || n.id === 'd2')).toBe(false);
    expect(restored.find((n) => n.color === '1')?.points).toEqual([2, 2, 102, 2]);
  });

  it('adds each card form centred on the point, and connects cards but never a card to itself', () => {
    const s = setup([]);
    const forms = ['note', 'sticky', 'shape', 'file', 'link', 'group'] as const;
    forms.forEach((form, i) => addCard(s.doc, form, { x: 1000, y: 1000 }, `c${i}`));
    const nodes = readCanvas(s.doc).nodes;
    expect(nodes.map((n) => [n.type, n.kind ?? null])).toEqual([
      ['text', null], ['text', 'sticky'], ['text', 'shape'], ['file', null], ['link', null], ['group', null],
    ]);
    for (const n of nodes) expect([n.x + n.width / 2, n.y + n.height / 2]).toEqual([1000, 1000]);
    expect(connectCards(s.doc, { from: 'c0', to: 'c0' }, 'self')).toBeNull();
    connectCards(s.doc, { from: 'c0', to: 'c1', fromSide: 'right', toSide: 'left' }, 'e1');
    connectCards(s.doc, { from: 'c1', to: 'c2' }, 'e2');
    expect(readCanvas(s.doc).edges).toEqual([
      { id: 'e1', fromNode: 'c0', fromSide: 'right', toNode: 'c1', toSide: 'left' },
      { id: 'e2', fromNode: 'c1', toNode: 'c2' },
    ]);
  });

  it('duplicates a multi-selection with its inner connections at the offset, and removes in one step', () => {
    const s = setup([card('a', 0, 0), card('b', 300, 0), card('c', 600, 0)]);
    connectCards(s.doc, { from: 'a', to: 'b' }, 'ab');
    connectCards(s.doc, { from: 'b', to: 'c' }, 'bc');
    let n = 0;
    const ids = duplicateMany(s.doc, ['a', 'b'], () => `n${(n += 1)}`);
    expect(ids).toEqual(['n1', 'n2']);
    const doc = readCanvas(s.doc);
    expect([s.at('n1')?.x, s.at('n1')?.y, s.at('n2')?.x]).toEqual([40, 40, 340]);
    expect(doc.edges.filter((e) => e.fromNode === 'n1')).toEqual([{ id: 'n3', fromNode: 'n1', toNode: 'n2' }]);
    const before = s.count();
    removeCards(s.doc, ['n1', 'n2']);
    expect(s.count() - before).toBe(1);
    expect(readCanvas(s.doc).nodes.map((x) => x.id)).toEqual(['a', 'b', 'c']);
  });
});
