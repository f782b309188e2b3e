// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { lineDiff, type DiffLine } from './line-diff';

const sides = (lines: DiffLine[]) => ({
  old: lines.filter((l) => l.type !== 'added').map((l) => l.text).join('\n'),
  new: lines.filter((l) => l.type !== 'removed').map((l) => l.text).join('\n'),
});

const short = (lines: DiffLine[]) => lines.map((l) => `${l.type === 'context' ? ' ' : l.type === 'added' ? '+' : '-'}${l.text}`);

/** A small deterministic generator, so a failing case can be replayed. */
function random(seed: number) {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

describe('lineDiff', () => {
  it.each([
    ['a\nb', 'a\nc', [' a', '-b', '+c']],
    ['same\ntext', 'same\ntext', [' same', ' text']],
    ['', 'new', ['-', '+new']],
    ['one\ntwo\nthree', 'one\nthree', [' one', '-two', ' three']],
    // Ambiguous alignments keep the walk's own choice: the old line goes first.
    ['x\na', 'a\na', ['-x', ' a', '+a']],
    ['a\nb\nc', 'c\nb\na', ['-a', '-b', ' c', '+b', '+a']],
  ])('%j → %j', (oldText, newText, expected) => {
    expect(short(lineDiff(oldText, newText))).toEqual(expected);
  });

  it('turns the old text into the new one, small and past the table limit', () => {
    const next = random(7);
    const vocabulary = Array.from({ length: 40 }, (_, i) => `line ${i}`);
    for (const size of [5, 50, 400, 3000]) {
      for (let round = 0; round < 4; round += 1) {
        const oldLines = Array.from({ length: size }, () => vocabulary[Math.floor(next() * vocabulary.length)]);
        const newLines = oldLines.flatMap((line) => {
          const roll = next();
          if (roll < 0.1) return [];
          if (roll < 0.2) return [line, vocabulary[Math.floor(next() * vocabulary.length)]];
          if (roll < 0.25) return ['changed'];
          return [line];
        });
        const oldText = oldLines.join('\n');
        const newText = newLines.join('\n');
        const diff = lineDiff(oldText, newText);
        expect(sides(diff)).toEqual({ old: oldText, new: newText });
      }
    }
  });

  it('two 30,000-line versions finish and reproduce the new text', () => {
    const oldLines = Array.from({ length: 30_000 }, (_, i) => `row ${i} of the old version`);
    const edited = oldLines.map((line, i) => (i % 97 === 0 ? `${line} (edited)` : line));
    edited.splice(15_000, 0, 'inserted in the middle');
    const rewritten = Array.from({ length: 30_000 }, (_, i) => `entirely new row ${i}`);
    for (const newLines of [edited, rewritten]) {
      const diff = lineDiff(oldLines.join('\n'), newLines.join('\n'));
      expect(sides(diff)).toEqual({ old: oldLines.join('\n'), new: newLines.join('\n') });
    }
    const small = lineDiff(oldLines.join('\n'), edited.join('\n'));
    expect(small.filter((l) => l.type === 'added')).toHaveLength(Math.ceil(30_000 / 97) + 1);
    expect(small.filter((l) => l.type === 'removed')).toHaveLength(Math.ceil(30_000 / 97));
  });
});
