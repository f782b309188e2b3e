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

/** Parses delimited text into rows of cells. */
export function parseDelimited(text: string, delimiter: string): Grid {
  const rows: Grid = [];
  let row: string[] = [];
  let field = "";
  let inQuotes = false;
  const n = text.length;
  let i = 0;
  while (i < n) {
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
      const end = next === -1 ? n : next;
      field += text.slice(i, end);
      i = end;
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
  if (field !== "" || row.length > 0) {
    row.push(field);
    rows.push(row);
  }
  return rows;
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
  const lines: string[] = new Array(rows.length);
  for (let r = 0; r < rows.length; r += 1) {
    const row = rows[r];
    const cells: string[] = new Array(row.length);
    for (let c = 0; c < row.length; c += 1) cells[c] = quoteCell(row[c], delimiter);
    lines[r] = cells.join(delimiter);
  }
  const last = rows[rows.length - 1];
  const emptyLast = last !== undefined && last.length === 1 && last[0] === "";
  return lines.join("\n") + (emptyLast ? "\n" : "");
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
