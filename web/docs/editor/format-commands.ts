// The formatting toolbar's commands as edits of plain text: each takes the
// text and the selection and answers one replacement and the selection after it.

export const INLINE_COMMANDS = { bold: '**', italic: '*', strike: '~~', code: '`', highlight: '==' } as const;
export const LINE_PREFIXES = { bulletList: '- ', taskList: '- [ ] ', quote: '> ' } as const;

export type FormatCommand =
  | keyof typeof INLINE_COMMANDS
  | keyof typeof LINE_PREFIXES
  | 'h1'
  | 'h2'
  | 'h3'
  | 'orderedList'
  | 'link'
  | 'codeBlock';

export const FORMAT_COMMANDS: readonly FormatCommand[] = [
  'bold',
  'italic',
  'strike',
  'code',
  'highlight',
  'h1',
  'h2',
  'h3',
  'bulletList',
  'orderedList',
  'taskList',
  'quote',
  'link',
  'codeBlock',
];

export interface FormatEdit {
  from: number;
  to: number;
  insert: string;
  /** The selection after the edit, in the new text. */
  anchor: number;
  head: number;
}

function inlineEdit(text: string, from: number, to: number, marker: string): FormatEdit {
  const n = marker.length;
  const selected = text.slice(from, to);
  if (from >= n && text.slice(from - n, from) === marker && text.slice(to, to + n) === marker) {
    return { from: from - n, to: to + n, insert: selected, anchor: from - n, head: to - n };
  }
  if (selected.length >= 2 * n && selected.startsWith(marker) && selected.endsWith(marker)) {
    const inner = selected.slice(n, selected.length - n);
    return { from, to, insert: inner, anchor: from, head: from + inner.length };
  }
  if (from === to) return { from, to, insert: marker + marker, anchor: from + n, head: from + n };
  return { from, to, insert: marker + selected + marker, anchor: from + n, head: to + n };
}

/** The start of the first and the end of the last line the selection touches. */
function touchedLines(text: string, from: number, to: number): { start: number; end: number } {
  const start = text.lastIndexOf('\n', from - 1) + 1;
  // A selection that ends exactly at a line start does not touch that line.
  const last = to > from && (to === 0 || text[to - 1] === '\n') ? to - 1 : to;
  const newline = text.indexOf('\n', Math.max(last, start));
  const end = newline < 0 ? text.length : newline;
  return { start, end: Math.max(end, start) };
}

const HEADING_PREFIX = /^#{1,6}(?: |$)/;
const NUMBERING = /^\d+\.\s+/;

function lineEdit(text: string, from: number, to: number, transform: (lines: string[]) => string[]): FormatEdit {
  const { start, end } = touchedLines(text, from, to);
  const insert = transform(text.slice(start, end).split('\n')).join('\n');
  return { from: start, to: end, insert, anchor: start, head: start + insert.length };
}

function headingLines(level: number) {
  const prefix = `${'#'.repeat(level)} `;
  const isLevel = (line: string) => line.startsWith(prefix) && line[level - 1] === '#' && line[level] === ' ';
  return (lines: string[]) =>
    lines.every(isLevel) ? lines.map((line) => line.replace(HEADING_PREFIX, '')) : lines.map((line) => prefix + line.replace(HEADING_PREFIX, ''));
}

function prefixLines(prefix: string) {
  return (lines: string[]) =>
    lines.every((line) => line.startsWith(prefix))
      ? lines.map((line) => line.slice(prefix.length))
      : lines.map((line) => (line.startsWith(prefix) ? line : prefix + line));
}

function orderedLines(lines: string[]): string[] {
  if (lines.every((line) => NUMBERING.test(line))) return lines.map((line) => line.replace(NUMBERING, ''));
  return lines.map((line, index) => `${index + 1}. ${line.replace(NUMBERING, '')}`);
}

function codeBlockLines(lines: string[]): string[] {
  if (lines.length >= 2 && lines[0].startsWith('```') && /^``` *$/.test(lines[lines.length - 1])) return lines.slice(1, -1);
  return ['```', ...lines, '```'];
}

/** The edit `command` makes on `text` with the selection from `from` to `to`. */
export function formatEdit(text: string, from: number, to: number, command: FormatCommand): FormatEdit {
  if (from > to) [from, to] = [to, from];
  switch (command) {
    case 'bold':
    case 'italic':
    case 'strike':
    case 'code':
    case 'highlight':
      return inlineEdit(text, from, to, INLINE_COMMANDS[command]);
    case 'h1':
    case 'h2':
    case 'h3':
      return lineEdit(text, from, to, headingLines(Number(command[1])));
    case 'bulletList':
    case 'taskList':
    case 'quote':
      return lineEdit(text, from, to, prefixLines(LINE_PREFIXES[command]));
    case 'orderedList':
      return lineEdit(text, from, to, orderedLines);
    case 'codeBlock':
      return lineEdit(text, from, to, codeBlockLines);
    case 'link': {
      if (from === to) return { from, to, insert: '[](url)', anchor: from + 1, head: from + 1 };
      const selected = text.slice(from, to);
      const urlAt = from + selected.length + 3;
      return { from, to, insert: `[${selected}](url)`, anchor: urlAt, head: urlAt + 3 };
    }
  }
}

/** Applies an edit to the text it was made for (for callers without an editor). */
export function applyFormatEdit(text: string, edit: FormatEdit): string {
  return text.slice(0, edit.from) + edit.insert + text.slice(edit.to);
}
