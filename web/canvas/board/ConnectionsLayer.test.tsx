import { cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CanvasEdge } from '../../app/canvas/format';
import type { CanvasRect } from '../../app/canvas/geometry';
import { ConnectionsLayer, bandDashes } from './ConnectionsLayer';

// The connections as the board draws them: above every card, each pressable along its length but
// not at its ends, where the cards' handles are.

afterEach(cleanup);

const cards = new Map<string, CanvasRect>([
  ['a', { x: 0, y: 0, width: 100, height: 50 }],
  ['b', { x: 400, y: 0, width: 100, height: 50 }],
]);
const edge: CanvasEdge = { id: 'e1', fromNode: 'a', toNode: 'b', fromSide: 'right', toSide: 'left' };

function draw(above: number, onSelect = vi.fn()) {
  const { container } = render(
    <ConnectionsLayer edges={[edge]} cards={cards} selectedEdge={null} touch={false} zoom={1} visible={null} above={above} onSelect={onSelect} />,
  );
  return { svg: container.querySelector('svg.canvas-connections') as SVGSVGElement, onSelect };
}

describe('ConnectionsLayer', () => {
  it('stacks above the highest card and selects a connection pressed on its band', () => {
    const { svg, onSelect } = draw(37);
    expect(Number(svg.style.zIndex)).toBeGreaterThan(37);
    const band = svg.querySelector('[data-edge-id="e1"] .canvas-edge-band') as SVGPathElement;
    fireEvent.pointerDown(band);
    expect(onSelect).toHaveBeenCalledWith('e1');
    // The band is laid out against its own length, with gaps at both ends.
    const length = Number(band.getAttribute('pathLength'));
    const [start, gapA, dash, gapB] = band.getAttribute('stroke-dasharray')!.split(' ').map(Number);
    expect(start).toBe(0);
    expect(gapA).toBeGreaterThan(0);
    expect(gapB).toBe(gapA);
    expect(gapA + dash + gapB).toBeCloseTo(length);
  });

  it.each([
    ['a straight line', 'M 0 0 L 300 0', 300],
    ['a curve', 'M 0 0 C 100 0 200 100 300 100', (Math.hypot(300, 100) + 100 + Math.hypot(100, 100) + 100) / 2],
  ])('estimates the length of %s', (_, path, length) => {
    expect(bandDashes(path)?.length).toBeCloseTo(length);
  });

  it('leaves a short connection pressable along all of it', () => {
    expect(bandDashes('M 0 0 L 30 0')).toBeNull();
  });
});
