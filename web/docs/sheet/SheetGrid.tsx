import { memo, useCallback, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type KeyboardEvent } from 'react';
import { useTranslations } from 'use-intl';
import { deleteGridColumn, deleteGridRow, rectangleOf, setGridCell, type Grid } from '../../app/sheets';
import { gridWindow, tabTarget, type GridView } from './grid-window';
import { columnName } from './names';

// The sheet as a grid of text fields: a fixed column of row numbers, a
// sticky header of column names, and, when editable, room to the right and
// below so there is always an empty row and column to type into. Only the
// part in view is rendered (see grid-window.ts).

export const NUMBER_COLUMN_PX = 40;
export const CELL_WIDTH_PX = 132;
export const CELL_HEIGHT_PX = 28;

export interface SheetGridProps {
  rows: Grid;
  /** Absent: the grid is read-only. */
  onRowsChange?(rows: Grid): void;
}

/** Columns and rows shown: the data plus what fills the area, at least one spare of each when editable. */
export function displaySize(dataRows: number, dataColumns: number, width: number, height: number, editable: boolean) {
  if (!editable) return { rows: dataRows, columns: dataColumns };
  return {
    columns: Math.max(dataColumns + 1, Math.floor((width - NUMBER_COLUMN_PX) / CELL_WIDTH_PX)),
    rows: Math.max(dataRows + 1, Math.floor((height - CELL_HEIGHT_PX) / CELL_HEIGHT_PX)),
  };
}

const OVERSCAN = { rowMargin: 6, columnMargin: 2 };
const NOTHING_SHOWN = { firstRow: 0, lastRow: -1, firstColumn: 0, lastColumn: -1 };
const GEOMETRY = { numberColumn: NUMBER_COLUMN_PX, cellWidth: CELL_WIDTH_PX, cellHeight: CELL_HEIGHT_PX, ...OVERSCAN };

interface CellRef {
  row: number;
  column: number;
}

const cellKey = (row: number, column: number) => `${row}:${column}`;

