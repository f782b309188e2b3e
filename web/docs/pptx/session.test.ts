import { describe, expect, it } from 'vitest';
import { PptxPackage } from './package';
import { estimateTextWidth } from './render';
import { PptxEditorSession, createPptxEditorSession, type PptxCommand, type ShapeHandle } from './session';
import { PNG_BYTES, SLIDE1, SLIDE2, SLIDE3, buildDeck, deckParts, rels, sameBytes, slideXml } from './testing/deck';
import { writeZip } from './zip';

const measure = estimateTextWidth;
const S1 = 'ppt/slides/slide1.xml';
const S2 = 'ppt/slides/slide2.xml';
const dec = (bytes: Uint8Array) => new TextDecoder().decode(bytes);
const NOTES_TYPE = 'application/vnd.openxmlformats-officedocument.presentationml.notesSlide+xml';

/** The fixture's slides in part order (1, 2, 3). */
const orderedDeck = () => buildDeck({ slides: [SLIDE1, SLIDE2, SLIDE3] });
const open = (bytes = orderedDeck(), lazy = true) => createPptxEditorSession(bytes, { measure, lazy });

async function saved(session: PptxEditorSession): Promise<PptxPackage> {
  return PptxPackage.load((await session.save()).pptx);
}

async function partText(session: PptxEditorSession, name: string): Promise<string> {
  return dec((await saved(session)).partBytes(name));
}

const run = (nodeId: string, orderingSlot = 0): ShapeHandle => ({ partPath: S1, nodeId, orderingSlot });

describe('PptxEditorSession reading', () => {
  it('renders slides in presentation order, caches them and refuses a missing number', async () => {
    const session = await createPptxEditorSession(buildDeck(), { measure });
    expect(session.slideCount).toBe(3);
    expect(session.slides.map((slide) => slide.handle.partPath)).toEqual(['ppt/slides/slide3.xml', S1, S2]);
    expect(session.renderSlide(2)).toBe(session.renderSlide(2));
    expect(session.renderSlide(1).handle.nodeId).toBe('#slide');
    expect(() => session.renderSlide(4)).toThrow('pptx session: slide 4 not found');
    const seen: number[] = [];
    for await (const slide of session.renderSlides()) seen.push(slide.slideNumber);
    expect(seen).toEqual([1, 2, 3]);
  });

  it('lists the direct shapes of a slide with bounds, runs and image replacement', async () => {
    const session = await open();
    const shapes = session.shapes(1);
    expect(shapes.map((shape) => [shape.id, shape.kind, shape.name])).toEqual([
      ['2', 'shape', 'Title 1'],
      ['3', 'shape', 'Gradient'],
      ['4', 'shape', 'Shaded'],
      ['5', 'shape', 'Body'],
    ]);
    expect(shapes[0].bounds).toBeUndefined();
    expect(shapes[0].editableTransform).toBe(false);
    expect(shapes[1].bounds).toEqual({ x: 48, y: 48, width: 300, height: 150 });
    expect(shapes[3].textRuns?.map((textRun) => textRun.text)).toEqual(['Tom & Jerry <3', expect.stringMatching(/^A bulleted/)]);
    expect(shapes[3].textRuns?.[1].handle).toEqual({ partPath: S1, nodeId: '5', orderingSlot: 1 });

    const second = session.shapes(2);
    expect(second.map((shape) => [shape.id, shape.kind, shape.editableTransform])).toEqual([
      ['10', 'group', true],
      ['13', 'picture', true],
      ['14', 'graphicFrame', false],
    ]);
    expect(second[1].editableImageReplacement).toEqual({ contentType: 'image/png', accept: 'image/png,.png' });
    expect(session.shapes(9)).toEqual([]);
  });

  it('saves right after loading a valid package with the same slides', async () => {
    const session = await open(buildDeck());
    const again = await createPptxEditorSession((await session.save()).pptx, { measure });
    expect(again.slides.map((slide) => slide.svg)).toEqual(session.slides.map((slide) => slide.svg));
  });
});

