import { memo, useCallback, useLayoutEffect, useRef, useState, type CSSProperties } from 'react';
import { useTranslations } from 'use-intl';
import { deleteGridColumn, deleteGridRow, normalizeGrid, setGridCell, type Grid } from '../../app/sheets';
import { columnName } from './names';

// The sheet as a table of text fields: a fixed column of row numbers, a
// sticky header of column names, and, when editable, room to the right and
// below so there is always an empty row and column to type into.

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

const headerCell: CSSProperties = { position: 'sticky', top: 0, height: CELL_HEIGHT_PX, zIndex: 1 };
const numberCell: CSSProperties = { position: 'sticky', left: 0, width: NUMBER_COLUMN_PX, minWidth: NUMBER_COLUMN_PX, zIndex: 1 };

export function SheetGrid({ rows, onRowsChange }: SheetGridProps) {
  const t = useTranslations('DocSheet');
  const editable = onRowsChange !== undefined;
  const data = normalizeGrid(rows);
  const dataRows = data.length;
  const dataColumns = data[0].length;
  const areaRef = useRef<HTMLDivElement>(null);
  const [area, setArea] = useState({ width: 0, height: 0 });

  useLayoutEffect(() => {
    const el = areaRef.current;
    if (!el || !editable) return;
    // The filler rows and columns reach at most the window's size: in a box whose size follows
    // its content, each filler row would make room for another without end.
    const measure = () => setArea({ width: Math.min(el.clientWidth, window.innerWidth), height: Math.min(el.clientHeight, window.innerHeight) });
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [editable]);

  // Stable handlers over the latest grid, so that a keystroke renders only the row it changed.
  const latest = useRef({ data, onRowsChange });
  latest.current = { data, onRowsChange };
  const onCell = useCallback((r: number, c: number, value: string) => {
    latest.current.onRowsChange?.(setGridCell(latest.current.data, r, c, value));
  }, []);
  const onDeleteRow = useCallback((r: number) => {
    latest.current.onRowsChange?.(deleteGridRow(latest.current.data, r));
  }, []);

  const size = displaySize(dataRows, dataColumns, area.width, area.height, editable);
  const columns = Array.from({ length: size.columns }, (_, c) => c);

  return (
    <div ref={areaRef} className="relative h-full w-full overflow-auto" data-testid="sheet-grid">
      <table className="border-collapse text-sm" style={{ tableLayout: 'fixed' }}>
        <colgroup>
          <col style={{ width: NUMBER_COLUMN_PX }} />
          {columns.map((c) => (
            <col key={c} style={{ width: CELL_WIDTH_PX }} />
          ))}
        </colgroup>
        <thead>
          <tr>
            <th style={{ ...headerCell, ...numberCell, zIndex: 2 }} className="border bg-muted" />
            {columns.map((c) => {
              const name = columnName(c);
              return (
                <th key={c} scope="col" style={headerCell} className="group border bg-muted px-1 text-center font-normal">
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
                </th>
              );
            })}
          </tr>
        </thead>
        <tbody>
          {Array.from({ length: size.rows }, (_, r) => (
            <SheetRow
              key={r}
              index={r}
              cells={data[r] ?? NO_CELLS}
              columns={size.columns}
              editable={editable}
              deletable={editable && r < dataRows && dataRows > 1}
              onCell={onCell}
              onDeleteRow={onDeleteRow}
            />
          ))}
        </tbody>
      </table>
    </div>
  );
}

const NO_CELLS: readonly string[] = [];

interface SheetRowProps {
  index: number;
  cells: readonly string[];
  columns: number;
  editable: boolean;
  deletable: boolean;
  onCell(row: number, column: number, value: string): void;
  onDeleteRow(row: number): void;
}

/** Rows are compared by their text: the grid is copied on every change, its unchanged rows need no new render. */
function sameRow(a: SheetRowProps, b: SheetRowProps): boolean {
  if (a.index !== b.index || a.columns !== b.columns || a.editable !== b.editable || a.deletable !== b.deletable) return false;
  if (a.onCell !== b.onCell || a.onDeleteRow !== b.onDeleteRow) return false;
  if (a.cells === b.cells) return true;
  for (let c = 0; c < a.columns; c += 1) if ((a.cells[c] ?? '') !== (b.cells[c] ?? '')) return false;
  return true;
}

const SheetRow = memo(function SheetRow({ index: r, cells, columns, editable, deletable, onCell, onDeleteRow }: SheetRowProps) {
  const t = useTranslations('DocSheet');
  return (
    <tr style={{ height: CELL_HEIGHT_PX }}>
      <th scope="row" style={numberCell} className="group border bg-muted px-1 text-right font-normal">
        <span>{r + 1}</span>
        {deletable ? (
          <button type="button" className="ml-1 hidden text-xs group-hover:inline" aria-label={t('deleteRow', { n: r + 1 })} onClick={() => onDeleteRow(r)}>
            ×
          </button>
        ) : null}
      </th>
      {Array.from({ length: columns }, (_, c) => {
        const value = cells[c] ?? '';
        const label = t('cell', { ref: `${columnName(c)}${r + 1}` });
        return (
          <td key={c} className="border p-0">
            {editable ? (
              <input
                aria-label={label}
                className="h-full w-full bg-transparent px-1 outline-none"
                style={{ height: CELL_HEIGHT_PX - 1 }}
                value={value}
                onChange={(event) => onCell(r, c, event.target.value)}
              />
            ) : (
              <span aria-label={label} className="block truncate px-1">
                {value}
              </span>
            )}
          </td>
        );
      })}
    </tr>
  );
}, sameRow);
