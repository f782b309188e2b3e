// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { writeZip, zipEntrySizes } from '../pptx/zip';
import { WORD_RENDER_LIMITS, wordFitsRenderer } from './docx-limits';
import { buildDocx } from './testing/docx';

const LIMITS = { xmlBytes: 20_000, otherBytesPerXmlByte: 40 };

/** The inflated bytes of a package's XML parts and of its other parts, by its directory. */
async function sizesOf(bytes: Uint8Array) {
  let xml = 0;
  let other = 0;
  for (const { name, size } of zipEntrySizes(bytes)) {
    if (/\.(xml|rels)$/i.test(name)) xml += size;
    else other += size;
  }
  return { xml, other };
}

/** A Word file whose XML parts and other parts come to the given sizes in all (padding parts fill them up). */
async function wordOf(xml: number, other: number): Promise<Uint8Array> {
  const base = await buildDocx({ paragraphs: ['Body text'] });
  const start = await sizesOf(base);
  const parts: Record<string, string | Uint8Array> = {};
  if (xml > start.xml) parts['customXml/item1.xml'] = ' '.repeat(xml - start.xml);
  if (other > start.other) parts['word/media/image1.png'] = new Uint8Array(other - start.other);
  const bytes = await buildDocx({ paragraphs: ['Body text'], parts });
  expect(await sizesOf(bytes)).toEqual({ xml: Math.max(xml, start.xml), other: Math.max(other, start.other) });
  return bytes;
}

describe('wordFitsRenderer', () => {
  it.each([
    ['XML at the budget', 20_000, 0, true],
    ['one byte of XML more', 20_001, 0, false],
    ['pictures at the budget, beside the least XML a file has', 3_000, 17_000 * 40, true],
    ['a byte of pictures more', 3_000, 17_000 * 40 + 1, false],
    ['half of it XML, half pictures', 10_000, 10_000 * 40, true],
    ['half of it XML and a byte more, half pictures', 10_001, 10_000 * 40, false],
  ])('%s', async (_name, xml, other, fits) => {
    expect(wordFitsRenderer(await wordOf(xml, other), LIMITS)).toBe(fits);
  });

  it('holds the XML of a file to the default limit', async () => {
    expect(wordFitsRenderer(await wordOf(WORD_RENDER_LIMITS.xmlBytes, 0))).toBe(true);
    expect(wordFitsRenderer(await wordOf(WORD_RENDER_LIMITS.xmlBytes + 1, 0))).toBe(false);
  });

  it('counts a part named twice twice', () => {
    const half = ' '.repeat(LIMITS.xmlBytes / 2 + 1);
    const zip = writeZip(new Map([['word/a.xml', new TextEncoder().encode(half)], ['word/b.xml', new TextEncoder().encode(half)]]));
    expect(wordFitsRenderer(zip, LIMITS)).toBe(false);
    // The same package with both parts named alike.
    const named = renamed(zip, 'word/b.xml', 'word/a.xml');
    expect(zipEntrySizes(named).map((entry) => entry.name)).toEqual(['word/a.xml', 'word/a.xml']);
    expect(wordFitsRenderer(named, LIMITS)).toBe(false);
  });

  it('leaves a file that is no zip package to the package check', () => {
    expect(wordFitsRenderer(new TextEncoder().encode('not a zip at all'), LIMITS)).toBe(true);
  });
});

/** The archive with every occurrence of one entry name (of the same length) written as another. */
function renamed(zip: Uint8Array, from: string, to: string): Uint8Array {
  const out = zip.slice();
  const a = new TextEncoder().encode(from);
  const b = new TextEncoder().encode(to);
  for (let at = 0; at + a.length <= out.length; at += 1) {
    if (a.every((byte, i) => out[at + i] === byte)) out.set(b, at);
  }
  return out;
}
