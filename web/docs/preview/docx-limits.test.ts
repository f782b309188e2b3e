import { describe, expect, it } from 'vitest';
import { writeZip, zipEntrySizes } from '../pptx/zip';
import { WORD_RENDER_LIMITS, wordFitsRenderer } from './docx-limits';
import { buildDocx } from './testing/docx';

const LIMITS = { xmlBytes: 20_000, otherBytes: 5_000 };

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
    ['XML parts and pictures at the limits', LIMITS.xmlBytes, LIMITS.otherBytes, true],
    ['one byte of XML more', LIMITS.xmlBytes + 1, 0, false],
    ['one byte of pictures more', 0, LIMITS.otherBytes + 1, false],
  ])('%s: %s', async (_name, xml, other, fits) => {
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
