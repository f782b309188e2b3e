import { locateAnchorQuote } from './anchors';
import type { DocComment } from './data';

// Character offsets of an article's text and the DOM ranges they name.

export interface TextIndex {
  text: string;
  nodes: Text[];
  /** Offset of each node's first character in `text`. */
  starts: number[];
}

/** The article's text nodes in document order with their offsets; `text` equals its text content. */
export function indexText(root: Node): TextIndex {
  const walker = root.ownerDocument!.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const nodes: Text[] = [];
  const starts: number[] = [];
  const parts: string[] = [];
  let offset = 0;
  for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
    const text = node as Text;
    nodes.push(text);
    starts.push(offset);
    parts.push(text.data);
    offset += text.data.length;
  }
  return { text: parts.join(''), nodes, starts };
}

/** The first node that contains the offset (its start ≤ offset ≤ its end), by binary search. */
function nodeAt(index: TextIndex, offset: number): number {
  let lo = 0;
  let hi = index.nodes.length - 1;
  let found = -1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (index.starts[mid] + index.nodes[mid].data.length >= offset) {
      found = mid;
      hi = mid - 1;
    } else lo = mid + 1;
  }
  return found >= 0 && index.starts[found] <= offset ? found : -1;
}

/** The range between two text offsets, or null when either is outside the text. */
export function rangeForOffsets(index: TextIndex, start: number, end: number): Range | null {
  if (start < 0 || end < start || end > index.text.length) return null;
  const a = nodeAt(index, start);
  const b = nodeAt(index, end);
  if (a < 0 || b < 0) return null;
  const range = index.nodes[a].ownerDocument.createRange();
  range.setStart(index.nodes[a], start - index.starts[a]);
  range.setEnd(index.nodes[b], end - index.starts[b]);
  return range;
}

/** The text offset of a point inside the root: the length of the text from the root's start to it. */
export function offsetOfPoint(root: Node, container: Node, offset: number): number {
  const range = root.ownerDocument!.createRange();
  range.selectNodeContents(root);
  range.setEnd(container, offset);
  return range.toString().length;
}

export interface CommentMarker {
  id: string;
  top: number;
  replies: number;
}

export interface LaidOutComments {
  ranges: Range[];
  active: Range[];
  markers: CommentMarker[];
  /** The range of the active comment, for scrolling to it. */
  activeRange: Range | null;
}

/** The ranges and markers of the open, anchored top-level comments that are still found in the text. */
export function layOutComments(index: TextIndex, comments: readonly DocComment[], activeId: string | null, topOf: (range: Range) => number): LaidOutComments {
  const replies = new Map<string, number>();
  for (const c of comments) if (c.parentId) replies.set(c.parentId, (replies.get(c.parentId) ?? 0) + 1);
  const out: LaidOutComments = { ranges: [], active: [], markers: [], activeRange: null };
  for (const c of comments) {
    if (c.parentId || !c.anchor || c.resolved) continue;
    const place = locateAnchorQuote(index.text, c.anchor);
    if (!place) continue;
    const range = rangeForOffsets(index, place.start, place.end);
    if (!range) continue;
    out.ranges.push(range);
    if (c.id === activeId) {
      out.active.push(range);
      out.activeRange = range;
    }
    out.markers.push({ id: c.id, top: topOf(range), replies: replies.get(c.id) ?? 0 });
  }
  return out;
}
