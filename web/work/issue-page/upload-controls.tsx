// The attach button, the running uploads and the last failure, shared by the description and the composer.
import { PaperclipIcon } from 'lucide-react';
import { useRef, type ClipboardEvent, type DragEvent } from 'react';
import { useTranslations } from 'use-intl';
import { Button } from '../../app/ui/button';
import { filesOfTransfer, UPLOAD_ACCEPT, type PendingUpload } from './uploads';

/** Paste and drop handlers of a text field that hand their files over (and keep plain text pastes). */
export function fileDropHandlers(onFiles: (files: File[]) => void) {
  return {
    onPaste: (event: ClipboardEvent<HTMLTextAreaElement>) => {
      const files = filesOfTransfer(event.clipboardData);
      if (files.length === 0) return;
      event.preventDefault();
      onFiles(files);
    },
    onDragOver: (event: DragEvent<HTMLTextAreaElement>) => {
      if (Array.from(event.dataTransfer?.types ?? []).includes('Files')) event.preventDefault();
    },
    onDrop: (event: DragEvent<HTMLTextAreaElement>) => {
      const files = filesOfTransfer(event.dataTransfer);
      if (files.length === 0) return;
      event.preventDefault();
      onFiles(files);
    },
  };
}

export function UploadControls({ pending, failed, onFiles }: { pending: readonly PendingUpload[]; failed: boolean; onFiles(files: File[]): void }) {
  const t = useTranslations('IssueSide');
  const input = useRef<HTMLInputElement>(null);
  return (
    <div data-slot="issue-uploads" className="flex min-w-0 flex-wrap items-center gap-2 text-xs text-muted-foreground">
      <Button type="button" size="sm" variant="ghost" aria-label={t('attachFiles')} title={t('attachFiles')} onClick={() => input.current?.click()}>
        <PaperclipIcon className="size-4" aria-hidden />
      </Button>
      <input
        ref={input}
        type="file"
        multiple
        hidden
        accept={UPLOAD_ACCEPT}
        data-slot="issue-upload-input"
        onChange={(event) => {
          const files = Array.from(event.target.files ?? []);
          event.target.value = '';
          onFiles(files);
        }}
      />
      {pending.map((upload) => (
        <span key={upload.id} data-slot="issue-upload-pending">
          ⏳ {upload.name}
        </span>
      ))}
      {failed && (
        <span role="alert" className="text-destructive">
          {t('attachFailed')}
        </span>
      )}
    </div>
  );
}
