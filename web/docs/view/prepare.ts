import { WIKILINK_MARKER } from '../../app/docs/markdown-meta';
import { closesFence, fenceOpening, type Fence } from './fences';
import { scanDollars } from './inline-math';

// The text handed to the Markdown renderer: lone dollar signs escaped, wiki links and named link
// targets written as ordinary Markdown links the renderer's link element
// recognises by their targets, everywhere except in code.

/** The link-target prefix of a named link target (an empty anchor element). */
export const DOC_ANCHOR_MARKER = '#doc-anchor=';

const WIKI_LINK = /\[\[([^\]\n]*)\]\]/g;
const ANCHOR_TAG = /<a\s+(?:name|id)=["']([^"']+)["']\s*>\s*<\/a>/g;
const INDENTED = /^(?: {4}|\t)/;

const escapeLinkText = (text: string) => text.replace(/([\\[\]])/g, '\\$1');

function rewrite(text: string): string {
  const linked = text
    .replace(WIKI_LINK, (whole, inner: string) => {
      const name = inner.trim();
      return name === '' ? whole : `[${escapeLinkText(name)}](${WIKILINK_MARKER}${encodeURIComponent(name)})`;
    })
    .replace(ANCHOR_TAG, (_tag, name: string) => `[](${DOC_ANCHOR_MARKER}${encodeURIComponent(name)})`);
  return escapeTextDollars(linked);
}

/**
 * Escapes every single "$" that does not open or close inline maths (see `scanDollars`), so the
 * renderer reads prices as text; formulas and runs of "$$" are left alone.
 */
export function escapeTextDollars(text: string): string {
  if (!text.includes('$')) return text;
  let out = '';
  let last = 0;
  for (const at of scanDollars(text).lone) {
    out += `${text.slice(last, at)}\\`;
    last = at;
  }
  return out + text.slice(last);
}

/**
 * Rewrites one line outside code blocks, leaving inline code spans alone: a
 * run of backticks opens a span that the next run of the same length closes
 * (an unclosed run is literal text).
 */
function rewriteLine(line: string): string {
  if (!line.includes('`')) return rewrite(line);
  let out = '';
  let plainStart = 0;
  let i = 0;
  while (i < line.length) {
    if (line[i] !== '`') {
      i += 1;
      continue;
    }
    let runEnd = i;
    while (runEnd < line.length && line[runEnd] === '`') runEnd += 1;
    const run = runEnd - i;
    let close = -1;
    for (let j = runEnd; j < line.length; ) {
      if (line[j] !== '`') {
        j += 1;
        continue;
      }
      let k = j;
      while (k < line.length && line[k] === '`') k += 1;
      if (k - j === run) {
        close = j;
        break;
      }
      j = k;
    }
    if (close < 0) {
      i = runEnd;
      continue;
    }
    out += rewrite(line.slice(plainStart, i)) + line.slice(i, close + run);
    i = close + run;
    plainStart = i;
  }
  return out + rewrite(line.slice(plainStart));
}

/** The document text with wiki links and anchor tags outside code written as Markdown links. */
export function prepareMarkdown(markdown: string): string {
  if (!markdown.includes('[[') && !markdown.includes('$') && !/<a\s/i.test(markdown)) return markdown;
  const lines = markdown.split('\n');
  let fence: Fence | null = null;
  let previousBlank = true;
  let inIndentedCode = false;
  for (let index = 0; index < lines.length; index += 1) {
    const line = lines[index];
    if (fence) {
      if (closesFence(line, fence)) fence = null;
      previousBlank = false;
      continue;
    }
    const blank = line.trim() === '';
    // An indented code block starts after a blank line (or at the top) and
    // runs over indented and blank lines.
    if (INDENTED.test(line) && !blank && (previousBlank || inIndentedCode)) {
      inIndentedCode = true;
      previousBlank = false;
      continue;
    }
    if (!blank) inIndentedCode = false;
    previousBlank = blank;
    const opening = fenceOpening(line);
    if (opening) {
      fence = opening;
      continue;
    }
    if (line.includes('[[') || line.includes('<') || line.includes('$')) lines[index] = rewriteLine(line);
  }
  return lines.join('\n');
}
