/**
 * The canvas document: JSON Canvas nodes and edges with our three card forms
 * (sticky notes, shapes and drawings) carried on text nodes. Every path by
 * which a canvas enters the program passes `parseCanvasJson`; nothing is ever
 * repaired, a document passes whole or is refused whole. Unknown keys are
 * kept at every level, `__proto__` included, always as plain data.
 */

export type CanvasNodeType = 'text' | 'file' | 'link' | 'group';
export type CanvasCardForm = 'note' | 'sticky' | 'shape' | 'draw' | 'file' | 'link' | 'group';
export type CanvasShape = 'rect' | 'rounded' | 'ellipse' | 'diamond';
export type CanvasSide = 'top' | 'right' | 'bottom' | 'left';

export interface CanvasNode {
  id: string;
  type: CanvasNodeType;
  x: number;
  y: number;
  width: number;
  height: number;
  text?: string;
  kind?: 'sticky' | 'shape' | 'draw';
  shape?: CanvasShape;
  points?: number[];
  strokeWidth?: number;
  file?: string;
  url?: string;
  label?: string;
  color?: unknown;
  [key: string]: unknown;
}

export interface CanvasEdge {
  id: string;
  fromNode: string;
  toNode: string;
  fromSide?: string;
  toSide?: string;
  fromEnd?: string;
  toEnd?: string;
  lineStyle?: string;
  label?: string;
  color?: unknown;
  [key: string]: unknown;
}

export interface CanvasDocument {
  nodes: CanvasNode[];
  edges: CanvasEdge[];
  [key: string]: unknown;
}

export const CANVAS_NODE_TYPES: readonly CanvasNodeType[] = ['text', 'file', 'link', 'group'];
export const CANVAS_KINDS = ['sticky', 'shape', 'draw'] as const;
export const CANVAS_SHAPES: readonly CanvasShape[] = ['rect', 'rounded', 'ellipse', 'diamond'];
export const CANVAS_SIDES: readonly CanvasSide[] = ['top', 'right', 'bottom', 'left'];
export const CANVAS_ENDS = ['none', 'arrow'] as const;
export const CANVAS_LINE_STYLES = ['curve', 'straight'] as const;

/** Stroke width of a drawing that names none. */
export const DEFAULT_STROKE_WIDTH = 4;
export const MAX_STROKE_WIDTH = 64;
/** 10,000 points, two numbers each. */
export const MAX_DRAWING_NUMBERS = 20_000;

export const CANVAS_CLIPBOARD_FORMAT = 'vexlor.canvas.selection.v1';
/** Longest clipboard text written or accepted: 2 × 1024 × 1024 characters. */
export const CANVAS_CLIPBOARD_MAX_CHARS = 2_097_152;
/** Longest serialised canvas received from the service, a recovery or drafts. */
export const CANVAS_MAX_DOCUMENT_CHARS = 1_000_000;
/** Largest file accepted by an import. */
export const CANVAS_MAX_IMPORT_BYTES = 1_000_000;

/** The endpoint fields of an edge, in the order the export writes them. */
export const CANVAS_EDGE_ENDPOINT_KEYS = ['fromNode', 'fromSide', 'toNode', 'toSide'] as const;
/** The geometry fields of a node, in the order the export writes them. */
export const CANVAS_NODE_GEOMETRY_KEYS = ['x', 'y', 'width', 'height'] as const;

/** Sets an own enumerable property; `__proto__` stays data, never a prototype. */
export function setOwn(target: Record<string, unknown>, key: string, value: unknown): void {
  if (key === '__proto__') {
    Object.defineProperty(target, key, { value, enumerable: true, writable: true, configurable: true });
  } else {
    target[key] = value;
  }
}

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function nonEmptyString(value: unknown): value is string {
  return typeof value === 'string' && value.length > 0;
}

const GEOMETRY_MESSAGES = {
  x: 'Invalid canvas node x',
  y: 'Invalid canvas node y',
  width: 'Invalid canvas node width',
  height: 'Invalid canvas node height',
} as const;

/** The message of the first rule a node breaks, or null when it passes. */
export function canvasNodeProblem(node: unknown): string | null {
  if (!isPlainObject(node) || !nonEmptyString(node.id)) return 'Invalid canvas node id';
  const type = node.type;
  if (type !== 'text' && type !== 'file' && type !== 'link' && type !== 'group') return 'Invalid canvas node type';
  for (const key of CANVAS_NODE_GEOMETRY_KEYS) {
    if (!Number.isSafeInteger(node[key])) return GEOMETRY_MESSAGES[key];
  }
  if ((node.width as number) <= 0 || (node.height as number) <= 0) return 'Invalid canvas node size';
  if (type === 'text' && typeof node.text !== 'string') return 'Invalid text';
  const kind = node.kind;
  if (kind !== undefined && (type !== 'text' || (kind !== 'sticky' && kind !== 'shape' && kind !== 'draw'))) {
    return 'Invalid canvas node kind';
  }
  if (kind === 'shape' && !CANVAS_SHAPES.includes(node.shape as CanvasShape)) return 'Invalid canvas node shape';
  if (kind === 'draw' && !validDrawing(node.points, node.strokeWidth)) return 'Invalid canvas drawing';
  if (type === 'file' && !nonEmptyString(node.file)) return 'Invalid file';
  if (type === 'link' && !nonEmptyString(node.url)) return 'Invalid link';
  return null;
}

