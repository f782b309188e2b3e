// What the workbook worker answers: every sheet's name and the text of its cells, or why it failed.
export type XlsxWorkerAnswer = { ok: true; sheets: XlsxSheet[] } | { ok: false; message: string };

/** A merged area of a sheet, by its top left cell (counted from the first shown cell) and its size. */
export interface XlsxMerge {
  r: number;
  c: number;
  rows: number;
  columns: number;
}

/**
 * A sheet's name, the shown text of its first rows and columns, its merged areas inside them,
 * and whether it has more rows or columns than shown.
 */
export interface XlsxSheet {
  name: string;
  rows: string[][];
  merges?: XlsxMerge[];
  truncated?: boolean;
}

/** How many rows of each sheet the preview shows, the first included (as the CSV preview). */
export const XLSX_PREVIEW_ROWS = 500;

/** How many columns of each sheet the preview shows. */
export const XLSX_PREVIEW_COLUMNS = 50;

/** The part of a worker the preview uses. */
export interface XlsxWorkerLike {
  onmessage: ((event: MessageEvent<unknown>) => void) | null;
  onerror: ((event: unknown) => void) | null;
  postMessage(message: ArrayBuffer, transfer: Transferable[]): void;
  terminate(): void;
}

/** How long a workbook may take before the worker is ended. */
export const XLSX_WORKER_LIMIT_MS = 10_000;

const isCount = (value: unknown, least: number): value is number => Number.isSafeInteger(value) && (value as number) >= least;

function parseMerge(value: unknown): XlsxMerge | null {
  if (typeof value !== 'object' || value === null) return null;
  const { r, c, rows, columns } = value as Record<string, unknown>;
  return isCount(r, 0) && isCount(c, 0) && isCount(rows, 1) && isCount(columns, 1) ? { r, c, rows, columns } : null;
}

/** A sane answer from the worker, or null. */
export function parseXlsxAnswer(value: unknown): XlsxWorkerAnswer | null {
  if (typeof value !== 'object' || value === null) return null;
  const record = value as Record<string, unknown>;
  if (record.ok === false) return { ok: false, message: typeof record.message === 'string' ? record.message : 'unknown error' };
  if (record.ok !== true || !Array.isArray(record.sheets)) return null;
  const sheets: XlsxSheet[] = [];
  for (const sheet of record.sheets as unknown[]) {
    if (typeof sheet !== 'object' || sheet === null) return null;
    const { name, rows, merges, truncated } = sheet as Record<string, unknown>;
    if (typeof name !== 'string' || !Array.isArray(rows)) return null;
    if (!rows.every((row) => Array.isArray(row) && row.every((cell) => typeof cell === 'string'))) return null;
    const parsed: XlsxSheet = { name, rows: rows as string[][] };
    if (merges !== undefined) {
      if (!Array.isArray(merges)) return null;
      const areas = merges.map(parseMerge);
      if (areas.some((area) => area === null)) return null;
      parsed.merges = areas as XlsxMerge[];
    }
    if (truncated === true) parsed.truncated = true;
    sheets.push(parsed);
  }
  return { ok: true, sheets };
}
