import { Loader2Icon, UploadIcon } from 'lucide-react';
import { useCallback, useRef, useState, type ReactElement } from 'react';
import { useTranslations } from 'use-intl';
import { visibleName } from '../../app/docs/paths';
import { logger } from '../../app/log/logger';
import { Button } from '../../app/ui/button';
import { toastStore } from '../../app/ui/toast';
import { useUploadAttachment } from '../data/mutations';
import { MAX_UPLOAD_MB, planBatch, readFileBase64 } from './plan';

// Adding files to a project's documents: the batch upload, the hidden file
// picker that feeds it, and the toolbar button.

export interface UploadTarget {
  repositoryId: string;
  /** Folder relative to "docs/"; "" for the top level. */
  folder: string;
  existingPaths: readonly string[];
}

export function useDocFileUpload(projectId: string | undefined) {
  const t = useTranslations('DocFileUpload');
  const upload = useUploadAttachment(projectId);
  const [running, setRunning] = useState(0);

  const uploadFiles = useCallback(
    async (files: readonly File[], repositoryId: string, folder: string, existingPaths: readonly string[]) => {
      const toast = toastStore.getState().show;
      const plan = planBatch(files, folder, existingPaths);
      for (const rejected of plan.rejected) {
        toast(
          rejected.reason === 'too-large' ? t('rejectedTooLarge', { name: visibleName(rejected.name), mb: MAX_UPLOAD_MB }) : t('rejectedUnsupported', { name: visibleName(rejected.name) }),
          'error',
        );
      }
      for (const entry of plan.entries) {
        const file = files[entry.index];
        let contentBase64: string;
        try {
          contentBase64 = await readFileBase64(file);
        } catch (error) {
          logger.error('[features/doc-file-upload] failed to read file:', { error: (error as Error).message });
          toast(t('failed', { name: visibleName(entry.name) }), 'error');
          continue;
        }
        setRunning((n) => n + 1);
        try {
          await upload.mutateAsync({ repositoryId, path: entry.path, contentBase64 });
          toast(t('toastUploaded', { name: visibleName(entry.name) }));
        } catch (error) {
          logger.error('[features/doc-file-upload] upload failed:', { error: (error as Error).message });
          toast(t('failed', { name: visibleName(entry.name) }), 'error');
        } finally {
          setRunning((n) => n - 1);
        }
      }
    },
    [t, upload],
  );
  return { uploadFiles, isUploading: running > 0 };
}

export function useDocUploadPicker(projectId: string | undefined) {
  const { uploadFiles, isUploading } = useDocFileUpload(projectId);
  const inputRef = useRef<HTMLInputElement>(null);
  const target = useRef<UploadTarget | null>(null);

  const openFor = useCallback((next: UploadTarget) => {
    target.current = next;
    inputRef.current?.click();
  }, []);

  const input: ReactElement = (
    <input
      ref={inputRef}
      type="file"
      multiple
      hidden
      data-slot="doc-upload-input"
      onChange={(event) => {
        const files = [...(event.currentTarget.files ?? [])];
        // Reset so that choosing the same file again fires another change.
        event.currentTarget.value = '';
        const chosen = target.current;
        if (!chosen || files.length === 0) return;
        void uploadFiles(files, chosen.repositoryId, chosen.folder, chosen.existingPaths);
      }}
    />
  );
  return { input, openFor, uploadFiles, isUploading };
}

export function DocUploadButton({ projectId, repositoryId, folder, existingPaths }: { projectId: string; repositoryId: string; folder: string; existingPaths: readonly string[] }) {
  const t = useTranslations('DocFileUpload');
  const picker = useDocUploadPicker(projectId);
  return (
    <>
      <Button
        type="button"
        variant="ghost"
        size="icon"
        className="size-7"
        aria-label={t('upload')}
        title={t('upload')}
        disabled={picker.isUploading}
        onClick={() => picker.openFor({ repositoryId, folder, existingPaths })}
      >
        {picker.isUploading ? <Loader2Icon className="size-3.5 animate-spin" aria-hidden /> : <UploadIcon className="size-3.5" aria-hidden />}
      </Button>
      {picker.input}
    </>
  );
}