describe('PptxEditorSession commands', () => {
  it('writes run properties: size 13.5 pt as "1350", colours in upper case, and clears them', async () => {
    const session = await open();
    await session.apply({
      kind: 'setTextRunProperties',
      handle: run('5', 1),
      properties: { fontSizePt: 13.5, colorHex: '#1f2937', bold: true, italic: false, underline: true, typeface: 'Noto Sans' },
    });
    const slide = (await saved(session)).xml(S1);
    const rPr = slide.getElementsByTagNameNS('http://schemas.openxmlformats.org/drawingml/2006/main', 'rPr')[2];
    expect([rPr.getAttribute('sz'), rPr.getAttribute('b'), rPr.getAttribute('i'), rPr.getAttribute('u')]).toEqual(['1350', '1', '0', 'sng']);
    expect(rPr.firstElementChild!.localName).toBe('solidFill');
    expect(rPr.firstElementChild!.firstElementChild!.getAttribute('val')).toBe('1F2937');
    expect(rPr.querySelector('latin')!.getAttribute('typeface')).toBe('Noto Sans');

    await session.apply({ kind: 'clearTextRunProperties', handle: run('5', 1), properties: ['bold', 'italic', 'underline', 'fontSize', 'color', 'typeface'] });
    expect(await partText(session, S1)).toContain('<a:rPr lang="en-US"/><a:t>A bulleted');
  });

  it('replaces a run text and shows it in the rendering', async () => {
    const session = await open();
    await session.apply({ kind: 'replaceTextRunPlainText', handle: run('5'), text: 'Fish & <chips>' });
    expect(session.shapes(1)[3].textRuns?.[0].text).toBe('Fish & <chips>');
    expect(session.renderSlide(1).svg).toContain('Fish &amp; &lt;chips&gt;');
  });

  it('gives a placeholder its own transform and deletes shapes', async () => {
    const session = await open();
    await session.apply({ kind: 'setShapeTransform', handle: run('2'), offsetXEmu: 95250.4, offsetYEmu: 190500, widthEmu: 952500, heightEmu: 476250 });
    expect(session.shapes(1)[0].bounds).toEqual({ x: 10, y: 20, width: 100, height: 50 });
    expect(await partText(session, S1)).toContain('<p:spPr><a:xfrm><a:off x="95250" y="190500"/><a:ext cx="952500" cy="476250"/></a:xfrm></p:spPr>');
    expect(session.renderSlide(1).svg).toMatch(/>Placeholder( title)?</);
    await session.apply({ kind: 'deleteShape', handle: run('4') });
    expect(session.shapes(1).map((shape) => shape.id)).toEqual(['2', '3', '5']);
  });

  it('replaces the bytes of a picture', async () => {
    const session = await open();
    const handle = session.shapes(2)[1].handle;
    const replacement = Uint8Array.from([...PNG_BYTES, 0, 0]);
    await session.apply({ kind: 'replaceImage', handle, bytes: replacement });
    const pkg = await saved(session);
    expect(sameBytes(pkg.partBytes('ppt/media/image1.png'), replacement)).toBe(true);
    expect(pkg.contentTypeOf('ppt/media/image1.png')).toBe('image/png');
  });

  it.each<[string, PptxCommand, string]>([
    ['a missing shape', { kind: 'deleteShape', handle: run('77') }, 'pptx edit: shape not found (id=77 in ppt/slides/slide1.xml)'],
    ['a missing run', { kind: 'replaceTextRunPlainText', handle: run('5', 5), text: 'x' }, 'pptx edit: text run not found (slot=5)'],
    ['a frame without spPr', { kind: 'setShapeTransform', handle: { partPath: S2, nodeId: '14' }, offsetXEmu: 0, offsetYEmu: 0, widthEmu: 1, heightEmu: 1 }, 'pptx edit: shape has no spPr'],
    ['an image on a plain shape', { kind: 'replaceImage', handle: run('3'), bytes: PNG_BYTES }, 'pptx edit: picture has no image relationship'],
    ['a slide outside the presentation', { kind: 'deleteSlide', handle: { partPath: 'ppt/slides/slide9.xml', nodeId: '#slide' } }, 'pptx edit: slide not in presentation: ppt/slides/slide9.xml'],
  ])('fails on %s and leaves package and history unchanged', async (_label, command, message) => {
    const session = await open();
    await session.apply({ kind: 'replaceTextRunPlainText', handle: run('5'), text: 'first' });
    const before = (await session.save()).pptx;
    await expect(session.apply(command)).rejects.toThrow(message);
    expect(session.history).toEqual({ canUndo: true, canRedo: false, undoDepth: 1, redoDepth: 0 });
    expect(sameBytes((await session.save()).pptx, before)).toBe(true);
  });

  it('fails on a shape another command deleted', async () => {
    const session = await open();
    await session.apply({ kind: 'deleteShape', handle: run('5') });
    const before = (await session.save()).pptx;
    await expect(session.apply({ kind: 'setTextRunProperties', handle: run('5'), properties: { bold: true } })).rejects.toThrow(
      'pptx edit: shape not found (id=5 in ppt/slides/slide1.xml)',
    );
    expect(session.history.undoDepth).toBe(1);
    expect(sameBytes((await session.save()).pptx, before)).toBe(true);
  });

  it('rolls back an edit that failed half way', async () => {
    const parts = deckParts({ slides: [SLIDE1, SLIDE2, SLIDE3] });
    const presentation = dec(parts.get('ppt/presentation.xml')!).replace(/<p:sldIdLst>.*<\/p:sldIdLst>/, '');
    parts.set('ppt/presentation.xml', new TextEncoder().encode(presentation));
    const session = await open(writeZip(parts));
    const before = (await session.save()).pptx;
    await expect(session.apply({ kind: 'duplicateSlide', handle: { partPath: S1, nodeId: '#slide' } })).rejects.toThrow(
      'pptx edit: presentation has no sldIdLst',
    );
    const after = await session.save();
    expect(sameBytes(after.pptx, before)).toBe(true);
    expect((await PptxPackage.load(after.pptx)).hasPart('ppt/slides/slide4.xml')).toBe(false);
    expect(after.history.undoDepth).toBe(0);
  });
});

