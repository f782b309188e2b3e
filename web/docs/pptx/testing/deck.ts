import { writeZip } from '../zip';

/**
 * A small presentation written by our own zip writer from the XML below:
 * slides listed in the order 3, 1, 2; a theme and colour map; a gradient, a
 * group, a picture, placeholders, Japanese and bulleted text.
 */

const A = 'http://schemas.openxmlformats.org/drawingml/2006/main';
const P = 'http://schemas.openxmlformats.org/presentationml/2006/main';
const R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
const REL = 'http://schemas.openxmlformats.org/package/2006/relationships';
const CT = 'http://schemas.openxmlformats.org/package/2006/content-types';
const RT = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
const HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';

/** A 1 x 1 PNG. */
export const PNG_BYTES = Uint8Array.from(
  atob('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=='),
  (char) => char.charCodeAt(0),
);

export function rels(entries: Array<[id: string, type: string, target: string]>): string {
  return `${HEAD}<Relationships xmlns="${REL}">${entries
    .map(([id, type, target]) => `<Relationship Id="${id}" Type="${RT}/${type}" Target="${target}"/>`)
    .join('')}</Relationships>`;
}

/** A slide part around the given shape-tree children. */
export function slideXml(children: string, extra = ''): string {
  return `${HEAD}<p:sld xmlns:a="${A}" xmlns:p="${P}" xmlns:r="${R}"><p:cSld>${extra}<p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>${children}</p:spTree></p:cSld></p:sld>`;
}

/** A text shape: xfrm in EMU, paragraphs as raw a:p XML. */
export function textShape(id: number, name: string, box: [number, number, number, number], paragraphs: string, spPrExtra = '', bodyPr = '<a:bodyPr/>'): string {
  const [x, y, cx, cy] = box;
  return `<p:sp><p:nvSpPr><p:cNvPr id="${id}" name="${name}"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x="${x}" y="${y}"/><a:ext cx="${cx}" cy="${cy}"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom>${spPrExtra}</p:spPr><p:txBody>${bodyPr}${paragraphs}</p:txBody></p:sp>`;
}

const titlePlaceholder = (withXfrm: boolean, text: string) =>
  `<p:sp><p:nvSpPr><p:cNvPr id="2" name="Title 1"/><p:cNvSpPr/><p:nvPr><p:ph type="title"/></p:nvPr></p:nvSpPr><p:spPr>${
    withXfrm ? '<a:xfrm><a:off x="457200" y="274638"/><a:ext cx="8229600" cy="1143000"/></a:xfrm>' : ''
  }</p:spPr><p:txBody><a:bodyPr/><a:p><a:r><a:rPr lang="en-US"/><a:t>${text}</a:t></a:r></a:p></p:txBody></p:sp>`;

const THEME = `${HEAD}<a:theme xmlns:a="${A}" name="Test"><a:themeElements><a:clrScheme name="Test"><a:dk1><a:sysClr val="windowText" lastClr="1f1f1f"/></a:dk1><a:lt1><a:sysClr val="window" lastClr="FFFFFF"/></a:lt1><a:dk2><a:srgbClr val="44546A"/></a:dk2><a:lt2><a:srgbClr val="E7E6E6"/></a:lt2><a:accent1><a:srgbClr val="4472C4"/></a:accent1><a:accent2><a:srgbClr val="ED7D31"/></a:accent2></a:clrScheme><a:fmtScheme name="Test"><a:fillStyleLst><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:fillStyleLst><a:bgFillStyleLst><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"><a:tint val="50000"/></a:schemeClr></a:solidFill></a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>`;

const MASTER = `${HEAD}<p:sldMaster xmlns:a="${A}" xmlns:p="${P}" xmlns:r="${R}"><p:cSld><p:bg><p:bgRef idx="1002"><a:schemeClr val="bg2"/></p:bgRef></p:bg><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>${titlePlaceholder(true, 'Master title')}<p:sp><p:nvSpPr><p:cNvPr id="9" name="Band"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x="0" y="4953000"/><a:ext cx="9144000" cy="190500"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:solidFill><a:schemeClr val="accent2"/></a:solidFill></p:spPr></p:sp></p:spTree></p:cSld><p:clrMap bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" accent2="accent2"/><p:sldLayoutIdLst><p:sldLayoutId id="2147483649" r:id="rId1"/></p:sldLayoutIdLst></p:sldMaster>`;

const LAYOUT = `${HEAD}<p:sldLayout xmlns:a="${A}" xmlns:p="${P}" xmlns:r="${R}"><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>${titlePlaceholder(true, 'Layout title')}</p:spTree></p:cSld></p:sldLayout>`;

