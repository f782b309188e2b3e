import { cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { localGraph } from './graph';
import { DocGraphView } from './graph-view';

afterEach(() => cleanup());

const graph = localGraph('me', ['other', '#agent'], [], []);

function press(target: Element, moves: [number, number][]) {
  fireEvent.pointerDown(target, { pointerId: 1, clientX: 100, clientY: 100 });
  const svg = target.closest('svg')!;
  for (const [x, y] of moves) fireEvent.pointerMove(svg, { pointerId: 1, clientX: x, clientY: y });
  const [x, y] = moves.at(-1) ?? [100, 100];
  fireEvent.pointerUp(svg, { pointerId: 1, clientX: x, clientY: y });
}

describe('DocGraphView', () => {
  it.each([
    ['still', [], true],
    ['three units in all', [[101, 100], [103, 100]], true],
    ['four units', [[102, 100], [104, 100]], false],
    ['there and back, four units in all', [[102, 100], [100, 100]], false],
  ] as [string, [number, number][], boolean][])('a press moving %s opens: %s', (_name, moves, opens) => {
    const onOpen = vi.fn();
    const { container } = render(<DocGraphView graph={graph} activeId="me" onOpen={onOpen} />);
    press(container.querySelector('[data-node="other"]')!, moves);
    expect(onOpen.mock.calls).toEqual(opens ? [['other']] : []);
  });

  it('draws the active node filled and stroked, and dims non-neighbours on hover', () => {
    const g = localGraph('me', ['a', 'b'], [], []);
    const withEdge = { ...g, edges: [...g.edges, { from: 'a', to: 'missing' }] };
    const { container } = render(<DocGraphView graph={withEdge} activeId="me" onOpen={() => {}} />);
    expect(container.querySelectorAll('line')).toHaveLength(2);
    const active = container.querySelector('[data-node="me"] circle')!;
    expect([active.getAttribute('fill'), active.getAttribute('stroke-width')]).toEqual(['#3fb97f', '2']);
    fireEvent.pointerEnter(container.querySelector('[data-node="a"]')!);
    expect(container.querySelector('[data-node="b"]')!.getAttribute('opacity')).toBe('0.25');
    expect(container.querySelector('[data-node="me"]')!.getAttribute('opacity')).toBe('1');
    expect(container.querySelector('[data-node="a"] circle')!.getAttribute('r')).toBe('7.5');
  });

  it('zooms within 0.35 to 4 and pans by dragging the background', () => {
    const { container } = render(<DocGraphView graph={graph} onOpen={() => {}} />);
    const svg = container.querySelector('svg')!;
    const layer = () => svg.querySelector('g')!.getAttribute('transform');
    for (let i = 0; i < 20; i += 1) fireEvent.wheel(svg, { deltaY: -500, clientX: 0, clientY: 0 });
    expect(layer()).toBe('translate(0 0) scale(4)');
    for (let i = 0; i < 20; i += 1) fireEvent.wheel(svg, { deltaY: 500, clientX: 0, clientY: 0 });
    expect(layer()).toBe('translate(0 0) scale(0.35)');
    press(svg, [[110, 105]]);
    expect(layer()).toBe('translate(10 5) scale(0.35)');
  });
});
