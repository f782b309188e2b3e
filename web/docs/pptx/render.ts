import { PRESENTATION_PART, type PptxPackage } from './package';
import { NS, descendantsByName, elementChildren, firstChildByName, firstDescendantByName } from './xml';

/** A run's style as the text measurer sees it. */
export interface RunStyle {
  text: string;
  fontSizePt: number;
  bold: boolean;
  italic: boolean;
  underline: boolean;
  colorHex?: string;
  fontFamily?: string;
}

export type TextMeasurer = (text: string, style: RunStyle) => number;

export interface ResolvedColor {
  /** "#" and six lower-case hex digits. */
  hex: string;
  alpha: number;
}

export interface ColorContext {
  /** Theme colour name (dk1, lt1, accent1, ...) -> six upper-case hex digits. */
  themeColors: Record<string, string>;
  /** Colour map of the master (bg1 -> lt1, tx1 -> dk1, ...). */
  colorMap: Record<string, string>;
  /** The colour standing in for "phClr", six hex digits. */
  placeholderColor?: string;
}

export interface RenderOptions {
  measure?: TextMeasurer;
}

const EMU_PER_PX = 9525;
const PX_PER_PT = 96 / 72;
const DEFAULT_FONT_PT = 18;
const LINE_HEIGHT = 1.2;
const BASELINE = 0.8;
const INDENT_PX = 18;
const BULLET_PX = 14;
const DEFAULT_INSET_X = 91_440;
const DEFAULT_INSET_Y = 45_720;
const FONT_FALLBACK = 'Helvetica, Arial, sans-serif';

const PRESET_COLORS: Record<string, string> = {
  black: '000000',
  white: 'FFFFFF',
  red: 'FF0000',
  green: '008000',
  blue: '0000FF',
  yellow: 'FFFF00',
  gray: '808080',
  ltGray: 'D3D3D3',
  dkGray: 'A9A9A9',
  orange: 'FFA500',
  purple: '800080',
};

// ---------------------------------------------------------------------------
// Text measuring

const NARROW = new Set(['i', 'I', 'l', '1', 'j', '.', ',', ':', ';', "'", '"', '|', '!', ' ']);
const WIDE = new Set(['@', '#', '%', '&', 'm', 'w', 'M', 'W']);

/** A width estimate from character classes, for when no canvas can measure. */
export function estimateTextWidth(text: string, style: RunStyle): number {
  const px = style.fontSizePt * PX_PER_PT;
  let units = 0;
  for (const char of text) {
    const code = char.codePointAt(0) ?? 0;
    if (code > 0x2fff) units += 1;
    else if (NARROW.has(char)) units += 0.3;
    else if (WIDE.has(char) || (char >= 'A' && char <= 'Z')) units += 0.7;
    else units += 0.52;
  }
  return units * px * (style.bold ? 1.03 : 1);
}

type Context2D = { font: string; measureText(text: string): { width: number } };

function canvasContext(): Context2D | null {
  try {
    if (typeof OffscreenCanvas !== 'undefined') {
      const context = new OffscreenCanvas(1, 1).getContext('2d');
      if (context) return context as unknown as Context2D;
    }
    // The test DOM has canvas elements without a 2D context (and complains when asked for one).
    if (typeof document !== 'undefined' && !/jsdom/i.test(globalThis.navigator?.userAgent ?? '')) {
      const context = document.createElement('canvas').getContext('2d');
      if (context) return context;
    }
  } catch {
    // No canvas here: the estimate measures instead.
  }
  return null;
}

/** The canvas-based measurer, or the estimate where no canvas is available. */
export function createTextMeasurer(): TextMeasurer {
  const context = canvasContext();
  if (!context) return estimateTextWidth;
  return (text, style) => {
    const px = style.fontSizePt * PX_PER_PT;
    const family = style.fontFamily ? `"${style.fontFamily}", ` : '';
    context.font = `${style.italic ? 'italic ' : ''}${style.bold ? 'bold ' : ''}${px}px ${family}${FONT_FALLBACK}`;
    const width = context.measureText(text).width;
    return width === 0 && text.length > 0 ? estimateTextWidth(text, style) : width;
  };
}

let sharedMeasurer: TextMeasurer | undefined;

/** Width in px of the text in the run style, by the shared canvas measurer. */
export function measureText(text: string, style: RunStyle): number {
  sharedMeasurer ??= createTextMeasurer();
  return sharedMeasurer(text, style);
}

// ---------------------------------------------------------------------------
// Colours

