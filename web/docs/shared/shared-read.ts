// What the page of a shared document shows for an answer of the read by
// identity, and which answer belongs to the read the page is waiting for.
import { parseCanvasJson, type CanvasDocument } from '../../app/canvas/format';
import type { ShareReadFailureKind } from '../../app/cloud/shared-documents';

/** A read of the page: asked for one account, one identity, in one attempt. */
export interface SharedReadKey {
  accountId: string;
  identityId: string;
  attempt: number;
}

export const sameRead = (a: SharedReadKey | null, b: SharedReadKey | null): boolean =>
  a !== null && b !== null && a.accountId === b.accountId && a.identityId === b.identityId && a.attempt === b.attempt;

/** An answer belongs to what the page shows while its account and identity are still the page's. */
export const answerShown = (answer: SharedReadKey | null, accountId: string | null, identityId: string): boolean =>
  answer !== null && accountId !== null && answer.accountId === accountId && answer.identityId === identityId;

export type SharedNoticeKey = 'tooLarge' | 'unsupported' | 'temporary' | 'unavailable';

export interface SharedNotice {
  key: SharedNoticeKey;
  /** A button that starts a new attempt. */
  retry: boolean;
  /** The hint to ask for access, and the account recovery button when the page offers one. */
  access: boolean;
}

/** The ShareLink text of an answer that is not a document. */
export function sharedNotice(kind: ShareReadFailureKind): SharedNotice {
  switch (kind) {
    case 'too_large':
      return { key: 'tooLarge', retry: false, access: false };
    case 'unsupported':
      return { key: 'unsupported', retry: false, access: false };
    case 'temporarily_unavailable':
      return { key: 'temporary', retry: true, access: false };
    default:
      return { key: 'unavailable', retry: false, access: true };
  }
}

/** A shared canvas's text as a canvas, or null when it cannot be read as one. */
export function readSharedCanvas(text: string): CanvasDocument | null {
  try {
    return parseCanvasJson(text);
  } catch {
    return null;
  }
}

/** Attachments shown as a table: comma- or tab-separated files, whatever the case of the extension. */
export function isSheetPath(path: string): boolean {
  return /\.(csv|tsv)$/i.test(path);
}

/** The name a downloaded attachment is saved under: its title, or the path's last segment. */
export function downloadName(title: string, path: string): string {
  const name = title.trim();
  return name !== '' ? name : path.slice(path.lastIndexOf('/') + 1);
}
