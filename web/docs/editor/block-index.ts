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

/** A top-level node of the tree (or a buffer of them) and where it starts. */
interface Leaf {
  node: object;
  from: number;
  to: number;
}

export interface BlockIndex {
  readonly tree: Tree;
  readonly leaves: readonly Leaf[];
  readonly pairs: readonly MathPair[];
  /** Rules and diagrams, by position. */
  readonly treePieces: readonly BlockPiece[];
}

const BLOCK_MATH = /(?<!\\)\$\$([\s\S]+?)\$\$/g;
const CODE = new Set(['InlineCode', 'FencedCode', 'CodeBlock']);

const wholeLines = (state: EditorState, from: number, to: number) => ({ from: state.doc.lineAt(from).from, to: state.doc.lineAt(to).to });

function topLeaves(tree: Tree): Leaf[] {
  const out: Leaf[] = [];
  const walk = (node: Tree, offset: number) => {
    for (let i = 0; i < node.children.length; i += 1) {
      const child = node.children[i];
      const from = offset + node.positions[i];
      // Anonymous nodes with children are the parser's balancing; buffers are leaves.
      if ('children' in child && child.type.isAnonymous && child.children.length > 0) walk(child, from);
      else out.push({ node: child, from, to: from + child.length });
    }
  };
  walk(tree, 0);
  return out;
}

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
  return { tree, leaves: topLeaves(tree), pairs, treePieces: treePiecesIn(state, tree, 0, state.doc.length) };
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
  const mapPos = (pos: number, assoc = -1) => (edited ? changes.mapPos(pos, assoc) : pos);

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

  // The top-level blocks the parser rebuilt: those between the common head
  // and the common tail of the old and the new tree.
  const leaves = tree === prev.tree ? prev.leaves : topLeaves(tree);
  const old = prev.leaves;
  let head = 0;
  while (head < old.length && head < leaves.length && old[head].node === leaves[head].node && old[head].from === leaves[head].from && old[head].to < firstA) head += 1;
  let tailOld = old.length - 1;
  let tailNew = leaves.length - 1;
  while (tailOld >= head && tailNew >= head && old[tailOld].node === leaves[tailNew].node && old[tailOld].from > lastA && mapPos(old[tailOld].from, 1) === leaves[tailNew].from) {
    tailOld -= 1;
    tailNew -= 1;
  }
  // The rebuilt span in the new text, widened to whole lines and to the text changes.
  let dirtyFrom = Infinity;
  let dirtyTo = -1;
  const widen = (from: number, to: number) => {
    dirtyFrom = Math.min(dirtyFrom, from);
    dirtyTo = Math.max(dirtyTo, to);
  };
  if (head <= tailNew) widen(leaves[head].from, leaves[tailNew].to);
  if (head <= tailOld) widen(mapPos(old[head].from, -1), mapPos(old[tailOld].to, 1));
  if (edited) widen(firstB, lastB);
  if (tree.length !== prev.tree.length) widen(Math.min(mapPos(prev.tree.length, -1), tree.length), Math.max(mapPos(prev.tree.length, 1), tree.length));

  let treePieces = prev.treePieces;
  let pairs = prev.pairs;
  if (edited) {
    treePieces = mapPieces(treePieces, changes, widen);
    pairs = mapPairs(pairs, changes, firstA, lastA);
  }

  if (dirtyTo >= dirtyFrom) {
    const length = state.doc.length;
    let from = state.doc.lineAt(Math.max(0, Math.min(dirtyFrom, length))).from;
    let to = state.doc.lineAt(Math.max(0, Math.min(dirtyTo, length))).to;
    // A construct reaching into the span is read again whole.
    for (const piece of treePieces) {
      if (piece.to < from || piece.from > to) continue;
      from = Math.min(from, piece.from);
      to = Math.max(to, piece.to);
    }
    // Rules and diagrams: the old ones of the span go, its current ones come.
    const kept = treePieces.filter((p) => p.to < from || p.from > to);
    const fresh = treePiecesIn(state, tree, from, to);
    if (fresh.length > 0 || kept.length !== treePieces.length) {
      const at = lowerBound(kept, from);
      treePieces = [...kept.slice(0, at), ...fresh, ...kept.slice(at)];
    }
    // Pairs in the span: the code around them may have changed.
    pairs = pairs.map((pair) => {
      if (pair.to < from || pair.from > to) return pair;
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

  return { tree, leaves, pairs, treePieces };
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
