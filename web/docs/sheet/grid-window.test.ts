// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { gridWindow, tabTarget, type GridView } from './grid-window';

const G = { numberColumn: 40, cellWidth: 132, cellHeight: 28, rowMargin: 2, columnMargin: 1 };
const view = (left: number, top: number, width: number, height: number): GridView => ({ left, top, width, height });

describe('gridWindow', () => {
  it.each([
    // Before the first layout: a large screen's worth from the top left, never the whole of a huge sheet.
    ['unmeasured: a first screen of a huge sheet', 100_000, 20_000, view(0, 0, 0, 0), [0, 78, 0, 29]],
    ['unmeasured: all of a small sheet', 20, 5, view(0, 0, 0, 0), [0, 19, 0, 4]],
    ['top left of a big sheet', 200, 30, view(0, 0, 700, 308), [0, 11, 0, 5]],
    // Scrolled to row 100 (2,800 px) and column 10 (1,320 px): the rows and columns in view plus the margins.
    ['scrolled into the middle', 200, 30, view(1320, 2800, 700, 308), [98, 111, 9, 15]],
    ['scrolled past the end is clamped', 20, 5, view(5000, 5000, 700, 308), [19, 19, 4, 4]],
    ['smaller than the view', 3, 3, view(0, 0, 1200, 800), [0, 2, 0, 2]],
    ['empty grid renders nothing', 0, 0, view(0, 0, 1200, 800), [0, -1, 0, -1]],
  ])('%s', (_name, rows, columns, v, [firstRow, lastRow, firstColumn, lastColumn]) => {
    expect(gridWindow(rows, columns, v, G)).toEqual({ firstRow, lastRow, firstColumn, lastColumn });
  });
});

describe('tabTarget', () => {
  it.each([
    ['next column', 0, 0, false, { row: 0, column: 1 }],
    ['wraps to the next row', 0, 2, false, { row: 1, column: 0 }],
    ['past the last cell leaves the grid', 3, 2, false, null],
    ['back along the row', 1, 1, true, { row: 1, column: 0 }],
    ['back to the previous row', 1, 0, true, { row: 0, column: 2 }],
    ['before the first cell leaves the grid', 0, 0, true, null],
  ])('%s', (_name, row, column, backwards, expected) => {
    expect(tabTarget(row, column, 4, 3, backwards)).toEqual(expected);
  });
});
