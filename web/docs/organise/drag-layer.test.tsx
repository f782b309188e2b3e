import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DocTreeDndProvider, DocTreeDraggableRow, DocTreeRootDropZone, dropTargetRel, insideFolder, type DraggedNode } from './drag-layer';

describe('drop targets', () => {
  it.each([
    ['__docs-root__', ''],
    ['folderdrop:a/b', 'a/b'],
    ['drag:file:a.md', null],
    [undefined, null],
  ])('%s stands for %s', (id, rel) => {
    expect(dropTargetRel(id)).toBe(rel);
  });

  it.each([
    ['a', 'a', true],
    ['a/x.md', 'a', true],
    ['ab/x.md', 'a', false],
    ['a', '', false],
    ['a', null, false],
  ])('row %s inside %s: %s', (row, folder, inside) => {
    expect(insideFolder(row, folder)).toBe(inside);
  });
});

// Rows laid out by hand: jsdom has no layout.
const RECTS: Record<string, [number, number, number, number]> = {
  'doc-tree-root-drop': [0, 0, 300, 300],
  'row:a': [0, 0, 300, 20],
  'row:b': [0, 20, 300, 40],
  'row:notes.md': [0, 40, 300, 60],
};

beforeEach(() => {
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
    const key = (this as HTMLElement).dataset?.testRect ?? (this as HTMLElement).dataset?.slot ?? '';
    const [left, top, right, bottom] = RECTS[key] ?? [0, 0, 0, 0];
    return { left, top, right, bottom, width: right - left, height: bottom - top, x: left, y: top, toJSON: () => ({}) } as DOMRect;
  });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function renderTree(canDrop: (node: DraggedNode, rel: string) => boolean) {
  const onMove = vi.fn();
  const nodes: DraggedNode[] = [
    { path: 'a', kind: 'folder', name: 'a/' },
    { path: 'b', kind: 'folder', name: 'b/' },
    { path: 'notes.md', kind: 'file', name: 'notes.md' },
  ];
  const view = render(
    <DocTreeDndProvider onMove={onMove} canDrop={canDrop}>
      <DocTreeRootDropZone>
        {nodes.map((node) => (
          <DocTreeDraggableRow key={node.path} node={node}>
            <span data-test-rect={`row:${node.path}`}>{node.name}</span>
          </DocTreeDraggableRow>
        ))}
      </DocTreeRootDropZone>
    </DocTreeDndProvider>,
  );
  const rows = new Map(nodes.map((n) => [n.path, view.getByText(n.name).parentElement!]));
  for (const [path, element] of rows) element.dataset.testRect = `row:${path}`;
  return { onMove, row: (path: string) => rows.get(path)!, chips: () => view.baseElement.querySelectorAll('.truncate').length };
}

function drag(from: HTMLElement, to: [number, number], steps: [number, number][] = []) {
  act(() => {
    fireEvent.pointerDown(from, { button: 0, isPrimary: true, pointerId: 1, clientX: 10, clientY: 50 });
  });
  for (const [x, y] of [...steps, to]) {
    act(() => {
      fireEvent.pointerMove(document, { pointerId: 1, clientX: x, clientY: y });
    });
  }
}

describe('dragging rows', () => {
  it('starts after 6 px and drops a file onto the folder under the pointer', async () => {
    const { onMove, row, chips } = renderTree(() => true);
    drag(row('notes.md'), [10, 55], [[14, 50]]);
    expect(chips()).toBe(0);
    // Activation measures the targets; the next move finds the one under the pointer.
    for (const y of [12, 10]) {
      act(() => {
        fireEvent.pointerMove(document, { pointerId: 1, clientX: 10, clientY: y });
      });
    }
    expect(chips()).toBe(1);
    expect(row('notes.md').className).toContain('opacity-40');
    expect(row('a').className).toContain('outline-dashed');
    act(() => {
      fireEvent.pointerUp(document, { pointerId: 1, clientX: 10, clientY: 10 });
    });
    expect(onMove).toHaveBeenCalledWith({ path: 'notes.md', kind: 'file', name: 'notes.md' }, 'a');
  });

  it('shows no highlight where the drop is not allowed', () => {
    const { row } = renderTree((_node, rel) => rel !== 'a');
    drag(row('notes.md'), [10, 10], [[10, 30], [10, 12]]);
    expect(row('notes.md').className).toContain('opacity-40');
    expect(row('a').className).not.toContain('outline-dashed');
  });
});
