// Fenced code blocks as CommonMark reads them, line by line: an opening of
// three or more backticks or tildes indented at most three spaces (a backtick
// fence's info string holds no backtick), closed by a run of the same
// character at least as long with nothing after it.

export interface Fence {
  char: string;
  length: number;
}

const FENCE_OPEN = /^ {0,3}(`{3,}|~{3,})(.*)$/;
const FENCE_CLOSE = /^ {0,3}(`+|~+)[ \t]*$/;

/** Whether `line` opens a fenced block, and with what. */
export function fenceOpening(line: string): Fence | null {
  const match = FENCE_OPEN.exec(line);
  if (!match) return null;
  const char = match[1][0];
  if (char === '`' && match[2].includes('`')) return null;
  return { char, length: match[1].length };
}

/** Whether `line` closes the block `fence` opened. */
export function closesFence(line: string, fence: Fence): boolean {
  const match = FENCE_CLOSE.exec(line);
  return match !== null && match[1][0] === fence.char && match[1].length >= fence.length;
}
