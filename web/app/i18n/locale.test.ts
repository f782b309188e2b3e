// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { pickLocale } from './locale';

describe('pickLocale', () => {
  it.each([
    ['ja', 'en-US', 'ja'],
    ['en', 'ja-JP', 'en'],
    [null, 'ja-JP', 'ja'],
    [null, 'JA', 'ja'],
    [null, 'en-GB', 'en'],
    [null, undefined, 'en'],
    ['fr', 'ja', 'ja'],
  ] as const)('stored %s with system %s gives %s', (stored, system, expected) => {
    expect(pickLocale(stored, system)).toBe(expected);
  });
});
