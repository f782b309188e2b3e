import { beforeAll, describe, expect, it } from 'vitest';
import { PptxPackage } from './package';
import { createTextMeasurer, estimateTextWidth, renderSlideSvg, resolveColor, type ColorContext, type RunStyle } from './render';
import { buildDeck, slideXml, textShape } from './testing/deck';
import { parseXml } from './xml';

const A = 'http://schemas.openxmlformats.org/drawingml/2006/main';
const SVG = 'http://www.w3.org/2000/svg';
const measure = estimateTextWidth;

async function render(slides: string[] | undefined, slide: string, slideSize?: string) {
  const pkg = await PptxPackage.load(buildDeck({ slides, slideSize }));
  const svg = renderSlideSvg(pkg, slide, { measure });
  return { svg, doc: parseXml(svg) };
}

const renderOne = (children: string) => render([slideXml(children)], 'ppt/slides/slide1.xml');

function texts(doc: Document) {
  return Array.from(doc.getElementsByTagNameNS(SVG, 'text')).map((text) => ({
    text: text.textContent ?? '',
    x: Number(text.getAttribute('x')),
    y: Number(text.getAttribute('y')),
    family: text.getAttribute('font-family'),
    fill: text.getAttribute('fill'),
  }));
}

/** Text elements grouped into lines by baseline, each line's texts joined. */
function lines(doc: Document): string[] {
  const byY = new Map<number, string>();
  for (const { text, y } of texts(doc)) byY.set(y, (byY.get(y) ?? '') + text);
  return [...byY.entries()].sort((a, b) => a[0] - b[0]).map(([, text]) => text);
}

describe('renderSlideSvg on the fixture deck', () => {
  let pkg: PptxPackage;
  const rendered: Record<string, Document> = {};
  beforeAll(async () => {
    pkg = await PptxPackage.load(buildDeck());
    for (const path of pkg.slidePaths()) rendered[path] = parseXml(renderSlideSvg(pkg, path, { measure }));
  });

  it('writes well-formed SVG of the slide size for every slide', () => {
    expect(Object.keys(rendered)).toHaveLength(3);
    for (const doc of Object.values(rendered)) {
      const root = doc.documentElement;
      expect(root.namespaceURI).toBe(SVG);
      expect(root.getAttribute('viewBox')).toBe('0 0 960 540');
      expect([root.getAttribute('width'), root.getAttribute('height')]).toEqual(['960', '540']);
    }
  });

  it('draws no placeholder of the master or layout, nor a slide placeholder without its own frame', () => {
    const svg = new XMLSerializer().serializeToString(rendered['ppt/slides/slide1.xml']);
    expect(svg).not.toContain('Placeholder title');
    expect(svg).not.toContain('Layout title');
    expect(svg).not.toContain('Master title');
    // The master's own decoration is drawn.
    expect(svg).toContain('fill="#ed7d31"');
  });

  it('takes the background from the theme through the master when the slide has none', () => {
    const root = rendered['ppt/slides/slide1.xml'].documentElement;
    const background = Array.from(root.children).find((child) => child.localName !== 'defs')!;
    // bg2 -> lt2 E7E6E6 with a 50 % tint.
    expect(background.getAttribute('fill')).toBe('#f3f3f3');
  });

  it('draws a slide gradient background and numbers definitions per slide', () => {
    const doc = rendered['ppt/slides/slide3.xml'];
    const gradient = doc.getElementsByTagNameNS(SVG, 'linearGradient')[0];
    expect(gradient.getAttribute('id')).toBe('pptx-grad-1');
    const background = Array.from(doc.documentElement.children)[1];
    expect(background.getAttribute('fill')).toBe('url(#pptx-grad-1)');
  });

  it('draws the gradient with its stops, opacity and direction', () => {
    const doc = rendered['ppt/slides/slide1.xml'];
    const gradient = doc.getElementsByTagNameNS(SVG, 'linearGradient')[0];
    expect(['x1', 'y1', 'x2', 'y2'].map((name) => gradient.getAttribute(name))).toEqual(['50%', '0%', '50%', '100%']);
    const stops = Array.from(gradient.children).map((stop) => [stop.getAttribute('offset'), stop.getAttribute('stop-color'), stop.getAttribute('stop-opacity')]);
    expect(stops).toEqual([
      ['0%', '#ff0000', null],
      ['100%', '#4472c4', '0.5'],
    ]);
    const shape = doc.querySelector('rect[fill="url(#pptx-grad-1)"]')!;
    expect(shape.getAttribute('rx')).toBe('25.01');
    expect(shape.getAttribute('stroke-dasharray')).toBe('6 4');
  });

  it('rotates a shape about its centre', () => {
    const ellipse = rendered['ppt/slides/slide1.xml'].getElementsByTagNameNS(SVG, 'ellipse')[0];
    expect(ellipse.getAttribute('fill')).toBe('#2f5597');
    expect(ellipse.parentElement!.parentElement!.getAttribute('transform')).toBe('rotate(45 450 98)');
  });

  it('shows text holding "<", "&" and a quoted typeface as typed', () => {
    const first = texts(rendered['ppt/slides/slide1.xml'])[0];
    expect(first.text).toBe('Tom & Jerry <3');
    expect(first.family).toBe('Say "Hi", Helvetica, Arial, sans-serif');
    expect(first.fill).toBe('#c00000');
  });

  it('draws one bullet for a paragraph wrapped over several lines', () => {
    const all = texts(rendered['ppt/slides/slide1.xml']);
    const bullets = all.filter((text) => text.text === '•');
    expect(bullets).toHaveLength(1);
    const body = all.filter((text) => text.text !== '•' && text.text !== 'Tom & Jerry <3');
    expect(new Set(body.map((text) => text.y)).size).toBeGreaterThanOrEqual(3);
    expect(bullets[0].y).toBe(body[0].y);
    expect(bullets[0].x).toBeCloseTo(body[0].x - 14, 2);
    expect(bullets[0].fill).toBe('#1f1f1f');
  });

  it('scales a group into its box and draws pictures and frames', () => {
    const doc = rendered['ppt/slides/slide2.xml'];
    const group = doc.querySelector('g[transform^="translate(100 100)"]')!;
    expect(group.getAttribute('transform')).toBe('translate(100 100) scale(0.5 0.5) translate(0 0)');
    const triangle = group.getElementsByTagNameNS(SVG, 'polygon')[0];
    expect([triangle.getAttribute('fill'), triangle.getAttribute('stroke')]).toEqual(['#ed7d31', '#4472c4']);
    const image = doc.getElementsByTagNameNS(SVG, 'image')[0];
    expect(image.getAttribute('href')).toMatch(/^data:image\/png;base64,iVBORw0KGgo/);
    expect(image.getAttribute('clip-path')).toBe('url(#pptx-clip-1)');
    expect(doc.getElementById('pptx-clip-1')!.firstElementChild!.localName).toBe('ellipse');
    expect(doc.querySelector('rect[fill="#f0f0f0"]')!.getAttribute('width')).toBe('400');
  });

  it('wraps Japanese between any two characters and centres it', () => {
    // 300 px box less 2 x 9.6 px insets; 24 pt characters are 32 px wide: eight to a line.
    expect(lines(rendered['ppt/slides/slide3.xml'])).toEqual(['日本語の文章はど', 'の文字の間でも折', 'り返されます']);
  });
});

