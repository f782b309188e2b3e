import { parseFrontMatter } from '../../app/docs/markdown-meta';
import { docBaseName } from '../../app/docs/paths';
import { outgoingLinkNames } from './links';
import type { DocReference, ReferenceNode } from './references';

// The graphs of documents: a small one around the open document and one of
// all documents, each with its starting layout.

export type GraphColor = 'accent' | 'agent' | 'faint' | 'ref';

export const GRAPH_COLORS: Record<GraphColor, string> = {
  accent: '#3fb97f',
  agent: '#a78bfa',
  faint: '#646d79',
  ref: '#e0a458',
};

export interface GraphNode {
  id: string;
  label: string;
  x: number;
  y: number;
  r: number;
  color: GraphColor;
}

export interface GraphEdge {
  from: string;
  to: string;
}

export interface DocGraph {
  width: number;
  height: number;
  nodes: GraphNode[];
  edges: GraphEdge[];
}

export const LOCAL_GRAPH = { width: 236, height: 190, cx: 118, cy: 92, rx: 74, ry: 56 } as const;
export const GLOBAL_GRAPH = { width: 640, height: 440 } as const;

const angleOf = (i: number, n: number) => -Math.PI / 2 + (i * 2 * Math.PI) / n;

/** The open document in the middle, its links, backlinks and references on an ellipse around it. */
export function localGraph(centerName: string, linkNames: readonly string[], backlinkNames: readonly string[], references: readonly ReferenceNode[]): DocGraph {
  const { width, height, cx, cy, rx, ry } = LOCAL_GRAPH;
  const around: Omit<GraphNode, 'x' | 'y'>[] = [];
  const seen = new Set<string>([centerName]);
  for (const name of [...linkNames, ...backlinkNames]) {
    if (seen.has(name)) continue;
    seen.add(name);
    const agent = name.startsWith('#');
    around.push({ id: name, label: name, r: agent ? 7 : 6, color: agent ? 'agent' : 'faint' });
  }
  for (const ref of references) {
    if (seen.has(ref.id)) continue;
    seen.add(ref.id);
    around.push({ id: ref.id, label: ref.label, r: 6, color: 'ref' });
  }
  const n = around.length;
  const nodes: GraphNode[] = [{ id: centerName, label: centerName, x: cx, y: cy, r: 10, color: 'accent' }];
  around.forEach((node, i) => {
    const angle = angleOf(i, n);
    nodes.push({ ...node, x: Math.round(cx + rx * Math.cos(angle)), y: Math.round(cy + ry * Math.sin(angle)) });
  });
  return { width, height, nodes, edges: around.map((node) => ({ from: centerName, to: node.id })) };
}

/** Every document on a circle, edges for the links between them, and their references on an inner circle. */
export function globalGraph(docs: readonly { path: string; title: string; body: string }[], references: readonly DocReference[]): DocGraph {
  const { width, height } = GLOBAL_GRAPH;
  if (docs.length === 0) return { width, height, nodes: [], edges: [] };
  const cx = width / 2;
  const cy = height / 2;
  const radius = Math.min(width, height) / 2 - 40;
  const byName = new Map<string, string>();
  const byTitle = new Map<string, string>();
  for (const doc of docs) {
    const name = docBaseName(doc.path).toLowerCase();
    if (!byName.has(name)) byName.set(name, doc.path);
    const title = doc.title.toLowerCase();
    if (!byTitle.has(title)) byTitle.set(title, doc.path);
  }
  const nodes: GraphNode[] = docs.map((doc, i) => {
    const angle = angleOf(i, docs.length);
    return { id: doc.path, label: docBaseName(doc.path), x: cx + radius * Math.cos(angle), y: cy + radius * Math.sin(angle), r: 6, color: 'faint' };
  });
  const edges: GraphEdge[] = [];
  const edgeKeys = new Set<string>();
  for (const doc of docs) {
    for (const name of outgoingLinkNames(parseFrontMatter(doc.body).content, doc.path)) {
      const key = name.toLowerCase();
      const to = byName.get(key) ?? byTitle.get(key);
      if (to === undefined || to === doc.path) continue;
      const edgeKey = `${doc.path}->${to}`;
      if (edgeKeys.has(edgeKey)) continue;
      edgeKeys.add(edgeKey);
      edges.push({ from: doc.path, to });
    }
  }
  const docIds = new Set(docs.map((doc) => doc.path));
  const refNodes: ReferenceNode[] = [];
  const refIds = new Set<string>();
  for (const { node } of references) {
    if (docIds.has(node.id) || refIds.has(node.id)) continue;
    refIds.add(node.id);
    refNodes.push(node);
  }
  refNodes.forEach((node, i) => {
    const angle = angleOf(i, refNodes.length);
    nodes.push({ id: node.id, label: node.label, x: cx + 90 * Math.cos(angle), y: cy + 90 * Math.sin(angle), r: 5, color: 'ref' });
  });
  const refEdgeKeys = new Set<string>();
  for (const { docPath, node } of references) {
    if (!docIds.has(docPath)) continue;
    const key = `${docPath}=>${node.id}`;
    if (refEdgeKeys.has(key)) continue;
    refEdgeKeys.add(key);
    edges.push({ from: docPath, to: node.id });
  }
  return { width, height, nodes, edges };
}
