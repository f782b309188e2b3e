import { read, utils } from 'xlsx';
import { XLSX_PREVIEW_ROWS, type XlsxWorkerAnswer } from './xlsx-messages';

// Only the workbook worker imports this module, so the spreadsheet library
// stays in that worker's chunk.

/**
 * Every sheet of a workbook, in order: its name and the HTML table of its first rows (the rows
 * past the limit are not even parsed; a sheet that had more says so).
 */
export function readWorkbookTables(bytes: ArrayBuffer, maxRows: number = XLSX_PREVIEW_ROWS): XlsxWorkerAnswer {
  try {
    const workbook = read(new Uint8Array(bytes), { type: 'array', sheetRows: maxRows });
    return {
      ok: true,
      sheets: workbook.SheetNames.map((name) => {
        const sheet = workbook.Sheets[name];
        const full = sheet?.['!fullref'];
        const truncated = typeof full === 'string' && utils.decode_range(full).e.r + 1 > maxRows;
        return { name: String(name), html: String(utils.sheet_to_html(sheet)), ...(truncated ? { truncated: true } : {}) };
      }),
    };
  } catch (error) {
    return { ok: false, message: error instanceof Error ? error.message : String(error) };
  }
}
