// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { opensRootElement } from './xml';

const enc = (text: string) => new TextEncoder().encode(text);

describe('opensRootElement', () => {
  it.each([
    ['a root element at once', '<p:presentation/>', true],
    ['byte order mark, declaration, comment, document type and white space first', '\uFEFF<?xml version="1.0"?>\r\n<!-- made by hand -->\n<!DOCTYPE p [<!ENTITY gt2 "]>">]>\t<p/>', true],
    ['a root element named in Japanese', '<日本語/>', true],
    ['only white space', ' \n\t'.repeat(1000), false],
    ['nothing', '', false],
    ['a declaration and nothing after it', '<?xml version="1.0"?>   ', false],
    ['text before the root element', 'hello <p/>', false],
    ['an end tag first', '</p>', false],
    ['a tag name starting with a digit', '<1p/>', false],
    ['an unclosed comment', '<!-- <p/>', false],
    ['an unclosed declaration', '<?xml <p/>', false],
    ['a lone "<"', '<', false],
  ])('%s', (_, text, expected) => {
    expect(opensRootElement(enc(text))).toBe(expected);
  });
});
