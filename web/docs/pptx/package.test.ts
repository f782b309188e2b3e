import { unzipSync } from 'fflate';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { PRESENTATION_PART, PptxPackage, XML_ROOT_WITHIN_BYTES, resolveTarget } from './package';
import { deckParts, PNG_BYTES, sameBytes } from './testing/deck';
import { parseXml, serializeXml } from './xml';
import { writeZip } from './zip';

const enc = (text: string) => new TextEncoder().encode(text);
const dec = (bytes: Uint8Array) => new TextDecoder().decode(bytes);

describe('PptxPackage', () => {
  it('refuses a Word package and a package without content types', async () => {
    const word = writeZip(new Map([['[Content_Types].xml', enc('<Types/>')], ['word/document.xml', enc('<w/>')]]));
    await expect(PptxPackage.load(word)).rejects.toThrow('pptx: ppt/presentation.xml not found (not a pptx package)');
    const noTypes = writeZip(new Map([['ppt/presentation.xml', enc('<p/>')]]));
    await expect(PptxPackage.load(noTypes)).rejects.toThrow('pptx: [Content_Types].xml not found (not an OPC package)');
    await expect(PptxPackage.load(enc('not a zip at all, just some words'))).rejects.toThrow(
      'zip: end of central directory not found (not a zip archive)',
    );
  });

  it('inflates a part when it is first used: a broken slide fails alone, when read', async () => {
    const zip = writeZip(deckParts());
    const name = enc('ppt/slides/slide2.xml');
    const at = zip.findIndex((_, i) => name.every((byte, k) => zip[i + k] === byte));
    // The first occurrence is the local header's copy of the name; its deflate stream follows.
    zip.fill(0xff, at + name.length, at + name.length + 4);
    const pkg = await PptxPackage.load(zip);
    expect(pkg.xml('ppt/slides/slide3.xml').documentElement.localName).toBe('sld');
    expect(() => pkg.xml('ppt/slides/slide2.xml')).toThrow('zip: broken local header for ppt/slides/slide2.xml');
    await expect(pkg.save()).rejects.toThrow('zip: broken local header for ppt/slides/slide2.xml');
  });

  it('orders slides by sldIdLst, whatever the part names', async () => {
    const pkg = await PptxPackage.load(writeZip(deckParts()));
    expect(pkg.slidePaths()).toEqual(['ppt/slides/slide3.xml', 'ppt/slides/slide1.xml', 'ppt/slides/slide2.xml']);
  });

  it('follows relationships to layout, master, theme and image', async () => {
    const pkg = await PptxPackage.load(writeZip(deckParts()));
    expect(pkg.layoutPathFor('ppt/slides/slide1.xml')).toBe('ppt/slideLayouts/slideLayout1.xml');
    expect(pkg.masterPathFor('ppt/slideLayouts/slideLayout1.xml')).toBe('ppt/slideMasters/slideMaster1.xml');
    expect(pkg.themePathFor('ppt/slideMasters/slideMaster1.xml')).toBe('ppt/theme/theme1.xml');
    expect(pkg.imagePathFor('ppt/slides/slide2.xml', 'rId2')).toBe('ppt/media/image1.png');
    expect(pkg.imagePathFor('ppt/slides/slide2.xml', 'rId1')).toBeUndefined();
    expect(pkg.relationships('ppt/media/image1.png')).toEqual([]);
  });

  it('finds content types by override, then by extension without regard to case', async () => {
    const pkg = await PptxPackage.load(writeZip(deckParts()));
    expect(pkg.contentTypeOf('ppt/slides/slide2.xml')).toBe('application/vnd.openxmlformats-officedocument.presentationml.slide+xml');
    expect(pkg.contentTypeOf('ppt/media/image1.png')).toBe('image/png');
    expect(pkg.contentTypeOf('ppt/media/movie.mp4')).toBeUndefined();
  });

  it('saves an unchanged package with the same parts in the same order; XML it read is re-serialised', async () => {
    const parts = deckParts();
    const pkg = await PptxPackage.load(writeZip(parts));
    pkg.slidePaths();
    pkg.xml('ppt/slides/slide1.xml');
    const saved = await pkg.save();
    const back = unzipSync(saved);
    expect(Object.keys(back)).toEqual([...parts.keys()]);
    for (const [name, bytes] of parts) {
      if (['ppt/presentation.xml', 'ppt/_rels/presentation.xml.rels', 'ppt/slides/slide1.xml'].includes(name)) {
        expect(dec(back[name]).startsWith('<?xml')).toBe(true);
        expect(serializeXml(parseXml(dec(back[name])))).toBe(serializeXml(parseXml(dec(bytes))));
      } else {
        expect(sameBytes(back[name], bytes)).toBe(true);
      }
    }
    expect(sameBytes(back['ppt/media/image1.png'], PNG_BYTES)).toBe(true);
  });

  it('keeps part edits, deletions and snapshots apart', async () => {
    const pkg = await PptxPackage.load(writeZip(deckParts()));
    const doc = pkg.xml('ppt/slides/slide1.xml');
    doc.documentElement.setAttribute('show', '0');
    const snapshot = pkg.snapshotParts();
    expect(dec(snapshot.get('ppt/slides/slide1.xml')!)).toContain('show="0"');
    pkg.setPartBytes('ppt/slides/slide1.xml', enc('<x/>'));
    expect(pkg.xml('ppt/slides/slide1.xml').documentElement.localName).toBe('x');
    pkg.deletePart('ppt/media/image1.png');
    expect(pkg.hasPart('ppt/media/image1.png')).toBe(false);
    expect(() => pkg.partBytes('ppt/media/image1.png')).toThrow('pptx: part not found: ppt/media/image1.png');
    const copy = PptxPackage.fromParts(snapshot);
    expect(copy.hasPart('ppt/media/image1.png')).toBe(true);
    expect(dec(copy.partBytes('ppt/slides/slide1.xml'))).toContain('show="0"');
  });

  describe('a part that is no XML document from its first bytes', () => {
    afterEach(() => vi.restoreAllMocks());
    const presentation = dec(deckParts().get(PRESENTATION_PART)!);
    const body = presentation.slice(presentation.indexOf('<p:presentation'));
    it.each([
      ['all white space', ' '.repeat(4 * 1024 * 1024), false],
      ['its root element past the first bytes', ' '.repeat(XML_ROOT_WITHIN_BYTES) + body, false],
      ['text before its root element', `${'words '.repeat(100_000)}${body}`, false],
      ['its root element after a declaration and white space', `${presentation.slice(0, presentation.indexOf('<p:presentation'))}\n  ${body}`, true],
      ['white space after its root element', body + ' '.repeat(XML_ROOT_WITHIN_BYTES * 2), true],
    ])('presentation.xml of %s', async (_, text, parsed) => {
      const parse = vi.spyOn(DOMParser.prototype, 'parseFromString');
      const pkg = await PptxPackage.load(writeZip(new Map([...deckParts(), [PRESENTATION_PART, enc(text)]])));
      if (parsed) {
        expect(pkg.slidePaths()).toEqual(['ppt/slides/slide3.xml', 'ppt/slides/slide1.xml', 'ppt/slides/slide2.xml']);
        expect(parse.mock.calls.some(([source]) => source === text)).toBe(true);
      } else {
        expect(() => pkg.slidePaths()).toThrow(`pptx: ${PRESENTATION_PART} is not an XML document`);
        expect(parse.mock.calls.map(([source]) => source.length)).toEqual([]);
      }
    });
  });

  it('stores a set document as the part', async () => {
    const pkg = await PptxPackage.load(writeZip(deckParts()));
    pkg.setXml('ppt/new.xml', parseXml('<n a="1"/>'));
    expect(dec(pkg.snapshotParts().get('ppt/new.xml')!)).toMatch(/^<\?xml[^>]*>\n<n a="1"\/>$/);
  });
});

describe('resolveTarget', () => {
  it.each([
    ['ppt/slides/slide1.xml', '../slideLayouts/slideLayout1.xml', 'ppt/slideLayouts/slideLayout1.xml'],
    ['ppt/presentation.xml', 'slides/slide1.xml', 'ppt/slides/slide1.xml'],
    ['ppt/presentation.xml', './theme//theme1.xml', 'ppt/theme/theme1.xml'],
    ['ppt/slides/slide1.xml', '/ppt/media/image1.png', 'ppt/media/image1.png'],
    ['presentation.xml', '../../x.xml', 'x.xml'],
  ])('%s + %s', (source, target, expected) => {
    expect(resolveTarget(source, target)).toBe(expected);
  });
});

describe('parseXml', () => {
  it('reports a parser error with its text', () => {
    expect(() => parseXml('<a><b></a>')).toThrow(/^xml: parse failed: .+/);
  });
});
