import { act, renderHook } from '@testing-library/react';
import { useEffect, useState } from 'react';
import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import type { CanvasNode } from '../../app/canvas/format';
import { readCanvas, seedCanvasDoc } from '../model';
import { useCanvasBoard, type BoardClipboard } from './use-canvas-board';

const card = (id: string, x: number, y: number): CanvasNode => ({ id, type: 'text', text: id, x, y, width: 100, height: 50 });

/** The board over a real shared document that is read again after every change, as the page does. */
function mount(nodes: CanvasNode[], clipboard?: BoardClipboard) {
  const doc = new Y.Doc();
  seedCanvasDoc(doc, { nodes, edges: [] });
  let n = 0;
  const reported: (string | null)[] = [];
  const hook = renderHook(() => {
    const [canvas, setCanvas] = useState(() => readCanvas(doc));
    useEffect(() => {
      const read = () => setCanvas(readCanvas(doc));
      doc.on('update', read);
      return () => doc.off('update', read);
    }, []);
    return useCanvasBoard({ doc, canvas, clipboard, newId: () => `id${(n += 1)}`, onSelectNode: (id) => reported.push(id) });
  });
  return { doc, hook, reported, board: () => hook.result.current };
}

describe('useCanvasBoard', () => {
  it('opens with the top-left card clear of the tool palettes, wherever the cards lie', () => {
    expect(mount([card('A', -500, 40), card('B', 300, -220)]).board().viewport).toEqual({ x: 652, y: 300, zoom: 1 });
    expect(mount([]).board().viewport).toEqual({ x: 152, y: 80, zoom: 1 });
  });

  it('fits an empty board to the origin at full size', () => {
    const { board } = mount([]);
    act(() => board().panBy(-240, 130));
    act(() => board().zoomIn());
    expect(board().viewport).not.toEqual({ x: 0, y: 0, zoom: 1 });
    act(() => board().fit());
    expect(board().viewport).toEqual({ x: 0, y: 0, zoom: 1 });
  });

  it('connects the card chosen while connecting, and keeps connecting when the same card is chosen', () => {
    const { doc, board, reported } = mount([card('A', 0, 0), card('B', 300, 0)]);
    act(() => board().choose('A'));
    act(() => board().beginConnect());
    act(() => board().choose('A'));
    expect(board().selection.connecting).toBe('A');
    expect(readCanvas(doc).edges).toEqual([]);
    act(() => board().choose('B'));
    expect(readCanvas(doc).edges).toEqual([{ id: 'id1', fromNode: 'A', toNode: 'B' }]);
    expect(board().selection).toMatchObject({ node: 'B', connecting: null });
    expect(reported).toEqual(['A', 'B']);
  });

  it('selects an area in multi mode and returns to the select tool; an empty area clears and stays', () => {
    const { board } = mount([card('A', 0, 0), card('B', 200, 0), card('C', 400, 0), card('far', 2000, 0)]);
    act(() => board().setTool('area'));
    act(() => void board().selectInRect({ x: 1500, y: 1500, width: 10, height: 10 }));
    expect(board().tool).toBe('area');
    expect(board().selection).toMatchObject({ node: null, multi: false });
    act(() => void board().selectInRect({ x: -10, y: -10, width: 600, height: 100 }));
    expect(board().selection).toMatchObject({ multi: true, multiIds: ['A', 'B', 'C'], node: 'C' });
    expect(board().tool).toBe('select');
    expect(board().selectedIds).toEqual(['A', 'B', 'C']);
  });

  it('pastes only canvas selections: the board ignores other text, the paste button shows the error', async () => {
    let system = 'plain words';
    const clipboard: BoardClipboard = { readText: async () => system, writeText: async (t) => void (system = t) };
    const { doc, board } = mount([card('A', 0, 0)], clipboard);
    expect(() => board().pasteSelection('plain words')).toThrow();
    expect(board().clipboardError).toBe(false);
    await act(() => board().pasteFromClipboard());
    expect(board().clipboardError).toBe(true);
    act(() => board().choose('A'));
    await act(async () => expect(await board().copySelection()).toBe(true));
    expect(board().clipboardError).toBe(false);
    await act(() => board().pasteFromClipboard());
    const pasted = readCanvas(doc).nodes.find((n) => n.id !== 'A');
    expect(pasted).toMatchObject({ x: 40, y: 40, text: 'A' });
    expect(board().selection).toMatchObject({ node: pasted?.id, multi: false });
  });

  it('drags the selection and its group members in one transaction that one undo reverts', () => {
    const { doc, board } = mount([
      { id: 'G', type: 'group', x: 0, y: 0, width: 300, height: 300, label: '' },
      card('in', 20, 20),
      card('out', 1000, 0),
    ]);
    act(() => board().choose('G'));
    act(() => board().dragStart('G'));
    act(() => void board().dragMove('G', { x: 50, y: 0 }));
    expect([...board().dragPositions.keys()]).toEqual(['G', 'in']);
    act(() => board().dragStop('G', { x: 100.4, y: 10 }));
    const at = (id: string) => readCanvas(doc).nodes.find((n) => n.id === id);
    expect([at('G')?.x, at('in')?.x, at('in')?.y, at('out')?.x]).toEqual([100, 120, 30, 1000]);
    expect(board().dragPositions.size).toBe(0);
    act(() => void board().runUndo());
    expect([at('G')?.x, at('in')?.x]).toEqual([0, 20]);
    act(() => void board().runRedo());
    expect(at('in')?.x).toBe(120);
  });

  it('resizes with a floor of 80 × 60 and writes once on release', () => {
    const { doc, board } = mount([card('A', 0, 0)]);
    act(() => board().resize.start('A', { x: 0, y: 0 }));
    act(() => board().resize.move({ x: -500, y: -500 }));
    expect(board().resizeSizes.get('A')).toEqual({ width: 80, height: 60 });
    expect(readCanvas(doc).nodes[0].width).toBe(100);
    act(() => board().resize.finish());
    expect(readCanvas(doc).nodes[0]).toMatchObject({ width: 80, height: 60 });
    expect(board().selection.node).toBe('A');
  });

  it('reconciles the selection when another editor deletes the selected card', () => {
    const { doc, board } = mount([card('A', 0, 0), card('B', 0, 100)]);
    act(() => board().choose('A'));
    act(() => board().beginTextEdit('A'));
    expect(board().selection.inlineEditing).toBe('A');
    act(() => doc.getMap('canvas:deletedNodes').set('A', true));
    expect(board().selection).toMatchObject({ node: null, inlineEditing: null });
  });

  it('zooms by 1.2 about the centre within 0.25–2 and fits the cards', () => {
    const { board } = mount([card('A', 0, 0), card('B', 1000, 500)]);
    act(() => board().setSurface({ width: 1000, height: 600 }));
    expect(board().viewport).toEqual({ x: 152, y: 80, zoom: 1 });
    act(() => board().zoomIn());
    expect(board().viewport.zoom).toBeCloseTo(1.2);
    for (let i = 0; i < 10; i += 1) act(() => board().zoomIn());
    expect(board().viewport.zoom).toBe(2);
    for (let i = 0; i < 20; i += 1) act(() => board().zoomOut());
    expect(board().viewport.zoom).toBe(0.25);
    act(() => board().fit());
    const v = board().viewport;
    expect(v.x + 0 * v.zoom).toBeGreaterThanOrEqual(0);
    expect(v.x + 1100 * v.zoom).toBeLessThanOrEqual(1000);
    expect(board().toWorld(v.x, v.y)).toEqual({ x: 0, y: 0 });
  });
});
