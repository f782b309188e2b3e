// Which part of a large sheet is on screen. The grid renders only those rows and
// columns (plus a margin for smooth scrolling): a text field per cell of a big
// sheet makes every paint of the page slow.

export interface GridView {
  /** Scroll offsets and the visible size of the scrolling area, in pixels; 0 × 0 when not measured. */
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface GridWindow {
  firstRow: number;
  lastRow: number;
  firstColumn: number;
  lastColumn: number;
}

export interface GridGeometry {
  numberColumn: number;
  cellWidth: number;
  cellHeight: number;
  /** Rows and columns kept beyond each edge of the visible area. */
  rowMargin: number;
  columnMargin: number;
}

/**
 * The size taken for a view not measured yet (the first frame, before layout): a 4K screen's
 * worth from the top left corner, so even the first frame renders a bounded part of a huge sheet.
 */
export const FIRST_VIEW = { width: 3840, height: 2160 };

/**
 * The rows and columns (inclusive) to render for a grid of `rows` × `columns` seen through `view`.
 * An unmeasured view (no layout yet, or none at all) counts as the top left `FIRST_VIEW`.
 */
export function gridWindow(rows: number, columns: number, measured: GridView, g: GridGeometry): GridWindow {
  if (rows === 0 || columns === 0) return { firstRow: 0, lastRow: -1, firstColumn: 0, lastColumn: -1 };
  const view = measured.width <= 0 || measured.height <= 0 ? { left: 0, top: 0, ...FIRST_VIEW } : measured;
  const clamp = (n: number, max: number) => Math.max(0, Math.min(max, n));
  // The header row and the number column cover the top and left edges of the view; a cell
  // whose first pixel lies just past the last visible one is not in view.
  const top = Math.floor(view.top / g.cellHeight);
  const bottom = Math.floor((view.top + view.height - g.cellHeight - 1) / g.cellHeight);
  const left = Math.floor(view.left / g.cellWidth);
  const right = Math.floor((view.left + view.width - g.numberColumn - 1) / g.cellWidth);
  return {
    firstRow: clamp(top - g.rowMargin, rows - 1),
    lastRow: clamp(bottom + g.rowMargin, rows - 1),
    firstColumn: clamp(left - g.columnMargin, columns - 1),
    lastColumn: clamp(right + g.columnMargin, columns - 1),
  };
}

/** The cell Tab (or Shift+Tab) moves to: along the row, then on to the next (previous) row; null past either end. */
export function tabTarget(row: number, column: number, rows: number, columns: number, backwards: boolean): { row: number; column: number } | null {
  const index = row * columns + column + (backwards ? -1 : 1);
  if (index < 0 || index >= rows * columns) return null;
  return { row: Math.floor(index / columns), column: index % columns };
}
