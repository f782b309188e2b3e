import type { ChangeDesc, EditorState } from '@codemirror/state';
import type { Tree } from '@lezer/common';

// The block constructs of a document (rules, diagrams, "$$" math), kept up to
// date edit by edit: a keystroke re-reads only the top-level blocks the parser
// rebuilt and the "$$" pairs from just before the edit until the pairing
// meets the old one again, so typing in a long document stays cheap.

export type BlockPiece =
  | { type: 'rule'; from: number; to: number }
  | { type: 'mermaid'; from: number; to: number; code: string }
  | { type: 'math-block'; from: number; to: number; tex: string };

/** One "$$" pair of the text; `piece` when it is drawn as block math (selection aside). */
interface MathPair {
  from: number;
  to: number;
  piece: Extract<BlockPiece, { type: 'math-block' }> | null;
}

type Child = Tree['children'][number];
// Anonymous nodes with children are the parser's balancing; buffers are leaves.
const isBalance = (child: Child): child is Tree => 'children' in child && child.type.isAnonymous && child.children.length > 0;

/** Walks the top-level nodes of a tree by position, without listing them all. */
class LeafCursor {
  private path: Array<{ tree: Tree; offset: number; index: number }> = [];
  constructor(private readonly root: Tree) {}

  get node(): Child {
    const top = this.path[this.path.length - 1];
    return top.tree.children[top.index];
  }
  get from(): number {
    const top = this.path[this.path.length - 1];
    return top.offset + top.tree.positions[top.index];
  }
  get to(): number {
    return this.from + this.node.length;
  }

  /** To the last node starting at or before `pos`, else the first; false when there is none. */
  seek(pos: number): boolean {
    this.path = [];
    let tree = this.root;
    let offset = 0;
    for (;;) {
      const count = tree.children.length;
      if (count === 0) return this.path.length > 0 && this.up(1);
      let lo = 0;
      let hi = count - 1;
      while (lo < hi) {
        const mid = (lo + hi + 1) >> 1;
        if (offset + tree.positions[mid] <= pos) lo = mid;
        else hi = mid - 1;
      }
      this.path.push({ tree, offset, index: lo });
      const child = tree.children[lo];
      if (!isBalance(child)) return true;
      offset += tree.positions[lo];
      tree = child;
    }
  }

  next(): boolean {
    return this.up(1);
  }
  prev(): boolean {
    return this.up(-1);
  }

  /** To the neighbouring node in direction `dir`; stays put and answers false at the end. */
  private up(dir: 1 | -1): boolean {
    const saved = this.path.map((frame) => ({ ...frame }));
    for (;;) {
      const top = this.path[this.path.length - 1];
      if (!top) {
        this.path = saved;
        return false;
      }
      const index = top.index + dir;
      if (index < 0 || index >= top.tree.children.length) {
        this.path.pop();
        continue;
      }
      top.index = index;
      let child = top.tree.children[index];
      let offset = top.offset + top.tree.positions[index];
      while (isBalance(child)) {
        const first = dir > 0 ? 0 : child.children.length - 1;
        this.path.push({ tree: child, offset, index: first });
        offset += child.positions[first];
        child = child.children[first];
      }
      return true;
    }
  }
}

export interface BlockIndex {
  readonly tree: Tree;
  readonly pairs: readonly MathPair[];
  /** Rules and diagrams, by position. */
  readonly treePieces: readonly BlockPiece[];
}

const BLOCK_MATH = /(?<!\\)\$\$([\s\S]+?)\$\$/g;
const CODE = new Set(['InlineCode', 'FencedCode', 'CodeBlock']);

const wholeLines = (state: EditorState, from: number, to: number) => ({ from: state.doc.lineAt(from).from, to: state.doc.lineAt(to).to });

