// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { fallbackId, randomId } from './random-id';

describe('randomId', () => {
  it('gives distinct platform UUIDs', () => {
    const ids = new Set(Array.from({ length: 100 }, randomId));
    expect(ids.size).toBe(100);
    for (const id of ids) expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });

  it.each([
    [0, 0, 'acct-0-00000000'],
    [1_700_000_000_000, 0.999999, 'acct-loyw3v28-zzzzzzzz'],
    [35, 0.5, 'acct-z-iiiiiiii'],
  ])('falls back to time and random digits (%d, %d)', (now, r, expected) => {
    expect(fallbackId(now, () => r)).toBe(expected);
  });
});
