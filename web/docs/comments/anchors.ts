// Where a passage comment sits in a document's rendered text: the quote, a
// little context on each side and the offsets, so the passage can be found
// again after the text around it changed.

export interface CommentAnchor {
  quote: string;
  prefix: string;
  suffix: string;
  start: number;
  end: number;
}

export const ANCHOR_CONTEXT = 32;

/** The anchor of the selection between offsets a and b (in either order, clamped to the text). */
export function anchorFromSelection(text: string, a: number, b: number): CommentAnchor {
  const length = text.length;
  const start = Math.max(0, Math.min(a, b, length));
  const end = Math.min(length, Math.max(a, b, 0));
  return {
    quote: text.slice(start, end),
    prefix: text.slice(Math.max(0, start - ANCHOR_CONTEXT), start),
    suffix: text.slice(end, end + ANCHOR_CONTEXT),
    start,
    end,
  };
}

/**
 * The place of the anchor's quote in the text now: where it was when the text
 * there is unchanged, else among all occurrences those whose context still
 * matches (all when none does), the one starting nearest to the old start.
 */
export function locateAnchorQuote(text: string, anchor: CommentAnchor): { start: number; end: number } | null {
  const { quote } = anchor;
  if (quote === '') return null;
  if (text.startsWith(quote, anchor.start)) return { start: anchor.start, end: anchor.start + quote.length };
  const starts: number[] = [];
  for (let at = text.indexOf(quote); at >= 0; at = text.indexOf(quote, at + 1)) starts.push(at);
  if (starts.length === 0) return null;
  let candidates = starts;
  if (starts.length > 1) {
    const inContext = starts.filter(
      (at) =>
        (anchor.prefix === '' || (at >= anchor.prefix.length && text.startsWith(anchor.prefix, at - anchor.prefix.length))) &&
        (anchor.suffix === '' || text.startsWith(anchor.suffix, at + quote.length)),
    );
    if (inContext.length > 0) candidates = inContext;
  }
  let best = candidates[0];
  for (const at of candidates) if (Math.abs(at - anchor.start) < Math.abs(best - anchor.start)) best = at;
  return { start: best, end: best + quote.length };
}