/** The rules and diagrams of the tree within [from, to] (whole top-level blocks). */
function treePiecesIn(state: EditorState, tree: Tree, from: number, to: number): BlockPiece[] {
  const pieces: BlockPiece[] = [];
  tree.iterate({
    from,
    to,
    enter: (ref) => {
      const name = ref.name;
      if (ref.to < from || ref.from > to) return false;
      if (name === 'Paragraph' || name.startsWith('ATXHeading') || name.startsWith('SetextHeading')) return false;
      if (name === 'HorizontalRule') {
        const lines = wholeLines(state, ref.from, ref.to);
        if (lines.from >= from && lines.to <= to) pieces.push({ type: 'rule', ...lines });
        return false;
      }
      if (name === 'FencedCode') {
        const node = ref.node;
        const info = node.getChild('CodeInfo');
        if (info && state.sliceDoc(info.from, info.to).trim() === 'mermaid') {
          const lines = wholeLines(state, ref.from, ref.to);
          const text = node.getChild('CodeText');
          if (lines.from >= from && lines.to <= to) pieces.push({ type: 'mermaid', ...lines, code: text ? state.sliceDoc(text.from, text.to) : '' });
        }
        return false;
      }
      return undefined;
    },
  });
  return pieces;
}

function overlapsCode(tree: Tree, from: number, to: number): boolean {
  let found = false;
  tree.iterate({
    from,
    to,
    enter: (ref) => {
      if (found) return false;
      if (CODE.has(ref.name) && ref.from < to && ref.to > from) {
        found = true;
        return false;
      }
      return undefined;
    },
  });
  return found;
}

/** Whether the pair [from, to] is drawn as block math: whole lines, outside code. */
function mathPiece(state: EditorState, tree: Tree, from: number, to: number, body: string): MathPair['piece'] {
  if (state.doc.lineAt(from).from !== from || state.doc.lineAt(to).to !== to) return null;
  if (overlapsCode(tree, from, to)) return null;
  return { type: 'math-block', from, to, tex: body.trim() };
}

/**
 * The "$$" pairs from `start` on (a position outside any pair), in order,
 * until one starts at or after `syncFrom` where `isOld` says the old pairing
 * had one too: the pairing from there on is the old one. Reads the text in
 * growing windows.
 */
function pairsFrom(state: EditorState, tree: Tree, start: number, syncFrom: number, isOld: (from: number) => boolean): { pairs: MathPair[]; syncedAt: number | null } {
  const length = state.doc.length;
  const pairs: MathPair[] = [];
  let pos = start;
  let window = 4096;
  while (pos < length) {
    // One character before `pos` for the look-behind.
    const base = Math.max(0, pos - 1);
    const end = Math.min(length, pos + window);
    const text = state.sliceDoc(base, end);
    const re = new RegExp(BLOCK_MATH.source, 'g');
    re.lastIndex = pos - base;
    let found = false;
    for (let match = re.exec(text); match; match = re.exec(text)) {
      found = true;
      const from = base + match.index;
      const to = from + match[0].length;
      if (from >= syncFrom && isOld(from)) return { pairs, syncedAt: from };
      pairs.push({ from, to, piece: mathPiece(state, tree, from, to, match[1]) });
      pos = to;
    }
    if (end >= length) break;
    // No pair (or no further pair) in the window: read on from the last pair's end.
    if (!found) window *= 2;
  }
  return { pairs, syncedAt: null };
}

/** The block constructs of the whole document. */
export function buildBlockIndex(state: EditorState, tree: Tree): BlockIndex {
  const pairs: MathPair[] = [];
  const text = state.doc.toString();
  for (const match of text.matchAll(BLOCK_MATH)) {
    const from = match.index;
    const to = from + match[0].length;
    pairs.push({ from, to, piece: mathPiece(state, tree, from, to, match[1]) });
  }
  return { tree, pairs, treePieces: treePiecesIn(state, tree, 0, state.doc.length) };
}

const lowerBound = <T extends { from: number }>(list: readonly T[], pos: number) => {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (list[mid].from < pos) lo = mid + 1;
    else hi = mid;
  }
  return lo;
};

/**
 * The index after `changes` (null: the text is the same, only the tree grew
 * or was rebuilt) for the new `state` and its `tree`.
 */
