import { useEffect, useMemo, useState, type CSSProperties } from 'react';

// A table of a file's cells (a CSV file, a workbook's sheet), built in
// stages: about a screenful of cells at once, then a few hundred more per
// frame. Each stage is a grid of its own whose layout is contained, so adding
// one never lays out the cells before it again and no frame holds the page
// for long, however large the sheet. Columns have one fixed width, so the
// stages line up. Cells are text only.

/** Cells of the first stage, and of each later one. */
export const FIRST_STAGE_CELLS = 600;
export const LATER_STAGE_CELLS = 400;

/** A merged area: its top left cell and its size, in rows and columns of `rows`. */
export interface TableMerge {
  r: number;
  c: number;
  rows: number;
  columns: number;
}

type Span = { rows: number; columns: number } | null;

/** For each cell that starts a merged area, its span; null for the cells an area covers. */
function spansOf(merges: readonly TableMerge[] | undefined): Map<string, Span> {
  const spans = new Map<string, Span>();
  for (const merge of merges ?? []) {
    for (let r = merge.r; r < merge.r + merge.rows; r += 1) {
      for (let c = merge.c; c < merge.c + merge.columns; c += 1) spans.set(`${r}:${c}`, null);
    }
    spans.set(`${merge.r}:${merge.c}`, { rows: merge.rows, columns: merge.columns });
  }
  return spans;
}

/**
 * Where each stage ends (exclusive row indices from `start`): about `first` cells, then `later`
 * cells each, and never inside a merged area, which a stage must hold whole.
 */
export function stageEnds(start: number, count: number, width: number, merges: readonly TableMerge[] | undefined, first = FIRST_STAGE_CELLS, later = LATER_STAGE_CELLS): number[] {
  const reach = new Map<number, number>();
  for (const merge of merges ?? []) reach.set(merge.r, Math.max(reach.get(merge.r) ?? 0, merge.r + merge.rows));
  const ends: number[] = [];
  let from = start;
  while (from < count) {
    let end = Math.min(count, from + Math.max(1, Math.floor((ends.length === 0 ? first : later) / Math.max(1, width))));
    for (let r = from; r < end; r += 1) end = Math.min(count, Math.max(end, reach.get(r) ?? 0));
    ends.push(end);
    from = end;
  }
  return ends;
}

const CELL = 'min-w-0 break-words border px-2 py-1';

export function StagedTable({
  rows,
  header = false,
  merges,
  testId,
}: {
  rows: readonly (readonly string[])[];
  /** The first row is the header. */
  header?: boolean;
  merges?: readonly TableMerge[];
  testId?: string;
}) {
  const width = useMemo(() => rows.reduce((most, row) => Math.max(most, row.length), 0), [rows]);
  const start = header && rows.length > 0 ? 1 : 0;
  const ends = useMemo(() => stageEnds(start, rows.length, width, merges), [start, rows.length, width, merges]);
  const spans = useMemo(() => spansOf(merges), [merges]);
  const [shown, setShown] = useState(1);

  // A new table starts again from its first stage.
  const [current, setCurrent] = useState(rows);
  if (current !== rows) {
    setCurrent(rows);
    setShown(1);
  }

  useEffect(() => {
    if (shown >= ends.length) return;
    const frame = requestAnimationFrame(() => setShown((count) => count + 1));
    return () => cancelAnimationFrame(frame);
  }, [shown, ends.length]);

  const columns: CSSProperties = { display: 'grid', gridTemplateColumns: `repeat(${Math.max(1, width)}, 10rem)` };
  const rowOf = (r: number, top: number, head: boolean) => (
    <div key={r} role="row" aria-rowindex={r + 1} style={{ display: 'contents' }}>
      {rows[r].map((cell, c) => {
        const span = spans.get(`${r}:${c}`);
        if (span === null) return null;
        const place: CSSProperties = {
          gridRow: `${r - top + 1} / span ${span?.rows ?? 1}`,
          gridColumn: `${c + 1} / span ${span?.columns ?? 1}`,
        };
        return head ? (
          <div key={c} role="columnheader" style={place} className={`${CELL} bg-background text-left font-medium`}>
            {cell}
          </div>
        ) : (
          <div key={c} role="cell" style={place} className={header && (r - start) % 2 === 1 ? `${CELL} bg-muted` : CELL}>
            {cell}
          </div>
        );
      })}
    </div>
  );

  return (
    <div className="overflow-auto text-sm" role="table" aria-rowcount={rows.length} data-testid={testId}>
      <div style={{ width: 'max-content' }}>
        {start === 1 ? (
          <div role="rowgroup" className="sticky top-0 z-10" style={columns}>
            {rowOf(0, 0, true)}
          </div>
        ) : null}
        {ends.slice(0, shown).map((end, stage) => {
          const top = stage === 0 ? start : ends[stage - 1];
          const body = [];
          for (let r = top; r < end; r += 1) body.push(rowOf(r, top, false));
          return (
            <div key={top} role="rowgroup" style={{ ...columns, contain: 'content' }}>
              {body}
            </div>
          );
        })}
      </div>
    </div>
  );
}
