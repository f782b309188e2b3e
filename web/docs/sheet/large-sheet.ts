import { parseDelimited, type Grid } from '../../app/sheets';

// A large sheet takes a while to read whole and to write back as the text
// its saves start from. Its first rows are read from the start of the file
// alone, so they can be shown at once while the rest is read; the rest is
// read a slice at a time, with the page answering between slices.

/** Bytes read for the first screen: hundreds of rows of ordinary width, read within a millisecond or two. */
export const FIRST_SCREEN_BYTES = 64 * 1024;

/**
 * The rows of a delimited file that end within its first `limit` bytes, as the whole file's rows
 * begin; null when the file is no longer than `limit` (it is read whole at once) or when no row
 * ends within them. The row the limit cuts is left out, even one inside a quoted field that runs
 * past it, and so is a character the limit splits.
 */
export function firstScreenRows(bytes: Uint8Array, delimiter: string, limit = FIRST_SCREEN_BYTES): Grid | null {
  if (bytes.length <= limit) return null;
  const rows = parseDelimited(new TextDecoder('utf-8').decode(bytes.subarray(0, limit)), delimiter);
  // The last row is the one the limit cut, or the last whole one when the limit fell just after its
  // line break: either way it is dropped, and every row before it ended at a line break outside quotes.
  rows.pop();
  return rows.length > 0 ? rows : null;
}

/** Bytes decoded between two turns of the page. */
export const DECODE_SLICE_BYTES = 512 * 1024;

/** The bytes as UTF-8 text, decoded a slice at a time with `turn()` awaited after each slice. */
export async function decodeInSlices(bytes: Uint8Array, turn: () => Promise<void>, slice = DECODE_SLICE_BYTES): Promise<string> {
  const decoder = new TextDecoder('utf-8');
  const parts: string[] = [];
  for (let at = 0; at < bytes.length; at += slice) {
    const end = Math.min(bytes.length, at + slice);
    // A character split between two slices is finished by the next one.
    parts.push(decoder.decode(bytes.subarray(at, end), { stream: end < bytes.length }));
    await turn();
  }
  return parts.join('');
}
