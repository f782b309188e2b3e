import { read, utils } from 'xlsx';
import type { XlsxWorkerAnswer } from './xlsx-messages';

// Only the workbook worker imports this module, so the spreadsheet library
// stays in that worker's chunk.

/** Every sheet of a workbook, in order: its name and its HTML table. */
export function readWorkbookTables(bytes: ArrayBuffer): XlsxWorkerAnswer {
  try {
    const workbook = read(new Uint8Array(bytes), { type: 'array' });
    return {
      ok: true,
      sheets: workbook.SheetNames.map((name) => ({ name: String(name), html: String(utils.sheet_to_html(workbook.Sheets[name])) })),
    };
  } catch (error) {
    return { ok: false, message: error instanceof Error ? error.message : String(error) };
  }
}
