/**
 * A canvas as one standalone SVG picture, built as a single text in one pass
 * (the shared page and exports show it as an image).
 */
import { cardForm, resolveCanvasColor, DEFAULT_STROKE_WIDTH, type CanvasDocument, type CanvasNode } from './format';
import { num, routeCanvasEdge, smoothStrokePath, wrapCardText, type ArrowHead, type CanvasRect } from './geometry';

export const CARD_FONT_FAMILY = 'Noto Sans JP, sans-serif';
const PADDING = 12;
const MARGIN = 60;

// Characters XML does not allow anywhere: C0 controls other than tab, line
// feed and carriage return, U+FFFE, U+FFFF and unpaired surrogates. One of
// them would make the whole picture unreadable, so they are left out.
const XML_FORBIDDEN =
  /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]|[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;
const XML_SPECIAL = /[&<>"]/g;
const ENTITIES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };

/**
 * Whether a text holds anything escapeSvgText changes: & < > ", C0 controls other than tab, line
 * feed and carriage return, surrogates (paired ones are kept, but looked at), U+FFFE and U+FFFF.
 * Most texts hold none; a scan of their characters answers sooner than a pattern.
 */
function needsEscape(value: string): boolean {
  for (let i = 0; i < value.length; i += 1) {
    const code = value.charCodeAt(i);
    if (code < 0x3f) {
      if (code < 0x20 ? code !== 0x09 && code !== 0x0a && code !== 0x0d : code === 0x22 || code === 0x26 || code === 0x3c || code === 0x3e) {
        return true;
      }
    } else if (code >= 0xd800 && (code <= 0xdfff || code >= 0xfffe)) {
      return true;
    }
  }
  return false;
}

/** Text safe in SVG content and attributes. */
export function escapeSvgText(value: string): string {
  if (!needsEscape(value)) return value;
  return value.replace(XML_FORBIDDEN, '').replace(XML_SPECIAL, (char) => ENTITIES[char]);
}

/** The number with one decimal, as toFixed(1) writes it ("0.0" for minus zero). */
export function fixed1(value: number): string {
  const tenths = value * 10;
  const rounded = Math.round(tenths);
  // Near a tie the product may have rounded the other way, and far out toFixed writes exponents:
  // those few go through toFixed itself, which is slow but exact.
  if (Math.abs(Math.abs(tenths - Math.trunc(tenths)) - 0.5) < 1e-6 || !(Math.abs(tenths) < 1e15)) {
    const text = value.toFixed(1);
    return text === '-0.0' ? '0.0' : text;
  }
  const magnitude = Math.abs(rounded);
  return `${rounded < 0 ? '-' : ''}${Math.floor(magnitude / 10)}.${magnitude % 10}`;
}

/** The opening tag of a card's text element. */
function textOpening(fontSize: number, fill: string, align: 'start' | 'middle'): string {
  return (
    `<text font-family="${CARD_FONT_FAMILY}" font-size="${num(fontSize)}" fill="${escapeSvgText(fill)}" ` +
    `text-anchor="${align}">`
  );
}

// The text elements of the picture's cards open alike.
const STICKY_TEXT = textOpening(16, '#000000', 'start');
const CARD_TEXT = textOpening(14, '#111827', 'start');
const SHAPE_TEXT = textOpening(14, '#111827', 'middle');

/** A card's text as an SVG text element, wrapped and cut to the box; empty when there is nothing to show. */
export function cardTextSvg(text: string, box: CanvasRect, fontSize: number, fill: string, align: 'start' | 'middle'): string {
  return textSvg(text, box, fontSize, textOpening(fontSize, fill, align), align);
}

function textSvg(text: string, box: CanvasRect, fontSize: number, opening: string, align: 'start' | 'middle'): string {
  const lineHeight = fontSize * 1.35;
  const maxLines = Math.max(1, Math.floor((box.height - PADDING) / lineHeight));
  // One line more than fits tells whether the last one shown needs an ellipsis.
  const lines = wrapCardText(text, Math.max(fontSize, box.width - 2 * PADDING), fontSize, maxLines + 1);
  if (lines.length > maxLines) {
    lines.length = maxLines;
    lines[maxLines - 1] += '…';
  }
  let blank = true;
  for (let i = 0; blank && i < lines.length; i += 1) blank = lines[i] === '';
  if (blank) return '';
  const x = align === 'start' ? box.x + PADDING : box.x + box.width / 2;
  const top = align === 'start' ? box.y + PADDING / 2 : box.y + (box.height - lines.length * lineHeight) / 2;
  let out = opening;
  const xText = num(x);
  for (let i = 0; i < lines.length; i += 1) {
    out += `<tspan x="${xText}" y="${fixed1(top + lineHeight * (i + 0.8))}">${escapeSvgText(lines[i])}</tspan>`;
  }
  return `${out}</text>`;
}

export interface RenderCanvasOptions {
  maxSize?: number;
  showIds?: boolean;
  focusNodeId?: string;
}

export interface CanvasPicture {
  svg: string;
  width: number;
  height: number;
}

function rectAttrs(node: CanvasNode): string {
  return `x="${num(node.x)}" y="${num(node.y)}" width="${num(node.width)}" height="${num(node.height)}"`;
}

/** A card's elements; id is its escaped id. */
function nodeSvg(node: CanvasNode, id: string): string {
  const color = resolveCanvasColor(node.color);
  const text = typeof node.text === 'string' ? node.text : '';
  switch (cardForm(node)) {
    case 'draw': {
      const points = Array.isArray(node.points) ? node.points : [];
      const absolute = points.map((value, i) => value + (i % 2 === 0 ? node.x : node.y));
      const width = typeof node.strokeWidth === 'number' ? node.strokeWidth : DEFAULT_STROKE_WIDTH;
      return (
        `<path data-id="${id}" d="${smoothStrokePath(absolute)}" fill="none" stroke="${color ?? '#111827'}" ` +
        `stroke-width="${num(width)}" stroke-linecap="round" stroke-linejoin="round"/>`
      );
    }
    case 'sticky':
      return (
        `<rect data-id="${id}" ${rectAttrs(node)} rx="2" fill="${color ?? '#e0de71'}" stroke="#00000022"/>` +
        textSvg(text, node, 16, STICKY_TEXT, 'start')
      );
    case 'shape': {
      const shape = typeof node.shape === 'string' ? node.shape : 'rect';
      const paint =
        `fill="${color ?? '#f3f4f6'}" fill-opacity="${color ? '0.25' : '1'}" ` +
        `stroke="${color ?? '#6b7280'}" stroke-width="2"`;
      const common = `data-id="${id}" data-shape="${escapeSvgText(shape)}"`;
      let element: string;
      if (shape === 'ellipse') {
        element =
          `<ellipse ${common} cx="${num(node.x + node.width / 2)}" cy="${num(node.y + node.height / 2)}" ` +
          `rx="${num(node.width / 2)}" ry="${num(node.height / 2)}" ${paint}/>`;
      } else if (shape === 'diamond') {
        const cx = num(node.x + node.width / 2);
        const cy = num(node.y + node.height / 2);
        const corners = `${cx},${num(node.y)} ${num(node.x + node.width)},${cy} ${cx},${num(node.y + node.height)} ${num(node.x)},${cy}`;
        element = `<polygon ${common} points="${corners}" ${paint}/>`;
      } else {
        element = `<rect ${common} ${rectAttrs(node)} rx="${shape === 'rounded' ? 16 : 0}" ${paint}/>`;
      }
      return element + textSvg(text, node, 14, SHAPE_TEXT, 'middle');
    }
    case 'group': {
      const label = typeof node.label === 'string' ? node.label : '';
      return (
        `<rect data-id="${id}" ${rectAttrs(node)} rx="8" fill="${color ?? '#6b7280'}" fill-opacity="0.08" ` +
        `stroke="${color ?? '#6b7280'}" stroke-width="2" stroke-dasharray="8 6"/>` +
        (label === '' ? '' : textSvg(label, { x: node.x, y: node.y, width: node.width, height: 28 }, 14, CARD_TEXT, 'start'))
      );
    }
    default: {
      const body =
        node.type === 'file'
          ? `file: ${typeof node.file === 'string' ? node.file : ''}`
          : node.type === 'link'
            ? typeof node.url === 'string'
              ? node.url
              : ''
            : text;
      return (
        `<rect data-id="${id}" ${rectAttrs(node)} rx="8" fill="#f9fafb" stroke="${color ?? '#9ca3af'}" stroke-width="2"/>` +
        textSvg(body, node, 14, CARD_TEXT, 'start')
      );
    }
  }
}

function arrowSvg([tip, left, right]: ArrowHead, color: string): string {
  return (
    `<polygon points="${fixed1(tip.x)},${fixed1(tip.y)} ${fixed1(left.x)},${fixed1(left.y)} ` +
    `${fixed1(right.x)},${fixed1(right.y)}" fill="${color}"/>`
  );
}

/**
 * A long text built from many small pieces, joined a batch at a time: the result is one flat
 * text rather than a chain of thousands of joins (which whoever reads it would flatten first),
 * and the pieces die young instead of all staying alive, to be copied by every young-generation
 * collection, until the end. A batch is kept well below the size from which the engine puts a
 * text in a space of its own (fresh pages from the system, slow to touch); only the finished
 * picture is that large.
 */
class FlatText {
  private readonly batches: string[] = [];
  private pieces: string[] = [];
  private length = 0;

  push(piece: string): void {
    this.pieces.push(piece);
    this.length += piece.length;
    if (this.length < BATCH_LENGTH) return;
    this.batches.push(this.pieces.join(''));
    this.pieces = [];
    this.length = 0;
  }

  text(): string {
    this.batches.push(this.pieces.join(''));
    this.pieces = [];
    this.length = 0;
    return this.batches.join('');
  }
}

const BATCH_LENGTH = 16 * 1024;

/** The canvas, or the part framed by one card, as a standalone SVG picture at most maxSize wide and high. */
export function renderCanvasSvg(document: CanvasDocument, options: RenderCanvasOptions = {}): CanvasPicture {
  const maxSize = options.maxSize ?? 1600;
  const showIds = options.showIds ?? true;
  const nodes = document.nodes;
  const byId = new Map<string, CanvasNode>();
  for (const node of nodes) byId.set(node.id, node);
  const focus = options.focusNodeId === undefined ? undefined : byId.get(options.focusNodeId);
  const framed = focus ? [focus] : nodes;
  let minX = 0;
  let minY = 0;
  let maxX = 320;
  let maxY = 200;
  if (framed.length > 0) {
    minX = Infinity;
    minY = Infinity;
    maxX = -Infinity;
    maxY = -Infinity;
    for (const node of framed) {
      minX = Math.min(minX, node.x);
      minY = Math.min(minY, node.y);
      maxX = Math.max(maxX, node.x + node.width);
      maxY = Math.max(maxY, node.y + node.height);
    }
  }
  const viewWidth = maxX - minX + 2 * MARGIN;
  const viewHeight = maxY - minY + 2 * MARGIN;
  const scale = Math.min(1, maxSize / Math.max(viewWidth, viewHeight));
  const width = Math.max(1, Math.round(viewWidth * scale));
  const height = Math.max(1, Math.round(viewHeight * scale));
  // The frame goes into the same text as the body: the finished picture is then allocated, and its
  // pages touched, once (joining the body first and framing it after would copy it all again).
  const out = new FlatText();
  out.push(
    `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" ` +
      `viewBox="0 0 ${num(viewWidth)} ${num(viewHeight)}">` +
      `<rect width="100%" height="100%" fill="#ffffff"/>` +
      `<g transform="translate(${num(MARGIN - minX)} ${num(MARGIN - minY)})">`,
  );
  const ids = nodes.map((node) => escapeSvgText(node.id));
  for (let i = 0; i < nodes.length; i += 1) if (nodes[i].type === 'group') out.push(nodeSvg(nodes[i], ids[i]));
  for (let i = 0; i < nodes.length; i += 1) if (nodes[i].type !== 'group') out.push(nodeSvg(nodes[i], ids[i]));
  for (const edge of document.edges) {
    const from = byId.get(edge.fromNode);
    const to = byId.get(edge.toNode);
    if (!from || !to) continue;
    const route = routeCanvasEdge(edge, from, to);
    const color = resolveCanvasColor(edge.color) ?? '#6b7280';
    let element =
      `<path data-edge="${escapeSvgText(edge.id)}" d="${route.path}" fill="none" stroke="${color}" ` +
      `stroke-width="2" stroke-linecap="round"/>`;
    if (route.fromArrow) element += arrowSvg(route.fromArrow, color);
    if (route.toArrow) element += arrowSvg(route.toArrow, color);
    if (typeof edge.label === 'string' && edge.label !== '') {
      element +=
        `<text x="${fixed1(route.label.x)}" y="${fixed1(route.label.y - 6)}" font-family="${CARD_FONT_FAMILY}" ` +
        `font-size="12" fill="${color}" stroke="#ffffff" stroke-width="4" paint-order="stroke" ` +
        `text-anchor="middle">${escapeSvgText(edge.label)}</text>`;
    }
    out.push(element);
  }
  if (showIds) {
    for (let i = 0; i < nodes.length; i += 1) {
      out.push(
        `<text x="${num(nodes[i].x)}" y="${num(nodes[i].y - 5)}" font-family="${CARD_FONT_FAMILY}" font-size="10" ` +
          `fill="#6b7280">${ids[i]}</text>`,
      );
    }
  }
  out.push('</g></svg>');
  return { svg: out.text(), width, height };
}
