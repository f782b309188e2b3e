import { parseDelimited, type Grid } from '../../app/sheets';

// A large sheet takes a while to read whole and to write back as the text
// its saves start from. Its first rows are read from the start of the file
// alone, so they can be shown at once while the rest is read.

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
