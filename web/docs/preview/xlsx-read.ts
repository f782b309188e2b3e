import { read, utils } from 'xlsx';
import { XLSX_PREVIEW_COLUMNS, XLSX_PREVIEW_ROWS, type XlsxMerge, type XlsxWorkerAnswer } from './xlsx-messages';

// Only the workbook worker imports this module, so the spreadsheet library
// stays in that worker's chunk.

/**
 * Every sheet of a workbook, in order: its name and the shown text of its first rows and columns
 * (the rows past the limit are not even parsed; a sheet that had more says so), with its merged
 * areas inside them. Only text leaves here: the page never takes markup from a workbook.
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
        if (typeof shown !== 'string') return { name: String(name), rows: [], ...(truncated ? { truncated: true } : {}) };
        const range = utils.decode_range(shown);
        if (range.e.c - range.s.c + 1 > maxColumns) {
          range.e.c = range.s.c + maxColumns - 1;
          sheet['!ref'] = utils.encode_range(range);
          truncated = true;
        }
        const rows = utils
          .sheet_to_json<unknown[]>(sheet, { header: 1, raw: false, defval: '', blankrows: true })
          .map((row) => Array.from(row, (cell) => (cell === undefined || cell === null ? '' : String(cell))));
        const merges: XlsxMerge[] = [];
        for (const merge of sheet['!merges'] ?? []) {
          const r = merge.s.r - range.s.r;
          const c = merge.s.c - range.s.c;
          if (r < 0 || c < 0 || merge.s.r > range.e.r || merge.s.c > range.e.c) continue;
          merges.push({
            r,
            c,
            rows: Math.min(merge.e.r, range.e.r) - merge.s.r + 1,
            columns: Math.min(merge.e.c, range.e.c) - merge.s.c + 1,
          });
        }
        return { name: String(name), rows, ...(merges.length > 0 ? { merges } : {}), ...(truncated ? { truncated: true } : {}) };
      }),
    };
  } catch (error) {
    return { ok: false, message: error instanceof Error ? error.message : String(error) };
  }
}
