// What the workbook worker answers: every sheet's name and its HTML table, or why it failed.
export type XlsxWorkerAnswer = { ok: true; sheets: XlsxSheet[] } | { ok: false; message: string };

/** A sheet's name, the HTML table of its first rows, and whether it has more rows than shown. */
export interface XlsxSheet {
  name: string;
  html: string;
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

/** A sane answer from the worker, or null. */
export function parseXlsxAnswer(value: unknown): XlsxWorkerAnswer | null {
  if (typeof value !== 'object' || value === null) return null;
  const record = value as Record<string, unknown>;
  if (record.ok === false) return { ok: false, message: typeof record.message === 'string' ? record.message : 'unknown error' };
  if (record.ok !== true || !Array.isArray(record.sheets)) return null;
  const sheets: XlsxSheet[] = [];
  for (const sheet of record.sheets as unknown[]) {
    if (typeof sheet !== 'object' || sheet === null) return null;
    const { name, html, truncated } = sheet as Record<string, unknown>;
    if (typeof name !== 'string' || typeof html !== 'string') return null;
    sheets.push(truncated === true ? { name, html, truncated } : { name, html });
  }
  return { ok: true, sheets };
}
