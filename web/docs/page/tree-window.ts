// Which rows of a long document tree are rendered: those in view and a margin
// around them; the rest stand as two spacers of the same height.

/** Every tree row is this tall (px). */
export const TREE_ROW_HEIGHT = 24;
/** Rows rendered beyond each edge of the view. */
export const TREE_OVERSCAN = 10;
/** A tree of at most this many rows renders them all. */
export const TREE_WINDOW_FROM = 150;
/** Rows rendered before the panel's height is known. */
const UNMEASURED_ROWS = 60;

export interface RowWindow {
  /** First rendered row. */
  start: number;
  /** One past the last rendered row. */
  end: number;
  /** Rows left out before and after the rendered ones. */
  before: number;
  after: number;
}

/**
 * The rows to render of `count`, for a view `height` px tall whose top is
 * `top` px below the first row's top (negative while the list starts lower
 * in the panel); null while the view is not measured. The row holding the
 * keyboard focus (`focus`, -1 for none) keeps a margin of its own while it is
 * in or next to the window, so the keys reach rows the view has not scrolled
 * to yet.
 */
export function rowWindow(count: number, view: { top: number; height: number } | null, focus = -1): RowWindow {
  if (count <= TREE_WINDOW_FROM) return { start: 0, end: count, before: 0, after: 0 };
  let start: number;
  let end: number;
  if (view === null || view.height <= 0) {
    start = 0;
    end = Math.min(count, UNMEASURED_ROWS);
  } else {
    const first = Math.floor(Math.max(0, view.top) / TREE_ROW_HEIGHT);
    const last = Math.ceil(Math.max(0, view.top + view.height) / TREE_ROW_HEIGHT);
    start = Math.min(count, Math.max(0, first - TREE_OVERSCAN));
    end = Math.min(count, Math.max(start, last + TREE_OVERSCAN));
  }
  if (focus >= 0 && focus < count && focus >= start - TREE_OVERSCAN && focus < end + TREE_OVERSCAN) {
    start = Math.max(0, Math.min(start, focus - TREE_OVERSCAN));
    end = Math.min(count, Math.max(end, focus + TREE_OVERSCAN + 1));
  }
  return { start, end, before: start, after: count - end };
}

/**
 * The view top that puts row `index` in the middle of a view of `height`,
 * or null when the row is already fully in view.
 */
export function scrollTopShowing(index: number, top: number, height: number): number | null {
  const rowTop = index * TREE_ROW_HEIGHT;
  if (rowTop >= top && rowTop + TREE_ROW_HEIGHT <= top + height) return null;
  return Math.max(0, rowTop - Math.max(0, (height - TREE_ROW_HEIGHT) / 2));
}
