import { markdownDocLinks, parseFrontMatter, wikiLinkNames } from '../../app/docs/markdown-meta';
import { docBaseName, resolveDocLink } from '../../app/docs/paths';

// Links between documents: the documents one links to, the documents that link
// back, tags, and the tree's expansion state.

/** The documents a Markdown text links to with ordinary links, resolved from its own path, each once. */
export function linkedDocPaths(markdown: string, fromPath: string): string[] {
  const paths: string[] = [];
  for (const link of markdownDocLinks(markdown)) {
    const resolved = resolveDocLink(fromPath, link.docTarget);
    if (resolved !== null && !paths.includes(resolved)) paths.push(resolved);
  }
  return paths;
}

/** The wiki-link names, then the base names of the linked documents, each once. */
export function outgoingLinkNames(markdown: string, fromPath: string): string[] {
  const names = wikiLinkNames(markdown);
  for (const path of linkedDocPaths(markdown, fromPath)) {
    const name = docBaseName(path);
    if (!names.includes(name)) names.push(name);
  }
  return names;
}

export interface Backlink {
  sourcePath: string;
  title: string;
  excerpt: string;
}

const EXCERPT_SIDE = 26;

function excerptAround(body: string, index: number, length: number): string {
  const from = Math.max(0, index - EXCERPT_SIDE);
  const to = Math.min(body.length, index + length + EXCERPT_SIDE);
  return `…${body.slice(from, to).replace(/\r?\n/g, ' ')}…`;
}

const WIKI_LINK = /\[\[([^\]]*)\]\]/g;

function firstWikiLinkTo(body: string, name: string): { index: number; length: number } | null {
  // A cheap test first: most bodies never mention the name at all.
  if (!body.includes(name)) return null;
  WIKI_LINK.lastIndex = 0;
  for (let m = WIKI_LINK.exec(body); m !== null; m = WIKI_LINK.exec(body)) {
    if (m[1].trim() === name) return { index: m.index, length: m[0].length };
  }
  return null;
}

/**
 * The documents that link to `path`: per other document its first wiki link to
 * the path's base name, else its first Markdown link resolving to the path,
 * with a short excerpt around it.
 */
export function backlinksOf(docs: readonly { path: string; body: string }[], path: string): Backlink[] {
  const name = docBaseName(path);
  const backlinks: Backlink[] = [];
  for (const doc of docs) {
    if (doc.path === path) continue;
    let hit = firstWikiLinkTo(doc.body, name);
    // A link to the path names it, plainly or percent-encoded.
    if (hit === null && (doc.body.includes(name) || doc.body.includes('%'))) {
      for (const link of markdownDocLinks(doc.body)) {
        if (resolveDocLink(doc.path, link.docTarget) === path) {
          hit = { index: link.index, length: link.length };
          break;
        }
      }
    }
    if (hit === null) continue;
    backlinks.push({ sourcePath: doc.path, title: `${docBaseName(doc.path)}.md`, excerpt: excerptAround(doc.body, hit.index, hit.length) });
  }
  return backlinks;
}

/** The documents whose front-matter tags hold the tag (exact match). */
export function docsWithTag<T extends { body: string }>(docs: readonly T[], tag: string): T[] {
  return docs.filter((doc) => parseFrontMatter(doc.body).frontMatter.tags.includes(tag));
}

// ---------------------------------------------------------------------------
// Tree expansion (rel paths of folders)

/** The folders above a rel path: for a/b/c, a and a/b. */
export function ancestorsOf(relPath: string): string[] {
  const segments = relPath.split('/');
  const ancestors: string[] = [];
  for (let i = 1; i < segments.length; i += 1) ancestors.push(segments.slice(0, i).join('/'));
  return ancestors;
}

/** The rows all of whose ancestors are expanded. */
export function visibleTreeNodes<T extends { path: string }>(nodes: readonly T[], expanded: ReadonlySet<string>): T[] {
  return nodes.filter((node) => ancestorsOf(node.path.replace(/\/$/, '')).every((a) => expanded.has(a)));
}

/** The set with the folder toggled. */
export function toggleFolder(expanded: ReadonlySet<string>, folder: string): Set<string> {
  const next = new Set(expanded);
  if (next.has(folder)) next.delete(folder);
  else next.add(folder);
  return next;
}

/** The set with every ancestor of the path expanded; the same set when nothing changes. */
export function expandAncestors<S extends ReadonlySet<string>>(expanded: S, relPath: string): S | Set<string> {
  const missing = ancestorsOf(relPath).filter((a) => !expanded.has(a));
  if (missing.length === 0) return expanded;
  const next = new Set(expanded);
  for (const a of missing) next.add(a);
  return next;
}
