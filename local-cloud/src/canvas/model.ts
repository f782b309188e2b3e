import { randomUUID } from 'node:crypto';
import * as Y from 'yjs';
import { checkCanvas, edgeProblem, isPlainObject, nodeProblem, setOwn, type CanvasDocument } from './format.js';

// The shared state of a canvas, in the layout every editor uses: five top-level maps, one nested
// map per node and edge ever created (nothing is removed; deletion sets a tombstone), and the
// metadata the service writes when it builds a canvas's first state.

const NODES = 'canvas:nodes';
const EDGES = 'canvas:edges';
const DELETED_NODES = 'canvas:deletedNodes';
const DELETED_EDGES = 'canvas:deletedEdges';
const META = 'canvas:meta';
const EXTENSION = 'extension:';
const POSITION = '\0position';
const SIZE = '\0size';
const RANK = '\0rank';
const ENDPOINT_KEY = '\0endpoints';
const ENDPOINTS = ['fromNode', 'fromSide', 'toNode', 'toSide'];
const GEOMETRY = ['x', 'y', 'width', 'height'];

function maps(doc: Y.Doc) {
  return {
    nodes: doc.getMap<Y.Map<unknown>>(NODES),
    edges: doc.getMap<Y.Map<unknown>>(EDGES),
    deletedNodes: doc.getMap<boolean>(DELETED_NODES),
    deletedEdges: doc.getMap<boolean>(DELETED_EDGES),
    meta: doc.getMap<unknown>(META),
  };
}

const copy = <T>(value: T): T => (typeof value === 'object' && value !== null ? (JSON.parse(JSON.stringify(value)) as T) : value);

function rankAfter(rank: string): string {
  for (let i = 0; i < rank.length; i++) {
    const code = rank.charCodeAt(i);
    if (code < 126) return rank.slice(0, i) + String.fromCharCode(code + 1);
  }
  return `${rank}P`;
}

function nodeItem(node: Record<string, unknown>, rank: string): Y.Map<unknown> {
  const map = new Y.Map<unknown>();
  for (const key of Object.keys(node)) {
    if (GEOMETRY.includes(key) || node[key] === undefined) continue;
    if (key === 'text' && node.type === 'text') map.set(key, new Y.Text(node[key] as string));
    else map.set(key, copy(node[key]));
  }
  map.set(POSITION, { x: node.x, y: node.y });
  map.set(SIZE, { width: node.width, height: node.height });
  map.set(RANK, rank);
  return map;
}

function edgeItem(edge: Record<string, unknown>): Y.Map<unknown> {
  const map = new Y.Map<unknown>();
  const endpoints: Record<string, unknown> = {};
  for (const key of Object.keys(edge)) {
    if (edge[key] === undefined) continue;
    if (ENDPOINTS.includes(key)) endpoints[key] = edge[key];
    else map.set(key, copy(edge[key]));
  }
  map.set(ENDPOINT_KEY, endpoints);
  return map;
}

/** The first state of a canvas: metadata (initialised, schema version 1, extension keys), nodes in order, edges. */
export function seedCanvasState(canvas: CanvasDocument): Uint8Array {
  const checked = checkCanvas(canvas);
  const doc = new Y.Doc();
  try {
    const m = maps(doc);
    doc.transact(() => {
      m.meta.set('initialized', true);
      m.meta.set('schemaVersion', 1);
      for (const key of Object.keys(checked)) if (key !== 'nodes' && key !== 'edges') m.meta.set(EXTENSION + key, copy(checked[key]));
      let rank = 'P';
      for (const node of checked.nodes) {
        m.nodes.set(node.id, nodeItem(node, rank));
        rank = rankAfter(rank);
      }
      for (const edge of checked.edges) m.edges.set(edge.id, edgeItem(edge));
    });
    return Y.encodeStateAsUpdate(doc);
  } finally {
    doc.destroy();
  }
}

function plain(value: unknown): unknown {
  if (value instanceof Y.Text) return value.toString();
  if (value instanceof Y.AbstractType) return value.toJSON();
  return copy(value);
}

