import { inertTypeForName } from '../docs/paths';

/**
 * Saves bytes as a download named `fileName`. The blob's type comes from the name's file kind
 * (never from a server), so the address can never show a page of the app's own origin.
 */
/** How long a saved file's address stays valid after the click that saves it. */
export const SAVED_ADDRESS_KEPT_MS = 60_000;

export function saveBytes(fileName: string, bytes: Uint8Array | ArrayBuffer | Blob): void {
  const blob = new Blob([bytes as BlobPart], { type: inertTypeForName(fileName) });
  const url = URL.createObjectURL(blob);
  try {
    const link = document.createElement('a');
    link.href = url;
    link.download = fileName;
    link.rel = 'noopener';
    link.style.display = 'none';
    document.body.append(link);
    link.click();
    link.remove();
  } finally {
    // The download starts after the click returns, later still on a busy machine, and reads the
    // address only then: released a minute later, never while the download may still need it.
    setTimeout(() => URL.revokeObjectURL(url), SAVED_ADDRESS_KEPT_MS);
  }
}