describe('PptxEditorSession slides', () => {
  it('duplicates slide 2 of 3 into slide4.xml, placed after it', async () => {
    const session = await open();
    await session.apply({ kind: 'duplicateSlide', handle: session.renderSlide(2).handle });
    expect(session.slides.map((slide) => slide.handle.partPath)).toEqual([S1, S2, 'ppt/slides/slide4.xml', 'ppt/slides/slide3.xml']);
    const pkg = await saved(session);
    expect(pkg.contentTypeOf('ppt/slides/slide4.xml')).toBe('application/vnd.openxmlformats-officedocument.presentationml.slide+xml');
    expect(pkg.relationships('ppt/presentation.xml').find((relationship) => relationship.targetPath === 'ppt/slides/slide4.xml')?.id).toBe('rId6');
    expect(dec(pkg.partBytes('ppt/presentation.xml'))).toContain('<p:sldId id="259" r:id="rId6"/>');
    expect(pkg.imagePathFor('ppt/slides/slide4.xml', 'rId2')).toBe('ppt/media/image1.png');
    expect(session.renderSlide(3).svg).toBe(session.renderSlide(2).svg);
  });

  it('deletes a slide with its relationship, override and parts', async () => {
    const session = await open();
    await session.apply({ kind: 'deleteSlide', handle: session.renderSlide(1).handle });
    expect(session.slideCount).toBe(2);
    const pkg = await saved(session);
    expect(pkg.hasPart(S1)).toBe(false);
    expect(pkg.hasPart('ppt/slides/_rels/slide1.xml.rels')).toBe(false);
    expect(pkg.hasPart('ppt/media/image1.png')).toBe(true);
    expect(dec(pkg.partBytes('[Content_Types].xml'))).not.toContain('/ppt/slides/slide1.xml');
    expect(pkg.relationships('ppt/presentation.xml').some((relationship) => relationship.targetPath === S1)).toBe(false);
  });

  /** The fixture with a notes slide for slide1.xml. */
  function deckWithNotes(): Uint8Array {
    const parts = deckParts();
    const text = (name: string) => dec(parts.get(name)!);
    const set = (name: string, xml: string) => parts.set(name, new TextEncoder().encode(xml));
    set('[Content_Types].xml', text('[Content_Types].xml').replace('</Types>', `<Override PartName="/ppt/notesSlides/notesSlide1.xml" ContentType="${NOTES_TYPE}"/></Types>`));
    set('ppt/slides/_rels/slide1.xml.rels', rels([['rId1', 'slideLayout', '../slideLayouts/slideLayout1.xml'], ['rId2', 'image', '../media/image1.png'], ['rId3', 'notesSlide', '../notesSlides/notesSlide1.xml']]));
    set('ppt/notesSlides/notesSlide1.xml', '<p:notes xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"><p:cSld><p:spTree/></p:cSld></p:notes>');
    set('ppt/notesSlides/_rels/notesSlide1.xml.rels', rels([['rId1', 'slide', '../slides/slide1.xml']]));
    return writeZip(parts);
  }

  /** Internal relationship targets the package does not hold, and parts two sources point to as notes. */
  function brokenLinks(pkg: PptxPackage): { dangling: string[]; sharedNotes: string[] } {
    const dangling: string[] = [];
    const notesOwners = new Map<string, number>();
    for (const name of pkg.partNames()) {
      if (name.includes('_rels/')) continue;
      for (const relationship of pkg.relationships(name)) {
        if (!pkg.hasPart(relationship.targetPath)) dangling.push(`${name} -> ${relationship.targetPath}`);
        if (relationship.type.endsWith('/notesSlide')) notesOwners.set(relationship.targetPath, (notesOwners.get(relationship.targetPath) ?? 0) + 1);
      }
    }
    return { dangling, sharedNotes: [...notesOwners].filter(([, count]) => count > 1).map(([part]) => part) };
  }

  it('deletes a slide together with its notes slide', async () => {
    const session = await open(deckWithNotes());
    await session.apply({ kind: 'deleteSlide', handle: { partPath: S1, nodeId: '#slide' } });
    const pkg = await saved(session);
    expect(pkg.hasPart('ppt/notesSlides/notesSlide1.xml')).toBe(false);
    expect(pkg.hasPart('ppt/notesSlides/_rels/notesSlide1.xml.rels')).toBe(false);
    expect(dec(pkg.partBytes('[Content_Types].xml'))).not.toContain('notesSlide1.xml');
    expect(brokenLinks(pkg)).toEqual({ dangling: [], sharedNotes: [] });
  });

  it('gives a duplicated slide a copy of the notes slide that points back at the copy', async () => {
    const session = await open(deckWithNotes());
    await session.apply({ kind: 'duplicateSlide', handle: { partPath: S1, nodeId: '#slide' } });
    const pkg = await saved(session);
    const notesOf = (slide: string) => pkg.relationships(slide).find((relationship) => relationship.type.endsWith('/notesSlide'))?.targetPath;
    expect(notesOf(S1)).toBe('ppt/notesSlides/notesSlide1.xml');
    expect(notesOf('ppt/slides/slide4.xml')).toBe('ppt/notesSlides/notesSlide2.xml');
    expect(pkg.relationships('ppt/notesSlides/notesSlide2.xml').map((relationship) => relationship.targetPath)).toEqual(['ppt/slides/slide4.xml']);
    expect(pkg.relationships('ppt/notesSlides/notesSlide1.xml').map((relationship) => relationship.targetPath)).toEqual([S1]);
    expect(pkg.contentTypeOf('ppt/notesSlides/notesSlide2.xml')).toBe(NOTES_TYPE);
    expect(brokenLinks(pkg)).toEqual({ dangling: [], sharedNotes: [] });
    // Deleting the original afterwards leaves the copy's notes in place.
    await session.apply({ kind: 'deleteSlide', handle: { partPath: S1, nodeId: '#slide' } });
    const after = await saved(session);
    expect(after.hasPart('ppt/notesSlides/notesSlide2.xml')).toBe(true);
    expect(brokenLinks(after)).toEqual({ dangling: [], sharedNotes: [] });
  });

  it('adds a text box with id 2 and name "TextBox 2" to an empty slide and selects it', async () => {
    const session = await open(buildDeck({ slides: [slideXml('')] }));
    await session.addTextBox(1);
    expect(session.shapes(1)).toMatchObject([
      { id: '2', name: 'TextBox 2', bounds: { x: 96, y: 96, width: 288, height: 72 }, textRuns: [{ text: 'New text box' }] },
    ]);
    expect(session.selection).toEqual({ shapeHandle: { partPath: S1, nodeId: '2' } });
    expect(await partText(session, S1)).toContain('<p:cNvSpPr txBox="1"/>');
    await session.addTextBox(1, { text: 'Second', xEmu: 0 });
    expect(session.shapes(1).map((shape) => shape.name)).toEqual(['TextBox 2', 'TextBox 3']);
    await expect(session.addTextBox(2)).rejects.toThrow('pptx session: slide 2 not found');
  });

  it('refuses a text box on a slide without a shape tree', async () => {
    const session = await open(buildDeck({ slides: ['<p:sld xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"><p:cSld/></p:sld>'] }));
    await expect(session.addTextBox(1)).rejects.toThrow('pptx edit: slide has no spTree');
    expect(session.history.undoDepth).toBe(0);
  });
});

