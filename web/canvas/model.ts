import * as Y from 'yjs';
import {
  CANVAS_CLIPBOARD_FORMAT,
  CANVAS_CLIPBOARD_MAX_CHARS,
  CANVAS_EDGE_ENDPOINT_KEYS,
  CANVAS_ENDS,
  CANVAS_LINE_STYLES,
  CANVAS_SIDES,
  checkCanvasDocument,
  isPlainObject,
  resolveCanvasColor,
  setOwn,
  validateCanvasEdge,
  validateCanvasNode,
  type CanvasDocument,
  type CanvasEdge,
  type CanvasNode,
  type CanvasPoint,
} from '../app/canvas/format';

/**
 * The collaborative canvas: one Yjs document per open canvas. The layout is
 * shared with the cloud service, which builds every canvas's first state:
 * never change a name or a reserved key here.
 */
export const NODES_MAP = 'canvas:nodes';
export const EDGES_MAP = 'canvas:edges';
export const DELETED_NODES_MAP = 'canvas:deletedNodes';
export const DELETED_EDGES_MAP = 'canvas:deletedEdges';
export const META_MAP = 'canvas:meta';
export const EXTENSION_PREFIX = 'extension:';

export const POSITION_KEY = '\0position';
export const SIZE_KEY = '\0size';
export const RANK_KEY = '\0rank';
export const ENDPOINTS_KEY = '\0endpoints';

export const FIRST_RANK = 'P';

export interface CanvasMaps {
  nodes: Y.Map<Y.Map<unknown>>;
  edges: Y.Map<Y.Map<unknown>>;
  deletedNodes: Y.Map<boolean>;
  deletedEdges: Y.Map<boolean>;
  meta: Y.Map<unknown>;
}

export function canvasMaps(doc: Y.Doc): CanvasMaps {
  return {
    nodes: doc.getMap(NODES_MAP),
    edges: doc.getMap(EDGES_MAP),
    deletedNodes: doc.getMap(DELETED_NODES_MAP),
    deletedEdges: doc.getMap(DELETED_EDGES_MAP),
    meta: doc.getMap(META_MAP),
  };
}

/** A plain JSON value as a private copy; objects and arrays go through JSON (own `__proto__` stays data). */
export function copyJson<T>(value: T): T {
  if (typeof value !== 'object' || value === null) return value;
  return JSON.parse(JSON.stringify(value)) as T;
}

/** A copy of a value already stored as JSON (read out of the document); own `__proto__` stays data. */
function cloneStored(value: unknown): unknown {
  if (typeof value !== 'object' || value === null) return value;
  if (Array.isArray(value)) {
    const out = new Array<unknown>(value.length);
    for (let i = 0; i < value.length; i += 1) out[i] = cloneStored(value[i]);
    return out;
  }
  if (value instanceof Uint8Array) return value.slice();
  const out: Record<string, unknown> = {};
  const source = value as Record<string, unknown>;
  for (const key of Object.keys(source)) setOwn(out, key, cloneStored(source[key]));
  return out;
}

function readValue(value: unknown): unknown {
  if (value instanceof Y.Text) return value.toString();
  if (value instanceof Y.AbstractType) return value.toJSON();
  return cloneStored(value);
}

/** The rank just above the given one. */
export function rankAfter(rank: string): string {
  for (let i = 0; i < rank.length; i += 1) {
    const code = rank.charCodeAt(i);
    if (code < 126) return rank.slice(0, i) + String.fromCharCode(code + 1);
  }
  return `${rank}P`;
}

/** A rank just below the given one; fails below a rank of only "!". */
export function rankBefore(rank: string): string {
  for (let i = 0; i < rank.length; i += 1) {
    const code = rank.charCodeAt(i);
    if (code > 33) return `${rank.slice(0, i)}${String.fromCharCode(code - 1)}P`;
  }
  throw new Error('Cannot allocate canvas rank before boundary');
}

