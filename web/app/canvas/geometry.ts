/**
 * Pure geometry of the canvas board: connection routes and arrowheads,
 * drawing strokes and the eraser, card text wrapping and the viewport. All in
 * board units; numbers in path data are written in their shortest form.
 */
import { CANVAS_SIDES, DEFAULT_STROKE_WIDTH, type CanvasEdge, type CanvasNode, type CanvasPoint, type CanvasSide } from './format';

export interface CanvasRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface CanvasViewport {
  x: number;
  y: number;
  zoom: number;
}

export type ArrowHead = [CanvasPoint, CanvasPoint, CanvasPoint];

export interface CanvasEdgeRoute {
  from: CanvasPoint;
  to: CanvasPoint;
  fromSide: CanvasSide;
  toSide: CanvasSide;
  straight: boolean;
  path: string;
  label: CanvasPoint;
  fromArrow: ArrowHead | null;
  toArrow: ArrowHead | null;
}

/** A number in its shortest decimal form. */
export function num(value: number): string {
  return Object.is(value, -0) ? '0' : String(value);
}

const OPPOSITE: Record<CanvasSide, CanvasSide> = { top: 'bottom', bottom: 'top', left: 'right', right: 'left' };
const NORMAL: Record<CanvasSide, CanvasPoint> = {
  top: { x: 0, y: -1 },
  right: { x: 1, y: 0 },
  bottom: { x: 0, y: 1 },
  left: { x: -1, y: 0 },
};

function isSide(value: unknown): value is CanvasSide {
  return typeof value === 'string' && (CANVAS_SIDES as readonly string[]).includes(value);
}

function sideAnchor(node: CanvasRect, side: CanvasSide): CanvasPoint {
  switch (side) {
    case 'top':
      return { x: node.x + node.width / 2, y: node.y };
    case 'right':
      return { x: node.x + node.width, y: node.y + node.height / 2 };
    case 'bottom':
      return { x: node.x + node.width / 2, y: node.y + node.height };
    case 'left':
      return { x: node.x, y: node.y + node.height / 2 };
  }
}

/** The triangle of an arrowhead at a tip, pointing away from the reference point. */
export function edgeArrowHead(tip: CanvasPoint, reference: CanvasPoint): ArrowHead {
  const dx = reference.x - tip.x;
  const dy = reference.y - tip.y;
  const length = Math.hypot(dx, dy);
  const ux = length === 0 ? 1 : dx / length;
  const uy = length === 0 ? 0 : dy / length;
  const baseX = tip.x + 12 * ux;
  const baseY = tip.y + 12 * uy;
  const px = -uy * 5;
  const py = ux * 5;
  return [
    { x: tip.x, y: tip.y },
    { x: baseX + px, y: baseY + py },
    { x: baseX - px, y: baseY - py },
  ];
}

/** The route of a connection between two cards: anchors, sides, path data, label point and arrows. */
export function routeCanvasEdge(edge: CanvasEdge, fromNode: CanvasRect, toNode: CanvasRect): CanvasEdgeRoute {
  const dx = toNode.x + toNode.width / 2 - (fromNode.x + fromNode.width / 2);
  const dy = toNode.y + toNode.height / 2 - (fromNode.y + fromNode.height / 2);
  let autoFrom: CanvasSide;
  if (Math.abs(dx) >= Math.abs(dy)) autoFrom = dx >= 0 ? 'right' : 'left';
  else autoFrom = dy >= 0 ? 'bottom' : 'top';
  const fromSide = isSide(edge.fromSide) ? edge.fromSide : autoFrom;
  const toSide = isSide(edge.toSide) ? edge.toSide : OPPOSITE[autoFrom];
  const from = sideAnchor(fromNode, fromSide);
  const to = sideAnchor(toNode, toSide);
  const straight = edge.lineStyle === 'straight';
  let path: string;
  let label: CanvasPoint;
  let fromReference: CanvasPoint;
  let toReference: CanvasPoint;
  if (straight) {
    path = `M ${num(from.x)} ${num(from.y)} L ${num(to.x)} ${num(to.y)}`;
    label = { x: (from.x + to.x) / 2, y: (from.y + to.y) / 2 };
    fromReference = to;
    toReference = from;
  } else {
    const distance = Math.min(200, Math.max(40, Math.hypot(to.x - from.x, to.y - from.y) / 2));
    const c1 = { x: from.x + NORMAL[fromSide].x * distance, y: from.y + NORMAL[fromSide].y * distance };
    const c2 = { x: to.x + NORMAL[toSide].x * distance, y: to.y + NORMAL[toSide].y * distance };
    path =
      `M ${num(from.x)} ${num(from.y)} C ${num(c1.x)} ${num(c1.y)} ` +
      `${num(c2.x)} ${num(c2.y)} ${num(to.x)} ${num(to.y)}`;
    label = { x: (from.x + 3 * c1.x + 3 * c2.x + to.x) / 8, y: (from.y + 3 * c1.y + 3 * c2.y + to.y) / 8 };
    fromReference = c1;
    toReference = c2;
  }
  return {
    from,
    to,
    fromSide,
    toSide,
    straight,
    path,
    label,
    fromArrow: edge.fromEnd === 'arrow' ? edgeArrowHead(from, fromReference) : null,
    toArrow: edge.toEnd === 'none' ? null : edgeArrowHead(to, toReference),
  };
}