export function updateBlockIndex(prev: BlockIndex, changes: ChangeDesc | null, state: EditorState, tree: Tree): BlockIndex {
  const edited = changes !== null && !changes.empty;
  if (!edited && tree === prev.tree) return prev;

  // Where the text changed: the first and last changed positions, old and new.
  let firstA = Infinity;
  let lastA = -1;
  let firstB = Infinity;
  let lastB = -1;
  if (edited) {
    changes.iterChangedRanges((fromA, toA, fromB, toB) => {
      firstA = Math.min(firstA, fromA);
      lastA = Math.max(lastA, toA);
      firstB = Math.min(firstB, fromB);
      lastB = Math.max(lastB, toB);
    });
  }

  // The spans to read again, in the new text: where the parser rebuilt
  // top-level blocks (a block it kept is the same object, moved with the
  // text), and where the text changed.
  const spans: Array<{ from: number; to: number }> = [];
  const addSpan = (from: number, to: number) => spans.push({ from, to });
  const forward = (pos: number, assoc: number) => (edited ? changes.mapPos(pos, assoc) : pos);
  const back = edited ? changes.invertedDesc : null;
  // The parser rebuilds the blocks around each change and at the end of what
  // it parsed (a parse that goes on without a change only adds at its end),
  // and keeps all others: walk out from those places to the nearest kept blocks.
  const olds = new LeafCursor(prev.tree);
  const kept = (cursor: LeafCursor) => {
    const oldFrom = back ? back.mapPos(cursor.from, 1) : cursor.from;
    return olds.seek(oldFrom) && olds.from === oldFrom && olds.node === cursor.node && forward(oldFrom, 1) === cursor.from;
  };
  const cursor = new LeafCursor(tree);
  const around = (a: number, b: number) => {
    let from = a;
    let to = b;
    if (cursor.seek(a)) {
      for (;;) {
        if (cursor.to <= a && kept(cursor)) break;
        from = Math.min(from, cursor.from);
        if (!cursor.prev()) {
          from = 0;
          break;
        }
      }
    }
    if (cursor.seek(b)) {
      for (;;) {
        if (cursor.from >= b && kept(cursor)) break;
        to = Math.max(to, cursor.to);
        if (!cursor.next()) {
          to = Math.max(to, tree.length);
          break;
        }
      }
    }
    addSpan(from, to);
  };
  if (edited) changes.iterChangedRanges((_fromA, _toA, fromB, toB) => around(fromB, toB));
  const ends = [forward(prev.tree.length, -1), forward(prev.tree.length, 1), tree.length];
  around(Math.min(...ends), Math.max(...ends));

  let treePieces = prev.treePieces;
  let pairs = prev.pairs;
  if (edited) {
    treePieces = mapPieces(treePieces, changes, addSpan);
    pairs = mapPairs(pairs, changes, firstA, lastA);
  }

  // Beyond the end of the tree nothing can be read yet: what was there stays
  // (moved with the text) until the parse reaches it again, which reads it
  // then. (An edit leaves the parse short of the end for a while.)
  const readable = spans.filter((span) => span.from <= tree.length).map((span) => ({ from: span.from, to: Math.min(span.to, tree.length) }));
  if (readable.length > 0) {
    const dirty = mergeSpans(state, readable, treePieces);
    // Rules and diagrams: the old ones of the spans go, their current ones come.
    const nextPieces: BlockPiece[] = [];
    let s = 0;
    const flush = (until: number) => {
      for (; s < dirty.length && dirty[s].from <= until; s += 1) nextPieces.push(...treePiecesIn(state, tree, dirty[s].from, dirty[s].to));
    };
    for (const piece of treePieces) {
      flush(piece.from);
      const span = dirty[s - 1];
      if (span && piece.from <= span.to) continue;
      nextPieces.push(piece);
    }
    flush(Infinity);
    treePieces = nextPieces;
    // Pairs in the spans: the code around them may have changed.
    let k = 0;
    pairs = pairs.map((pair) => {
      while (k < dirty.length && dirty[k].to < pair.from) k += 1;
      if (k >= dirty.length || dirty[k].from > pair.to) return pair;
      const body = state.sliceDoc(pair.from + 2, pair.to - 2);
      return { from: pair.from, to: pair.to, piece: mathPiece(state, tree, pair.from, pair.to, body) };
    });
  }

  if (edited) {
    // Pairs: those ending before the first change stay; from there the text
    // is read again until a pair starts where an old one (mapped) starts.
    const keepHead = pairs.findIndex((pair) => pair.to >= firstB);
    const headEnd = keepHead < 0 ? pairs.length : keepHead;
    const restart = headEnd > 0 ? pairs[headEnd - 1].to : 0;
    const tailPairs = pairs.slice(headEnd).filter((pair) => pair.from > lastB);
    const starts = new Set(tailPairs.map((pair) => pair.from));
    const { pairs: fresh, syncedAt } = pairsFrom(state, tree, restart, lastB + 1, (pos) => starts.has(pos));
    const rest = syncedAt === null ? [] : tailPairs.slice(lowerBound(tailPairs, syncedAt));
    pairs = [...pairs.slice(0, headEnd), ...fresh, ...rest];
  }

  return { tree, pairs, treePieces };
}

