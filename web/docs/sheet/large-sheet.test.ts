// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { parseDelimited } from '../../app/sheets';
import { decodeInSlices, firstScreenRows } from './large-sheet';

const bytes = (text: string) => new TextEncoder().encode(text);

describe('firstScreenRows', () => {
  it.each<[string, string, string, number, string[][] | null]>([
    ['a limit inside the third row keeps the two before it', 'a,b\nc,d\ne,f\ng,h', ',', 10, [['a', 'b'], ['c', 'd']]],
    ['a limit just after a line break drops the row it ends', 'a,b\nc,d\ne,f\ng,h', ',', 8, [['a', 'b']]],
    ['a quoted field running past the limit leaves its row out', 'h,i\n"x\ny\nz",1\nq', ',', 9, [['h', 'i']]],
    ['a quoted line break is no row end', '"a\nb",c\nd,e\nf', ',', 6, null],
    ['carriage returns end rows too', 'a,b\r\nc,d\r\ne,f\r\n', ',', 11, [['a', 'b'], ['c', 'd']]],
    ['tabs for tab-separated files', 'a\tb,c\nd\te\nf', '\t', 9, [['a', 'b,c']]],
    ['no row ending within the limit', 'abcdefgh,i\nj', ',', 6, null],
    ['a file within the limit is read whole elsewhere', 'a,b\nc,d', ',', 7, null],
  ])('%s', (_name, text, delimiter, limit, expected) => {
    expect(firstScreenRows(bytes(text), delimiter, limit)).toEqual(expected);
  });

  it('never shows half of a character the limit splits', () => {
    // "é" is two bytes: a limit of 10 splits the one of the third row.
    const text = 'éé\nab\ncé\nd';
    expect(firstScreenRows(bytes(text), ',', 10)).toEqual([['éé'], ['ab']]);
  });

  it('begins as the whole file reads, wherever the limit falls', () => {
    const text = 'id,"note, quoted"\r\n1,"two\nlines"\n2,"say ""hi"""\n\n3,é,\r4,x\n"5",y\n6,end';
    const whole = parseDelimited(text, ',');
    const encoded = bytes(text);
    for (let limit = 1; limit < encoded.length; limit += 1) {
      const rows = firstScreenRows(encoded, ',', limit);
      if (rows === null) continue;
      expect(rows.length).toBeLessThan(whole.length);
      expect(rows).toEqual(whole.slice(0, rows.length));
    }
    // The last row that ends within the limit's reach is shown once a later one begins.
    expect(firstScreenRows(encoded, ',', encoded.length - 1)).toEqual(whole.slice(0, -1));
  });
});

describe('decodeInSlices', () => {
  it.each([
    ['characters of two to four bytes split between slices', 'aé€😀b'.repeat(5), 3],
    ['a byte order mark, dropped as a whole decode drops it', '\uFEFFid,name\n1,é', 2],
    ['a slice larger than the text', 'x,y', 64],
    ['nothing', '', 4],
  ])('%s', async (_name, text, slice) => {
    const encoded = bytes(text);
    let turns = 0;
    const decoded = await decodeInSlices(encoded, async () => void (turns += 1), slice);
    expect(decoded).toBe(new TextDecoder().decode(encoded));
    expect(turns).toBe(Math.ceil(encoded.length / slice));
  });
});