function rgbToHsl(r: number, g: number, b: number): [number, number, number] {
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const l = (max + min) / 2;
  if (max === min) return [0, 0, l];
  const d = max - min;
  const s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
  let h: number;
  if (max === r) h = (g - b) / d + (g < b ? 6 : 0);
  else if (max === g) h = (b - r) / d + 2;
  else h = (r - g) / d + 4;
  return [h / 6, s, l];
}

function hslToRgb(h: number, s: number, l: number): [number, number, number] {
  if (s === 0) return [l, l, l];
  const q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  const p = 2 * l - q;
  const channel = (t: number) => {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1 / 6) return p + (q - p) * 6 * t;
    if (t < 1 / 2) return q;
    if (t < 2 / 3) return p + (q - p) * (2 / 3 - t) * 6;
    return p;
  };
  return [channel(h + 1 / 3), channel(h), channel(h - 1 / 3)];
}

const clamp01 = (value: number) => Math.min(1, Math.max(0, value));

/** Resolves a DrawingML colour element with its modifiers. */
export function resolveColor(element: Element, context: ColorContext): ResolvedColor | undefined {
  if (element.namespaceURI !== NS.a) return undefined;
  let value: string | undefined;
  switch (element.localName) {
    case 'srgbClr':
      value = element.getAttribute('val') ?? undefined;
      break;
    case 'schemeClr': {
      const name = element.getAttribute('val') ?? '';
      if (name === 'phClr') value = context.placeholderColor;
      else value = context.themeColors[context.colorMap[name] ?? name];
      break;
    }
    case 'sysClr':
      value = element.getAttribute('lastClr') ?? undefined;
      break;
    case 'prstClr':
      value = PRESET_COLORS[element.getAttribute('val') ?? ''];
      break;
    default:
      return undefined;
  }
  if (!value || !/^#?[0-9a-fA-F]{6}$/.test(value)) return undefined;
  const hex = value.replace('#', '');
  let rgb = [0, 2, 4].map((at) => parseInt(hex.slice(at, at + 2), 16));
  let alpha = 1;
  for (const modifier of elementChildren(element)) {
    if (modifier.namespaceURI !== NS.a) continue;
    const amount = Number(modifier.getAttribute('val')) / 100_000;
    if (!Number.isFinite(amount)) continue;
    switch (modifier.localName) {
      case 'alpha':
        alpha = amount;
        break;
      case 'shade':
        rgb = rgb.map((c) => c * amount);
        break;
      case 'tint':
        rgb = rgb.map((c) => c * amount + 255 * (1 - amount));
        break;
      case 'lumMod':
      case 'lumOff': {
        const [h, s, l] = rgbToHsl(rgb[0] / 255, rgb[1] / 255, rgb[2] / 255);
        const next = clamp01(modifier.localName === 'lumMod' ? l * amount : l + amount);
        rgb = hslToRgb(h, s, next).map((c) => c * 255);
        break;
      }
      default:
        break;
    }
  }
  const digits = rgb.map((c) => Math.min(255, Math.max(0, Math.round(c))).toString(16).padStart(2, '0')).join('');
  return { hex: `#${digits}`, alpha };
}

/** The first child of a container that resolves to a colour. */
function containerColor(container: Element | undefined, context: ColorContext): ResolvedColor | undefined {
  if (!container) return undefined;
  for (const child of elementChildren(container)) {
    const color = resolveColor(child, context);
    if (color) return color;
  }
  return undefined;
}

// ---------------------------------------------------------------------------
// Output helpers

/** Escapes text and attribute values alike. */
export function escapeXml(value: string): string {
  return value.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

/** A coordinate rounded to two decimals. */
function num(value: number): string {
  const rounded = Math.round(value * 100) / 100;
  return String(Object.is(rounded, -0) ? 0 : rounded);
}

function attrs(values: Record<string, string | number | undefined>): string {
  let out = '';
  for (const [name, value] of Object.entries(values)) {
    if (value === undefined) continue;
    out += ` ${name}="${escapeXml(typeof value === 'number' ? num(value) : value)}"`;
  }
  return out;
}

function base64(bytes: Uint8Array): string {
  let binary = '';
  const chunk = 0x8000;
  for (let at = 0; at < bytes.length; at += chunk) {
    binary += String.fromCharCode(...bytes.subarray(at, at + chunk));
  }
  return btoa(binary);
}

// ---------------------------------------------------------------------------
// Render context

interface Definitions {
  items: string[];
  next: number;
}

interface RenderContext {
  pkg: PptxPackage;
  basePartPath: string;
  colors: ColorContext;
  measure: TextMeasurer;
  defs: Definitions;
  defaultTextColor: string;
}

interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

function nextId(context: RenderContext, kind: 'grad' | 'clip'): string {
  context.defs.next += 1;
  return `pptx-${kind}-${context.defs.next}`;
}

function emuAttr(element: Element | undefined, name: string): number {
  const value = Number(element?.getAttribute(name) ?? 0);
  return Number.isFinite(value) ? value : 0;
}

function boxOf(xfrm: Element): Box {
  const off = firstChildByName(xfrm, NS.a, 'off');
  const ext = firstChildByName(xfrm, NS.a, 'ext');
  return {
    x: emuAttr(off, 'x') / EMU_PER_PX,
    y: emuAttr(off, 'y') / EMU_PER_PX,
    width: emuAttr(ext, 'cx') / EMU_PER_PX,
    height: emuAttr(ext, 'cy') / EMU_PER_PX,
  };
}

function imageHref(context: RenderContext, embedId: string | null): string | undefined {
  if (!embedId) return undefined;
  const path = context.pkg.imagePathFor(context.basePartPath, embedId);
  if (!path || !context.pkg.hasPart(path)) return undefined;
  const type = context.pkg.contentTypeOf(path) ?? 'image/png';
  return `data:${type};base64,${base64(context.pkg.partBytes(path))}`;
}

function blipEmbed(blipFill: Element | undefined): string | null {
  return firstChildByName(blipFill, NS.a, 'blip')?.getAttributeNS(NS.r, 'embed') ?? null;
}

// ---------------------------------------------------------------------------
// Fills, outlines and geometry

function gradientFill(gradFill: Element, context: RenderContext): string | undefined {
  const stops: string[] = [];
  const list = firstChildByName(gradFill, NS.a, 'gsLst');
  for (const stop of list ? elementChildren(list) : []) {
    if (stop.namespaceURI !== NS.a || stop.localName !== 'gs') continue;
    const color = containerColor(stop, context.colors);
    if (!color) continue;
    const offset = emuAttr(stop, 'pos') / 1000;
    stops.push(
      `<stop${attrs({ offset: `${num(offset)}%`, 'stop-color': color.hex, 'stop-opacity': color.alpha < 1 ? color.alpha : undefined })}/>`,
    );
  }
  if (stops.length === 0) return undefined;
  const degrees = emuAttr(firstChildByName(gradFill, NS.a, 'lin'), 'ang') / 60_000;
  const radians = (degrees * Math.PI) / 180;
  const endX = 50 + 50 * Math.cos(radians);
  const endY = 50 + 50 * Math.sin(radians);
  const id = nextId(context, 'grad');
  context.defs.items.push(
    `<linearGradient${attrs({ id, x1: `${num(100 - endX)}%`, y1: `${num(100 - endY)}%`, x2: `${num(endX)}%`, y2: `${num(endY)}%` })}>${stops.join('')}</linearGradient>`,
  );
  return id;
}

interface Paint {
  fill: string;
  opacity?: number;
}

/**
 * The paint of a fill container's first fill element: undefined when it has
 * none (or a gradient that yields nothing); "blip" stays for the caller.
 */
function explicitFill(container: Element | undefined, context: RenderContext): Paint | 'blip' | undefined {
  if (!container) return undefined;
  for (const child of elementChildren(container)) {
    if (child.namespaceURI !== NS.a) continue;
    if (child.localName === 'noFill') return { fill: 'none' };
    if (child.localName === 'solidFill') {
      const color = containerColor(child, context.colors);
      return color ? { fill: color.hex, opacity: color.alpha < 1 ? color.alpha : undefined } : { fill: 'none' };
    }
    if (child.localName === 'gradFill') {
      const id = gradientFill(child, context);
      return id ? { fill: `url(#${id})` } : undefined;
    }
    if (child.localName === 'blipFill') return 'blip';
  }
  return undefined;
}

function styleColor(shape: Element, name: 'fillRef' | 'lnRef', context: RenderContext): ResolvedColor | undefined {
  const style = firstChildByName(shape, NS.p, 'style');
  return containerColor(firstChildByName(style, NS.a, name), context.colors);
}

function shapePaint(shape: Element, spPr: Element, context: RenderContext): Paint {
  const explicit = explicitFill(spPr, context);
  if (explicit === 'blip') return { fill: 'none' };
  if (explicit) return explicit;
  const color = styleColor(shape, 'fillRef', context);
  return color ? { fill: color.hex, opacity: color.alpha < 1 ? color.alpha : undefined } : { fill: 'none' };
}

interface Outline {
  stroke: string;
  width: number;
  dash?: string;
}

function shapeOutline(shape: Element, spPr: Element, context: RenderContext): Outline | undefined {
  const line = firstChildByName(spPr, NS.a, 'ln');
  if (line) {
    if (firstChildByName(line, NS.a, 'noFill')) return undefined;
    const solid = firstChildByName(line, NS.a, 'solidFill');
    if (solid) {
      const color = containerColor(solid, context.colors);
      if (!color) return undefined;
      const width = (line.hasAttribute('w') ? emuAttr(line, 'w') : EMU_PER_PX) / EMU_PER_PX;
      const dash = firstChildByName(line, NS.a, 'prstDash')?.getAttribute('val');
      return { stroke: color.hex, width, dash: dash && dash !== 'solid' ? `${num(3 * width)} ${num(2 * width)}` : undefined };
    }
  }
  const color = styleColor(shape, 'lnRef', context);
  return color ? { stroke: color.hex, width: 1 } : undefined;
}

const LINE_PRESETS = new Set(['line', 'straightConnector1', 'bentConnector2', 'bentConnector3']);

function points(list: Array<[number, number]>): string {
  return list.map(([x, y]) => `${num(x)},${num(y)}`).join(' ');
}

/** The geometry's element with the given presentation attributes. */
function geometry(preset: string, box: Box, presentation: string): string {
  const { x, y, width: w, height: h } = box;
  switch (preset) {
    case 'ellipse':
      return `<ellipse${attrs({ cx: x + w / 2, cy: y + h / 2, rx: w / 2, ry: h / 2 })}${presentation}/>`;
    case 'roundRect': {
      const radius = Math.min(w, h) * 0.1667;
      return `<rect${attrs({ x, y, width: w, height: h, rx: radius, ry: radius })}${presentation}/>`;
    }
    case 'triangle':
      return `<polygon${attrs({ points: points([[x + w / 2, y], [x + w, y + h], [x, y + h]]) })}${presentation}/>`;
    case 'rtTriangle':
      return `<polygon${attrs({ points: points([[x, y], [x + w, y + h], [x, y + h]]) })}${presentation}/>`;
    case 'diamond':
      return `<polygon${attrs({ points: points([[x + w / 2, y], [x + w, y + h / 2], [x + w / 2, y + h], [x, y + h / 2]]) })}${presentation}/>`;
    case 'parallelogram':
      return `<polygon${attrs({ points: points([[x + w / 4, y], [x + w, y], [x + (3 * w) / 4, y + h], [x, y + h]]) })}${presentation}/>`;
    case 'trapezoid':
      return `<polygon${attrs({ points: points([[x + w / 4, y], [x + (3 * w) / 4, y], [x + w, y + h], [x, y + h]]) })}${presentation}/>`;
    case 'hexagon':
      return `<polygon${attrs({
        points: points([[x + w / 4, y], [x + (3 * w) / 4, y], [x + w, y + h / 2], [x + (3 * w) / 4, y + h], [x + w / 4, y + h], [x, y + h / 2]]),
      })}${presentation}/>`;
    default:
      if (LINE_PRESETS.has(preset)) return `<line${attrs({ x1: x, y1: y, x2: x + w, y2: y + h })}${presentation}/>`;
      return `<rect${attrs({ x, y, width: w, height: h })}${presentation}/>`;
  }
}

function isRectangle(preset: string): boolean {
  return preset === 'rect' || !['ellipse', 'roundRect', 'triangle', 'rtTriangle', 'diamond', 'parallelogram', 'trapezoid', 'hexagon'].includes(preset);
}

function outlineAttrs(outline: Outline | undefined): string {
  if (!outline) return attrs({ stroke: 'none' });
  return attrs({ stroke: outline.stroke, 'stroke-width': outline.width, 'stroke-dasharray': outline.dash });
}

function image(href: string, box: Box, preset: string, context: RenderContext): string {
  let clip: string | undefined;
  if (!isRectangle(preset)) {
    const id = nextId(context, 'clip');
    context.defs.items.push(`<clipPath${attrs({ id })}>${geometry(preset, box, '')}</clipPath>`);
    clip = `url(#${id})`;
  }
  return `<image${attrs({ href, x: box.x, y: box.y, width: box.width, height: box.height, preserveAspectRatio: 'none', 'clip-path': clip })}/>`;
}

function transformed(body: string, xfrm: Element, box: Box): string {
  const rotation = emuAttr(xfrm, 'rot') / 60_000;
  const flipH = xfrm.getAttribute('flipH') === '1';
  const flipV = xfrm.getAttribute('flipV') === '1';
  if (!rotation && !flipH && !flipV) return body;
  const cx = num(box.x + box.width / 2);
  const cy = num(box.y + box.height / 2);
  const parts: string[] = [];
  if (rotation) parts.push(`rotate(${num(rotation)} ${cx} ${cy})`);
  if (flipH || flipV) parts.push(`translate(${cx} ${cy}) scale(${flipH ? -1 : 1} ${flipV ? -1 : 1}) translate(${-Number(cx)} ${-Number(cy)})`);
  return `<g${attrs({ transform: parts.join(' ') })}>${body}</g>`;
}

// ---------------------------------------------------------------------------
// Text

interface Paragraph {
  align: string;
  level: number;
  bullet?: string;
  runs: RunStyle[];
}

interface Segment {
  text: string;
  x: number;
  run: RunStyle;
}

interface Line {
  segments: Segment[];
  width: number;
  fontPt: number;
}

function runStyle(run: Element, text: string, context: RenderContext): RunStyle {
  const properties = firstChildByName(run, NS.a, 'rPr');
  const size = Number(properties?.getAttribute('sz'));
  const underline = properties?.getAttribute('u');
  const color = containerColor(firstChildByName(properties, NS.a, 'solidFill'), context.colors);
  return {
    text,
    fontSizePt: properties?.hasAttribute('sz') && Number.isFinite(size) ? size / 100 : DEFAULT_FONT_PT,
    bold: properties?.getAttribute('b') === '1',
    italic: properties?.getAttribute('i') === '1',
    underline: underline != null && underline !== 'none',
    colorHex: color?.hex,
    fontFamily: firstChildByName(properties, NS.a, 'latin')?.getAttribute('typeface') || undefined,
  };
}

function paragraphsOf(body: Element, context: RenderContext): Paragraph[] {
  const out: Paragraph[] = [];
  for (const element of elementChildren(body)) {
    if (element.localName !== 'p' || (element.namespaceURI !== NS.a && element.namespaceURI !== NS.p)) continue;
    const properties = firstChildByName(element, NS.a, 'pPr');
    const align = properties?.getAttribute('algn') ?? 'l';
    const level = Number(properties?.getAttribute('lvl') ?? 0) || 0;
    let bullet: string | undefined;
    if (properties && !firstChildByName(properties, NS.a, 'buNone')) {
      const char = firstChildByName(properties, NS.a, 'buChar');
      if (char) bullet = char.getAttribute('char') || '•';
      else if (firstChildByName(properties, NS.a, 'buAutoNum')) bullet = '•';
    }
    let current: Paragraph = { align, level, bullet, runs: [] };
    for (const child of elementChildren(element)) {
      if (child.namespaceURI !== NS.a) continue;
      if (child.localName === 'r') {
        current.runs.push(runStyle(child, firstChildByName(child, NS.a, 't')?.textContent ?? '', context));
      } else if (child.localName === 'br') {
        out.push(current);
        current = { align, level, runs: [] };
      }
    }
    out.push(current);
  }
  return out;
}

const WIDE_CHAR = /[\u3000-\uffff]|[\u{10000}-\u{10ffff}]/u;

function tokensOf(text: string): string[] {
  const out: string[] = [];
  for (const token of text.match(/\s+|\S+/g) ?? []) {
    if (!/\s/.test(token[0]) && WIDE_CHAR.test(token)) out.push(...Array.from(token));
    else out.push(token);
  }
  return out;
}

function layoutParagraph(paragraph: Paragraph, available: number, measure: TextMeasurer): Line[] {
  const lines: Line[] = [];
  let line: Line = { segments: [], width: 0, fontPt: 0 };
  let pending: { text: string; run: RunStyle } | undefined;
  const place = (text: string, run: RunStyle) => {
    const last = line.segments[line.segments.length - 1];
    if (last && last.run === run) last.text += text;
    else line.segments.push({ text, x: line.width, run });
    line.width += measure(text, run);
    line.fontPt = Math.max(line.fontPt, run.fontSizePt);
  };
  for (const run of paragraph.runs) {
    for (const token of tokensOf(run.text)) {
      if (/^\s/.test(token)) {
        if (line.segments.length === 0) continue;
        pending = pending ? { text: pending.text + token, run: pending.run } : { text: token, run };
        continue;
      }
      const wordWidth = measure(token, run);
      const pendingWidth = pending ? measure(pending.text, pending.run) : 0;
      if (line.segments.length > 0 && line.width + pendingWidth + wordWidth > available) {
        lines.push(line);
        line = { segments: [], width: 0, fontPt: 0 };
        pending = undefined;
      }
      if (pending) place(pending.text, pending.run);
      pending = undefined;
      place(token, run);
    }
  }
  if (line.segments.length > 0) lines.push(line);
  if (lines.length === 0) {
    const largest = paragraph.runs.reduce((max, run) => Math.max(max, run.fontSizePt), 0);
    lines.push({ segments: [], width: 0, fontPt: largest || DEFAULT_FONT_PT });
  }
  return lines;
}

const lineHeight = (line: Line) => line.fontPt * PX_PER_PT * LINE_HEIGHT;

function textElement(text: string, x: number, y: number, run: RunStyle | undefined, fontPt: number, color: string): string {
  return `<text${attrs({
    x,
    y,
    'font-size': fontPt * PX_PER_PT,
    fill: color,
    'font-weight': run?.bold ? 'bold' : undefined,
    'font-style': run?.italic ? 'italic' : undefined,
    'text-decoration': run?.underline ? 'underline' : undefined,
    'font-family': run?.fontFamily ? `${run.fontFamily}, ${FONT_FALLBACK}` : FONT_FALLBACK,
    'xml:space': 'preserve',
  })}>${escapeXml(text)}</text>`;
}

function renderTextBody(body: Element, box: Box, context: RenderContext): string {
  const bodyPr = firstChildByName(body, NS.a, 'bodyPr');
  const inset = (name: string, fallback: number) => (bodyPr?.hasAttribute(name) ? emuAttr(bodyPr, name) : fallback) / EMU_PER_PX;
  const left = inset('lIns', DEFAULT_INSET_X);
  const right = inset('rIns', DEFAULT_INSET_X);
  const top = inset('tIns', DEFAULT_INSET_Y);
  const bottom = inset('bIns', DEFAULT_INSET_Y);
  const anchor = bodyPr?.getAttribute('anchor');
  const available = Math.max(1, box.width - left - right);
  const laidOut = paragraphsOf(body, context).map((paragraph) => ({
    paragraph,
    lines: layoutParagraph(paragraph, available, context.measure),
  }));
  const total = laidOut.reduce((sum, { lines }) => sum + lines.reduce((inner, line) => inner + lineHeight(line), 0), 0);
  const minTop = box.y + top;
  let blockTop = minTop;
  if (anchor === 'ctr') blockTop = Math.max(minTop, minTop + (box.height - top - bottom - total) / 2);
  else if (anchor === 'b') blockTop = Math.max(minTop, box.y + box.height - bottom - total);
  let out = '';
  let y = blockTop;
  for (const { paragraph, lines } of laidOut) {
    const indent = paragraph.level * INDENT_PX + (paragraph.bullet ? BULLET_PX : 0);
    lines.forEach((line, index) => {
      const remaining = available - indent;
      let offset = 0;
      if (paragraph.align === 'ctr') offset = (remaining - line.width) / 2;
      else if (paragraph.align === 'r') offset = remaining - line.width;
      const x = box.x + left + indent + Math.max(0, offset);
      const baseline = y + lineHeight(line) * BASELINE;
      if (index === 0 && paragraph.bullet) {
        const first = line.segments[0]?.run;
        out += textElement(paragraph.bullet, x - BULLET_PX, baseline, undefined, first?.fontSizePt ?? line.fontPt, first?.colorHex ?? context.defaultTextColor);
      }
      for (const segment of line.segments) {
        out += textElement(segment.text, x + segment.x, baseline, segment.run, segment.run.fontSizePt, segment.run.colorHex ?? context.defaultTextColor);
      }
      y += lineHeight(line);
    });
  }
  return out;
}

// ---------------------------------------------------------------------------
// Tree elements

function renderShape(shape: Element, context: RenderContext): string {
  const spPr = firstChildByName(shape, NS.p, 'spPr');
  const xfrm = firstChildByName(spPr, NS.a, 'xfrm');
  if (!spPr || !xfrm) return '';
  const box = boxOf(xfrm);
  const preset = firstChildByName(spPr, NS.a, 'prstGeom')?.getAttribute('prst') || 'rect';
  const outline = shapeOutline(shape, spPr, context);
  let body = '';
  const blipFill = firstChildByName(spPr, NS.a, 'blipFill');
  const href = blipFill ? imageHref(context, blipEmbed(blipFill)) : undefined;
  if (href) {
    body += image(href, box, preset, context);
    if (outline) body += geometry(preset, box, attrs({ fill: 'none' }) + outlineAttrs(outline));
  } else {
    const paint = LINE_PRESETS.has(preset) ? { fill: 'none' } : shapePaint(shape, spPr, context);
    body += geometry(preset, box, attrs({ fill: paint.fill, 'fill-opacity': paint.opacity }) + outlineAttrs(outline));
  }
  const txBody = firstChildByName(shape, NS.p, 'txBody');
  if (txBody) body += renderTextBody(txBody, box, context);
  return transformed(`<g>${body}</g>`, xfrm, box);
}

function renderPicture(picture: Element, context: RenderContext): string {
  const spPr = firstChildByName(picture, NS.p, 'spPr');
  const xfrm = firstChildByName(spPr, NS.a, 'xfrm');
  if (!spPr || !xfrm) return '';
  const href = imageHref(context, blipEmbed(firstChildByName(picture, NS.p, 'blipFill')));
  if (!href) return '';
  const box = boxOf(xfrm);
  const preset = firstChildByName(spPr, NS.a, 'prstGeom')?.getAttribute('prst') || 'rect';
  return transformed(image(href, box, preset, context), xfrm, box);
}

function renderGroup(group: Element, context: RenderContext, skipPlaceholders: boolean): string {
  const xfrm = firstChildByName(firstChildByName(group, NS.p, 'grpSpPr'), NS.a, 'xfrm');
  const children = renderTree(group, context, skipPlaceholders);
  if (!xfrm) return `<g>${children}</g>`;
  const box = boxOf(xfrm);
  const childOff = firstChildByName(xfrm, NS.a, 'chOff');
  const childExt = firstChildByName(xfrm, NS.a, 'chExt');
  const chX = emuAttr(childOff, 'x') / EMU_PER_PX;
  const chY = emuAttr(childOff, 'y') / EMU_PER_PX;
  const chW = emuAttr(childExt, 'cx') / EMU_PER_PX || box.width;
  const chH = emuAttr(childExt, 'cy') / EMU_PER_PX || box.height;
  const sx = chW ? box.width / chW : 1;
  const sy = chH ? box.height / chH : 1;
  const transform = `translate(${num(box.x)} ${num(box.y)}) scale(${sx} ${sy}) translate(${num(-chX)} ${num(-chY)})`;
  return `<g${attrs({ transform })}>${children}</g>`;
}

function renderGraphicFrame(frame: Element): string {
  const xfrm = firstChildByName(frame, NS.p, 'xfrm');
  if (!xfrm) return '';
  const box = boxOf(xfrm);
  return `<rect${attrs({ x: box.x, y: box.y, width: box.width, height: box.height, fill: '#f0f0f0', stroke: '#c0c0c0', 'stroke-width': 1 })}/>`;
}

function renderTree(tree: Element, context: RenderContext, skipPlaceholders: boolean): string {
  let out = '';
  for (const child of elementChildren(tree)) {
    if (child.namespaceURI !== NS.p) continue;
    if (skipPlaceholders && descendantsByName(child, NS.p, 'ph').length > 0) continue;
    switch (child.localName) {
      case 'sp':
      case 'cxnSp':
        out += renderShape(child, context);
        break;
      case 'pic':
        out += renderPicture(child, context);
        break;
      case 'grpSp':
        out += renderGroup(child, context, skipPlaceholders);
        break;
      case 'graphicFrame':
        out += renderGraphicFrame(child);
        break;
      default:
        break;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Slide

function themeColorsOf(pkg: PptxPackage, themePath: string | undefined): Record<string, string> {
  const out: Record<string, string> = {};
  if (!themePath || !pkg.hasPart(themePath)) return out;
  const scheme = firstDescendantByName(pkg.xml(themePath), NS.a, 'clrScheme');
  for (const entry of scheme ? elementChildren(scheme) : []) {
    const srgb = firstChildByName(entry, NS.a, 'srgbClr')?.getAttribute('val');
    const sys = firstChildByName(entry, NS.a, 'sysClr')?.getAttribute('lastClr');
    const value = srgb ?? sys;
    if (value) out[entry.localName] = value.toUpperCase();
  }
  return out;
}

function colorMapOf(pkg: PptxPackage, masterPath: string | undefined): Record<string, string> {
  const out: Record<string, string> = {};
  if (!masterPath || !pkg.hasPart(masterPath)) return out;
  const map = firstDescendantByName(pkg.xml(masterPath), NS.p, 'clrMap');
  for (const attribute of map ? Array.from(map.attributes) : []) out[attribute.localName] = attribute.value;
  return out;
}

function fullSlideFill(container: Element, size: Box, context: RenderContext): string | undefined {
  const explicit = explicitFill(container, context);
  if (explicit === 'blip') {
    const href = imageHref(context, blipEmbed(firstChildByName(container, NS.a, 'blipFill')));
    if (!href) return undefined;
    return `<image${attrs({ href, x: 0, y: 0, width: size.width, height: size.height, preserveAspectRatio: 'xMidYMid slice' })}/>`;
  }
  if (!explicit || explicit.fill === 'none') return undefined;
  return `<rect${attrs({ x: 0, y: 0, width: size.width, height: size.height, fill: explicit.fill, 'fill-opacity': explicit.opacity })}/>`;
}

/** The children of a bgPr that are fills, tried solid then gradient then picture. */
function backgroundProperties(bgPr: Element, size: Box, context: RenderContext): string | undefined {
  for (const name of ['solidFill', 'gradFill', 'blipFill']) {
    const fill = firstChildByName(bgPr, NS.a, name);
    if (!fill) continue;
    const wrapper = bgPr.ownerDocument.createElementNS(NS.p, 'bgPr');
    wrapper.appendChild(fill.cloneNode(true));
    const drawn = fullSlideFill(wrapper, size, context);
    if (drawn) return drawn;
  }
  return undefined;
}

function background(part: string, themePath: string | undefined, size: Box, context: RenderContext): string | undefined {
  if (!context.pkg.hasPart(part)) return undefined;
  const bg = firstDescendantByName(context.pkg.xml(part), NS.p, 'bg');
  if (!bg) return undefined;
  const partContext = { ...context, basePartPath: part };
  const bgPr = firstChildByName(bg, NS.p, 'bgPr');
  if (bgPr) return backgroundProperties(bgPr, size, partContext);
  const bgRef = firstChildByName(bg, NS.p, 'bgRef');
  if (!bgRef) return undefined;
  const own = containerColor(bgRef, context.colors);
  const index = Number(bgRef.getAttribute('idx'));
  if (index >= 1001 && themePath && context.pkg.hasPart(themePath)) {
    const list = firstDescendantByName(context.pkg.xml(themePath), NS.a, 'bgFillStyleLst');
    const style = list ? elementChildren(list).filter((child) => child.namespaceURI === NS.a)[index - 1001] : undefined;
    if (style) {
      const styleContext = {
        ...partContext,
        colors: { ...context.colors, placeholderColor: own?.hex.slice(1) },
      };
      const wrapper = style.ownerDocument.createElementNS(NS.p, 'bgPr');
      wrapper.appendChild(style.cloneNode(true));
      const drawn = fullSlideFill(wrapper, size, styleContext);
      if (drawn) return drawn;
    }
  }
  if (!own) return undefined;
  return `<rect${attrs({ x: 0, y: 0, width: size.width, height: size.height, fill: own.hex, 'fill-opacity': own.alpha < 1 ? own.alpha : undefined })}/>`;
}

/** The slide size in px: the presentation's sldSz, 1280 x 720 by default. */
export function slideSize(pkg: PptxPackage): { width: number; height: number } {
  const size = pkg.hasPart(PRESENTATION_PART) ? firstDescendantByName(pkg.xml(PRESENTATION_PART), NS.p, 'sldSz') : undefined;
  const cx = size?.hasAttribute('cx') ? emuAttr(size, 'cx') : 12_192_000;
  const cy = size?.hasAttribute('cy') ? emuAttr(size, 'cy') : 6_858_000;
  return { width: Math.round(cx / EMU_PER_PX), height: Math.round(cy / EMU_PER_PX) };
}

/** Renders one slide of the package as a self-contained SVG text. */
export function renderSlideSvg(pkg: PptxPackage, slidePath: string, options: RenderOptions = {}): string {
  const layoutPath = pkg.layoutPathFor(slidePath);
  const masterPath = layoutPath && pkg.hasPart(layoutPath) ? pkg.masterPathFor(layoutPath) : undefined;
  const themePath = masterPath && pkg.hasPart(masterPath) ? pkg.themePathFor(masterPath) : undefined;
  const themeColors = themeColorsOf(pkg, themePath);
  const colorMap = colorMapOf(pkg, masterPath);
  const textTheme = themeColors[colorMap.tx1 ?? 'dk1'];
  const context: RenderContext = {
    pkg,
    basePartPath: slidePath,
    colors: { themeColors, colorMap },
    measure: options.measure ?? measureText,
    defs: { items: [], next: 0 },
    defaultTextColor: textTheme ? `#${textTheme.toLowerCase()}` : '#000000',
  };
  const { width, height } = slideSize(pkg);
  const size: Box = { x: 0, y: 0, width, height };
  let back: string | undefined;
  for (const part of [slidePath, layoutPath, masterPath]) {
    if (!part) continue;
    back = background(part, themePath, size, context);
    if (back) break;
  }
  back ??= `<rect${attrs({ x: 0, y: 0, width, height, fill: '#ffffff' })}/>`;
  let trees = '';
  for (const [part, skip] of [
    [masterPath, true],
    [layoutPath, true],
    [slidePath, false],
  ] as const) {
    if (!part || !pkg.hasPart(part)) continue;
    const tree = firstDescendantByName(pkg.xml(part), NS.p, 'spTree');
    if (tree) trees += renderTree(tree, { ...context, basePartPath: part }, skip);
  }
  const defs = context.defs.items.length > 0 ? `<defs>${context.defs.items.join('')}</defs>` : '';
  return `<svg${attrs({ xmlns: 'http://www.w3.org/2000/svg', viewBox: `0 0 ${width} ${height}`, width, height })}>${defs}${back}${trees}</svg>`;
}