function validDrawing(points: unknown, strokeWidth: unknown): boolean {
  if (!Array.isArray(points)) return false;
  const count = points.length;
  if (count < 2 || count > MAX_DRAWING_NUMBERS || count % 2 !== 0) return false;
  for (let i = 0; i < count; i += 1) {
    const value = points[i];
    if (typeof value !== 'number' || !Number.isFinite(value)) return false;
  }
  if (strokeWidth !== undefined) {
    if (typeof strokeWidth !== 'number' || !(strokeWidth > 0 && strokeWidth <= MAX_STROKE_WIDTH)) return false;
  }
  return true;
}

/** The message of the first rule an edge breaks on its own (ends not looked up), or null. */
export function canvasEdgeProblem(edge: unknown): string | null {
  if (!isPlainObject(edge) || !nonEmptyString(edge.id) || !nonEmptyString(edge.fromNode) || !nonEmptyString(edge.toNode)) {
    return 'Invalid canvas edge';
  }
  return null;
}

/** Checks one node; throws the message of the first broken rule. */
export function validateCanvasNode(node: unknown): asserts node is CanvasNode {
  const problem = canvasNodeProblem(node);
  if (problem !== null) throw new Error(problem);
}

/** Checks one edge on its own; throws "Invalid canvas edge". */
export function validateCanvasEdge(edge: unknown): asserts edge is CanvasEdge {
  const problem = canvasEdgeProblem(edge);
  if (problem !== null) throw new Error(problem);
}

/**
 * Checks a parsed value as a whole document: every node (each with its
 * duplicate test) before any edge, the first broken rule wins. Returns a copy
 * of the top level with `nodes` and `edges` set; items are the values given.
 */
export function checkCanvasDocument(value: unknown): CanvasDocument {
  if (!isPlainObject(value)) throw new Error('Invalid canvas');
  const rawNodes = value.nodes ?? [];
  const rawEdges = value.edges ?? [];
  if (!Array.isArray(rawNodes) || !Array.isArray(rawEdges)) throw new Error('Invalid canvas arrays');
  const nodeIds = new Set<string>();
  for (const node of rawNodes) {
    validateCanvasNode(node);
    if (nodeIds.has(node.id)) throw new Error('Duplicate canvas node id');
    nodeIds.add(node.id);
  }
  const edgeIds = new Set<string>();
  for (const edge of rawEdges) {
    validateCanvasEdge(edge);
    if (edgeIds.has(edge.id)) throw new Error('Duplicate canvas edge id');
    edgeIds.add(edge.id);
    if (!nodeIds.has(edge.fromNode) || !nodeIds.has(edge.toNode)) throw new Error('Invalid canvas dangling edge');
  }
  const result: Record<string, unknown> = { ...value };
  result.nodes = rawNodes;
  result.edges = rawEdges;
  return result as CanvasDocument;
}

/** Parses and checks a canvas text; throws the JSON parser's error or the first broken rule. */
export function parseCanvasJson(text: string): CanvasDocument {
  return checkCanvasDocument(JSON.parse(text));
}

export function cardForm(node: Pick<CanvasNode, 'type' | 'kind'>): CanvasCardForm {
  if (node.type === 'text') {
    if (node.kind === 'sticky' || node.kind === 'shape' || node.kind === 'draw') return node.kind;
    return 'note';
  }
  return node.type;
}

/** Catalog keys (namespace `Canvas`) of the card forms. */
export const CANVAS_FORM_CATALOG_KEYS: Record<CanvasCardForm, string> = {
  note: 'textNode',
  sticky: 'stickyNode',
  shape: 'shapeNode',
  draw: 'drawNode',
  file: 'fileNode',
  link: 'linkNode',
  group: 'groupNode',
};

export interface CanvasPreset {
  value: string;
  color: string;
  /** Catalog key in the namespace `Canvas`. */
  key: string;
}