const byCodeUnits = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/** The canvas a state holds: extension keys, live nodes by rank then id, live edges between live nodes by id. Throws when an item breaks the rules. */
export function readCanvasDoc(doc: Y.Doc): CanvasDocument {
  const m = maps(doc);
  const result: Record<string, unknown> = {};
  for (const [key, value] of m.meta.entries()) if (key.startsWith(EXTENSION)) setOwn(result, key.slice(EXTENSION.length), plain(value));
  const ranked: Array<{ node: Record<string, unknown>; rank: string }> = [];
  m.nodes.forEach((map, id) => {
    if (m.deletedNodes.has(id) || !(map instanceof Y.Map)) return;
    const node: Record<string, unknown> = {};
    let position: unknown;
    let size: unknown;
    let rank = '';
    map.forEach((value, key) => {
      if (key === POSITION) position = value;
      else if (key === SIZE) size = value;
      else if (key === RANK) rank = typeof value === 'string' ? value : '';
      else setOwn(node, key, plain(value));
    });
    const at = isPlainObject(position) ? position : {};
    const box = isPlainObject(size) ? size : {};
    node.x = at.x;
    node.y = at.y;
    node.width = box.width;
    node.height = box.height;
    const problem = nodeProblem(node);
    if (problem) throw new Error(problem);
    ranked.push({ node, rank });
  });
  ranked.sort((a, b) => byCodeUnits(a.rank, b.rank) || byCodeUnits(a.node.id as string, b.node.id as string));
  const live = new Set(ranked.map((r) => r.node.id as string));
  const edges: Array<Record<string, unknown>> = [];
  m.edges.forEach((map, id) => {
    if (m.deletedEdges.has(id) || !(map instanceof Y.Map)) return;
    const edge: Record<string, unknown> = {};
    let endpoints: unknown;
    map.forEach((value, key) => {
      if (key === ENDPOINT_KEY) endpoints = value;
      else setOwn(edge, key, plain(value));
    });
    if (isPlainObject(endpoints)) for (const key of Object.keys(endpoints)) setOwn(edge, key, copy(endpoints[key]));
    const problem = edgeProblem(edge);
    if (problem) throw new Error(problem);
    if (live.has(edge.fromNode as string) && live.has(edge.toNode as string)) edges.push(edge);
  });
  edges.sort((a, b) => byCodeUnits(a.id as string, b.id as string));
  result.nodes = ranked.map((r) => r.node);
  result.edges = edges;
  return result as CanvasDocument;
}

/** Whether a state applied so far still waits for updates it depends on. */
export function hasMissingDependencies(doc: Y.Doc): boolean {
  return doc.store.pendingStructs !== null || doc.store.pendingDs !== null;
}

/**
 * One change that makes the document show `canvas`: every node and edge of the new canvas gets a
 * fresh item, everything live that it lacks is tombstoned, the extension keys are set to the new
 * ones. A tombstone is never lifted and an id never used again: a node or edge whose id was
 * deleted before comes back under a new id (a node's connections follow it). Returns the update;
 * the document has it applied.
 */
export function replaceCanvasUpdate(doc: Y.Doc, canvas: CanvasDocument, newId: () => string = randomUUID): Uint8Array {
  const checked = checkCanvas(canvas);
  const m = maps(doc);
  const unused = (taken: { has(id: string): boolean }) => {
    for (;;) {
      const id = newId();
      if (!taken.has(id)) return id;
    }
  };
  const renamed = new Map<string, string>();
  const nodes = checked.nodes.map((node) => {
    if (!m.deletedNodes.has(node.id)) return node;
    const id = unused(m.nodes);
    renamed.set(node.id, id);
    return { ...node, id };
  });
  const edges = checked.edges.map((edge) => ({
    ...edge,
    id: m.deletedEdges.has(edge.id) ? unused(m.edges) : edge.id,
    fromNode: renamed.get(edge.fromNode) ?? edge.fromNode,
    toNode: renamed.get(edge.toNode) ?? edge.toNode,
  }));
  const before = Y.encodeStateVector(doc);
  doc.transact(() => {
    for (const key of [...m.meta.keys()]) {
      if (key.startsWith(EXTENSION) && !Object.hasOwn(checked, key.slice(EXTENSION.length))) m.meta.delete(key);
    }
    for (const key of Object.keys(checked)) if (key !== 'nodes' && key !== 'edges') m.meta.set(EXTENSION + key, copy(checked[key]));
    const nodeIds = new Set(nodes.map((n) => n.id));
    const edgeIds = new Set(edges.map((e) => e.id));
    for (const id of [...m.nodes.keys()]) if (!nodeIds.has(id) && !m.deletedNodes.has(id)) m.deletedNodes.set(id, true);
    for (const id of [...m.edges.keys()]) if (!edgeIds.has(id) && !m.deletedEdges.has(id)) m.deletedEdges.set(id, true);
    let rank = 'P';
    for (const node of nodes) {
      m.nodes.set(node.id, nodeItem(node, rank));
      rank = rankAfter(rank);
    }
    for (const edge of edges) m.edges.set(edge.id, edgeItem(edge));
  });
  return Y.encodeStateAsUpdate(doc, before);
}

export function metaReady(doc: Y.Doc): boolean {
  const meta = maps(doc).meta;
  return meta.get('initialized') === true && meta.get('schemaVersion') === 1;
}
