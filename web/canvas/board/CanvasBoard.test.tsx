import { cleanup, render, waitFor } from '@testing-library/react';
import { IntlProvider } from 'use-intl';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import type { CanvasDocument } from '../../app/canvas/format';
import en from '../../i18n/web/en.json';
import { seedCanvasDoc } from '../model';
import { CanvasBoard } from './CanvasBoard';

// The board as the graph view lays it out: which layer is above which, what takes pointer input
// and which cards carry connection handles.

beforeAll(() => {
  // jsdom measures nothing; the graph view only needs the observer to exist.
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
});
afterEach(cleanup);

const BOARD: CanvasDocument = {
  nodes: [
    { id: 'left', type: 'text', text: 'Left', x: 40, y: 90, width: 160, height: 80 },
    { id: 'right', type: 'text', text: 'Right', x: 340, y: 90, width: 160, height: 80 },
    { id: 'team', type: 'group', label: 'Team', x: 0, y: 0, width: 540, height: 260 },
    { id: 'loop', type: 'text', kind: 'draw', text: '', points: [0, 0, 100, 0, 100, 100], strokeWidth: 4, x: 0, y: 300, width: 100, height: 100 },
  ],
  edges: [{ id: 'across', fromNode: 'left', toNode: 'right' }],
};

function mount(canvas: CanvasDocument) {
  const doc = new Y.Doc();
  seedCanvasDoc(doc, canvas);
  return render(
    <IntlProvider locale="en" messages={en} timeZone="UTC">
      <div style={{ width: 800, height: 600 }}>
        <CanvasBoard doc={doc} canvas={canvas} />
      </div>
    </IntlProvider>,
  );
}

const wrapper = (id: string) => document.querySelector(`[data-card-id="${id}"]`)?.closest('.react-flow__node') as HTMLElement;

describe('CanvasBoard', () => {
  it('draws the connections above every card, gives a drawing its handles and pointer input on its stroke only', async () => {
    mount(BOARD);
    await waitFor(() => expect(wrapper('loop')).toBeTruthy());
    const layer = document.querySelector('svg.canvas-connections') as SVGSVGElement;
    const highest = Math.max(...BOARD.nodes.map((node) => Number(wrapper(node.id).style.zIndex || 0)));
    expect(Number(layer.style.zIndex)).toBeGreaterThan(highest);
    expect(wrapper('loop').style.pointerEvents).toBe('none');
    expect(wrapper('team').style.pointerEvents).not.toBe('none');
    for (const id of ['left', 'team', 'loop']) expect(wrapper(id).querySelectorAll('.react-flow__handle')).toHaveLength(4);
  });
});
