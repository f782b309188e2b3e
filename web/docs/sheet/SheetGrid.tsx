import { useLayoutEffect, useRef, useState, type CSSProperties } from 'react';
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
    const measure = () => setArea({ width: el.clientWidth, height: el.clientHeight });
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [editable]);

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
            <tr key={r} style={{ height: CELL_HEIGHT_PX }}>
              <th scope="row" style={numberCell} className="group border bg-muted px-1 text-right font-normal">
                <span>{r + 1}</span>
                {editable && r < dataRows && dataRows > 1 ? (
                  <button
                    type="button"
                    className="ml-1 hidden text-xs group-hover:inline"
                    aria-label={t('deleteRow', { n: r + 1 })}
                    onClick={() => onRowsChange(deleteGridRow(data, r))}
                  >
                    ×
                  </button>
                ) : null}
              </th>
              {columns.map((c) => {
                const value = data[r]?.[c] ?? '';
                const label = t('cell', { ref: `${columnName(c)}${r + 1}` });
                return (
                  <td key={c} className="border p-0">
                    {editable ? (
                      <input
                        aria-label={label}
                        className="h-full w-full bg-transparent px-1 outline-none"
                        style={{ height: CELL_HEIGHT_PX - 1 }}
                        value={value}
                        onChange={(event) => onRowsChange(setGridCell(data, r, c, event.target.value))}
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
          ))}
        </tbody>
      </table>
    </div>
  );
}
