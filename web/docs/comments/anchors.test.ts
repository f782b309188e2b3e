// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { anchorFromSelection, locateAnchorQuote } from './anchors';

describe('anchorFromSelection', () => {
  const text = `${'p'.repeat(40)}QUOTE${'s'.repeat(40)}`;
  it.each([
    ['in order', 40, 45],
    ['reversed', 45, 40],
  ])('%s', (_name, a, b) => {
    expect(anchorFromSelection(text, a, b)).toEqual({ quote: 'QUOTE', prefix: 'p'.repeat(32), suffix: 's'.repeat(32), start: 40, end: 45 });
  });

  it('clamps offsets to the text', () => {
    expect(anchorFromSelection('abc', -5, 99)).toEqual({ quote: 'abc', prefix: '', suffix: '', start: 0, end: 3 });
  });
});

describe('locateAnchorQuote', () => {
  // "word" three times; the second one has the stored context.
  const text = 'one word here. two word there. three word everywhere.';
  const second = text.indexOf('word', 10);
  const third = text.lastIndexOf('word');
  const anchor = (start: number, prefix = '', suffix = '') => ({ quote: 'word', prefix, suffix, start, end: start + 4 });

  it.each([
    ['unchanged place', anchor(second), second],
    ['moved, found by context', anchor(0, 'two ', ' there'), second],
    ['moved, no context match: nearest to the old start', anchor(third + 3, 'zzz', ''), third],
    ['a tie goes to the first', anchor((second + third) / 2, 'x', 'y'), second],
  ])('%s', (_name, a, start) => {
    expect(locateAnchorQuote(text, a)).toEqual({ start, end: start + 4 });
  });

  it.each([
    ['edited away', { quote: 'gone', prefix: '', suffix: '', start: 0, end: 4 }],
    ['empty quote', { quote: '', prefix: '', suffix: '', start: 0, end: 0 }],
  ])('%s gives nothing', (_name, a) => {
    expect(locateAnchorQuote(text, a)).toBeNull();
  });
});
