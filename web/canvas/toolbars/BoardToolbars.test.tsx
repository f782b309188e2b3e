import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { useEffect, useState } from 'react';
import { IntlProvider } from 'use-intl';
import { afterEach, describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import type { CanvasDocument } from '../../app/canvas/format';
import en from '../../i18n/web/en.json';
import { readCanvas, seedCanvasDoc } from '../model';
import { useCanvasBoard } from '../board/use-canvas-board';
import { EdgeToolbar, SearchBar, ZoomBar } from './BoardToolbars';

// The toolbars over the real board state and a real shared document, read again after every change as the page does.

afterEach(cleanup);

const T = en.Canvas;

function Toolbars({ doc }: { doc: Y.Doc }) {
  const [canvas, setCanvas] = useState(() => readCanvas(doc));
  useEffect(() => {
    const read = () => setCanvas(readCanvas(doc));
    doc.on('update', read);
    return () => doc.off('update', read);
  }, [doc]);
  const board = useCanvasBoard({ doc, canvas });
  const { zoom, x, y } = board.viewport;
  return (
    <div data-testid="view" data-view={JSON.stringify({ x, y, zoom })}>
      <SearchBar board={board} canvas={canvas} />
      <ZoomBar board={board} />
      <EdgeToolbar board={board} canvas={canvas} />
    </div>
  );
}

function mount(canvas: CanvasDocument) {
  const doc = new Y.Doc();
  seedCanvasDoc(doc, canvas);
  render(
    <IntlProvider locale="en" messages={en} timeZone="UTC">
      <Toolbars doc={doc} />
    </IntlProvider>,
  );
  return doc;
}

const view = () => JSON.parse(screen.getByTestId('view').dataset.view ?? '');
const zoomBar = () => screen.getByRole('toolbar', { name: T.zoomBar });
const zoomText = () => zoomBar().querySelector('[data-slot="canvas-zoom"]')?.textContent;

describe('the zoom bar', () => {
  it('"Fit to screen" on an empty canvas returns the view to the origin at full size', () => {
    mount({ nodes: [], edges: [] });
    fireEvent.click(within(zoomBar()).getByRole('button', { name: T.zoomIn }));
    fireEvent.click(within(zoomBar()).getByRole('button', { name: T.zoomIn }));
    expect(zoomText()).not.toBe('100%');
    expect(view()).not.toEqual({ x: 0, y: 0, zoom: 1 });
    fireEvent.click(within(zoomBar()).getByRole('button', { name: T.fit }));
    expect(view()).toEqual({ x: 0, y: 0, zoom: 1 });
    expect(zoomText()).toBe('100%');
  });
});

describe('the connection toolbar', () => {
  const canvas: CanvasDocument = {
    nodes: [
      { id: 'a', type: 'text', text: 'Plan', x: 0, y: 0, width: 100, height: 50 },
      { id: 'b', type: 'text', text: 'Ship', x: 300, y: 0, width: 100, height: 50 },
    ],
    edges: [{ id: 'e1', fromNode: 'a', toNode: 'b' }],
  };

  it('opens on the connection chosen from the list, writes its label and ends into the document and deletes it', () => {
    const doc = mount(canvas);
    expect(screen.queryByRole('textbox', { name: T.edgeLabel })).toBeNull();
    fireEvent.change(screen.getByRole('combobox', { name: T.selectEdge }), { target: { value: 'e1' } });
    const label = screen.getByRole('textbox', { name: T.edgeLabel });
    fireEvent.change(label, { target: { value: 'then' } });
    expect(readCanvas(doc).edges[0]).toMatchObject({ id: 'e1', label: 'then' });
    expect((screen.getByRole('combobox', { name: T.selectEdge }) as HTMLSelectElement).selectedOptions[0].textContent).toBe('Plan → Ship: then');

    fireEvent.click(screen.getByRole('combobox', { name: T.edgeToEnd }));
    fireEvent.click(screen.getByRole('option', { name: T.edgeNone }));
    expect(readCanvas(doc).edges[0]).toMatchObject({ toEnd: 'none' });
    expect(screen.getByRole('combobox', { name: T.edgeToEnd }).textContent).toBe(`${T.edgeToEnd}: ${T.edgeNone}`);

    fireEvent.click(within(screen.getByRole('toolbar', { name: T.selectionToolbar })).getByRole('button', { name: T.deleteSelected }));
    expect(readCanvas(doc).edges).toEqual([]);
    expect(screen.queryByRole('textbox', { name: T.edgeLabel })).toBeNull();
  });
});
