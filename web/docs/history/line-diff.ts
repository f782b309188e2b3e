import DiffMatchPatch from 'diff-match-patch';

// The line difference between two versions of a document: the longest
// common subsequence of their lines where its table is small, and the
// text-difference library's line mode past that, so a long document never
// costs a table of n×m counts.

export type DiffLineType = 'context' | 'removed' | 'added';

export interface DiffLine {
  type: DiffLineType;
  text: string;
}

/** The most cells the exact table may have. */
export const MAX_TABLE_CELLS = 1_000_000;

/**
 * The longest-common-subsequence walk over `a` and `b`: a table of counts
 * filled from the end, then from the start equal lines are context, else the
 * old line is removed when dropping it keeps at least as much in common as
 * dropping the new one, else the new line is added.
 */
function tableDiff(a: readonly string[], b: readonly string[], out: DiffLine[]): void {
  const n = a.length;
  const m = b.length;
  const width = m + 1;
  const table = new Int32Array((n + 1) * width);
  for (let i = n - 1; i >= 0; i -= 1) {
    for (let j = m - 1; j >= 0; j -= 1) {
      const at = i * width + j;
      table[at] = a[i] === b[j] ? table[at + width + 1] + 1 : Math.max(table[at + width], table[at + 1]);
    }
  }
  let i = 0;
  let j = 0;
  while (i < n && j < m) {
    if (a[i] === b[j]) {
      out.push({ type: 'context', text: a[i] });
      i += 1;
      j += 1;
    } else if (table[(i + 1) * width + j] >= table[i * width + j + 1]) {
      out.push({ type: 'removed', text: a[i] });
      i += 1;
    } else {
      out.push({ type: 'added', text: b[j] });
      j += 1;
    }
  }
  for (; i < n; i += 1) out.push({ type: 'removed', text: a[i] });
  for (; j < m; j += 1) out.push({ type: 'added', text: b[j] });
}

const TYPES: Record<number, DiffLineType> = { [-1]: 'removed', 0: 'context', 1: 'added' };

/** The library's line mode: each line becomes one character, the characters are compared, and each run is split back into lines. */
function libraryDiff(a: readonly string[], b: readonly string[], out: DiffLine[]): void {
  const dmp = new DiffMatchPatch();
  // Every line carries its break, so a line reads the same wherever it stands.
  const encoded = dmp.diff_linesToChars_(a.map((line) => `${line}\n`).join(''), b.map((line) => `${line}\n`).join(''));
  const diffs = dmp.diff_main(encoded.chars1, encoded.chars2, false);
  dmp.diff_charsToLines_(diffs, encoded.lineArray);
  for (const [operation, text] of diffs) {
    const type = TYPES[operation];
    for (const line of text.slice(0, -1).split('\n')) out.push({ type, text: line });
  }
}

/** The lines that turn `oldText` into `newText`, each kept, removed or added. */
export function lineDiff(oldText: string, newText: string): DiffLine[] {
  const a = oldText.split('\n');
  const b = newText.split('\n');
  const out: DiffLine[] = [];
  let head = 0;
  while (head < a.length && head < b.length && a[head] === b[head]) {
    out.push({ type: 'context', text: a[head] });
    head += 1;
  }
  if ((a.length - head + 1) * (b.length - head + 1) <= MAX_TABLE_CELLS) {
    tableDiff(a.slice(head), b.slice(head), out);
    return out;
  }
  let tail = 0;
  while (tail < a.length - head && tail < b.length - head && a[a.length - 1 - tail] === b[b.length - 1 - tail]) tail += 1;
  const oldMiddle = a.slice(head, a.length - tail);
  const newMiddle = b.slice(head, b.length - tail);
  if ((oldMiddle.length + 1) * (newMiddle.length + 1) <= MAX_TABLE_CELLS) tableDiff(oldMiddle, newMiddle, out);
  else libraryDiff(oldMiddle, newMiddle, out);
  for (let k = a.length - tail; k < a.length; k += 1) out.push({ type: 'context', text: a[k] });
  return out;
}