/** Slide 1 (listed second): a title placeholder without a frame, a gradient shape, shaded colour, escaped and bulleted text. */
export const SLIDE1 = slideXml(
  titlePlaceholder(false, 'Placeholder title') +
    `<p:sp><p:nvSpPr><p:cNvPr id="3" name="Gradient"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x="457200" y="457200"/><a:ext cx="2857500" cy="1428750"/></a:xfrm><a:prstGeom prst="roundRect"><a:avLst/></a:prstGeom><a:gradFill><a:gsLst><a:gs pos="0"><a:srgbClr val="FF0000"/></a:gs><a:gs pos="100000"><a:schemeClr val="accent1"><a:alpha val="50000"/></a:schemeClr></a:gs></a:gsLst><a:lin ang="5400000"/></a:gradFill><a:ln w="19050"><a:solidFill><a:prstClr val="black"/></a:solidFill><a:prstDash val="dash"/></a:ln></p:spPr></p:sp>` +
    `<p:sp><p:nvSpPr><p:cNvPr id="4" name="Shaded"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm rot="2700000"><a:off x="3810000" y="457200"/><a:ext cx="952500" cy="952500"/></a:xfrm><a:prstGeom prst="ellipse"><a:avLst/></a:prstGeom><a:solidFill><a:schemeClr val="accent1"><a:lumMod val="75000"/></a:schemeClr></a:solidFill></p:spPr></p:sp>` +
    textShape(
      5,
      'Body',
      [457200, 2286000, 3810000, 2286000],
      '<a:p><a:r><a:rPr lang="en-US" sz="2000" b="1"><a:solidFill><a:srgbClr val="C00000"/></a:solidFill><a:latin typeface="Say &quot;Hi&quot;"/></a:rPr><a:t>Tom &amp; Jerry &lt;3</a:t></a:r></a:p>' +
        '<a:p><a:pPr><a:buChar char="•"/></a:pPr><a:r><a:rPr lang="en-US" sz="1800"/><a:t>A bulleted point that is long enough to wrap over a few lines of this box</a:t></a:r></a:p>',
    ),
);

/** Slide 2 (listed third): a group of two shapes and a picture. */
export const SLIDE2 = slideXml(
  `<p:grpSp><p:nvGrpSpPr><p:cNvPr id="10" name="Group"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off x="952500" y="952500"/><a:ext cx="1905000" cy="952500"/><a:chOff x="0" y="0"/><a:chExt cx="3810000" cy="1905000"/></a:xfrm></p:grpSpPr>` +
    `<p:sp><p:nvSpPr><p:cNvPr id="11" name="Left"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="1905000" cy="1905000"/></a:xfrm><a:prstGeom prst="triangle"><a:avLst/></a:prstGeom></p:spPr><p:style><a:lnRef idx="1"><a:schemeClr val="accent1"/></a:lnRef><a:fillRef idx="1"><a:schemeClr val="accent2"/></a:fillRef></p:style></p:sp>` +
    `<p:sp><p:nvSpPr><p:cNvPr id="12" name="Right"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x="1905000" y="0"/><a:ext cx="1905000" cy="1905000"/></a:xfrm><a:prstGeom prst="diamond"><a:avLst/></a:prstGeom><a:solidFill><a:srgbClr val="00B050"/></a:solidFill></p:spPr></p:sp></p:grpSp>` +
    `<p:pic><p:nvPicPr><p:cNvPr id="13" name="Picture"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed="rId2"/><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr><a:xfrm><a:off x="4762500" y="952500"/><a:ext cx="1905000" cy="1905000"/></a:xfrm><a:prstGeom prst="ellipse"><a:avLst/></a:prstGeom></p:spPr></p:pic>` +
    `<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="14" name="Table"/><p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr><p:xfrm><a:off x="952500" y="3048000"/><a:ext cx="3810000" cy="952500"/></p:xfrm><a:graphic><a:graphicData uri="x"/></a:graphic></p:graphicFrame>`,
);