describe('renderSlideSvg cases', () => {
  it('renders 1280 x 720 without sldSz', async () => {
    const { doc } = await render(undefined, 'ppt/slides/slide1.xml', '');
    expect(doc.documentElement.getAttribute('viewBox')).toBe('0 0 1280 720');
  });

  it('wraps English only between words and keeps a long word on one line', async () => {
    const para = (text: string) => `<a:p><a:r><a:rPr sz="1200"/><a:t>${text}</a:t></a:r></a:p>`;
    const narrow = await renderOne(textShape(2, 'T', [0, 0, 952500, 952500], para('alpha beta gamma delta epsilon')));
    const rows = lines(narrow.doc);
    expect(rows.length).toBeGreaterThan(1);
    expect(rows.join(' ')).toBe('alpha beta gamma delta epsilon');
    for (const row of rows) expect(row).toMatch(/^\S+( \S+)*$/);
    const long = await renderOne(textShape(2, 'T', [0, 0, 476250, 952500], para('Supercalifragilisticexpialidocious')));
    expect(lines(long.doc)).toEqual(['Supercalifragilisticexpialidocious']);
  });

  it('falls back to the style fill when a gradient has no usable stop', async () => {
    const { doc } = await renderOne(
      `<p:sp><p:nvSpPr><p:cNvPr id="2" name="G"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="952500" cy="952500"/></a:xfrm><a:gradFill><a:gsLst><a:gs pos="0"><a:schemeClr val="nothing"/></a:gs></a:gsLst></a:gradFill></p:spPr><p:style><a:lnRef idx="0"><a:scrgbClr/></a:lnRef><a:fillRef idx="1"><a:schemeClr val="accent2"/></a:fillRef></p:style></p:sp>`,
    );
    expect(doc.getElementsByTagNameNS(SVG, 'linearGradient')).toHaveLength(0);
    expect(doc.querySelector('rect[x="0"][y="0"][width="100"]')!.getAttribute('fill')).toBe('#ed7d31');
  });

  it.each([
    ['ellipse', 'ellipse', { cx: '60', cy: '60', rx: '50', ry: '50' }],
    ['roundRect', 'rect', { rx: '16.67' }],
    ['triangle', 'polygon', { points: '60,10 110,110 10,110' }],
    ['rtTriangle', 'polygon', { points: '10,10 110,110 10,110' }],
    ['diamond', 'polygon', { points: '60,10 110,60 60,110 10,60' }],
    ['parallelogram', 'polygon', { points: '35,10 110,10 85,110 10,110' }],
    ['trapezoid', 'polygon', { points: '35,10 85,10 110,110 10,110' }],
    ['hexagon', 'polygon', { points: '35,10 85,10 110,60 85,110 35,110 10,60' }],
    ['straightConnector1', 'line', { x1: '10', y1: '10', x2: '110', y2: '110', fill: 'none' }],
    ['cloud', 'rect', { x: '10', width: '100' }],
  ])('draws %s as %s', async (preset, element, expected) => {
    const { doc } = await renderOne(
      `<p:sp><p:nvSpPr><p:cNvPr id="2" name="S"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x="95250" y="95250"/><a:ext cx="952500" cy="952500"/></a:xfrm><a:prstGeom prst="${preset}"/><a:solidFill><a:srgbClr val="123456"/></a:solidFill></p:spPr></p:sp>`,
    );
    const drawn = doc.getElementsByTagNameNS(SVG, element);
    const shape = Array.from(drawn).find((candidate) => candidate.getAttribute('fill') !== '#ed7d31' && candidate.getAttribute('fill') !== '#f3f3f3')!;
    for (const [name, value] of Object.entries(expected)) expect(shape.getAttribute(name)).toBe(value);
  });

  it('draws nothing for a shape without its own transform and ignores unknown elements', async () => {
    const { doc } = await renderOne(
      `<p:sp><p:nvSpPr><p:cNvPr id="2" name="S"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:p><a:r><a:t>hidden</a:t></a:r></a:p></p:txBody></p:sp><p:contentPart/>`,
    );
    expect(texts(doc)).toEqual([]);
  });
});

