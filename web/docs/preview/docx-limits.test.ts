// @vitest-environment node
import { describe, expect, it } from 'vitest';
import JSZip from 'jszip';
import { WORD_RENDER_LIMITS, wordFitsRenderer, wordPackageSizes } from './docx-limits';
import { buildDocx } from './testing/docx';

const LIMITS = { xmlBytes: 20_000, otherBytesPerXmlByte: 40 };

/** A Word file whose XML parts and other parts come to the given sizes in all (padding parts fill them up). */
async function wordOf(xml: number, other: number): Promise<Uint8Array> {
  const base = await buildDocx({ paragraphs: ['Body text'] });
  const start = wordPackageSizes(base)!;
  const parts: Record<string, string | Uint8Array> = {};
  if (xml > start.xml) parts['customXml/item1.xml'] = ' '.repeat(xml - start.xml);
  if (other > start.other) parts['word/media/image1.png'] = new Uint8Array(other - start.other);
  const bytes = await buildDocx({ paragraphs: ['Body text'], parts });
  expect(wordPackageSizes(bytes)).toEqual({ xml: Math.max(xml, start.xml), other: Math.max(other, start.other) });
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

  it('reads the sizes the directory declares, a part named twice counted twice', async () => {
    const zip = new JSZip();
    zip.file('word/a.xml', ' '.repeat(LIMITS.xmlBytes / 2 + 1));
    zip.file('word/b.xml', ' '.repeat(LIMITS.xmlBytes / 2 + 1));
    zip.file('word/media/c.png', new Uint8Array(3_000));
    const packed = await zip.generateAsync({ type: 'uint8array', compression: 'DEFLATE' });
    expect(wordPackageSizes(packed)).toEqual({ xml: LIMITS.xmlBytes + 2, other: 3_000 });
    // The same package with both XML parts named alike.
    const named = renamed(packed, 'word/b.xml', 'word/a.xml');
    expect(wordPackageSizes(named)).toEqual({ xml: LIMITS.xmlBytes + 2, other: 3_000 });
    expect(wordFitsRenderer(named, LIMITS)).toBe(false);
  });

  it.each([
    ['no zip package', new TextEncoder().encode('not a zip at all')],
    ['a directory that runs past the end', brokenDirectory()],
  ])('leaves %s to the package check', (_name, bytes) => {
    expect(wordPackageSizes(bytes)).toBeNull();
    expect(wordFitsRenderer(bytes, LIMITS)).toBe(true);
  });
});

/** An end record claiming one directory entry just before it, where there is none. */
function brokenDirectory(): Uint8Array {
  const bytes = new Uint8Array(40 + 22);
  const view = new DataView(bytes.buffer);
  view.setUint32(40, 0x06054b50, true);
  view.setUint16(40 + 10, 1, true);
  view.setUint32(40 + 16, 30, true);
  return bytes;
}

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
