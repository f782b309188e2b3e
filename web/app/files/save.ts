import { inertTypeForName } from '../docs/paths';

/**
 * Saves bytes as a download named `fileName`. The blob's type comes from the name's file kind
 * (never from a server), so the address can never show a page of the app's own origin.
 */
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
    // Released once the click's navigation has taken the address.
    setTimeout(() => URL.revokeObjectURL(url), 0);
  }
}