/** Path data of a drawing's stroke from its flat point list (x0, y0, x1, y1, …). */
export function smoothStrokePath(points: readonly number[]): string {
  const n = Math.floor(points.length / 2);
  if (n === 0) return '';
  const px = (i: number) => num(points[2 * i]);
  const py = (i: number) => num(points[2 * i + 1]);
  if (n === 1) return `M ${px(0)} ${py(0)} L ${px(0)} ${py(0)}`;
  let path = `M ${px(0)} ${py(0)}`;
  for (let i = 1; i <= n - 2; i += 1) {
    const mx = (points[2 * i] + points[2 * i + 2]) / 2;
    const my = (points[2 * i + 1] + points[2 * i + 3]) / 2;
    path += ` Q ${px(i)} ${py(i)} ${num(mx)} ${num(my)}`;
  }
  return `${path} L ${px(n - 1)} ${py(n - 1)}`;
}

function distanceToSegment(p: CanvasPoint, ax: number, ay: number, bx: number, by: number): number {
  const vx = bx - ax;
  const vy = by - ay;
  const lengthSquared = vx * vx + vy * vy;
  if (lengthSquared === 0) return Math.hypot(p.x - ax, p.y - ay);
  const t = Math.max(0, Math.min(1, ((p.x - ax) * vx + (p.y - ay) * vy) / lengthSquared));
  return Math.hypot(p.x - (ax + t * vx), p.y - (ay + t * vy));
}

/** The drawings whose stroke passes within the radius (plus half the stroke width) of a board point. */
export function strokesNear(nodes: readonly CanvasNode[], point: CanvasPoint, radius: number): CanvasNode[] {
  const hits: CanvasNode[] = [];
  for (const node of nodes) {
    if (node.type !== 'text' || node.kind !== 'draw' || !Array.isArray(node.points)) continue;
    const points = node.points;
    const reach = radius + (typeof node.strokeWidth === 'number' ? node.strokeWidth : DEFAULT_STROKE_WIDTH) / 2;
    const local = { x: point.x - node.x, y: point.y - node.y };
    const n = Math.floor(points.length / 2);
    let hit = false;
    if (n === 1) hit = Math.hypot(local.x - points[0], local.y - points[1]) <= reach;
    for (let i = 0; !hit && i + 1 < n; i += 1) {
      hit = distanceToSegment(local, points[2 * i], points[2 * i + 1], points[2 * i + 2], points[2 * i + 3]) <= reach;
    }
    if (hit) hits.push(node);
  }
  return hits;
}

// Marks that never start a line (all in the basic plane).
const CLOSING_MARKS = new Set(Array.from('、。，．）」』】〕！？…ー', (char) => char.charCodeAt(0)));

function isWide(code: number): boolean {
  return (
    (code >= 4352 && code <= 4607) ||
    (code >= 11904 && code <= 42191) ||
    (code >= 44032 && code <= 55203) ||
    (code >= 63744 && code <= 64255) ||
    (code >= 65072 && code <= 65135) ||
    (code >= 65280 && code <= 65376) ||
    (code >= 65504 && code <= 65510)
  );
}

