import { fileKindForPath } from '../../app/docs/paths';

/** Whether a file previews as text: plain text and code, or comma- and tab-separated tables. */
export function isTextPreviewKind(path: string): boolean {
  const kind = fileKindForPath(path);
  return kind === 'text' || kind === 'csv';
}
