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

  it('reports a file that is not a workbook', () => {
    const answer = readWorkbookTables(new Uint8Array([0x50, 0x4b, 0x03, 0x04, 1, 2, 3]).buffer);
    expect(answer.ok).toBe(false);
  });
});
