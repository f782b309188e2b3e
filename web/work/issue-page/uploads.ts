// Files attached to an issue's description or comments: a placeholder per file goes in at the caret
// while it uploads, and is replaced by the cloud's Markdown for it, or removed when the upload fails.
import { useCallback, useState, type RefObject } from 'react';
import { errorMessage } from '../../app/desktop/bridge';
import { randomId } from '../../app/ids/random-id';
import { logger } from '../../app/log/logger';
import { useAttachToIssue } from '../../app/work/issue-writes';
import { insertPlaceholders, settlePlaceholder } from './rules';

/** The text field the files go into. */
export interface UploadEditor {
  field: RefObject<HTMLTextAreaElement | null>;
  /** Changes the editor's text from its latest value. */
  setDraft(update: (text: string) => string): void;
}

export interface PendingUpload {
  id: string;
  name: string;
}

export const UPLOAD_ACCEPT = 'image/*,video/*,application/pdf';

/** The files of a paste or a drop: its file list, else its items of kind file. */
export function filesOfTransfer(data: Pick<DataTransfer, 'files' | 'items'> | null | undefined): File[] {
  if (!data) return [];
  const files = Array.from(data.files ?? []);
  if (files.length > 0) return files;
  const out: File[] = [];
  for (const item of Array.from(data.items ?? [])) {
    if (item.kind !== 'file') continue;
    const file = item.getAsFile();
    if (file) out.push(file);
  }
  return out;
}

export function useIssueUploads(issueId: string, commentId?: string) {
  const attach = useAttachToIssue();
  const [pending, setPending] = useState<PendingUpload[]>([]);
  // Whether the last upload failed; shown as "Failed to attach the file." by the screens.
  const [failed, setFailed] = useState(false);

  const onAttachFiles = useCallback(
    (files: readonly File[], editor: UploadEditor) => {
      if (files.length === 0) return;
      const entries = files.map((file) => ({ file, id: randomId(), name: file.name }));
      const element = editor.field.current;
      const caretAt = element ? element.selectionStart : null;
      let caretAfter: number | null = null;
      editor.setDraft((text) => {
        const inserted = insertPlaceholders(text, Math.min(caretAt ?? text.length, text.length), entries);
        caretAfter = inserted.caret;
        return inserted.text;
      });
      requestAnimationFrame(() => {
        const field = editor.field.current;
        if (field && caretAfter !== null) {
          field.focus();
          field.setSelectionRange(caretAfter, caretAfter);
        }
      });
      setFailed(false);
      setPending((list) => [...list, ...entries.map(({ id, name }) => ({ id, name }))]);
      for (const entry of entries) {
        attach
          .mutateAsync({ issueId, ...(commentId ? { commentId } : {}), file: entry.file })
          .then(
            (answer) => editor.setDraft((text) => settlePlaceholder(text, entry.name, entry.id, answer.markdown)),
            (failure: unknown) => {
              editor.setDraft((text) => settlePlaceholder(text, entry.name, entry.id, null));
              setFailed(true);
              logger.error('[features/issue-attach] upload failed:', { error: errorMessage(failure) });
            },
          )
          .finally(() => {
            setPending((list) => list.filter((item) => item.id !== entry.id));
          });
      }
    },
    [attach, issueId, commentId],
  );

  return { onAttachFiles, pending, failed, uploading: pending.length > 0 };
}
