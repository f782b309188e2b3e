// Delimited-text codec shared by the sheet editor, file previews and the
// shared-document page. Files round-trip through it, so the quoting rules are
// kept exact: parse(serialize(grid)) returns every cell unchanged.

export type Grid = string[][];

export const TAB = "\t";
export const COMMA = ",";

/** A tab for `.tsv` paths (any case), else a comma. */
export function delimiterForPath(path: string): string {
  return path.toLowerCase().endsWith(".tsv") ? TAB : COMMA;
}

/** Where a parse of delimited text stands: the rows so far, the open row and field, the next index. */
interface ParseState {
  rows: Grid;
  row: string[];
  field: string;
  inQuotes: boolean;
  i: number;
}

const startParse = (): ParseState => ({ rows: [], row: [], field: "", inQuotes: false, i: 0 });

/** Reads on from `state.i` until at least `until` (a run of a field's characters may take it past). */
function parseOn(state: ParseState, text: string, delimiter: string, until: number): void {
  let { row, field, inQuotes, i } = state;
  const rows = state.rows;
  const n = text.length;
  const end = Math.min(until, n);
  while (i < end) {
    const ch = text[i];
    if (inQuotes) {
      if (ch === '"') {
        if (text[i + 1] === '"') {
          field += '"';
          i += 2;
          continue;
        }
        inQuotes = false;
        i += 1;
        continue;
      }
      // Copy a run of ordinary quoted characters at once.
      const next = text.indexOf('"', i);
      const stop = next === -1 ? n : next;
      field += text.slice(i, stop);
      i = stop;
      continue;
    }
    if (ch === '"' && field === "") {
      inQuotes = true;
      i += 1;
    } else if (ch === delimiter) {
      row.push(field);
      field = "";
      i += 1;
    } else if (ch === "\r" || ch === "\n") {
      row.push(field);
      rows.push(row);
      row = [];
      field = "";
      i += ch === "\r" && text[i + 1] === "\n" ? 2 : 1;
    } else {
      // Copy a run of characters that cannot end the field or open quotes.
      let j = i + 1;
      while (j < n) {
        const c = text[j];
        if (c === delimiter || c === "\r" || c === "\n") break;
        j += 1;
      }
      field += text.slice(i, j);
      i = j;
    }
  }
  state.row = row;
  state.field = field;
  state.inQuotes = inQuotes;
  state.i = i;
}

function finishParse(state: ParseState): Grid {
  if (state.field !== "" || state.row.length > 0) {
    state.row.push(state.field);
    state.rows.push(state.row);
  }
  return state.rows;
}

/** Parses delimited text into rows of cells. */
export function parseDelimited(text: string, delimiter: string): Grid {
  const state = startParse();
  parseOn(state, text, delimiter, text.length);
  return finishParse(state);
}

/** Characters, or cells, a large sheet is read and written in between two turns of the page. */
export const SHEET_SLICE_CHARS = 250_000;
export const SHEET_SLICE_CELLS = 50_000;

/**
 * What the sheet editor opens a file with: its rows as a rectangle (as `normalizeGrid` makes them)
 * and that rectangle written back as text (as `serializeDelimited` writes it). The work is done in
 * slices with `turn()` awaited between them, so a large file never holds the page for long.
 */
export async function prepareSheet(text: string, delimiter: string, turn: () => Promise<void>): Promise<{ rows: Grid; text: string }> {
  const state = startParse();
  while (state.i < text.length) {
    parseOn(state, text, delimiter, state.i + SHEET_SLICE_CHARS);
    await turn();
  }
  const parsed = finishParse(state);
  let width = 1;
  for (const row of parsed) if (row.length > width) width = row.length;
  const step = Math.max(1, Math.floor(SHEET_SLICE_CELLS / width));
  const rows: Grid = parsed.length > 0 ? parsed : [[]];
  const chunks: string[] = [];
  for (let start = 0; start < rows.length; start += step) {
    const end = Math.min(rows.length, start + step);
    for (let r = start; r < end; r += 1) {
      const row = rows[r];
      while (row.length < width) row.push("");
    }
    chunks.push(delimitedLines(rows, delimiter, start, end));
    if (end < rows.length) await turn();
  }
  return { rows, text: chunks.join("\n") + lastLineBreak(rows) };
}

export interface DelimitedPreview {
  rows: Grid;
  truncated: boolean;
}

/**
 * Parses at most `rowLimit` rows of at most `columnLimit` cells. Throws
 * "Invalid preview limits" when a limit is not a safe integer ≥ 1.
 */
