import { DOCS_ROOT, isCanvasPath, isFolderKeepPath } from '../../app/docs/paths';
import type { CanvasRow } from '../../app/docs/queries';
import type { DocEntry } from '../../app/docs/source';

// The document tree: the project's files plus its canvases, as a flat list of
// folder and file rows in display order.

export interface DocTreeNode {
  /** Path relative to "docs/". */
  path: string;
  /** Last segment; folders end with "/". */
  name: string;
  kind: 'folder' | 'file';
  depth: number;
}

/** The tree's entries: the files without folder markers, then each canvas not listed yet. */
export function treeEntries(docs: readonly DocEntry[], canvases: readonly CanvasRow[]): DocEntry[] {
  const entries = docs.filter((doc) => !isFolderKeepPath(doc.path));
  const listed = new Set(entries.map((doc) => doc.path));
  for (const canvas of canvases) {
    if (!isCanvasPath(canvas.path) || listed.has(canvas.path)) continue;
    listed.add(canvas.path);
    const name = canvas.path.slice(canvas.path.lastIndexOf('/') + 1);
    entries.push({ path: canvas.path, title: name.slice(0, -'.canvas'.length), gitBlobSha: '', updatedIso: canvas.updated_at });
  }
  return entries;
}

/** Rows of the tree: paths sorted by locale comparison, each file after the folders above it that are new. */
export function buildDocTree(entries: readonly Pick<DocEntry, 'path'>[]): DocTreeNode[] {
  const rels: string[] = [];
  for (const entry of entries) {
    const rel = entry.path.startsWith(DOCS_ROOT) ? entry.path.slice(DOCS_ROOT.length) : entry.path;
    if (rel !== '') rels.push(rel);
  }
  // String#localeCompare: V8 answers it faster than a bound Intl.Collator#compare for the same order.
  rels.sort((a, b) => a.localeCompare(b));
  const nodes: DocTreeNode[] = [];
  const folders = new Set<string>();
  for (const rel of rels) {
    let slash = rel.indexOf('/');
    let depth = 0;
    while (slash >= 0) {
      const folder = rel.slice(0, slash);
      if (!folders.has(folder)) {
        folders.add(folder);
        nodes.push({ path: folder, name: `${folder.slice(folder.lastIndexOf('/') + 1)}/`, kind: 'folder', depth });
      }
      depth += 1;
      slash = rel.indexOf('/', slash + 1);
    }
    nodes.push({ path: rel, name: rel.slice(rel.lastIndexOf('/') + 1), kind: 'file', depth });
  }
  return nodes;
}