function isPrintableAscii(code: number): boolean {
  return code >= 0x21 && code <= 0x7e;
}

const WHITE_SPACE = /\s/;

function isSpaceAt(text: string, at: number, code: number): boolean {
  if (code < 0x80) return code === 0x20 || (code >= 0x09 && code <= 0x0d);
  return WHITE_SPACE.test(text[at]);
}

/**
 * Appends the lines of one paragraph, text[start, end), to lines. The paragraph is read as
 * tokens: runs of white space, runs of printable ASCII, and every other character (one code
 * point) alone. A line that is a stretch of the text as written (tokens joined by single spaces)
 * is cut out of the text in one piece; only other lines are built up token by token.
 */
function wrapParagraph(
  text: string,
  start: number,
  end: number,
  maxWidth: number,
  fontSize: number,
  lines: string[],
  limit: number,
): void {
  const narrow = 0.6 * fontSize;
  let empty = true;
  let width = 0;
  // The line so far: text[lineStart, lineEnd) while built is null, else built.
  let lineStart = 0;
  let lineEnd = 0;
  let built: string | null = null;
  // A space owed between the line's last token and its next one (never written at a line's end).
  let space = false;
  const append = (from: number, to: number) => {
    if (empty) {
      lineStart = from;
      lineEnd = to;
      empty = false;
    } else if (built === null && (space ? from === lineEnd + 1 && text.charCodeAt(lineEnd) === 0x20 : from === lineEnd)) {
      lineEnd = to;
    } else {
      if (built === null) built = text.slice(lineStart, lineEnd);
      built += space ? ` ${text.slice(from, to)}` : text.slice(from, to);
    }
    space = false;
  };
  // Ends the line; true when the lines asked for are all there.
  const finish = () => {
    lines.push(empty ? '' : built ?? text.slice(lineStart, lineEnd));
    empty = true;
    width = 0;
    built = null;
    space = false;
    return lines.length >= limit;
  };
  let at = start;
  while (at < end) {
    const code = text.charCodeAt(at);
    if (isSpaceAt(text, at, code)) {
      let next = at + 1;
      while (next < end && isSpaceAt(text, next, text.charCodeAt(next))) next += 1;
      // One space wide, and only after text on the line.
      if (!empty) {
        width += narrow;
        space = true;
      }
      at = next;
      continue;
    }
    let next: number;
    let tokenWidth = 0;
    let closing = false;
    if (isPrintableAscii(code)) {
      next = at + 1;
      while (next < end && isPrintableAscii(text.charCodeAt(next))) next += 1;
      // Summed character by character, as the width of a line is.
      for (let i = at; i < next; i += 1) tokenWidth += narrow;
    } else {
      const point = text.codePointAt(at) as number;
      next = at + (point > 0xffff ? 2 : 1);
      tokenWidth = isWide(point) ? fontSize : narrow;
      closing = CLOSING_MARKS.has(point);
    }
    if (!(width + tokenWidth <= maxWidth || empty || closing)) {
      // It does not fit on a line that holds text: it starts the next line whole.
      if (finish()) return;
      append(at, next);
      width = tokenWidth;
    } else if (tokenWidth <= maxWidth) {
      append(at, next);
      width += tokenWidth;
    } else {
      // Wider than a whole line: laid out character by character.
      for (let i = at; i < next; ) {
        const point = text.codePointAt(i) as number;
        const size = point > 0xffff ? 2 : 1;
        const w = isWide(point) ? fontSize : narrow;
        if (!empty && width + w > maxWidth && finish()) return;
        append(i, i + size);
        width += w;
        i += size;
      }
    }
    at = next;
  }
  finish();
}

/**
 * Lines of a card's text at a maximum width, with a plain width model of wide and narrow characters;
 * only the first `limit` lines when a limit is given.
 */
