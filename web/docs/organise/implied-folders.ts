import type { DocTreeNode } from '../data/tree';

// Folders that hold no file but exist through their marker still show in the tree.

/** The rows with a folder row added for each folder (and each of its ancestors) that has none yet, at its sorted place. */
export function withImpliedFolders(rows: readonly DocTreeNode[], folderRels: readonly string[]): DocTreeNode[] {
  const present = new Set(rows.filter((row) => row.kind === 'folder').map((row) => row.path));
  const missing: DocTreeNode[] = [];
  for (const rel of folderRels) {
    const segments = rel.split('/').filter((s) => s !== '');
    for (let i = 1; i <= segments.length; i += 1) {
      const path = segments.slice(0, i).join('/');
      if (present.has(path)) continue;
      present.add(path);
      missing.push({ path, name: `${segments[i - 1]}/`, kind: 'folder', depth: i - 1 });
    }
  }
  const out = [...rows];
  if (missing.length === 0) return out;
  missing.sort((a, b) => a.path.localeCompare(b.path));
  for (const row of missing) {
    const at = out.findIndex((existing) => existing.path.localeCompare(row.path) > 0);
    if (at < 0) out.push(row);
    else out.splice(at, 0, row);
  }
  return out;
}
