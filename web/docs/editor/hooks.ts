import { useQueryClient } from '@tanstack/react-query';
import { useCallback, useMemo, useRef, useState, type MutableRefObject } from 'react';
import { useTranslations } from 'use-intl';
import { fileKindForPath, MAX_UPLOAD_BYTES, pastedAssetPath, relativeDocLink, resolveDocLink } from '../../app/docs/paths';
import { useMarkdownDocs } from '../../app/docs/queries';
import { useProjects, useWorkspaces } from '../../app/work/hooks';
import { useIssues } from '../../app/work/issue-hooks';
import { DocBlobLfsPointerError, DocBlobTooLargeError } from '../../app/docs/source';
import { logger } from '../../app/log/logger';
import { useToast } from '../../app/ui/toast';
import { useUploadAttachment } from '../data/mutations';
import { resolveAttachmentUrlForPath, useDocBodies } from '../data/queries';
import type { LoadMedia } from './live-preview';
import type { EditorApi } from './LivePreviewEditor';
import { wikilinkCandidatesOf, type WikilinkCandidate } from './wikilinks';

const LOG = '[features/doc-create-edit]';
const ABSOLUTE = /^(?:[a-z][a-z0-9+.-]*:|\/\/)/i;
export const MAX_UPLOAD_MB = 25;

/** The project's Markdown documents but the one being edited, then its numbered issues, as wiki-link candidates. */
export function useWikilinkCandidates(projectId: string | undefined, path: string | undefined): readonly WikilinkCandidate[] {
  const bodies = useDocBodies(projectId);
  const issues = useIssues();
  const projects = useProjects();
  const workspaces = useWorkspaces();
  const workspaceId = projects.find((project) => project.id === projectId)?.workspaceId;
  const owner = workspaces.find((workspace) => workspace.id === workspaceId)?.githubOrg || undefined;
  return useMemo(() => wikilinkCandidatesOf(bodies, issues, { projectId, path, owner }), [bodies, issues, projectId, path, owner]);
}

/** Loads the media a document embeds: absolute sources as written, others through the document source. */
export function useMediaLoader(projectId: string | undefined, repositoryId: string | undefined, docPath: string): LoadMedia {
  const client = useQueryClient();
  return useCallback(
    async (src: string) => {
      if (ABSOLUTE.test(src)) return { url: src };
      if (!projectId || !repositoryId) return null;
      const path = resolveDocLink(docPath, src.split(/[?#]/)[0]);
      if (!path) return null;
      try {
        const url = await resolveAttachmentUrlForPath(client, { projectId, repositoryId, path });
        return url ? { url } : null;
      } catch (error) {
        if (error instanceof DocBlobTooLargeError || error instanceof DocBlobLfsPointerError) return null;
        throw error;
      }
    },
    [client, projectId, repositoryId, docPath],
  );
}

export type AttachRejection = 'too-large' | 'unsupported' | 'failed';

/** Whether a file may be attached: within the size limit, of a known kind that is not an archive. */
export function attachmentCheck(file: { name: string; size: number }, now: Date): { path: string } | { rejected: AttachRejection } {
  if (file.size > MAX_UPLOAD_BYTES) return { rejected: 'too-large' };
  const path = pastedAssetPath(file.name, now);
  if (!path || fileKindForPath(path) === 'archive') return { rejected: 'unsupported' };
  return { path };
}

function base64Of(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onerror = () => reject(reader.error ?? new Error('read failed'));
    reader.onload = () => {
      const url = String(reader.result);
      resolve(url.slice(url.indexOf(',') + 1));
    };
    reader.readAsDataURL(file);
  });
}

/** Uploads pasted, dropped or picked files one after another and links each into the document. */
export function useDocAttachments(repositoryId: string | undefined, docPath: string, editorApiRef: MutableRefObject<EditorApi | null>) {
  const t = useTranslations('DocEditor');
  const toast = useToast();
  const upload = useUploadAttachment();
  const queue = useRef<Promise<void>>(Promise.resolve());
  const [running, setRunning] = useState(0);
  const docPathRef = useRef(docPath);
  docPathRef.current = docPath;

  const one = useCallback(
    async (file: File): Promise<void> => {
      const check = attachmentCheck(file, new Date());
      if ('rejected' in check) {
        toast(check.rejected === 'too-large' ? t('attachTooLarge', { mb: MAX_UPLOAD_MB }) : t('attachUnsupported'), 'error');
        return;
      }
      let contentBase64: string;
      try {
        contentBase64 = await base64Of(file);
      } catch (error) {
        logger.error(`${LOG} failed to read attachment:`, { error: String(error) });
        toast(t('attachFailed', { message: file.name }), 'error');
        return;
      }
      setRunning((n) => n + 1);
      try {
        const result = await upload.mutateAsync({ repositoryId: repositoryId ?? '', path: check.path, contentBase64 });
        editorApiRef.current?.insertSnippet(`![${file.name}](${relativeDocLink(docPathRef.current, result.path)})`);
        toast(t('toastAttached', { name: file.name }));
      } catch (error) {
        const message = error instanceof Error ? error.message : String(error);
        logger.error(`${LOG} failed to upload attachment:`, { error: message });
        toast(t('attachFailed', { message }), 'error');
      } finally {
        setRunning((n) => n - 1);
      }
    },
    [editorApiRef, repositoryId, t, toast, upload],
  );

  const attach = useCallback(
    (file: File): Promise<void> => {
      const next = queue.current.then(() => one(file));
      queue.current = next.catch(() => undefined);
      return next;
    },
    [one],
  );
  return { attach, attaching: running > 0 };
}

export { useMarkdownDocs };
