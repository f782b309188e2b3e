import { useEffect, useMemo, useState, type ReactNode } from 'react';
import { useTranslations } from 'use-intl';
import { fileKindForPath, inertTypeForName } from '../../app/docs/paths';
import { delimiterForPath, previewDelimited } from '../../app/sheets';
import { wordFitsRenderer } from './docx-limits';
import { DocxPreview } from './docx-preview';
import { CSV_PREVIEW_COLUMNS, CSV_PREVIEW_ROWS, TEXT_PREVIEW_LIMIT, fileNameOf } from './file-preview-pure';
import { HtmlPreview } from './html-preview';
import { usePackageVerdict } from './package-check';
import { PptxPreview, type PptxEditContext } from './pptx-preview';
import { StagedTable } from './staged-table';
import { XlsxPreview } from './xlsx-preview';

// The previews of attachments by kind, and the panel for files the browser
// cannot show.

const utf8 = new TextDecoder('utf-8');

export function TextFilePreview({ bytes }: { bytes: Uint8Array }) {
  const t = useTranslations('DocFilePreview');
  const text = useMemo(() => utf8.decode(bytes), [bytes]);
  const cut = text.length > TEXT_PREVIEW_LIMIT;
  return (
    <div>
      <pre className="whitespace-pre-wrap break-words font-mono text-sm" data-testid="text-preview">
        {cut ? text.slice(0, TEXT_PREVIEW_LIMIT) : text}
      </pre>
      {cut ? <p className="mt-2 text-xs text-muted-foreground">{t('truncated')}</p> : null}
    </div>
  );
}

export function CsvFilePreview({ bytes, path }: { bytes: Uint8Array; path: string }) {
  const t = useTranslations('DocFilePreview');
  // The bounded parser stops at the shown rows and drops the cells past the shown columns, so a
  // huge or very wide file costs no more than the part that is shown.
  const { rows, truncated } = useMemo(
    () => previewDelimited(utf8.decode(bytes), delimiterForPath(path), CSV_PREVIEW_ROWS, CSV_PREVIEW_COLUMNS),
    [bytes, path],
  );
  if (rows.length === 0) return <p className="text-sm">{t('noData')}</p>;
  return (
    <div>
      <StagedTable rows={rows} header />
      {truncated ? <p className="mt-2 text-xs text-muted-foreground">{t('truncated')}</p> : null}
    </div>
  );
}

/**
 * A PDF in a frame: an address of its bytes under the type of the path being shown, so the frame
 * only ever holds the PDF viewer, whatever the bytes are or a server said they were.
 */
export function PdfFrame({ bytes, path }: { bytes: Uint8Array; path: string }) {
  const [url, setUrl] = useState('');
  useEffect(() => {
    const made = URL.createObjectURL(new Blob([bytes as BlobPart], { type: inertTypeForName(path) }));
    setUrl(made);
    return () => URL.revokeObjectURL(made);
  }, [bytes, path]);
  return url ? <iframe src={url} title={fileNameOf(path)} className="w-full" style={{ height: '75vh' }} /> : null;
}

export function PreviewUnavailable({ icon, message, onDownload }: { icon?: ReactNode; message: string; onDownload(): void }) {
  const t = useTranslations('DocFilePreview');
  return (
    <div className="flex flex-col items-center gap-3 rounded border-2 border-dashed p-8 text-center" data-testid="preview-unavailable">
      {icon ?? <span aria-hidden="true">📄</span>}
      <p className="text-sm">{message}</p>
      <button type="button" onClick={onDownload}>{t('download')}</button>
    </div>
  );
}

/**
 * An office package (.docx, .pptx, .xlsx) shown only once a worker found it a package within the
 * preview's limits, and `fits` (the renderer's own limits, when it has any) found it small enough;
 * past them, the "too large to preview" panel (the header's download and open buttons stay); a
 * file that is no readable package fails as the renderers do.
 */
function CheckedPackage({ bytes, onDownload, fits, children }: { bytes: Uint8Array; onDownload(): void; fits?: (bytes: Uint8Array) => boolean; children: ReactNode }) {
  const t = useTranslations('DocFilePreview');
  const verdict = usePackageVerdict(bytes, undefined, fits);
  if (verdict === null) return <p role="status" className="p-4 text-sm text-muted-foreground">{t('loading')}</p>;
  if (verdict === 'too-large') return <PreviewUnavailable message={t('tooLargeToPreview')} onDownload={onDownload} />;
  if (verdict === 'broken') return <p role="alert">{t('renderFailed')}</p>;
  return <>{children}</>;
}

export interface FilePreviewBodyProps {
  path: string;
  url?: string | null;
  bytes?: Uint8Array | null;
  onDownload(): void;
  pptxEditContext?: PptxEditContext;
}

/** The preview of one file by its kind; nothing when its URL or bytes are missing. */
export function FilePreviewBody({ path, url, bytes, onDownload, pptxEditContext }: FilePreviewBodyProps) {
  const t = useTranslations('DocFilePreview');
  const name = fileNameOf(path);
  const lower = path.toLowerCase();
  const kind = fileKindForPath(path);
  const legacy = <PreviewUnavailable message={t('legacyOffice')} onDownload={onDownload} />;
  switch (kind) {
    case 'image':
      return url ? <img src={url} alt={name} className="max-w-full" /> : null;
    case 'pdf':
      return bytes ? <PdfFrame bytes={bytes} path={path} /> : null;
    case 'html':
      return bytes ? <HtmlPreview bytes={bytes} fileName={name} /> : null;
    case 'text':
      return bytes ? <TextFilePreview bytes={bytes} /> : null;
    case 'csv':
      return bytes ? <CsvFilePreview bytes={bytes} path={path} /> : null;
    case 'audio':
      return url ? <audio src={url} controls /> : null;
    case 'video':
      return url ? <video src={url} controls preload="metadata" style={{ maxHeight: '70vh' }} /> : null;
    case 'office-word':
      if (!lower.endsWith('.docx')) return legacy;
      return bytes ? <CheckedPackage bytes={bytes} onDownload={onDownload} fits={wordFitsRenderer}><DocxPreview bytes={bytes} /></CheckedPackage> : null;
    case 'office-powerpoint':
      if (!lower.endsWith('.pptx')) return legacy;
      return bytes ? <CheckedPackage bytes={bytes} onDownload={onDownload}><PptxPreview bytes={bytes} editContext={pptxEditContext} /></CheckedPackage> : null;
    case 'office-excel':
      if (!bytes) return null;
      // Legacy workbooks are no zip packages: the workbook worker's own limits hold them.
      return lower.endsWith('.xlsx') ? <CheckedPackage bytes={bytes} onDownload={onDownload}><XlsxPreview bytes={bytes} /></CheckedPackage> : <XlsxPreview bytes={bytes} />;
    default:
      return <PreviewUnavailable message={t('unsupported')} onDownload={onDownload} />;
  }
}
