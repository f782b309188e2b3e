import { cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { SlideShape } from '../pptx/session';
import { PptxSlideStage, draggedBounds } from './pptx-slide-stage';
import { sanitizeSlideSvg, slideAspectRatio, sniffImageType } from './pptx-svg';

const SVG = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 960 540" width="960" height="540"><rect width="960" height="540" fill="#fff"/></svg>';

const shape = (id: string, bounds: SlideShape['bounds'], editableTransform = true): SlideShape => ({
  id,
  kind: 'shape',
  name: `Shape ${id}`,
  handle: { partPath: 'ppt/slides/slide1.xml', nodeId: id },
  bounds,
  editableTransform,
  editableDelete: true,
  textRuns: [],
});

beforeAll(() => {
  URL.createObjectURL = () => 'blob:slide';
  URL.revokeObjectURL = () => {};
});

describe('sanitizeSlideSvg', () => {
  it('keeps drawing and embedded images, and drops scripts, handlers and foreignObject', () => {
    const clean = sanitizeSlideSvg(
      '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10" onload="alert(1)"><defs><linearGradient id="pptx-grad-1"><stop offset="0%" stop-color="#ff0000"/></linearGradient></defs>' +
        '<script>alert(2)</script><foreignObject><div>html</div></foreignObject><rect fill="url(#pptx-grad-1)" width="10" height="10"/>' +
        '<image href="data:image/png;base64,AAAA" width="1" height="1"/><a href="javascript:alert(3)"><text>x</text></a></svg>',
    );
    expect(clean).not.toMatch(/script|foreignObject|onload|javascript:|<div/i);
    expect(clean).toContain('linearGradient');
    expect(clean).toContain('fill="url(#pptx-grad-1)"');
    expect(clean).toContain('href="data:image/png;base64,AAAA"');
  });
});

describe('slideAspectRatio', () => {
  it.each([
    [SVG, 960 / 540],
    ['<svg viewBox="0 0 4 3">', 4 / 3],
    ['<svg viewBox="  " width="800" height="600">', 4 / 3],
    ['<svg width="800" height="0">', 16 / 9],
    ['<svg width="100">', 16 / 9],
    ['<svg viewBox="0 0 -4 3">', 16 / 9],
    ['not svg', 16 / 9],
  ])('%s', (svg, ratio) => {
    expect(slideAspectRatio(svg)).toBeCloseTo(ratio, 9);
  });
});

describe('sniffImageType', () => {
  it.each([
    [[0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0], 'image/png'],
    [[0xff, 0xd8, 0xff, 0xe0], 'image/jpeg'],
    [[0x47, 0x49, 0x46, 0x38, 0x39, 0x61], 'image/gif'],
    [[0x47, 0x49, 0x46, 0x38, 0x37, 0x61], 'image/gif'],
    [[0x42, 0x4d, 1, 2], 'image/bmp'],
    [[0x4d, 0x4d, 0x00, 0x2a], 'image/tiff'],
    [[0x52, 0x49, 0x46, 0x46, 0, 0, 0, 0, 0x57, 0x45, 0x42, 0x50], 'image/webp'],
    [[0x52, 0x49, 0x46, 0x46, 0, 0, 0, 0, 0x57, 0x41, 0x56, 0x45], undefined],
    [[0x89, 0x50], undefined],
  ])('%j', (bytes, type) => {
    expect(sniffImageType(Uint8Array.from(bytes))).toBe(type);
  });
});

describe('draggedBounds', () => {
  const start = { x: 100, y: 50, width: 40, height: 30 };
  it.each([
    ['move', 5, -5, { x: 105, y: 45, width: 40, height: 30 }],
    ['nw', 10, 10, { x: 110, y: 60, width: 30, height: 20 }],
    ['nw', 500, 500, { x: 132, y: 72, width: 8, height: 8 }],
    ['ne', -100, -100, { x: 100, y: -50, width: 8, height: 130 }],
    ['ne', 0, 100, { x: 100, y: 72, width: 40, height: 8 }],
    ['sw', -20, 20, { x: 80, y: 50, width: 60, height: 50 }],
    ['se', -100, 5, { x: 100, y: 50, width: 8, height: 35 }],
  ] as const)('%s by %d, %d', (mode, dx, dy, expected) => {
    expect(draggedBounds(start, mode, dx, dy)).toEqual(expected);
  });
});

describe('PptxSlideStage', () => {
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
  });

  function stage(selected?: SlideShape, busy = false) {
    const shapes = [shape('3', { x: 100, y: 50, width: 40, height: 30 }), shape('4', { x: 300, y: 300, width: 50, height: 50 }, false)];
    const onSelectShape = vi.fn();
    const onTransformCommit = vi.fn();
    const view = render(
      <PptxSlideStage svg={SVG} editable shapes={shapes} selectedShape={selected ?? undefined} busy={busy} onSelectShape={onSelectShape} onTransformCommit={onTransformCommit} />,
    );
    const rect = (id: string) => view.container.querySelector(`rect[data-shape="${id}"]`)!;
    const handle = (corner: string) => view.container.querySelector(`rect[data-handle="${corner}"]`)!;
    return { view, shapes, rect, handle, onSelectShape, onTransformCommit };
  }

  const drag = (target: Element, from: [number, number], to: [number, number], pointerId = 1) => {
    fireEvent.pointerDown(target, { pointerId, clientX: from[0], clientY: from[1] });
    fireEvent.pointerMove(window, { pointerId, clientX: to[0], clientY: to[1] });
    fireEvent.pointerUp(window, { pointerId, clientX: to[0], clientY: to[1] });
  };

  it('selects a pressed shape and commits a move of whole pixels', () => {
    const { rect, shapes, onSelectShape, onTransformCommit } = stage();
    drag(rect('3'), [110, 60], [120.6, 55]);
    expect(onSelectShape).toHaveBeenCalledWith(shapes[0]);
    expect(onTransformCommit).toHaveBeenCalledTimes(1);
    const [committed, bounds] = onTransformCommit.mock.calls[0];
    expect(committed).toBe(shapes[0]);
    expect(bounds.x).toBeCloseTo(110.6, 9);
    expect(bounds.y).toBeCloseTo(45, 9);
  });

  it('commits nothing for a drag under half a pixel', () => {
    const { rect, onTransformCommit } = stage();
    drag(rect('3'), [110, 60], [110.4, 60.3]);
    expect(onTransformCommit).not.toHaveBeenCalled();
  });

  it('leaves 8 x 8 after a north-west resize past the opposite corner', () => {
    const selected = shape('3', { x: 100, y: 50, width: 40, height: 30 });
    const { handle, onTransformCommit } = stage(selected);
    drag(handle('nw'), [100, 50], [400, 400]);
    expect(onTransformCommit).toHaveBeenCalledWith(selected, { x: 132, y: 72, width: 8, height: 8 });
  });

  it('follows only the pointer that started, and a cancel abandons the drag', () => {
    const { rect, onTransformCommit } = stage();
    fireEvent.pointerDown(rect('3'), { pointerId: 1, clientX: 110, clientY: 60 });
    fireEvent.pointerUp(window, { pointerId: 2, clientX: 200, clientY: 200 });
    expect(onTransformCommit).not.toHaveBeenCalled();
    fireEvent.pointerCancel(window, { pointerId: 1 });
    fireEvent.pointerUp(window, { pointerId: 1, clientX: 200, clientY: 200 });
    expect(onTransformCommit).not.toHaveBeenCalled();
  });

  it('selects without moving a shape that allows no transform, and shows no handles while busy', () => {
    const { rect, onSelectShape, onTransformCommit } = stage();
    drag(rect('4'), [310, 310], [350, 350]);
    expect(onSelectShape).toHaveBeenCalledTimes(1);
    expect(onTransformCommit).not.toHaveBeenCalled();
    const busy = stage(shape('3', { x: 100, y: 50, width: 40, height: 30 }), true);
    expect(busy.view.container.querySelector('rect[data-handle]')).toBeNull();
    expect(busy.view.container.querySelector('[data-testid="pptx-selection"]')!.getAttribute('stroke-dasharray')).toBe('4 3');
  });

  it('has no overlay outside edit mode', () => {
    const view = render(<PptxSlideStage svg={SVG} editable={false} shapes={[]} busy={false} onSelectShape={() => {}} onTransformCommit={() => {}} />);
    expect(view.container.querySelector('[data-testid="pptx-overlay"]')).toBeNull();
    expect(view.container.querySelector('img')!.getAttribute('src')).toBe('blob:slide');
  });
});