export function SheetGrid({ rows, onRowsChange }: SheetGridProps) {
  const t = useTranslations('DocSheet');
  const editable = onRowsChange !== undefined;
  const data = useMemo(() => rectangleOf(rows), [rows]);
  const dataRows = data.length;
  const dataColumns = data[0].length;
  const areaRef = useRef<HTMLDivElement>(null);
  // Null until the area is measured, before the first paint: cells are rendered for the part in view
  // only, never first for a screen of some other size.
  const [view, setView] = useState<GridView | null>(null);
  // The cell being edited stays rendered while scrolled out of view, so typing keeps its field.
  const [focused, setFocused] = useState<CellRef | null>(null);
  const [focusRequest, setFocusRequest] = useState<CellRef | null>(null);

  useLayoutEffect(() => {
    const el = areaRef.current;
    if (!el) return;
    let frame = 0;
    const measure = () => {
      frame = 0;
      // The filler rows and columns reach at most the window's size: in a box whose size follows
      // its content, each filler row would make room for another without end.
      const next = { left: el.scrollLeft, top: el.scrollTop, width: Math.min(el.clientWidth, window.innerWidth), height: Math.min(el.clientHeight, window.innerHeight) };
      setView((v) => (v && v.left === next.left && v.top === next.top && v.width === next.width && v.height === next.height ? v : next));
    };
    const onScroll = () => {
      if (!frame) frame = requestAnimationFrame(measure);
    };
    measure();
    el.addEventListener('scroll', onScroll, { passive: true });
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    observer?.observe(el);
    return () => {
      el.removeEventListener('scroll', onScroll);
      observer?.disconnect();
      if (frame) cancelAnimationFrame(frame);
    };
  }, []);

  // Stable handlers over the latest grid, so that a keystroke renders only the row it changed.
  const latest = useRef({ data, onRowsChange });
  latest.current = { data, onRowsChange };
  const onCell = useCallback((r: number, c: number, value: string) => {
    latest.current.onRowsChange?.(setGridCell(latest.current.data, r, c, value));
  }, []);
  const onDeleteRow = useCallback((r: number) => {
    latest.current.onRowsChange?.(deleteGridRow(latest.current.data, r));
  }, []);

  const size = displaySize(dataRows, dataColumns, view?.width ?? 0, view?.height ?? 0, editable);
  const win = view ? gridWindow(size.rows, size.columns, view, GEOMETRY) : NOTHING_SHOWN;
  const keep = focusRequest ?? focused;
  const rowIndexes: number[] = [];
  for (let r = win.firstRow; r <= win.lastRow; r += 1) rowIndexes.push(r);
  if (view && keep && keep.row < size.rows && (keep.row < win.firstRow || keep.row > win.lastRow)) rowIndexes.push(keep.row);
  const headerColumns: number[] = [];
  for (let c = win.firstColumn; c <= win.lastColumn; c += 1) headerColumns.push(c);

  // A cell moved to by Tab may lie outside the rendered part: it is rendered first, then focused.
  useLayoutEffect(() => {
    if (!focusRequest) return;
    const input = areaRef.current?.querySelector<HTMLInputElement>(`input[data-cell="${cellKey(focusRequest.row, focusRequest.column)}"]`);
    if (input) {
      input.focus();
      input.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
    }
    setFocusRequest(null);
  }, [focusRequest]);

  const cellOf = (target: EventTarget): CellRef | null => {
    const key = target instanceof HTMLInputElement ? target.dataset.cell : undefined;
    if (!key) return null;
    const [row, column] = key.split(':').map(Number);
    return { row, column };
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== 'Tab' || event.altKey || event.ctrlKey || event.metaKey) return;
    const from = cellOf(event.target);
    if (!from) return;
    const to = tabTarget(from.row, from.column, size.rows, size.columns, event.shiftKey);
    if (!to) return;
    event.preventDefault();
    setFocusRequest(to);
  };

  const width = NUMBER_COLUMN_PX + size.columns * CELL_WIDTH_PX;
  const height = CELL_HEIGHT_PX * (size.rows + 1);
  return (
    <div
      ref={areaRef}
      className="relative h-full w-full overflow-auto text-sm"
      style={{ scrollPaddingTop: CELL_HEIGHT_PX, scrollPaddingLeft: NUMBER_COLUMN_PX }}
      data-testid="sheet-grid"
      role="grid"
      aria-readonly={editable ? undefined : true}
      aria-rowcount={size.rows + 1}
      aria-colcount={size.columns + 1}
      onKeyDown={onKeyDown}
      onFocus={(event) => setFocused(cellOf(event.target))}
    >
      <div style={{ position: 'relative', width, height }}>
        <div role="row" aria-rowindex={1} style={{ position: 'sticky', top: 0, zIndex: 2, width, height: CELL_HEIGHT_PX }}>
          <div style={{ ...stickyNumber, zIndex: 3 }} className="border-b border-r bg-muted" />
          {headerColumns.map((c) => {
            const name = columnName(c);
            return (
              <div
                key={c}
                role="columnheader"
                aria-colindex={c + 2}
                style={{ ...placed(c), top: 0 }}
                className="group border-b border-r bg-muted px-1 text-center leading-7"
              >
                <span>{name}</span>
                {editable && c < dataColumns && dataColumns > 1 ? (
                  <button
                    type="button"
                    className="ml-1 hidden text-xs group-hover:inline"
                    aria-label={t('deleteColumn', { name })}
                    onClick={() => onRowsChange(deleteGridColumn(data, c))}
                  >
                    ×
                  </button>
                ) : null}
              </div>
            );
          })}
        </div>
        {rowIndexes.map((r) => (
          <SheetRow
            key={r}
            index={r}
            cells={data[r] ?? NO_CELLS}
            firstColumn={win.firstColumn}
            lastColumn={win.lastColumn}
            extraColumn={keep && keep.row === r && keep.column < size.columns ? keep.column : -1}
            width={width}
            editable={editable}
            deletable={editable && r < dataRows && dataRows > 1}
            onCell={onCell}
            onDeleteRow={onDeleteRow}
          />
        ))}
      </div>
    </div>
  );
}