describe('PptxEditorSession history', () => {
  it('keeps 50 of 51 changes and undoes them in order; redo replays; a new change clears redo', async () => {
    const session = await open();
    const text = () => session.shapes(1)[3].textRuns?.[0].text;
    for (let i = 1; i <= 51; i++) await session.apply({ kind: 'replaceTextRunPlainText', handle: run('5'), text: `v${i}` });
    expect(session.history).toEqual({ canUndo: true, canRedo: false, undoDepth: 50, redoDepth: 0 });
    for (let i = 0; i < 50; i++) await session.undo();
    expect(text()).toBe('v1');
    expect(session.history).toEqual({ canUndo: false, canRedo: true, undoDepth: 0, redoDepth: 50 });
    await session.undo();
    expect(text()).toBe('v1');
    await session.redo();
    await session.redo();
    expect(text()).toBe('v3');
    await session.apply({ kind: 'replaceTextRunPlainText', handle: run('5'), text: 'fresh' });
    expect(session.history).toEqual({ canUndo: true, canRedo: false, undoDepth: 3, redoDepth: 0 });
  });

  it('re-renders after undo, and the rendering follows the restored package', async () => {
    const session = await createPptxEditorSession(orderedDeck(), { measure, maxUndoDepth: 2 });
    const original = session.renderSlide(1).svg;
    await session.apply({ kind: 'deleteShape', handle: run('5') });
    expect(session.renderSlide(1).svg).not.toContain('Jerry');
    await session.undo();
    expect(session.renderSlide(1).svg).toBe(original);
  });
});
