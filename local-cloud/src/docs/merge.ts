import DiffMatchPatch from 'diff-match-patch';

// Three-way merge of text by lines: the edits of both sides against their common base are applied
// together when no two of them touch the same lines of the base.

interface Hunk {
  /** Base lines [start, end) replaced by `lines`. */
  start: number;
  end: number;
  lines: string[];
}

function splitLines(text: string): string[] {
  if (text === '') return [];
  const lines = text.split('\n').map((l, i, all) => (i < all.length - 1 ? `${l}\n` : l));
  if (lines[lines.length - 1] === '') lines.pop();
  return lines;
}

function hunksOf(dmp: DiffMatchPatch, base: string, side: string): Hunk[] {
  const { chars1, chars2, lineArray } = (dmp as unknown as {
    diff_linesToChars_(a: string, b: string): { chars1: string; chars2: string; lineArray: string[] };
  }).diff_linesToChars_(base, side);
  const diffs = dmp.diff_main(chars1, chars2, false);
  const hunks: Hunk[] = [];
  let at = 0;
  let open: Hunk | null = null;
  for (const [op, text] of diffs) {
    const lines = [...text].map((c) => lineArray[c.charCodeAt(0)]);
    if (op === 0) {
      if (open) hunks.push(open);
      open = null;
      at += lines.length;
    } else {
      open ??= { start: at, end: at, lines: [] };
      if (op === -1) {
        open.end += lines.length;
        at += lines.length;
      } else open.lines.push(...lines);
    }
  }
  if (open) hunks.push(open);
  return hunks;
}

function overlaps(a: Hunk, b: Hunk): boolean {
  if (a.start === b.start) return true;
  return a.start < b.end && b.start < a.end;
}

const same = (a: Hunk, b: Hunk) => a.start === b.start && a.end === b.end && a.lines.join('') === b.lines.join('');

/** The merged text, or null when the two sides edit the same lines differently. */
export function mergeText(base: string, ours: string, theirs: string): string | null {
  const dmp = new DiffMatchPatch();
  const mine = hunksOf(dmp, base, ours);
  const other = hunksOf(dmp, base, theirs);
  const all: Hunk[] = [...mine];
  for (const hunk of other) {
    const clash = mine.find((m) => overlaps(m, hunk));
    if (clash && !same(clash, hunk)) return null;
    if (!clash) all.push(hunk);
  }
  all.sort((a, b) => a.start - b.start || a.end - b.end);
  const baseLines = splitLines(base);
  const out: string[] = [];
  let at = 0;
  for (const hunk of all) {
    out.push(...baseLines.slice(at, hunk.start), ...hunk.lines);
    at = hunk.end;
  }
  out.push(...baseLines.slice(at));
  return out.join('');
}