/** Slide 3 (listed first): Japanese text on a gradient background. */
export const SLIDE3 = slideXml(
  textShape(
    2,
    'Japanese',
    [952500, 952500, 2857500, 1905000],
    '<a:p><a:pPr algn="ctr"/><a:r><a:rPr lang="ja-JP" sz="2400"/><a:t>日本語の文章はどの文字の間でも折り返されます</a:t></a:r></a:p>',
    '<a:solidFill><a:schemeClr val="bg1"/></a:solidFill>',
    '<a:bodyPr anchor="ctr"/>',
  ),
  '<p:bg><p:bgPr><a:gradFill><a:gsLst><a:gs pos="0"><a:schemeClr val="lt1"/></a:gs><a:gs pos="100000"><a:schemeClr val="accent1"><a:tint val="40000"/></a:schemeClr></a:gs></a:gsLst><a:lin ang="0"/></a:gradFill></p:bgPr></p:bg>',
);

export interface DeckOptions {
  /** Replaces the presentation's p:sldSz element (empty: none). */
  slideSize?: string;
  /** Slide parts by number (1..n), replacing the fixture's. */
  slides?: string[];
  /** Order of slide numbers in sldIdLst. */
  order?: number[];
}

const encoder = new TextEncoder();

/** The deck's parts, in the order they are written. */
export function deckParts(options: DeckOptions = {}): Map<string, Uint8Array> {
  const slides = options.slides ?? [SLIDE1, SLIDE2, SLIDE3];
  const order = options.order ?? (options.slides ? slides.map((_, index) => index + 1) : [3, 1, 2]);
  const size = options.slideSize ?? '<p:sldSz cx="9144000" cy="5143500"/>';
  const text: Array<[string, string]> = [
    [
      '[Content_Types].xml',
      `${HEAD}<Types xmlns="${CT}"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Default Extension="PNG" ContentType="image/png"/><Override PartName="/ppt/presentation.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"/>${slides
        .map((_, index) => `<Override PartName="/ppt/slides/slide${index + 1}.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slide+xml"/>`)
        .join('')}<Override PartName="/ppt/slideLayouts/slideLayout1.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml"/><Override PartName="/ppt/slideMasters/slideMaster1.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml"/><Override PartName="/ppt/theme/theme1.xml" ContentType="application/vnd.openxmlformats-officedocument.theme+xml"/></Types>`,
    ],
    ['_rels/.rels', rels([['rId1', 'officeDocument', 'ppt/presentation.xml']])],
    [
      'ppt/presentation.xml',
      `${HEAD}<p:presentation xmlns:a="${A}" xmlns:p="${P}" xmlns:r="${R}"><p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rId1"/></p:sldMasterIdLst><p:sldIdLst>${order
        .map((number, index) => `<p:sldId id="${256 + index}" r:id="rId${number + 1}"/>`)
        .join('')}</p:sldIdLst>${size}</p:presentation>`,
    ],
    [
      'ppt/_rels/presentation.xml.rels',
      rels([
        ['rId1', 'slideMaster', 'slideMasters/slideMaster1.xml'],
        ...slides.map((_, index): [string, string, string] => [`rId${index + 2}`, 'slide', `slides/slide${index + 1}.xml`]),
        [`rId${slides.length + 2}`, 'theme', 'theme/theme1.xml'],
      ]),
    ],
    ['ppt/slideMasters/slideMaster1.xml', MASTER],
    [
      'ppt/slideMasters/_rels/slideMaster1.xml.rels',
      rels([
        ['rId1', 'slideLayout', '../slideLayouts/slideLayout1.xml'],
        ['rId2', 'theme', '../theme/theme1.xml'],
      ]),
    ],
    ['ppt/slideLayouts/slideLayout1.xml', LAYOUT],
    ['ppt/slideLayouts/_rels/slideLayout1.xml.rels', rels([['rId1', 'slideMaster', '../slideMasters/slideMaster1.xml']])],
    ['ppt/theme/theme1.xml', THEME],
  ];
  slides.forEach((xml, index) => {
    text.push([`ppt/slides/slide${index + 1}.xml`, xml]);
    text.push([
      `ppt/slides/_rels/slide${index + 1}.xml.rels`,
      rels([
        ['rId1', 'slideLayout', '../slideLayouts/slideLayout1.xml'],
        ['rId2', 'image', '../media/image1.png'],
      ]),
    ]);
  });
  const parts = new Map<string, Uint8Array>(text.map(([name, xml]) => [name, encoder.encode(xml)]));
  parts.set('ppt/media/image1.png', PNG_BYTES);
  return parts;
}

/** The deck as .pptx bytes. */
export function buildDeck(options: DeckOptions = {}): Uint8Array {
  return writeZip(deckParts(options));
}

/** Byte equality across realms (the test DOM's TextEncoder gives the host's Uint8Array). */
export function sameBytes(a: Uint8Array | undefined, b: Uint8Array | undefined): boolean {
  if (!a || !b || a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}