function compareCodeUnits(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/**
 * A nested map as a plain object with every key (reserved ones included),
 * shared texts read as their string and plain values copied.
 */
export function rawItem(map: Y.Map<unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  map.forEach((value, key) => setOwn(out, key, readValue(value)));
  return out;
}

/** A live node read straight from its nested map (what nodeFromRaw of rawItem gives), with its rank. */
function readNodeItem(map: Y.Map<unknown>): { node: Record<string, unknown>; rank: string } {
  const node: Record<string, unknown> = {};
  let position: unknown;
  let size: unknown;
  let rank = '';
  map.forEach((value, key) => {
    if (key === POSITION_KEY) position = value;
    else if (key === SIZE_KEY) size = value;
    else if (key === RANK_KEY) rank = typeof value === 'string' ? value : '';
    else setOwn(node, key, readValue(value));
  });
  const at = isPlainObject(position) ? position : {};
  const box = isPlainObject(size) ? size : {};
  node.x = at.x;
  node.y = at.y;
  node.width = box.width;
  node.height = box.height;
  return { node, rank };
}

/** A node's stored fields followed by its geometry, as read from its raw item. */
export function nodeFromRaw(raw: Record<string, unknown>): Record<string, unknown> {
  const node: Record<string, unknown> = {};
  for (const key of Object.keys(raw)) {
    if (key === POSITION_KEY || key === SIZE_KEY || key === RANK_KEY) continue;
    setOwn(node, key, raw[key]);
  }
  const position = isPlainObject(raw[POSITION_KEY]) ? raw[POSITION_KEY] : {};
  const size = isPlainObject(raw[SIZE_KEY]) ? raw[SIZE_KEY] : {};
  node.x = position.x;
  node.y = position.y;
  node.width = size.width;
  node.height = size.height;
  return node;
}

/** An edge's stored fields followed by its endpoint fields, as read from its raw item. */
export function edgeFromRaw(raw: Record<string, unknown>): Record<string, unknown> {
  const edge: Record<string, unknown> = {};
  for (const key of Object.keys(raw)) {
    if (key !== ENDPOINTS_KEY) setOwn(edge, key, raw[key]);
  }
  const endpoints = raw[ENDPOINTS_KEY];
  if (isPlainObject(endpoints)) {
    for (const key of Object.keys(endpoints)) setOwn(edge, key, endpoints[key]);
  }
  return edge;
}

export function rankOf(raw: Record<string, unknown>): string {
  const rank = raw[RANK_KEY];
  return typeof rank === 'string' ? rank : '';
}

/** An edge read straight from its nested map (what edgeFromRaw of rawItem gives). */
function readEdgeItem(map: Y.Map<unknown>): Record<string, unknown> {
  const edge: Record<string, unknown> = {};
  let endpoints: unknown;
  map.forEach((value, key) => {
    if (key === ENDPOINTS_KEY) endpoints = value;
    else setOwn(edge, key, readValue(value));
  });
  if (isPlainObject(endpoints)) {
    for (const key of Object.keys(endpoints)) setOwn(edge, key, cloneStored(endpoints[key]));
  }
  return edge;
}

/** The raw items of a document: every node and edge ever created, with the tombstone sets. */
export interface CanvasRaw {
  nodes: Map<string, Record<string, unknown>>;
  edges: Map<string, Record<string, unknown>>;
  deletedNodes: Set<string>;
  deletedEdges: Set<string>;
}

export function readCanvasRaw(doc: Y.Doc): CanvasRaw {
  const maps = canvasMaps(doc);
  const nodes = new Map<string, Record<string, unknown>>();
  const edges = new Map<string, Record<string, unknown>>();
  for (const [id, map] of maps.nodes.entries()) if (map instanceof Y.Map) nodes.set(id, rawItem(map));
  for (const [id, map] of maps.edges.entries()) if (map instanceof Y.Map) edges.set(id, rawItem(map));
  return {
    nodes,
    edges,
    deletedNodes: new Set(maps.deletedNodes.keys()),
    deletedEdges: new Set(maps.deletedEdges.keys()),
  };
}

/**
 * Nodes and edges of raw items, read the way `readCanvas` reads them: live
 * nodes checked and sorted by rank then id; live edges checked, kept when
 * both ends are live, sorted by id.
 */
export function canvasItemsFromRaw(raw: CanvasRaw): { nodes: CanvasNode[]; edges: CanvasEdge[] } {
  const ranked: { node: CanvasNode; rank: string }[] = [];
  for (const [id, item] of raw.nodes) {
    if (raw.deletedNodes.has(id)) continue;
    const node = nodeFromRaw(item);
    validateCanvasNode(node);
    ranked.push({ node, rank: rankOf(item) });
  }
  const edges: Record<string, unknown>[] = [];
  for (const [id, item] of raw.edges) if (!raw.deletedEdges.has(id)) edges.push(edgeFromRaw(item));
  return finishRead(ranked, edges);
}

function finishRead(
  ranked: { node: CanvasNode; rank: string }[],
  liveEdges: Record<string, unknown>[],
): { nodes: CanvasNode[]; edges: CanvasEdge[] } {
  ranked.sort((a, b) => compareCodeUnits(a.rank, b.rank) || compareCodeUnits(a.node.id, b.node.id));
  const nodes = ranked.map((entry) => entry.node);
  const live = new Set(nodes.map((node) => node.id));
  const edges: CanvasEdge[] = [];
  for (const edge of liveEdges) {
    validateCanvasEdge(edge);
    if (live.has(edge.fromNode) && live.has(edge.toNode)) edges.push(edge);
  }
  edges.sort((a, b) => compareCodeUnits(a.id, b.id));
  return { nodes, edges };
}

/** The canvas as a document: extension keys, then the live nodes, then the live edges. */
export function readCanvas(doc: Y.Doc): CanvasDocument {
  const maps = canvasMaps(doc);
  const result: Record<string, unknown> = {};
  for (const [key, value] of maps.meta.entries()) {
    if (key.startsWith(EXTENSION_PREFIX)) {
      setOwn(result, key.slice(EXTENSION_PREFIX.length), value instanceof Y.AbstractType ? value.toJSON() : copyJson(value));
    }
  }
  const ranked: { node: CanvasNode; rank: string }[] = [];
  maps.nodes.forEach((map, id) => {
    if (maps.deletedNodes.has(id) || !(map instanceof Y.Map)) return;
    const { node, rank } = readNodeItem(map);
    validateCanvasNode(node);
    ranked.push({ node, rank });
  });
  const liveEdges: Record<string, unknown>[] = [];
  maps.edges.forEach((map, id) => {
    if (maps.deletedEdges.has(id) || !(map instanceof Y.Map)) return;
    liveEdges.push(readEdgeItem(map));
  });
  const { nodes, edges } = finishRead(ranked, liveEdges);
  result.nodes = nodes;
  result.edges = edges;
  return result as CanvasDocument;
}

function liveNodeMap(maps: CanvasMaps, id: string): Y.Map<unknown> | undefined {
  if (maps.deletedNodes.has(id)) return undefined;
  const map = maps.nodes.get(id);
  return map instanceof Y.Map ? map : undefined;
}

function liveEdgeMap(maps: CanvasMaps, id: string): Y.Map<unknown> | undefined {
  if (maps.deletedEdges.has(id)) return undefined;
  const map = maps.edges.get(id);
  return map instanceof Y.Map ? map : undefined;
}

/** Whether a node id is live: stored and not tombstoned. */
export function isLiveCanvasNode(doc: Y.Doc, id: string): boolean {
  return liveNodeMap(canvasMaps(doc), id) !== undefined;
}

function liveRanks(maps: CanvasMaps): string[] {
  const ranks: string[] = [];
  for (const [id, map] of maps.nodes.entries()) {
    if (maps.deletedNodes.has(id) || !(map instanceof Y.Map)) continue;
    const rank = map.get(RANK_KEY);
    ranks.push(typeof rank === 'string' ? rank : '');
  }
  return ranks.sort(compareCodeUnits);
}

function topRank(maps: CanvasMaps): string {
  const ranks = liveRanks(maps);
  return ranks.length === 0 ? FIRST_RANK : rankAfter(ranks[ranks.length - 1]);
}

function nodeIdUsed(maps: CanvasMaps, id: string): boolean {
  return maps.nodes.has(id) || maps.deletedNodes.has(id);
}

function edgeIdUsed(maps: CanvasMaps, id: string): boolean {
  return maps.edges.has(id) || maps.deletedEdges.has(id);
}

function nodeItem(node: CanvasNode, rank: string): Y.Map<unknown> {
  const map = new Y.Map<unknown>();
  for (const key of Object.keys(node)) {
    if (key === 'x' || key === 'y' || key === 'width' || key === 'height') continue;
    const value = node[key];
    if (value === undefined) continue;
    if (key === 'text' && node.type === 'text') map.set(key, new Y.Text(value as string));
    else map.set(key, copyJson(value));
  }
  map.set(POSITION_KEY, { x: node.x, y: node.y });
  map.set(SIZE_KEY, { width: node.width, height: node.height });
  map.set(RANK_KEY, rank);
  return map;
}

function edgeItem(edge: CanvasEdge): Y.Map<unknown> {
  const map = new Y.Map<unknown>();
  const endpoints: Record<string, unknown> = {};
  for (const key of Object.keys(edge)) {
    const value = edge[key];
    if (value === undefined) continue;
    if ((CANVAS_EDGE_ENDPOINT_KEYS as readonly string[]).includes(key)) endpoints[key] = value;
    else map.set(key, copyJson(value));
  }
  map.set(ENDPOINTS_KEY, endpoints);
  return map;
}

function insertNode(maps: CanvasMaps, node: CanvasNode, rank: string): void {
  maps.nodes.set(node.id, nodeItem(node, rank));
}

/** Adds a card, on top of the stack unless a rank is given. */
export function addCanvasNode(doc: Y.Doc, node: CanvasNode, rank?: string): void {
  validateCanvasNode(node);
  const maps = canvasMaps(doc);
  if (nodeIdUsed(maps, node.id)) throw new Error('Node id already used');
  if (rank !== undefined && typeof rank !== 'string') throw new Error('Invalid canvas rank');
  doc.transact(() => insertNode(maps, node, rank ?? topRank(maps)));
}

/** Adds a connection between two live cards. */
export function addCanvasEdge(doc: Y.Doc, edge: CanvasEdge): void {
  validateCanvasEdge(edge);
  const maps = canvasMaps(doc);
  if (!liveNodeMap(maps, edge.fromNode) || !liveNodeMap(maps, edge.toNode)) throw new Error('Invalid canvas dangling edge');
  if (edgeIdUsed(maps, edge.id)) throw new Error('Edge id already used');
  doc.transact(() => maps.edges.set(edge.id, edgeItem(edge)));
}

export function moveCanvasNode(doc: Y.Doc, id: string, position: CanvasPoint): void {
  if (!Number.isSafeInteger(position?.x) || !Number.isSafeInteger(position?.y)) throw new Error('Invalid position');
  const map = liveNodeMap(canvasMaps(doc), id);
  if (!map) throw new Error('Canvas node not found');
  doc.transact(() => map.set(POSITION_KEY, { x: position.x, y: position.y }));
}

export function deleteCanvasNode(doc: Y.Doc, id: string): void {
  const maps = canvasMaps(doc);
  if (!liveNodeMap(maps, id)) throw new Error('Canvas node not found');
  doc.transact(() => maps.deletedNodes.set(id, true));
}

const PATCH_FORBIDDEN = new Set(['id', 'type', 'text']);

/** Sets fields of a card (never removes one); geometry goes into the reserved keys. */
export function patchCanvasNode(doc: Y.Doc, id: string, patch: Record<string, unknown>): void {
  const map = liveNodeMap(canvasMaps(doc), id);
  if (!map) throw new Error('Canvas node not found');
  const keys = Object.keys(patch).filter((key) => patch[key] !== undefined);
  if (keys.some((key) => PATCH_FORBIDDEN.has(key) || key.startsWith('\0'))) throw new Error('Invalid canvas node patch');
  const node = nodeFromRaw(rawItem(map));
  for (const key of keys) setOwn(node, key, patch[key]);
  validateCanvasNode(node);
  doc.transact(() => {
    if (keys.includes('x') || keys.includes('y')) map.set(POSITION_KEY, { x: node.x, y: node.y });
    if (keys.includes('width') || keys.includes('height')) map.set(SIZE_KEY, { width: node.width, height: node.height });
    for (const key of keys) {
      if (key === 'x' || key === 'y' || key === 'width' || key === 'height') continue;
      map.set(key, copyJson(patch[key]));
    }
  });
}

const EDGE_OPTION_VALUES: Record<string, readonly string[] | null> = {
  label: null,
  fromSide: CANVAS_SIDES,
  toSide: CANVAS_SIDES,
  fromEnd: CANVAS_ENDS,
  toEnd: CANVAS_ENDS,
  lineStyle: CANVAS_LINE_STYLES,
};

/**
 * Sets or (with null) removes one option of a connection: its label, a side,
 * an end or the line style. No other key may be written this way.
 */
export function setCanvasEdgeOption(doc: Y.Doc, edgeId: string, key: string, value: string | null): void {
  const map = liveEdgeMap(canvasMaps(doc), edgeId);
  if (!map) throw new Error('Canvas edge not found');
  if (!Object.prototype.hasOwnProperty.call(EDGE_OPTION_VALUES, key)) throw new Error('Invalid canvas edge option');
  if (value !== null) {
    const allowed = EDGE_OPTION_VALUES[key];
    if (typeof value !== 'string' || (allowed !== null && !allowed.includes(value))) {
      throw new Error('Invalid canvas edge option');
    }
  }
  doc.transact(() => {
    if (key === 'fromSide' || key === 'toSide') {
      const stored = map.get(ENDPOINTS_KEY);
      const endpoints: Record<string, unknown> = isPlainObject(stored) ? copyJson(stored) : {};
      if (value === null) delete endpoints[key];
      else endpoints[key] = value;
      map.set(ENDPOINTS_KEY, endpoints);
    } else if (value === null) {
      map.delete(key);
    } else {
      map.set(key, value);
    }
  });
}

export function deleteCanvasEdge(doc: Y.Doc, id: string): void {
  const maps = canvasMaps(doc);
  if (!liveEdgeMap(maps, id)) throw new Error('Canvas edge not found');
  doc.transact(() => maps.deletedEdges.set(id, true));
}

/** Sets (a preset or hex colour) or removes (null) the colour of a card or a connection. */
export function setCanvasColor(doc: Y.Doc, kind: 'node' | 'edge', id: string, color: string | null): void {
  if (color !== null && resolveCanvasColor(color) === undefined) throw new Error('Invalid canvas color');
  const maps = canvasMaps(doc);
  const map = kind === 'node' ? liveNodeMap(maps, id) : kind === 'edge' ? liveEdgeMap(maps, id) : undefined;
  if (!map) throw new Error('Canvas item not found');
  doc.transact(() => {
    if (color === null) map.delete('color');
    else map.set('color', color);
  });
}

/** Brings a card to the front or sends it to the back of the stack. */
export function setCanvasNodeOrder(doc: Y.Doc, id: string, order: 'front' | 'back'): void {
  const maps = canvasMaps(doc);
  const map = liveNodeMap(maps, id);
  if (!map) throw new Error('Canvas node not found');
  if (order !== 'front' && order !== 'back') throw new Error('Invalid canvas node order');
  const ranks = liveRanks(maps);
  const rank = order === 'front' ? rankAfter(ranks[ranks.length - 1]) : rankBefore(ranks[0]);
  doc.transact(() => map.set(RANK_KEY, rank));
}

/** Adds a copy of a card under a new id, moved by the offset, on top of the stack; its connections stay behind. */
export function duplicateCanvasNode(doc: Y.Doc, id: string, newId: string, offset: CanvasPoint): void {
  const map = liveNodeMap(canvasMaps(doc), id);
  if (!map) throw new Error('Canvas node not found');
  const copy = nodeFromRaw(rawItem(map)) as CanvasNode;
  copy.id = newId;
  copy.x = (copy.x as number) + offset.x;
  copy.y = (copy.y as number) + offset.y;
  addCanvasNode(doc, copy);
}

/** The clipboard text of the live cards with the given ids and the connections between them. */
export function copyCanvasSelection(doc: Y.Doc, ids: Iterable<string>): string {
  const given = [...ids];
  const wanted = new Set(given);
  const { nodes, edges } = readCanvas(doc);
  const chosen = nodes.filter((node) => wanted.has(node.id));
  if (chosen.length === 0 || chosen.length < given.length) throw new Error('Canvas selection not found');
  const inner = edges.filter((edge) => wanted.has(edge.fromNode) && wanted.has(edge.toNode));
  const text = JSON.stringify({ format: CANVAS_CLIPBOARD_FORMAT, nodes: chosen, edges: inner });
  if (text.length > CANVAS_CLIPBOARD_MAX_CHARS) throw new Error('Canvas selection too large');
  return text;
}

/**
 * Pastes a clipboard selection under fresh ids, moved by the offset, on top
 * of the stack in clipboard order; returns the new card ids.
 */
export function pasteCanvasSelection(doc: Y.Doc, text: string, offset: CanvasPoint, newId: () => string): string[] {
  if (!Number.isSafeInteger(offset?.x) || !Number.isSafeInteger(offset?.y)) throw new Error('Invalid canvas copy offset');
  if (text.length > CANVAS_CLIPBOARD_MAX_CHARS) throw new Error('Canvas selection too large');
  const parsed: unknown = JSON.parse(text);
  if (
    !isPlainObject(parsed) ||
    parsed.format !== CANVAS_CLIPBOARD_FORMAT ||
    !Array.isArray(parsed.nodes) ||
    !Array.isArray(parsed.edges)
  ) {
    throw new Error('Invalid canvas clipboard');
  }
  const selection = checkCanvasDocument({ nodes: parsed.nodes, edges: parsed.edges });
  if (selection.nodes.length === 0) throw new Error('Canvas selection is empty');
  const maps = canvasMaps(doc);
  const drawn = new Set<string>();
  const draw = (used: (id: string) => boolean): string => {
    const id = newId();
    if (typeof id !== 'string' || id === '' || drawn.has(id) || used(id)) throw new Error('Canvas copy id already used');
    drawn.add(id);
    return id;
  };
  const anyUsed = (id: string) => nodeIdUsed(maps, id) || edgeIdUsed(maps, id);
  const nodeIds = new Map<string, string>();
  for (const node of selection.nodes) nodeIds.set(node.id, draw(anyUsed));
  const edgeIds = selection.edges.map(() => draw(anyUsed));
  const nodes = selection.nodes.map((node) => {
    const copy = copyJson(node);
    copy.id = nodeIds.get(node.id) as string;
    copy.x = node.x + offset.x;
    copy.y = node.y + offset.y;
    validateCanvasNode(copy);
    return copy;
  });
  const edges = selection.edges.map((edge, i) => {
    const copy = copyJson(edge);
    copy.id = edgeIds[i];
    copy.fromNode = nodeIds.get(edge.fromNode) as string;
    copy.toNode = nodeIds.get(edge.toNode) as string;
    validateCanvasEdge(copy);
    return copy;
  });
  doc.transact(() => {
    let rank = topRank(maps);
    for (const node of nodes) {
      insertNode(maps, node, rank);
      rank = rankAfter(rank);
    }
    for (const edge of edges) maps.edges.set(edge.id, edgeItem(edge));
  });
  return nodes.map((node) => node.id);
}

/**
 * Writes a canvas's first state into an empty document in the shared layout:
 * the metadata (initialised, schema version 1, extension keys) and every
 * node and edge, ranked in document order. This is what the service does
 * when it creates a canvas; the editor's own operations never write the
 * metadata.
 */
export function seedCanvasDoc(doc: Y.Doc, canvas: CanvasDocument): void {
  const checked = checkCanvasDocument(canvas);
  const maps = canvasMaps(doc);
  doc.transact(() => {
    maps.meta.set('initialized', true);
    maps.meta.set('schemaVersion', 1);
    for (const key of Object.keys(checked)) {
      if (key !== 'nodes' && key !== 'edges') maps.meta.set(EXTENSION_PREFIX + key, copyJson(checked[key]));
    }
    let rank = FIRST_RANK;
    for (const node of checked.nodes) {
      insertNode(maps, node, rank);
      rank = rankAfter(rank);
    }
    for (const edge of checked.edges) maps.edges.set(edge.id, edgeItem(edge));
  });
}
