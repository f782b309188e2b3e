// Rules of a document's copied link: which origin it is built on, and whether
// a position named by an anchor exists in the saved version.
import { parseCanvasJson } from '../../app/canvas/format';
import type { SharedDocumentContent } from '../../app/cloud/shared-documents';
import { parseFrontMatter } from '../../app/docs/markdown-meta';
import { DESKTOP_PROTOCOL } from '../../app/providers/config';
import { docOutline } from '../editor/outline';

/** The host name under which some platforms serve the desktop shell's embedded assets over http(s). */
export const DESKTOP_ASSET_HOST = 'vexlor-app.localhost';

/**
 * The origin a copied link is built on: the page's own, except when the desktop
 * shell serves the page (its scheme or its asset host), then the public web
 * origin of the build. Trailing slashes are dropped.
 */
export function docLinkOrigin(location: { protocol: string; hostname: string; origin: string } | null, publicWebOrigin: string): string {
  const desktop = !location || location.protocol === DESKTOP_PROTOCOL || location.hostname === DESKTOP_ASSET_HOST;
  return (desktop ? publicWebOrigin : location.origin).replace(/\/+$/, '');
}

/** Whether the saved content has the position: a heading anchor of a Markdown document, a node of a canvas. */
export function savedHasAnchor(content: SharedDocumentContent, anchor: string): boolean {
  if (content.kind === 'markdown') {
    const { content: body } = parseFrontMatter(content.markdown);
    return docOutline(body).some((entry) => entry.kind === 'heading' && entry.anchor === anchor);
  }
  if (content.kind === 'canvas') {
    try {
      return parseCanvasJson(content.canvas).nodes.some((node) => node.id === anchor);
    } catch {
      return false;
    }
  }
  return false;
}