export function wrapCardText(text: string, maxWidth: number, fontSize: number, limit = Infinity): string[] {
  const lines: string[] = [];
  // Paragraphs end at CR LF, CR or LF; each gives at least one line.
  let start = 0;
  for (;;) {
    let end = start;
    while (end < text.length) {
      const code = text.charCodeAt(end);
      if (code === 0x0a || code === 0x0d) break;
      end += 1;
    }
    wrapParagraph(text, start, end, maxWidth, fontSize, lines, limit);
    if (end >= text.length || lines.length >= limit) return lines;
    start = end + (text.charCodeAt(end) === 0x0d && text.charCodeAt(end + 1) === 0x0a ? 2 : 1);
  }
}

/** Clamps a zoom to the board's range. */
export function clampZoom(zoom: number): number {
  return Math.min(2, Math.max(0.25, zoom));
}

/** Zooms by a factor around a screen point, keeping the board point under it in place. */
export function zoomViewportAt(viewport: CanvasViewport, screen: CanvasPoint, factor: number): CanvasViewport {
  const zoom = clampZoom(viewport.zoom * factor);
  return {
    x: screen.x - ((screen.x - viewport.x) * zoom) / viewport.zoom,
    y: screen.y - ((screen.y - viewport.y) * zoom) / viewport.zoom,
    zoom,
  };
}

/** The bounding rectangle of some cards, or null for none. */
export function nodesBounds(nodes: readonly CanvasRect[]): CanvasRect | null {
  if (nodes.length === 0) return null;
  let left = Infinity;
  let top = Infinity;
  let right = -Infinity;
  let bottom = -Infinity;
  for (const node of nodes) {
    left = Math.min(left, node.x);
    top = Math.min(top, node.y);
    right = Math.max(right, node.x + node.width);
    bottom = Math.max(bottom, node.y + node.height);
  }
  return { x: left, y: top, width: right - left, height: bottom - top };
}

/** A viewport showing every card centred on a surface of the given size. */
export function fitViewport(nodes: readonly CanvasRect[], width: number, height: number): CanvasViewport {
  const bounds = nodesBounds(nodes);
  if (!bounds || width <= 0 || height <= 0) return { x: 0, y: 0, zoom: 1 };
  const zoom = clampZoom(Math.min((width - 50) / bounds.width, (height - 50) / bounds.height));
  return {
    x: width / 2 - (bounds.x + bounds.width / 2) * zoom,
    y: height / 2 - (bounds.y + bounds.height / 2) * zoom,
    zoom,
  };
}

/** The minimap's area: the visible rectangle and every card, with a margin. */
export function overviewBounds(nodes: readonly CanvasRect[], visible: CanvasRect): CanvasRect {
  const union = nodesBounds([visible, ...nodes]) as CanvasRect;
  const margin = Math.max(20, 0.05 * Math.max(union.width, union.height));
  return {
    x: union.x - margin,
    y: union.y - margin,
    width: union.width + 2 * margin,
    height: union.height + 2 * margin,
  };
}

function inside(inner: CanvasRect, outer: CanvasRect): boolean {
  return (
    inner.x >= outer.x &&
    inner.y >= outer.y &&
    inner.x + inner.width <= outer.x + outer.width &&
    inner.y + inner.height <= outer.y + outer.height
  );
}

/** The other cards lying wholly inside a group (touching counts as inside). */
export function groupMembers<T extends CanvasRect & { id: string }>(group: CanvasRect & { id: string }, nodes: readonly T[]): T[] {
  return nodes.filter((node) => node.id !== group.id && inside(node, group));
}

/** The cards a selection rectangle takes: groups wholly inside, other cards overlapping it. */
export function cardsInArea<T extends CanvasRect & { type?: string }>(nodes: readonly T[], area: CanvasRect): T[] {
  const rect = {
    x: area.width < 0 ? area.x + area.width : area.x,
    y: area.height < 0 ? area.y + area.height : area.y,
    width: Math.abs(area.width),
    height: Math.abs(area.height),
  };
  return nodes.filter((node) => {
    if (node.type === 'group') return inside(node, rect);
    const overlapX = Math.min(node.x + node.width, rect.x + rect.width) - Math.max(node.x, rect.x);
    const overlapY = Math.min(node.y + node.height, rect.y + rect.height) - Math.max(node.y, rect.y);
    return overlapX > 0 && overlapY > 0;
  });
}
