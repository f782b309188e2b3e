import { useTranslations } from 'use-intl';
import { docBaseName, fileKindForPath, mimeForPath, resolveDocLink } from '../../app/docs/paths';
import { useDocs, useDocsLoading } from '../../app/docs/queries';
import { useDocBlobUrl } from '../data/queries';
import { parseMediaLabel } from '../editor/media-label';
import { RemoteMedia } from '../../app/ui/remote-media';

export interface DocMediaProps {
  src: string;
  alt: string;
  /** The Markdown title ("…"), shown as the element's title. */
  title?: string;
  docPath: string;
  projectId: string;
  repositoryId: string;
}

function sizeStyle(width: number | null, height: number | null) {
  return { ...(width !== null ? { width } : {}), ...(height !== null ? { height } : {}), maxWidth: '100%' };
}

function fileNameOf(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

/**
 * An embedded image, video or file of a document: the alt text carries the
 * label and size ("label|W" or "label|WxH"); a document attachment is looked
 * up in the project's list and loaded through a signed address.
 */
export function DocMedia({ src, alt, title, docPath, projectId, repositoryId }: DocMediaProps) {
  const { label, width, height } = parseMediaLabel(alt);
  const style = sizeStyle(width, height);
  const path = src ? resolveDocLink(docPath, src) : null;
  if (!path) {
    if (!src) return null;
    const kind = fileKindForPath(src.split(/[?#]/)[0]) === 'video' ? 'video' : 'image';
    return <RemoteMedia kind={kind} slot="doc-media" src={src} alt={label} style={style} title={title} />;
  }
  return <AttachmentMedia path={path} label={label} title={title} style={style} projectId={projectId} repositoryId={repositoryId} />;
}

function AttachmentMedia({
  path,
  label,
  title,
  style,
  projectId,
  repositoryId,
}: {
  path: string;
  label: string;
  title?: string;
  style: React.CSSProperties;
  projectId: string;
  repositoryId: string;
}) {
  const t = useTranslations('Docs');
  const docs = useDocs(projectId);
  const listLoading = useDocsLoading(projectId);
  const entry = docs.find((doc) => doc.path === path);
  const listed = !listLoading && entry !== undefined;
  const url = useDocBlobUrl(listed ? { repositoryId, projectId, path, sha: entry.gitBlobSha } : null);
  if (listLoading || (listed && url.isLoading)) {
    return <span data-slot="doc-media-loading" aria-busy="true" className="inline-block h-24 w-40 animate-pulse rounded-md bg-muted align-middle" style={style} />;
  }
  if (!listed || url.isError || !url.data) {
    return (
      <span data-slot="doc-media-missing" className="inline-block rounded-md border border-dashed border-border px-3 py-2 text-sm text-muted-foreground">
        {t('attachmentNotFound', { path })}
      </span>
    );
  }
  const mime = mimeForPath(path) ?? '';
  if (mime.startsWith('video/')) return <video data-slot="doc-media" src={url.data} controls preload="metadata" style={style} title={title} />;
  if (mime.startsWith('image/')) return <img data-slot="doc-media" src={url.data} alt={label} style={style} title={title} />;
  const name = fileNameOf(path) || docBaseName(path);
  return (
    <a data-slot="doc-media" href={url.data} download={name} title={title} className="text-primary underline">
      {`${label || name} ↓`}
    </a>
  );
}
