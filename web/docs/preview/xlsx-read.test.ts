// @vitest-environment node
import { utils, write } from 'xlsx';
import { describe, expect, it } from 'vitest';
import { readWorkbookTables } from './xlsx-read';

describe('readWorkbookTables', () => {
  it('gives every sheet in order with its table', () => {
    const book = utils.book_new();
    utils.book_append_sheet(book, utils.aoa_to_sheet([['name', 'n'], ['a', 1]]), 'First');
    utils.book_append_sheet(book, utils.aoa_to_sheet([['x']]), 'Second');
    utils.book_append_sheet(book, utils.aoa_to_sheet([['<b>third</b>', 3]]), 'Third');
    const bytes = write(book, { type: 'array', bookType: 'xlsx' }) as ArrayBuffer;
    const answer = readWorkbookTables(bytes);
    if (!answer.ok) throw new Error(answer.message);
    expect(answer.sheets.map((s) => s.name)).toEqual(['First', 'Second', 'Third']);
    expect(answer.sheets[0].rows).toEqual([['name', 'n'], ['a', '1']]);
    expect(answer.sheets[2].rows).toEqual([['<b>third</b>', '3']]);
  });

  it.each([
    ['exactly the limit', 5, false],
    ['one row more', 6, true],
  ])('shows the first rows of a sheet with %s and says whether it had more', (_name, rows, truncated) => {
    const book = utils.book_new();
    utils.book_append_sheet(book, utils.aoa_to_sheet(Array.from({ length: rows }, (_, r) => [`row ${r + 1}`, r])), 'Long');
    utils.book_append_sheet(book, utils.aoa_to_sheet([['short']]), 'Short');
    const answer = readWorkbookTables(write(book, { type: 'array', bookType: 'xlsx' }) as ArrayBuffer, 5);
    if (!answer.ok) throw new Error(answer.message);
    const [long, short] = answer.sheets;
    expect(long.rows.map((row) => row[0])).toEqual(['row 1', 'row 2', 'row 3', 'row 4', 'row 5']);
    expect(long.truncated ?? false).toBe(truncated);
    expect(short.truncated ?? false).toBe(false);
  });

  it('shows the first columns of a wide sheet and says it had more', () => {
    const book = utils.book_new();
    utils.book_append_sheet(book, utils.aoa_to_sheet([Array.from({ length: 600 }, (_, c) => `c${c + 1}`)]), 'Wide');
    const answer = readWorkbookTables(write(book, { type: 'array', bookType: 'xlsx' }) as ArrayBuffer, 5, 50);
    if (!answer.ok) throw new Error(answer.message);
    expect(answer.sheets[0].rows[0]).toHaveLength(50);
    expect(answer.sheets[0].rows[0][49]).toBe('c50');
    expect(answer.sheets[0].truncated).toBe(true);
  });

  it('gives the merged areas inside the shown cells, cut at their edges', () => {
    const sheet = utils.aoa_to_sheet(Array.from({ length: 8 }, (_, r) => Array.from({ length: 8 }, (_, c) => `${r}${c}`)));
    sheet['!merges'] = [
      { s: { r: 0, c: 0 }, e: { r: 1, c: 2 } },
      { s: { r: 3, c: 3 }, e: { r: 7, c: 7 } },
      { s: { r: 6, c: 0 }, e: { r: 7, c: 0 } },
    ];
    const book = utils.book_new();
    utils.book_append_sheet(book, sheet, 'Merged');
    const answer = readWorkbookTables(write(book, { type: 'array', bookType: 'xlsx' }) as ArrayBuffer, 5, 5);
    if (!answer.ok) throw new Error(answer.message);
    expect(answer.sheets[0].merges).toEqual([
      { r: 0, c: 0, rows: 2, columns: 3 },
      { r: 3, c: 3, rows: 2, columns: 2 },
    ]);
  });

  it('reports a file that is not a workbook', () => {
    const answer = readWorkbookTables(new Uint8Array([0x50, 0x4b, 0x03, 0x04, 1, 2, 3]).buffer);
    expect(answer.ok).toBe(false);
  });
});
