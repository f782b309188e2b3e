// What the docs page shows for a route: a document, an attachment, a canvas, or nothing.
import { DOCS_ROOT, isCanvasPath, isMarkdownDocPath, visibleName } from '../../app/docs/paths';
import type { DocEntry } from '../../app/docs/source';

export interface OpenSelection {
  doc: DocEntry | null;
  attachment: DocEntry | null;
  /** Full path ("docs/…") of the open canvas. */
  canvasPath: string | null;
  /** A route was given, the tree has entries and nothing matched it. */
  notFound: boolean;
  /** The full path the header's share controls act on. */
  sharePath: string | null;
}

/**
 * Chooses what is open. `routeRel` is the route's rel path (null for "/docs");
 * `markdown` is the list of Markdown entries in list order, `tree` every tree entry.
 */
export function chooseOpen(routeRel: string | null, markdown: readonly DocEntry[], tree: readonly DocEntry[]): OpenSelection {
  const full = routeRel === null ? null : `${DOCS_ROOT}${routeRel}`;
  const doc = full === null ? (markdown[0] ?? null) : (markdown.find((entry) => entry.path === full) ?? null);
  const attachment =
    full === null ? null : (tree.find((entry) => entry.path === full && !isMarkdownDocPath(entry.path) && !isCanvasPath(entry.path)) ?? null);
  let canvasPath: string | null = null;
  if (full !== null) canvasPath = isCanvasPath(full) ? full : null;
  else if (markdown.length === 0) canvasPath = tree.find((entry) => isCanvasPath(entry.path))?.path ?? null;
  const notFound = full !== null && tree.length > 0 && !doc && !attachment && !canvasPath;
  return { doc, attachment, canvasPath, notFound, sharePath: canvasPath ?? attachment?.path ?? doc?.path ?? null };
}

/** The rel path of the open item, for highlighting and expanding the tree. */
export function activeRelPath(selection: OpenSelection): string | null {
  const path = selection.canvasPath ?? selection.attachment?.path ?? selection.doc?.path ?? null;
  return path === null ? null : path.slice(DOCS_ROOT.length);
}

/** A path shown as its segments joined by " / ", without "docs/", with direction controls made visible. */
export function displayPath(path: string): string {
  return visibleName((path.startsWith(DOCS_ROOT) ? path.slice(DOCS_ROOT.length) : path).split('/').join(' / '));
}

/**
 * The route's segments without a trailing "#fragment" (a link to a heading of another document
 * pushes one onto the route), and that fragment decoded ("" without one).
 */
export function splitRouteFragment(segments: readonly string[] | undefined): { segments: string[] | undefined; fragment: string } {
  if (!segments || segments.length === 0) return { segments: undefined, fragment: '' };
  const last = segments[segments.length - 1];
  const at = last.indexOf('#');
  if (at < 0) return { segments: [...segments], fragment: '' };
  const raw = last.slice(at + 1);
  let fragment = raw;
  try {
    fragment = decodeURIComponent(raw);
  } catch {
    // A malformed escape is kept as written.
  }
  const head = last.slice(0, at);
  const rest = head === '' ? segments.slice(0, -1) : [...segments.slice(0, -1), head];
  return { segments: rest.length > 0 ? rest : undefined, fragment };
}
