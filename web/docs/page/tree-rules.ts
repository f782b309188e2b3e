// Small rules of the documents tree that the page applies around its rows.
import { DOCS_ROOT, isFolderKeepPath } from '../../app/docs/paths';

/** Whether any file (folder markers aside) lies below a folder, however deep. */
export function folderHasFiles(folderRel: string, paths: readonly string[]): boolean {
  const prefix = `${DOCS_ROOT}${folderRel}/`.toLowerCase();
  return paths.some((path) => !isFolderKeepPath(path) && path.toLowerCase().startsWith(prefix));
}

/** Every folder of the tree, from the file paths and the folder markers, once each and sorted. */
export function allFolderRels(paths: readonly string[], markerRels: readonly string[]): string[] {
  const set = new Set<string>(markerRels);
  for (const path of paths) {
    const rel = path.startsWith(DOCS_ROOT) ? path.slice(DOCS_ROOT.length) : path;
    let slash = rel.indexOf('/');
    while (slash >= 0) {
      set.add(rel.slice(0, slash));
      slash = rel.indexOf('/', slash + 1);
    }
  }
  return [...set].sort();
}

/** Whether a drag carries files from outside the page (not a row of the tree). */
export function carriesFiles(types: readonly string[] | DOMStringList | null | undefined): boolean {
  if (!types) return false;
  return Array.from(types as ArrayLike<string>).includes('Files');
}
