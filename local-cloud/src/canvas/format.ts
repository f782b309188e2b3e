// Canvas documents as the service receives and writes them: JSON Canvas nodes and edges (with the
// sticky, shape and drawing forms on text nodes). A received document passes whole or is refused
// whole; unknown keys are kept at every level, `__proto__` included, as plain data.

export interface CanvasDocument {
  nodes: Array<Record<string, unknown> & { id: string; type: string }>;
  edges: Array<Record<string, unknown> & { id: string; fromNode: string; toNode: string }>;
  [key: string]: unknown;
}

const GEOMETRY = ['x', 'y', 'width', 'height'] as const;
const ENDPOINTS = ['fromNode', 'fromSide', 'toNode', 'toSide'] as const;
const SHAPES = ['rect', 'rounded', 'ellipse', 'diamond'];
const MAX_DRAWING_NUMBERS = 20_000;
const MAX_STROKE_WIDTH = 64;
/** Longest canvas text the service accepts or hands out. */
export const MAX_CANVAS_CHARS = 1_000_000;

export function setOwn(target: Record<string, unknown>, key: string, value: unknown): void {
  if (key === '__proto__') Object.defineProperty(target, key, { value, enumerable: true, writable: true, configurable: true });
  else target[key] = value;
}

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

const nonEmpty = (v: unknown): v is string => typeof v === 'string' && v.length > 0;

function validDrawing(points: unknown, strokeWidth: unknown): boolean {
  if (!Array.isArray(points) || points.length < 2 || points.length > MAX_DRAWING_NUMBERS || points.length % 2 !== 0) return false;
  if (!points.every((v) => typeof v === 'number' && Number.isFinite(v))) return false;
  return strokeWidth === undefined || (typeof strokeWidth === 'number' && strokeWidth > 0 && strokeWidth <= MAX_STROKE_WIDTH);
}

/** The first rule a node breaks, or null. */
export function nodeProblem(node: unknown): string | null {
  if (!isPlainObject(node) || !nonEmpty(node.id)) return 'Invalid canvas node id';
  const type = node.type;
  if (type !== 'text' && type !== 'file' && type !== 'link' && type !== 'group') return 'Invalid canvas node type';
  for (const key of GEOMETRY) if (!Number.isSafeInteger(node[key])) return `Invalid canvas node ${key}`;
  if ((node.width as number) <= 0 || (node.height as number) <= 0) return 'Invalid canvas node size';
  if (type === 'text' && typeof node.text !== 'string') return 'Invalid text';
  const kind = node.kind;
  if (kind !== undefined && (type !== 'text' || (kind !== 'sticky' && kind !== 'shape' && kind !== 'draw'))) return 'Invalid canvas node kind';
  if (kind === 'shape' && !SHAPES.includes(node.shape as string)) return 'Invalid canvas node shape';
  if (kind === 'draw' && !validDrawing(node.points, node.strokeWidth)) return 'Invalid canvas drawing';
  if (type === 'file' && !nonEmpty(node.file)) return 'Invalid file';
  if (type === 'link' && !nonEmpty(node.url)) return 'Invalid link';
  return null;
}

export function edgeProblem(edge: unknown): string | null {
  if (!isPlainObject(edge) || !nonEmpty(edge.id) || !nonEmpty(edge.fromNode) || !nonEmpty(edge.toNode)) return 'Invalid canvas edge';
  return null;
}

/** Checks a parsed value as a whole canvas; throws the first broken rule. */
export function checkCanvas(value: unknown): CanvasDocument {
  if (!isPlainObject(value)) throw new Error('Invalid canvas');
  const nodes = value.nodes ?? [];
  const edges = value.edges ?? [];
  if (!Array.isArray(nodes) || !Array.isArray(edges)) throw new Error('Invalid canvas arrays');
  const nodeIds = new Set<string>();
  for (const node of nodes) {
    const problem = nodeProblem(node);
    if (problem) throw new Error(problem);
    if (nodeIds.has(node.id)) throw new Error('Duplicate canvas node id');
    nodeIds.add(node.id);
  }
  const edgeIds = new Set<string>();
  for (const edge of edges) {
    const problem = edgeProblem(edge);
    if (problem) throw new Error(problem);
    if (edgeIds.has(edge.id)) throw new Error('Duplicate canvas edge id');
    edgeIds.add(edge.id);
    if (!nodeIds.has(edge.fromNode) || !nodeIds.has(edge.toNode)) throw new Error('Invalid canvas dangling edge');
  }
  const result: Record<string, unknown> = { ...value };
  result.nodes = nodes;
  result.edges = edges;
  return result as CanvasDocument;
}

export function parseCanvas(text: string): CanvasDocument {
  return checkCanvas(JSON.parse(text));
}

/**
 * The file form: two-space JSON without a final line break; extension keys, then nodes (own
 * fields before x, y, width, height), then edges (own fields before the endpoint fields).
 */
export function exportCanvas(document: CanvasDocument): string {
  const out: Record<string, unknown> = {};
  for (const key of Object.keys(document)) if (key !== 'nodes' && key !== 'edges') setOwn(out, key, document[key]);
  out.nodes = document.nodes.map((node) => {
    const n: Record<string, unknown> = {};
    for (const key of Object.keys(node)) if (!(GEOMETRY as readonly string[]).includes(key)) setOwn(n, key, node[key]);
    for (const key of GEOMETRY) setOwn(n, key, node[key]);
    return n;
  });
  out.edges = document.edges.map((edge) => {
    const e: Record<string, unknown> = {};
    for (const key of Object.keys(edge)) if (!(ENDPOINTS as readonly string[]).includes(key)) setOwn(e, key, edge[key]);
    for (const key of ENDPOINTS) if (edge[key] !== undefined) setOwn(e, key, edge[key]);
    return e;
  });
  return JSON.stringify(out, null, 2);
}

/** A canvas path under docs/: ".canvas" file, no backslash or NUL, no empty or dot segment. */
export function checkCanvasPath(path: unknown): string | null {
  if (typeof path !== 'string' || !path.startsWith('docs/') || !path.endsWith('.canvas')) return null;
  if (path.includes('\\') || /[\u0000-\u001f\u007f]/.test(path) || path.length > 1024) return null;
  const segments = path.split('/');
  if (segments.some((s) => s === '' || s.startsWith('.') || s.includes(':'))) return null;
  return segments.length >= 2 && segments[segments.length - 1] !== '.canvas' ? path : null;
}
