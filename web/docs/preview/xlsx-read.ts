import { read, utils } from 'xlsx';
import { XLSX_PREVIEW_COLUMNS, XLSX_PREVIEW_ROWS, type XlsxWorkerAnswer } from './xlsx-messages';

// Only the workbook worker imports this module, so the spreadsheet library
// stays in that worker's chunk.

/**
 * Every sheet of a workbook, in order: its name and the HTML table of its first rows and columns
 * (the rows past the limit are not even parsed; a sheet that had more says so).
 */
export function readWorkbookTables(bytes: ArrayBuffer, maxRows: number = XLSX_PREVIEW_ROWS, maxColumns: number = XLSX_PREVIEW_COLUMNS): XlsxWorkerAnswer {
  try {
    const workbook = read(new Uint8Array(bytes), { type: 'array', sheetRows: maxRows });
    return {
      ok: true,
      sheets: workbook.SheetNames.map((name) => {
        const sheet = workbook.Sheets[name];
        const full = sheet?.['!fullref'];
        let truncated = typeof full === 'string' && utils.decode_range(full).e.r + 1 > maxRows;
        const shown = sheet?.['!ref'];
        if (typeof shown === 'string') {
          const range = utils.decode_range(shown);
          if (range.e.c - range.s.c + 1 > maxColumns) {
            range.e.c = range.s.c + maxColumns - 1;
            sheet['!ref'] = utils.encode_range(range);
            truncated = true;
          }
        }
        return { name: String(name), html: String(utils.sheet_to_html(sheet)), ...(truncated ? { truncated: true } : {}) };
      }),
    };
  } catch (error) {
    return { ok: false, message: error instanceof Error ? error.message : String(error) };
  }
}