/**
 * The spans as whole lines, in order, overlapping ones merged, each widened
 * over the constructs reaching into it.
 */
function mergeSpans(state: EditorState, spans: Array<{ from: number; to: number }>, pieces: readonly BlockPiece[]): Array<{ from: number; to: number }> {
  const length = state.doc.length;
  const lines = spans
    .map((span) => ({
      from: state.doc.lineAt(Math.max(0, Math.min(span.from, length))).from,
      to: state.doc.lineAt(Math.max(0, Math.min(span.to, length))).to,
    }))
    .sort((a, b) => a.from - b.from);
  const out: Array<{ from: number; to: number }> = [];
  let p = 0;
  for (const span of lines) {
    let { from, to } = span;
    // Constructs are whole lines and never overlap each other.
    while (p < pieces.length && pieces[p].to < from) p += 1;
    if (p < pieces.length && pieces[p].from < from && pieces[p].to >= from) from = pieces[p].from;
    const last = out[out.length - 1];
    if (last && from <= last.to + 1) {
      last.to = Math.max(last.to, to);
      from = last.from;
    } else out.push({ from, to });
    const current = out[out.length - 1];
    while (p < pieces.length && pieces[p].from <= current.to) {
      current.to = Math.max(current.to, pieces[p].to);
      p += 1;
    }
    to = current.to;
  }
  return out;
}

/** Pieces after the changes; where a change touches one, `touched` gets its span to read again. */
function mapPieces(pieces: readonly BlockPiece[], changes: ChangeDesc, touched: (from: number, to: number) => void): BlockPiece[] {
  const out: BlockPiece[] = [];
  for (const piece of pieces) {
    if (changes.touchesRange(piece.from, piece.to)) {
      touched(changes.mapPos(piece.from, -1), changes.mapPos(piece.to, 1));
      continue;
    }
    const from = changes.mapPos(piece.from, 1);
    const to = changes.mapPos(piece.to, -1);
    out.push(from === piece.from && to === piece.to ? piece : { ...piece, from, to });
  }
  return out;
}

/** Pairs after the changes: those before and after the changed span, mapped. */
function mapPairs(pairs: readonly MathPair[], changes: ChangeDesc, firstA: number, lastA: number): MathPair[] {
  const out: MathPair[] = [];
  for (const pair of pairs) {
    if (pair.to < firstA) out.push(pair);
    else if (pair.from > lastA) {
      const from = changes.mapPos(pair.from, 1);
      const to = changes.mapPos(pair.to, -1);
      const shift = from - pair.from;
      out.push({ from, to, piece: pair.piece && { ...pair.piece, from: pair.piece.from + shift, to: pair.piece.to + shift } });
    }
  }
  return out;
}

/** Every block piece of the index, by position (selection aside). */
export function indexPieces(index: BlockIndex): BlockPiece[] {
  const math: BlockPiece[] = [];
  for (const pair of index.pairs) if (pair.piece) math.push(pair.piece);
  const out: BlockPiece[] = [];
  let i = 0;
  let j = 0;
  const rules = index.treePieces;
  while (i < rules.length || j < math.length) {
    if (j >= math.length || (i < rules.length && rules[i].from <= math[j].from)) out.push(rules[i++]);
    else out.push(math[j++]);
  }
  return out;
}