export const CANVAS_PALETTE: readonly CanvasPreset[] = [
  { value: '1', color: '#fb464c', key: 'colorRed' },
  { value: '2', color: '#e9973f', key: 'colorOrange' },
  { value: '3', color: '#e0de71', key: 'colorYellow' },
  { value: '4', color: '#44cf6e', key: 'colorGreen' },
  { value: '5', color: '#53dfdd', key: 'colorCyan' },
  { value: '6', color: '#a882ff', key: 'colorPurple' },
];
/** Catalog key of "no colour", which removes the field. */
export const CANVAS_DEFAULT_COLOR_KEY = 'colorDefault';
export const STICKY_DEFAULT_COLOR = '3';

const HEX_COLOR = /^#[0-9a-fA-F]{6}$/;

/** A preset or a six-digit hex colour as a hex colour (kept as written); anything else is no colour. */
export function resolveCanvasColor(value: unknown): string | undefined {
  if (typeof value !== 'string') return undefined;
  if (value.length === 1) return CANVAS_PALETTE.find((preset) => preset.value === value)?.color;
  return HEX_COLOR.test(value) ? value : undefined;
}

export interface CanvasPoint {
  x: number;
  y: number;
}

export const CANVAS_CARD_SIZES = {
  note: { width: 260, height: 160 },
  file: { width: 260, height: 160 },
  link: { width: 260, height: 160 },
  group: { width: 260, height: 160 },
  sticky: { width: 200, height: 200 },
  shape: { width: 200, height: 140 },
} as const;

/** The address a new link card starts with: a secure web address's bare scheme prefix. */
export const NEW_LINK_URL = 'https://';
export const NEW_FILE_PATH = 'README.md';

/** Corner of a card of the given size centred on a point, halves rounded upward. */
export function centredCorner(at: CanvasPoint, width: number, height: number): CanvasPoint {
  return { x: Math.round(at.x - width / 2), y: Math.round(at.y - height / 2) };
}

/** A new note, file, link or group card centred on a point, its fields in their fixed order. */
export function newCanvasCard(form: 'note' | 'file' | 'link' | 'group', id: string, at: CanvasPoint): CanvasNode {
  const { width, height } = CANVAS_CARD_SIZES[form];
  const { x, y } = centredCorner(at, width, height);
  switch (form) {
    case 'note':
      return { id, type: 'text', x, y, width, height, text: '' };
    case 'file':
      return { id, type: 'file', x, y, width, height, file: NEW_FILE_PATH };
    case 'link':
      return { id, type: 'link', x, y, width, height, url: NEW_LINK_URL };
    case 'group':
      return { id, type: 'group', x, y, width, height, label: '' };
  }
}

export interface FormCardOptions {
  id: string;
  /** Centre of a sticky note or a shape. */
  at?: CanvasPoint;
  text?: string;
  shape?: CanvasShape;
  color?: string;
  /** A drawing's stroke in board coordinates, flattened x0, y0, x1, y1, …. */
  points?: readonly number[];
  strokeWidth?: number;
}

/** A new sticky note, shape or drawing as the editor creates it. */
export function buildFormCard(form: 'sticky' | 'shape' | 'draw', options: FormCardOptions): CanvasNode {
  const { id } = options;
  const text = options.text ?? '';
  const at = options.at ?? { x: 0, y: 0 };
  if (form === 'sticky') {
    const { width, height } = CANVAS_CARD_SIZES.sticky;
    const { x, y } = centredCorner(at, width, height);
    return { id, type: 'text', kind: 'sticky', text, x, y, width, height, color: options.color ?? STICKY_DEFAULT_COLOR };
  }
  if (form === 'shape') {
    const { width, height } = CANVAS_CARD_SIZES.shape;
    const { x, y } = centredCorner(at, width, height);
    const node: CanvasNode = { id, type: 'text', kind: 'shape', text, x, y, width, height, shape: options.shape ?? 'rect' };
    if (options.color !== undefined) node.color = options.color;
    return node;
  }
  const stroke = options.points ?? [];
  const strokeWidth = options.strokeWidth ?? DEFAULT_STROKE_WIDTH;
  if (stroke.length < 2 || stroke.length % 2 !== 0 || !stroke.every((v) => Number.isFinite(v))) {
    throw new Error('Invalid canvas drawing');
  }
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (let i = 0; i < stroke.length; i += 2) {
    minX = Math.min(minX, stroke[i]);
    maxX = Math.max(maxX, stroke[i]);
    minY = Math.min(minY, stroke[i + 1]);
    maxY = Math.max(maxY, stroke[i + 1]);
  }
  const half = Math.ceil(strokeWidth / 2);
  const left = Math.floor(minX) - half;
  const top = Math.floor(minY) - half;
  const right = Math.ceil(maxX) + half;
  const bottom = Math.ceil(maxY) + half;
  const points = stroke.map((value, i) => Math.round((value - (i % 2 === 0 ? left : top)) * 10) / 10);
  const node: CanvasNode = {
    id,
    type: 'text',
    kind: 'draw',
    text: '',
    x: left,
    y: top,
    width: Math.max(1, right - left),
    height: Math.max(1, bottom - top),
    points,
    strokeWidth,
  };
  if (options.color !== undefined) node.color = options.color;
  return node;
}