export function previewDelimited(
  text: string,
  delimiter: string,
  rowLimit: number,
  columnLimit: number,
): DelimitedPreview {
  if (!validLimit(rowLimit) || !validLimit(columnLimit)) {
    throw new Error("Invalid preview limits");
  }
  const rows: Grid = [];
  let row: string[] = [];
  let field = "";
  let started = false;
  let inQuotes = false;
  let truncated = false;
  const n = text.length;
  const keep = () => row.length < columnLimit;
  const endField = () => {
    if (keep()) row.push(field);
    else truncated = true;
    field = "";
    started = false;
  };
  let i = 0;
  while (i < n) {
    const ch = text[i];
    if (inQuotes) {
      if (ch === '"') {
        if (text[i + 1] === '"') {
          if (keep()) field += '"';
          i += 2;
          continue;
        }
        inQuotes = false;
        i += 1;
        continue;
      }
      if (keep()) field += ch;
      i += 1;
      continue;
    }
    if (ch === '"' && !started) {
      inQuotes = true;
      started = true;
      i += 1;
    } else if (ch === delimiter) {
      endField();
      i += 1;
    } else if (ch === "\r" || ch === "\n") {
      endField();
      rows.push(row);
      row = [];
      i += ch === "\r" && text[i + 1] === "\n" ? 2 : 1;
      if (rows.length >= rowLimit && i < n) {
        return { rows, truncated: true };
      }
    } else {
      started = true;
      if (keep()) field += ch;
      i += 1;
    }
  }
  if (started || row.length > 0) {
    endField();
    rows.push(row);
  }
  return { rows, truncated };
}

function validLimit(value: number): boolean {
  return Number.isSafeInteger(value) && value >= 1;
}

/**
 * Writes rows as delimited text, quoting cells that need it; no final line break, except after a
 * last row of one empty cell: that row is an empty line, which without the break would read as none.
 */
export function serializeDelimited(rows: readonly (readonly string[])[], delimiter: string): string {
  return delimitedLines(rows, delimiter, 0, rows.length) + lastLineBreak(rows);
}

/** Rows `from` to `to` (not included) as lines of delimited text, joined by line breaks. */
function delimitedLines(rows: readonly (readonly string[])[], delimiter: string, from: number, to: number): string {
  const lines: string[] = new Array(to - from);
  for (let r = from; r < to; r += 1) {
    const row = rows[r];
    const cells: string[] = new Array(row.length);
    for (let c = 0; c < row.length; c += 1) cells[c] = quoteCell(row[c], delimiter);
    lines[r - from] = cells.join(delimiter);
  }
  return lines.join("\n");
}

/** The break after a last row of one empty cell, which would otherwise read as no row. */
function lastLineBreak(rows: readonly (readonly string[])[]): string {
  const last = rows[rows.length - 1];
  return last !== undefined && last.length === 1 && last[0] === "" ? "\n" : "";
}

function quoteCell(cell: string, delimiter: string): string {
  if (
    cell.includes(delimiter) ||
    cell.includes('"') ||
    cell.includes("\r") ||
    cell.includes("\n")
  ) {
    return `"${cell.replaceAll('"', '""')}"`;
  }
  return cell;
}

/** A rectangle of at least minRows × minColumns, missing cells "". */
export function normalizeGrid(
  rows: readonly (readonly string[])[],
  minRows = 1,
  minColumns = 1,
): Grid {
  let width = minColumns;
  for (const row of rows) if (row.length > width) width = row.length;
  const height = Math.max(minRows, rows.length);
  const out: Grid = new Array(height);
  for (let r = 0; r < height; r += 1) {
    const source = rows[r] ?? [];
    const row = source.slice();
    while (row.length < width) row.push("");
    out[r] = row;
  }
  return out;
}

/** The rows themselves when they already are such a rectangle (to be read, not changed), else `normalizeGrid(rows)`. */
export function rectangleOf(rows: readonly (readonly string[])[]): Grid {
  const width = rows[0]?.length ?? 0;
  if (width === 0) return normalizeGrid(rows);
  for (const row of rows) if (row.length !== width) return normalizeGrid(rows);
  return rows as Grid;
}

export function emptyGrid(rows = 3, columns = 3): Grid {
  return Array.from({ length: rows }, () => Array.from({ length: columns }, () => ""));
}

export function setGridCell(
  rows: readonly (readonly string[])[],
  row: number,
  column: number,
  value: string,
): Grid {
  const grid = normalizeGrid(rows, row + 1, column + 1);
  grid[row][column] = value;
  return grid;
}

export function deleteGridRow(rows: readonly (readonly string[])[], index: number): Grid {
  const grid = normalizeGrid(rows);
  if (grid.length === 1) return emptyGrid(1, Math.max(1, grid[0].length));
  if (!Number.isInteger(index) || index < 0 || index >= grid.length) return grid;
  grid.splice(index, 1);
  return grid;
}

export function deleteGridColumn(rows: readonly (readonly string[])[], index: number): Grid {
  const grid = normalizeGrid(rows);
  const width = grid[0].length;
  if (width === 1) return emptyGrid(grid.length, 1);
  if (!Number.isInteger(index) || index < 0 || index >= width) return grid;
  for (const row of grid) row.splice(index, 1);
  return grid;
}
