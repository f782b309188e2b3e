import { useMemo, type ReactNode } from 'react';
import { useTranslations } from 'use-intl';
import { fileKindForPath } from '../../app/docs/paths';
import { delimiterForPath, parseDelimited } from '../../app/sheets';
import { DocxPreview } from './docx-preview';
import { CSV_PREVIEW_ROWS, TEXT_PREVIEW_LIMIT, fileNameOf } from './file-preview-pure';
import { HtmlPreview } from './html-preview';
import { PptxPreview, type PptxEditContext } from './pptx-preview';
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
  const rows = useMemo(() => parseDelimited(utf8.decode(bytes), delimiterForPath(path)), [bytes, path]);
  if (rows.length === 0) return <p className="text-sm">{t('noData')}</p>;
  const shown = rows.slice(0, CSV_PREVIEW_ROWS);
  const [header, ...body] = shown;
  return (
    <div className="overflow-auto">
      <table className="border-collapse text-sm">
        <thead>
          <tr>
            {header.map((cell, c) => (
              <th key={c} className="border px-2 py-1 text-left font-medium">{cell}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          {body.map((row, r) => (
            <tr key={r} className={r % 2 === 1 ? 'bg-muted' : undefined}>
              {row.map((cell, c) => (
                <td key={c} className="border px-2 py-1">{cell}</td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
      {rows.length > CSV_PREVIEW_ROWS ? <p className="mt-2 text-xs text-muted-foreground">{t('truncated')}</p> : null}
    </div>
  );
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
      return url ? <iframe src={url} title={name} className="w-full" style={{ height: '75vh' }} /> : null;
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
      return bytes ? <DocxPreview bytes={bytes} /> : null;
    case 'office-powerpoint':
      if (!lower.endsWith('.pptx')) return legacy;
      return bytes ? <PptxPreview bytes={bytes} editContext={pptxEditContext} /> : null;
    case 'office-excel':
      return bytes ? <XlsxPreview bytes={bytes} /> : null;
    default:
      return <PreviewUnavailable message={t('unsupported')} onDownload={onDownload} />;
  }
}