describe('resolveColor', () => {
  const context: ColorContext = {
    themeColors: { dk1: '1F1F1F', lt1: 'FFFFFF', accent1: '4472C4' },
    colorMap: { tx1: 'dk1', bg1: 'lt1' },
    placeholderColor: '00FF00',
  };
  const color = (xml: string) => resolveColor(parseXml(xml.replace(/^<(\S+)/, `<$1 xmlns:a="${A}"`)).documentElement, context);

  it.each([
    ['<a:srgbClr val="FF8000"/>', '#ff8000', 1],
    ['<a:srgbClr val="#00ff80"/>', '#00ff80', 1],
    ['<a:schemeClr val="tx1"/>', '#1f1f1f', 1],
    ['<a:schemeClr val="accent1"/>', '#4472c4', 1],
    ['<a:schemeClr val="accent1"><a:lumMod val="75000"/></a:schemeClr>', '#2f5597', 1],
    ['<a:schemeClr val="accent1"><a:lumMod val="20000"/><a:lumOff val="80000"/></a:schemeClr>', '#dae3f3', 1],
    ['<a:schemeClr val="phClr"/>', '#00ff00', 1],
    ['<a:srgbClr val="FF0000"><a:shade val="50000"/></a:srgbClr>', '#800000', 1],
    ['<a:srgbClr val="000000"><a:tint val="50000"/></a:srgbClr>', '#808080', 1],
    ['<a:srgbClr val="000000"><a:alpha val="25000"/><a:hueOff val="3"/></a:srgbClr>', '#000000', 0.25],
    ['<a:sysClr val="window" lastClr="FFFFFF"/>', '#ffffff', 1],
    ['<a:prstClr val="orange"/>', '#ffa500', 1],
  ])('%s', (xml, hex, alpha) => {
    expect(color(xml)).toEqual({ hex, alpha });
  });

  it.each([['<a:srgbClr val="12345"/>'], ['<a:schemeClr val="accent6"/>'], ['<a:prstClr val="teal"/>'], ['<a:hslClr hue="0" sat="0" lum="0"/>']])(
    'gives none for %s',
    (xml) => {
      expect(color(xml)).toBeUndefined();
    },
  );
});

describe('text measuring', () => {
  const style = (text: string, extra: Partial<RunStyle> = {}): RunStyle => ({ text, fontSizePt: 12, bold: false, italic: false, underline: false, ...extra });

  it.each([
    ['Mi', {}, (0.7 + 0.3) * 16],
    ['ab', {}, 1.04 * 16],
    ['日本', {}, 2 * 16],
    ['W', { bold: true }, 0.7 * 16 * 1.03],
  ])('estimates %s', (text, extra, width) => {
    expect(estimateTextWidth(text, style(text, extra))).toBeCloseTo(width, 6);
  });

  it('falls back to the estimate where no canvas measures', () => {
    expect(createTextMeasurer()('Hello', style('Hello'))).toBeCloseTo(estimateTextWidth('Hello', style('Hello')), 6);
  });
});
