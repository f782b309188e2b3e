import { fileKindForPath } from '../../app/docs/paths';

/** Saves bytes as a download under `fileName`. */
export function downloadBytes(fileName: string, mimeType: string, bytes: Uint8Array | ArrayBuffer): void {
  const blob = new Blob([bytes as BlobPart], { type: mimeType });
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

/** Whether a file previews as text: plain text and code, or comma- and tab-separated tables. */
export function isTextPreviewKind(path: string): boolean {
  const kind = fileKindForPath(path);
  return kind === 'text' || kind === 'csv';
}
