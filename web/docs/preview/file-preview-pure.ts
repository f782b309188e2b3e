import { fileKindForPath } from '../../app/docs/paths';

// Pure decisions of the file preview.

/** At most this many characters of a text file are shown. */
export const TEXT_PREVIEW_LIMIT = 200_000;
/** At most this many rows of a CSV or TSV file are shown, the header included. */
export const CSV_PREVIEW_ROWS = 500;
/** At most this many columns of a CSV or TSV file are shown. */
export const CSV_PREVIEW_COLUMNS = 100;

/**
 * Whether the preview reads the file's bytes (true) or loads it from a URL (false). A PDF is shown
 * in a frame from its bytes, typed by its own path: a URL would carry whatever type its server
 * stored for those bytes, and a frame shows a page as a page.
 */
export function needsPreviewBytes(path: string): boolean {
  const kind = fileKindForPath(path);
  const lower = path.toLowerCase();
  switch (kind) {
    case 'text':
    case 'csv':
    case 'html':
    case 'pdf':
    case 'office-excel':
      return true;
    case 'office-word':
      return lower.endsWith('.docx');
    case 'office-powerpoint':
      return lower.endsWith('.pptx');
    default:
      return false;
  }
}

/** "512 B", "1.5 KB", "1.0 MB". */
export function formatFileSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1_048_576) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}

/** The file's page on GitHub, each path segment percent-encoded. */
export function githubFileUrl(owner: string, repository: string, path: string): string {
  const segments = path.split('/').map(encodeURIComponent).join('/');
  return `https://github.com/${encodeURIComponent(owner)}/${encodeURIComponent(repository)}/blob/HEAD/${segments}`;
}

export const fileNameOf = (path: string) => path.slice(path.lastIndexOf('/') + 1);
