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
    expect(answer.sheets[0].html).toMatch(/<table[\s\S]*>name<\/td>[\s\S]*>1<\/td>/);
    expect(answer.sheets[2].html).toContain('&lt;b&gt;third&lt;/b&gt;');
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
    expect(long.html).toContain('>row 5<');
    expect(long.html).not.toContain('>row 6<');
    expect(long.truncated ?? false).toBe(truncated);
    expect(short.truncated ?? false).toBe(false);
  });

  it('shows the first columns of a wide sheet and says it had more', () => {
    const book = utils.book_new();
    utils.book_append_sheet(book, utils.aoa_to_sheet([Array.from({ length: 600 }, (_, c) => `c${c + 1}`)]), 'Wide');
    const answer = readWorkbookTables(write(book, { type: 'array', bookType: 'xlsx' }) as ArrayBuffer, 5, 50);
    if (!answer.ok) throw new Error(answer.message);
    expect(answer.sheets[0].html).toContain('>c50<');
    expect(answer.sheets[0].html).not.toContain('>c51<');
    expect(answer.sheets[0].truncated).toBe(true);
  });

  it('reports a file that is not a workbook', () => {
    const answer = readWorkbookTables(new Uint8Array([0x50, 0x4b, 0x03, 0x04, 1, 2, 3]).buffer);
    expect(answer.ok).toBe(false);
  });
});