const stickyNumber: CSSProperties = { position: 'sticky', left: 0, width: NUMBER_COLUMN_PX, height: CELL_HEIGHT_PX };
const placed = (c: number): CSSProperties => ({
  position: 'absolute',
  left: NUMBER_COLUMN_PX + c * CELL_WIDTH_PX,
  width: CELL_WIDTH_PX,
  height: CELL_HEIGHT_PX,
  boxSizing: 'border-box',
});

const NO_CELLS: readonly string[] = [];

interface SheetRowProps {
  index: number;
  cells: readonly string[];
  /** The rendered columns, and one more outside them (or -1): the cell being edited. */
  firstColumn: number;
  lastColumn: number;
  extraColumn: number;
  width: number;
  editable: boolean;
  deletable: boolean;
  onCell(row: number, column: number, value: string): void;
  onDeleteRow(row: number): void;
}

/** Rows are compared by their text: the grid is copied on every change, its unchanged rows need no new render. */
function sameRow(a: SheetRowProps, b: SheetRowProps): boolean {
  if (a.index !== b.index || a.firstColumn !== b.firstColumn || a.lastColumn !== b.lastColumn || a.extraColumn !== b.extraColumn) return false;
  if (a.width !== b.width || a.editable !== b.editable || a.deletable !== b.deletable) return false;
  if (a.onCell !== b.onCell || a.onDeleteRow !== b.onDeleteRow) return false;
  if (a.cells === b.cells) return true;
  const first = a.extraColumn >= 0 ? Math.min(a.firstColumn, a.extraColumn) : a.firstColumn;
  for (let c = first; c <= Math.max(a.lastColumn, a.extraColumn); c += 1) {
    if ((a.cells[c] ?? '') !== (b.cells[c] ?? '')) return false;
  }
  return true;
}

const SheetRow = memo(function SheetRow({ index: r, cells, firstColumn, lastColumn, extraColumn, width, editable, deletable, onCell, onDeleteRow }: SheetRowProps) {
  const t = useTranslations('DocSheet');
  const columns: number[] = [];
  if (extraColumn >= 0 && extraColumn < firstColumn) columns.push(extraColumn);
  for (let c = firstColumn; c <= lastColumn; c += 1) columns.push(c);
  if (extraColumn > lastColumn) columns.push(extraColumn);
  return (
    <div role="row" aria-rowindex={r + 2} style={{ position: 'absolute', left: 0, top: CELL_HEIGHT_PX * (r + 1), width, height: CELL_HEIGHT_PX }}>
      <div role="rowheader" style={{ ...stickyNumber, zIndex: 1 }} className="group border-b border-r bg-muted px-1 text-right leading-7">
        <span>{r + 1}</span>
        {deletable ? (
          <button type="button" className="ml-1 hidden text-xs group-hover:inline" aria-label={t('deleteRow', { n: r + 1 })} onClick={() => onDeleteRow(r)}>
            ×
          </button>
        ) : null}
      </div>
      {columns.map((c) => {
        const value = cells[c] ?? '';
        const label = t('cell', { ref: `${columnName(c)}${r + 1}` });
        return (
          <div key={c} role="gridcell" aria-colindex={c + 2} style={{ ...placed(c), top: 0 }} className="border-b border-r">
            {editable ? (
              <input
                aria-label={label}
                data-cell={cellKey(r, c)}
                className="h-full w-full bg-transparent px-1 outline-none"
                value={value}
                onChange={(event) => onCell(r, c, event.target.value)}
              />
            ) : (
              <span aria-label={label} className="block truncate px-1 leading-7">
                {value}
              </span>
            )}
          </div>
        );
      })}
    </div>
  );
}, sameRow);
