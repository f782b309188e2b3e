// @vitest-environment node
import type { EditorState, TransactionSpec } from '@codemirror/state';
import type { Tree } from '@lezer/common';
import { describe, expect, it } from 'vitest';
import { loadEditor } from '../../app/vendor';
import { buildBlockIndex, indexPieces, updateBlockIndex, type BlockIndex } from './block-index';

const cm = await loadEditor();

// The index kept edit by edit must always equal the one read from scratch:
// random edits over documents of every block construct, with the parser's
// tree complete, or partial as in an editor whose parse has not reached the end.

const PARTS = [
  '# Title\n\n',
  'Some text with `$$code$$` inside.\n\n',
  '---\n\n',
  '```mermaid\ngraph TD; A-->B\n```\n\n',
  '```js\n$$\nnot math\n$$\n```\n\n',
  '$$\nx^2\n$$\n\n',
  'costs $$5 and then\n\n',
  '- item\n- ---\n\n',
  '> quote\n> ---\n\n',
  '    indented\n    $$\n\n',
  '$$a$$\n\n',
  'para\n---\n\n',
];
const SNIPPETS = ['$$', '\n', '```', '---', 'x', '\n\n', '`', '```mermaid\n', '$', '> ', '- ', '\\'];

function seeded(seed: number) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function documentOf(random: () => number, parts: number): string {
  let text = '';
  for (let i = 0; i < parts; i += 1) text += PARTS[Math.floor(random() * PARTS.length)];
  return text;
}

function randomEdit(random: () => number, state: EditorState): TransactionSpec {
  const length = state.doc.length;
  const pos = Math.floor(random() * (length + 1));
  const roll = random();
  if (roll < 0.45) return { changes: { from: pos, insert: SNIPPETS[Math.floor(random() * SNIPPETS.length)] } };
  if (roll < 0.75) return { changes: { from: pos, to: Math.min(length, pos + 1 + Math.floor(random() * 6)) } };
  if (roll < 0.9) return { changes: { from: pos, insert: PARTS[Math.floor(random() * PARTS.length)] } };
  // Two changes at once.
  const other = Math.floor(random() * (length + 1));
  const [a, b] = pos < other ? [pos, other] : [other, pos];
  return { changes: [{ from: a, insert: '$$' }, { from: b, to: Math.min(length, b + 2) }] };
}

/** What the index holds; with `upTo`, only the pieces within the parsed part (beyond it, old ones wait for the parse). */
const summary = (index: BlockIndex, upTo = Infinity) => ({
  pieces: indexPieces(index).filter((piece) => piece.to < upTo),
  pairs: index.pairs.map((pair) => [pair.from, pair.to]),
});

function newState(doc: string): EditorState {
  return cm.EditorState.create({ doc, extensions: [cm.markdown({ base: cm.markdownLanguage })] });
}

describe('block index kept edit by edit', () => {
  it.each([1, 2, 3, 4, 5, 6])('equals a fresh read after every random edit, complete trees (seed %i)', (seed) => {
    const random = seeded(seed);
    let state = newState(documentOf(random, 30));
    let tree: Tree = cm.ensureSyntaxTree(state, state.doc.length, 5000)!;
    let index = buildBlockIndex(state, tree);
    for (let step = 0; step < 120; step += 1) {
      const tr = state.update(randomEdit(random, state));
      state = tr.state;
      tree = cm.ensureSyntaxTree(state, state.doc.length, 5000)!;
      index = updateBlockIndex(index, tr.changes, state, tree);
      expect(summary(index), `step ${step}`).toEqual(summary(buildBlockIndex(state, tree)));
    }
  });

  it.each([7, 8, 9])('equals a fresh read with partial trees that grow now and then (seed %i)', (seed) => {
    const random = seeded(seed);
    // Long enough that the first parse stops early.
    let state = newState(documentOf(random, 2500));
    let tree = cm.syntaxTree(state);
    expect(tree.length).toBeLessThan(state.doc.length);
    let index = buildBlockIndex(state, tree);
    for (let step = 0; step < 40; step += 1) {
      if (random() < 0.25) {
        // The parse moves on without a text change.
        const grown = cm.ensureSyntaxTree(state, Math.min(state.doc.length, tree.length + 5000 + Math.floor(random() * 20000)), 5000)!;
        index = updateBlockIndex(index, null, state, grown);
        tree = grown;
      } else {
        const tr = state.update(randomEdit(random, state));
        state = tr.state;
        tree = cm.syntaxTree(state);
        index = updateBlockIndex(index, tr.changes, state, tree);
      }
      // Within the parsed part, the two agree.
      expect(summary(index, tree.length), `step ${step}`).toEqual(summary(buildBlockIndex(state, tree), tree.length));
    }
    // Once the parse reaches the end, they agree everywhere.
    const full = cm.ensureSyntaxTree(state, state.doc.length, 5000)!;
    expect(summary(updateBlockIndex(index, null, state, full))).toEqual(summary(buildBlockIndex(state, full)));
  });

  it('what lies beyond a parse cut short by an edit stays until the parse reaches it', () => {
    const text = '---\n\npara\n\n'.repeat(3000);
    let state = newState(text);
    const full = cm.ensureSyntaxTree(state, state.doc.length, 5000)!;
    let index = buildBlockIndex(state, full);
    const rules = indexPieces(index).length;
    // An edit near the start, with a tree that reaches only a little beyond it
    // (a fresh parse stops after the first few thousand characters).
    const tr = state.update({ changes: { from: 8, insert: 'x' } });
    state = tr.state;
    const short = cm.syntaxTree(newState(state.doc.toString()));
    expect(short.length).toBeLessThan(state.doc.length);
    index = updateBlockIndex(index, tr.changes, state, short);
    // "para" became "paxra": the rules stay, those beyond the tree moved by one.
    expect(indexPieces(index).length).toBe(rules);
    expect(indexPieces(index).at(-1)).toEqual({ type: 'rule', from: state.doc.length - 11, to: state.doc.length - 8 });
    // A rule deleted beyond the tree's end goes; the parse reaching it finds the text as it is.
    const cut = state.update({ changes: { from: state.doc.length - 11, to: state.doc.length - 8 } });
    state = cut.state;
    index = updateBlockIndex(index, cut.changes, state, cm.syntaxTree(newState(state.doc.toString())));
    expect(indexPieces(index).length).toBe(rules - 1);
    const full2 = cm.ensureSyntaxTree(state, state.doc.length, 5000)!;
    expect(summary(updateBlockIndex(index, null, state, full2))).toEqual(summary(buildBlockIndex(state, full2)));
  });

  it('a "$$" typed before a block re-pairs what follows, and closing it pairs them back', () => {
    let state = newState('intro\n\n$$\na\n$$\n\n$$\nb\n$$\n');
    let index = buildBlockIndex(state, cm.ensureSyntaxTree(state, state.doc.length, 5000)!);
    const tex = () => indexPieces(index).map((p) => (p.type === 'math-block' ? p.tex : p.type));
    expect(tex()).toEqual(['a', 'b']);
    const type = (at: number, text: string) => {
      const tr = state.update({ changes: { from: at, insert: text } });
      state = tr.state;
      index = updateBlockIndex(index, tr.changes, state, cm.ensureSyntaxTree(state, state.doc.length, 5000)!);
    };
    type(0, '$$\n');
    // Every "$$" pairs with the next one now: "intro", then the empty lines between the old blocks.
    expect(tex()).toEqual(['intro', '']);
    type(state.doc.line(2).to, '\n$$');
    expect(tex()).toEqual(['intro', 'a', 'b']);
  });
});
