// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { isUsableRank, rankBetween, rerankAfterMove, sortByBacklogRank } from './ranks';

describe('rankBetween', () => {
  it.each([
    [null, null, 'i'],
    [null, 'i', '9'],
    ['i', null, 'r'],
    ['a', 'b', 'ai'],
    ['a', 'a1', 'a0i'],
    ['r', null, 'v'],
    ['az', 'b', 'azi'],
    ['9z', 'a', '9zi'],
    ['a', 'a5', 'a2'],
    // Unusable or disordered bounds count as missing.
    ['a', 'a0', 'n'],
    ['', 'b', '5'],
    ['b', 'a', 'n'],
    ['B!', null, 'i'],
  ])('between %s and %s is %s', (lower, upper, expected) => {
    expect(rankBetween(lower, upper)).toBe(expected);
  });

  it('always lies strictly between random usable keys and is usable itself', () => {
    // A fixed linear congruential sequence: the same pairs every run.
    let seed = 12345;
    const next = () => (seed = (Math.imul(seed, 1103515245) + 12345) >>> 0);
    const digits = '0123456789abcdefghijklmnopqrstuvwxyz';
    const randomKey = () => {
      let key = '';
      const length = 1 + (next() % 6);
      for (let i = 0; i < length; i++) key += digits[next() % 36];
      return key.replace(/0+$/, '') || 'h';
    };
    for (let round = 0; round < 2000; round++) {
      let [a, b] = [randomKey(), randomKey()];
      if (a === b) continue;
      if (a > b) [a, b] = [b, a];
      const mid = rankBetween(a, b);
      expect(mid > a && mid < b, `${a} < ${mid} < ${b}`).toBe(true);
      expect(isUsableRank(mid)).toBe(true);
      const below = rankBetween(null, a);
      expect(below < a && isUsableRank(below), `${below} < ${a}`).toBe(true);
      const above = rankBetween(b, null);
      expect(above > b && isUsableRank(above), `${above} > ${b}`).toBe(true);
    }
  });
});

describe('rerankAfterMove', () => {
  const ranks = (entries: Record<string, string | null | undefined>) => (id: string) => entries[id];

  it.each([
    {
      name: 'top card of a ranked lane: one write below the former first rank',
      order: ['m', 'a', 'b', 'c'],
      moved: 'm',
      ranks: { a: 'c', b: 'f', c: 'k', m: 'x' },
      writes: [{ id: 'm', rank: '6' }],
    },
    {
      name: 'between "a" and "b"',
      order: ['x', 'm', 'y'],
      moved: 'm',
      ranks: { x: 'a', y: 'b', m: 'z' },
      writes: [{ id: 'm', rank: 'ai' }],
    },
    {
      name: 'between "a" and "a1"',
      order: ['x', 'm', 'y'],
      moved: 'm',
      ranks: { x: 'a', y: 'a1', m: null },
      writes: [{ id: 'm', rank: 'a0i' }],
    },
    {
      name: 'an unranked lane gets i, r, v from the top',
      order: ['a', 'b', 'c'],
      moved: 'b',
      ranks: { a: null, b: null, c: null },
      writes: [
        { id: 'a', rank: 'i' },
        { id: 'b', rank: 'r' },
        { id: 'c', rank: 'v' },
      ],
    },
    {
      name: 'a shared rank rewrites only what is not strictly increasing',
      order: ['a', 'b', 'c', 'd'],
      moved: 'd',
      ranks: { a: 'f', b: 'm', c: 'm', d: 'z' },
      writes: [
        { id: 'c', rank: 't' },
        { id: 'd', rank: 'w' },
      ],
    },
    {
      name: 'a stored rank ending in "0" counts as none and is rewritten',
      order: ['a', 'm', 'b'],
      moved: 'm',
      ranks: { a: 'a0', m: 'z', b: 'c' },
      writes: [
        { id: 'a', rank: '6' },
        { id: 'm', rank: '9' },
      ],
    },
  ])('$name', ({ order, moved, ranks: entries, writes }) => {
    const result = rerankAfterMove(order, moved, ranks(entries));
    expect(result).toEqual(writes);
    // Every lane order ends strictly increasing.
    const final = order.map((id) => result.find((write) => write.id === id)?.rank ?? entries[id as keyof typeof entries]);
    for (let i = 1; i < final.length; i++) expect((final[i] ?? '') > (final[i - 1] ?? '')).toBe(true);
  });

  it('writes nothing for an id not in the lane', () => {
    expect(rerankAfterMove(['a'], 'zz', () => 'i')).toEqual([]);
  });
});

describe('sortByBacklogRank', () => {
  it('puts ranked first by rank, then unranked; ties newest created first, then by id', () => {
    const issues = [
      { id: 'u-old', backlogRank: null, createdIso: '2024-01-01' },
      { id: 'r-b', backlogRank: 'b', createdIso: '2024-01-01' },
      { id: 'u-new', backlogRank: null, createdIso: '2024-03-01' },
      { id: 'r-a2', backlogRank: 'a', createdIso: '2024-01-01' },
      { id: 'r-a1', backlogRank: 'a', createdIso: '2024-01-01' },
      { id: 'r-a-new', backlogRank: 'a', createdIso: '2024-05-01' },
      { id: 'bad', backlogRank: 'c0', createdIso: '2025-01-01' },
    ];
    expect(sortByBacklogRank(issues).map((issue) => issue.id)).toEqual(['r-a-new', 'r-a1', 'r-a2', 'r-b', 'bad', 'u-new', 'u-old']);
  });
});
