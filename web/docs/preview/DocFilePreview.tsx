import { useEffect, useMemo, useRef } from 'react';
import { useTranslations } from 'use-intl';
import { Button } from '../../app/ui/button';
import { authStore } from '../../app/auth/auth-store';
import { useCurrentWorkspace } from '../../app/context/hooks';
import { getOpenFileHandler } from '../../app/desktop/hooks';
import { DOCS_METRICS, endMetric } from '../../app/docs/metrics';
import { mayOpenInApp, mimeForPath, visibleName } from '../../app/docs/paths';
import { DocBlobLfsPointerError, DocBlobTooLargeError, docSourceKindForRepo, getDocSource, type DocAttachmentRef } from '../../app/docs/source';
import { logger } from '../../app/log/logger';
import { toastStore } from '../../app/ui/toast';
import { useWorkspaceRepos } from '../../app/work/hooks';
import { useDocBlobBytes, useDocBlobMeta, useDocBlobUrl, useDocIdentity } from '../data/queries';
import { saveBytes } from '../../app/files/save';
import { isTextPreviewKind } from './download';
import { fileNameOf, formatFileSize, githubFileUrl, needsPreviewBytes } from './file-preview-pure';
import { FilePreviewBody } from './file-previews';
import type { PptxEditContext } from './pptx-preview';

// A file of the docs tree that is neither a document nor a sheet being
// edited: its size, download and open buttons, and a preview by kind.

export interface DocFilePreviewProps {
  projectId: string;
  repositoryId: string;
  path: string;
}

const LOG = '[features/doc-file-preview]';
const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function DocFilePreview({ projectId, repositoryId, path }: DocFilePreviewProps) {
  const t = useTranslations('DocFilePreview');
  const identity = useDocIdentity(projectId, path);
  // A local vault lists its files without blob ids: those are read afresh by path.
  const byPath = identity.listed && docSourceKindForRepo(repositoryId) === 'local';
  const ref = useMemo<DocAttachmentRef | null>(
    () => (identity.sha || byPath ? { projectId, repositoryId, path, sha: identity.sha ?? '' } : null),
    [projectId, repositoryId, path, identity.sha, byPath],
  );
  const wantsBytes = needsPreviewBytes(path);
  const bytesQuery = useDocBlobBytes(wantsBytes ? ref : null);
  const urlQuery = useDocBlobUrl(wantsBytes ? null : ref);
  const meta = useDocBlobMeta(ref);
  const main = wantsBytes ? bytesQuery : urlQuery;

  const bytes = useMemo(() => (bytesQuery.data ? new Uint8Array(bytesQuery.data.bytes) : null), [bytesQuery.data]);
  const url = urlQuery.data ?? null;
  const ready = ref !== null && (wantsBytes ? bytes !== null : url !== null);

  const ended = useRef<string | null>(null);
  useEffect(() => {
    if (!ready || ended.current === path) return;
    ended.current = path;
    endMetric(DOCS_METRICS.openFirstPaint, path, { surface: 'attachment' });
    endMetric(DOCS_METRICS.openInteractive, path, { surface: 'attachment' });
  }, [ready, path]);

  const getBytes = async (): Promise<ArrayBuffer> => {
    if (bytesQuery.data) return bytesQuery.data.bytes;
    const file = ref ? await getDocSource().fetchDocAttachment(ref) : null;
    if (!file) throw new Error(`attachment not found: ${path}`);
    return file.bytes;
  };
  const fileName = fileNameOf(path);
  const mime = mimeForPath(path) ?? 'application/octet-stream';

  const onDownload = () => {
    getBytes().then(
      (data) => saveBytes(fileName, data),
      (error: unknown) => {
        logger.error(`${LOG} download failed:`, { error: messageOf(error) });
        toastStore.getState().show(t('downloadFailed'), 'error');
      },
    );
  };
  const openHandler = getOpenFileHandler();
  const onOpen = () => {
    if (!openHandler) return;
    getBytes()
      .then((data) => openHandler({ fileName, mime, bytes: data }))
      .catch((error: unknown) => {
        logger.error(`${LOG} open externally failed:`, { error: messageOf(error) });
        toastStore.getState().show(t('openFailed'), 'error');
      });
  };

  if (identity.isLoading || (ref !== null && main.isLoading)) {
    return <p role="status" className="p-4 text-sm">{t('loading')}</p>;
  }
  const error = main.error;
  if (error instanceof DocBlobTooLargeError || error instanceof DocBlobLfsPointerError) {
    return <MirrorPanel path={path} repositoryId={repositoryId} message={error instanceof DocBlobTooLargeError ? t('tooLarge') : t('lfsPointer')} />;
  }
  if (error) return <p role="alert" className="p-4 text-sm">{t('loadFailed')}</p>;
  if (!ready) return <p className="p-4 text-sm">{t('notFound')}</p>;

  const size = bytes ? bytes.byteLength : meta.data?.size;
  const editContext: PptxEditContext = {
    projectId,
    repositoryId,
    path,
    sha: identity.sha ?? '',
    ...(identity.identityId ? { identityId: identity.identityId } : {}),
    ...(authStore.getState().user?.id ? { expectedUserId: authStore.getState().user?.id } : {}),
  };
  const body = <FilePreviewBody path={path} url={url} bytes={bytes} onDownload={onDownload} pptxEditContext={editContext} />;
  return (
    <div className="flex flex-col gap-2 p-3" data-testid="doc-file-preview">
      <header className="flex items-center gap-2">
        <h2 className="min-w-0 truncate text-sm font-medium">{visibleName(fileName)}</h2>
        <span className="flex-1 text-xs text-muted-foreground" data-testid="doc-file-size">
          {size !== undefined ? formatFileSize(size) : ''}
        </span>
        {openHandler && mayOpenInApp(path) ? <Button type="button" size="sm" variant="outline" onClick={onOpen}>{t('openInApp')}</Button> : null}
        <Button type="button" size="sm" variant="outline" onClick={onDownload}>{t('download')}</Button>
      </header>
      {isTextPreviewKind(path) ? <div className="mx-auto w-full" style={{ maxWidth: 860 }}>{body}</div> : body}
    </div>
  );
}

/** Files the cloud does not mirror: why, and where to see them instead. */
function MirrorPanel({ path, repositoryId, message }: { path: string; repositoryId: string; message: string }) {
  const t = useTranslations('DocFilePreview');
  const workspace = useCurrentWorkspace();
  const repos = useWorkspaceRepos(workspace?.id);
  const repo = repos.find((r) => r.id === repositoryId);
  return (
    <div className="flex flex-col items-center gap-2 p-8 text-center" data-testid="doc-file-unmirrored">
      <span aria-hidden="true">📄</span>
      <p className="font-medium">{fileNameOf(path)}</p>
      <p className="text-sm">{message}</p>
      {workspace && repo ? (
        <a href={githubFileUrl(workspace.name, repo.name, path)} target="_blank" rel="noopener noreferrer">
          {t('openOnGithub')}
        </a>
      ) : null}
    </div>
  );
}
