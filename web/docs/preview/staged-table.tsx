import { useEffect, useMemo, useState } from 'react';

// A table of a file's cells (a CSV file, a workbook's sheet), rendered in
// stages: about a screenful of cells at once, then a few thousand more per
// frame, so a large sheet never holds the page for more than a frame. Cells
// are text only.

/** Cells of the first stage, and of each later one. */
export const FIRST_STAGE_CELLS = 1_500;
export const LATER_STAGE_CELLS = 4_000;

/** A merged area: its top left cell and its size, in rows and columns of `rows`. */
export interface TableMerge {
  r: number;
  c: number;
  rows: number;
  columns: number;
}

/** How many rows make up a stage of about `cells` cells, for rows this wide. */
function rowsFor(cells: number, width: number): number {
  return Math.max(1, Math.floor(cells / Math.max(1, width)));
}

/** For each row, the span of the cells that start a merged area, and null for those it covers. */
function spansOf(merges: readonly TableMerge[] | undefined): Map<string, { rowSpan: number; colSpan: number } | null> {
  const spans = new Map<string, { rowSpan: number; colSpan: number } | null>();
  for (const merge of merges ?? []) {
    for (let r = merge.r; r < merge.r + merge.rows; r += 1) {
      for (let c = merge.c; c < merge.c + merge.columns; c += 1) spans.set(`${r}:${c}`, null);
    }
    spans.set(`${merge.r}:${merge.c}`, { rowSpan: merge.rows, colSpan: merge.columns });
  }
  return spans;
}

export function StagedTable({
  rows,
  header = false,
  merges,
  className,
  testId,
}: {
  rows: readonly (readonly string[])[];
  /** The first row is the header. */
  header?: boolean;
  merges?: readonly TableMerge[];
  className?: string;
  testId?: string;
}) {
  const width = useMemo(() => rows.reduce((most, row) => Math.max(most, row.length), 0), [rows]);
  const first = rowsFor(FIRST_STAGE_CELLS, width);
  const [shown, setShown] = useState(first);
  const spans = useMemo(() => spansOf(merges), [merges]);

  // A new table starts again from its first stage.
  const [current, setCurrent] = useState(rows);
  if (current !== rows) {
    setCurrent(rows);
    setShown(first);
  }

  useEffect(() => {
    if (shown >= rows.length) return;
    const frame = requestAnimationFrame(() => setShown((count) => count + rowsFor(LATER_STAGE_CELLS, width)));
    return () => cancelAnimationFrame(frame);
  }, [shown, rows.length, width]);

  const cellsOf = (row: readonly string[], r: number, head: boolean) =>
    row.map((cell, c) => {
      const span = spans.get(`${r}:${c}`);
      if (span === null) return null;
      return head ? (
        <th key={c} rowSpan={span?.rowSpan} colSpan={span?.colSpan} className="border px-2 py-1 text-left font-medium">
          {cell}
        </th>
      ) : (
        <td key={c} rowSpan={span?.rowSpan} colSpan={span?.colSpan} className="border px-2 py-1">
          {cell}
        </td>
      );
    });

  const headRow = header ? rows[0] : undefined;
  const start = headRow ? 1 : 0;
  const body = rows.slice(start, Math.min(rows.length, shown));
  return (
    <div className={className ?? 'overflow-auto'} data-testid={testId}>
      <table className="border-collapse text-sm">
        {headRow ? (
          <thead>
            <tr>{cellsOf(headRow, 0, true)}</tr>
          </thead>
        ) : null}
        <tbody>
          {body.map((row, i) => (
            <tr key={start + i} className={header && i % 2 === 1 ? 'bg-muted' : undefined}>
              {cellsOf(row, start + i, false)}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