/** A text in which key order never matters: object keys sorted by code unit, no spaces. */
export function canonicalJson(value: unknown): string {
  if (value === undefined) return 'undefined';
  if (Array.isArray(value)) return `[${value.map(canonicalJson).join(',')}]`;
  if (isPlainObject(value)) {
    const keys = Object.keys(value).sort();
    return `{${keys.map((key) => `${JSON.stringify(key)}:${canonicalJson(value[key])}`).join(',')}}`;
  }
  return JSON.stringify(value);
}

const LABEL_FIELDS = ['label', 'text', 'file', 'url'] as const;
const LABEL_MAX = 80;

/** A short title of a card: its first non-blank label, text, path or address, first line, 80 code units. */
export function canvasCardLabel(node: Partial<CanvasNode> | null | undefined, fallback: string): string {
  if (!node) return fallback;
  for (const field of LABEL_FIELDS) {
    const value = node[field];
    if (typeof value !== 'string' || value.trim() === '') continue;
    let label = value.trim();
    const lineBreak = label.search(/[\r\n]/);
    if (lineBreak >= 0) label = label.slice(0, lineBreak);
    if (label.length > LABEL_MAX) {
      label = label.slice(0, LABEL_MAX);
      const last = label.charCodeAt(label.length - 1);
      if (last >= 0xd800 && last <= 0xdbff) label = label.slice(0, -1);
    }
    return label;
  }
  return fallback;
}

const SEARCH_FIELDS = ['text', 'file', 'url', 'label'] as const;

/** The cards, in document order, whose text, path, address or label holds the query (NFC, lower case). */
export function searchCanvasCards(document: Pick<CanvasDocument, 'nodes'>, query: string): CanvasNode[] {
  const needle = query.trim().normalize('NFC').toLowerCase();
  if (needle === '') return [];
  return document.nodes.filter((node) =>
    SEARCH_FIELDS.some((field) => {
      const value = node[field];
      return typeof value === 'string' && value.normalize('NFC').toLowerCase().includes(needle);
    }),
  );
}

function exportNode(node: CanvasNode): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const key of Object.keys(node)) {
    if (key === 'x' || key === 'y' || key === 'width' || key === 'height') continue;
    setOwn(out, key, node[key]);
  }
  for (const key of CANVAS_NODE_GEOMETRY_KEYS) setOwn(out, key, node[key]);
  return out;
}

function exportEdge(edge: CanvasEdge): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const key of Object.keys(edge)) {
    if ((CANVAS_EDGE_ENDPOINT_KEYS as readonly string[]).includes(key)) continue;
    setOwn(out, key, edge[key]);
  }
  for (const key of CANVAS_EDGE_ENDPOINT_KEYS) {
    if (edge[key] !== undefined) setOwn(out, key, edge[key]);
  }
  return out;
}

/**
 * The export text: two-space JSON without a trailing line break; extension
 * keys first, then `nodes`, then `edges`; a node's own fields before x, y,
 * width, height; an edge's own fields before its endpoint fields.
 */
export function exportCanvasJson(document: CanvasDocument): string {
  const out: Record<string, unknown> = {};
  for (const key of Object.keys(document)) {
    if (key !== 'nodes' && key !== 'edges') setOwn(out, key, document[key]);
  }
  out.nodes = document.nodes.map(exportNode);
  out.edges = document.edges.map(exportEdge);
  return JSON.stringify(out, null, 2);
}

/** File name of a downloaded export: the last segment of the canvas path, or "canvas.canvas". */
export function canvasExportFileName(path: string): string {
  const last = path.split('/').pop() ?? '';
  return last === '' ? 'canvas.canvas' : last;
}

export const CANVAS_EXPORT_MEDIA_TYPE = 'application/json';

export interface CanvasClipboardSelection {
  format: typeof CANVAS_CLIPBOARD_FORMAT;
  nodes: CanvasNode[];
  edges: CanvasEdge[];
}

/** Whether a received canvas serialises within the 1,000,000-character limit. */
export function canvasWithinSizeLimit(document: CanvasDocument): boolean {
  return JSON.stringify(document).length <= CANVAS_MAX_DOCUMENT_CHARS;
}

/** Whether an imported file's size is within the 1,000,000-byte limit. */
export function importWithinSizeLimit(byteLength: number): boolean {
  return byteLength <= CANVAS_MAX_IMPORT_BYTES;
}
