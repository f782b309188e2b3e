import { useRef, useState, type ReactNode } from 'react';
import { useTranslations } from 'use-intl';
import { Button } from '../../app/ui/button';
import { MarkdownTextarea } from '../../app/ui/markdown-textarea';
import { hasPendingUpload } from './rules';
import { fileDropHandlers, UploadControls } from './upload-controls';
import type { PendingUpload, UploadEditor } from './uploads';

/** The uploads of the editor: the files go in through `attach`, the rest is shown. */
export interface DescriptionUploads {
  attach(files: readonly File[], editor: UploadEditor): void;
  pending: readonly PendingUpload[];
  failed: boolean;
}

export interface EditableDescriptionProps {
  body: string;
  onSave(body: string): void;
  render(markdown: string): ReactNode;
  /** True while a file of this editor is uploading. */
  uploading?: boolean;
  uploads?: DescriptionUploads;
}

/** The rendered description with an edit button; editing uses Write and Preview. */
export function EditableDescription({ body, onSave, render, uploading = false, uploads }: EditableDescriptionProps) {
  const t = useTranslations('IssuePage');
  const tc = useTranslations('common');
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState(body);
  const field = useRef<HTMLTextAreaElement | null>(null);
  const attach = (files: File[]) => uploads?.attach(files, { field, setDraft: (update) => setDraft(update) });

  const start = () => {
    setDraft(body);
    setEditing(true);
  };
  const blocked = uploading || hasPendingUpload(draft);
  const save = () => {
    if (blocked) return;
    if (draft !== body) onSave(draft);
    setEditing(false);
  };

  if (editing) {
    return (
      <div data-slot="issue-description-editor" className="flex flex-col gap-2">
        <MarkdownTextarea
          ref={field}
          autoFocus
          value={draft}
          rows={8}
          aria-label={t('description')}
          renderPreview={render}
          onChange={(event) => setDraft(event.target.value)}
          {...(uploads ? fileDropHandlers(attach) : {})}
          onKeyDown={(event) => {
            if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
              event.preventDefault();
              save();
            } else if (event.key === 'Escape') {
              event.preventDefault();
              setEditing(false);
            }
          }}
        />
        <div className="flex items-center justify-end gap-2">
          {uploads && (
            <div className="mr-auto min-w-0">
              <UploadControls pending={uploads.pending} failed={uploads.failed} onFiles={attach} />
            </div>
          )}
          <Button type="button" size="sm" variant="ghost" onClick={() => setEditing(false)}>
            {tc('cancel')}
          </Button>
          <Button type="button" size="sm" disabled={blocked} onClick={save}>
            {tc('save')}
          </Button>
        </div>
      </div>
    );
  }
  if (body.trim() === '') {
    return (
      <button
        type="button"
        data-slot="issue-description-empty"
        className="w-full rounded-md border border-dashed border-border px-3 py-4 text-left text-sm text-muted-foreground hover:bg-accent/40"
        onClick={start}
      >
        {t('addDescription')}
      </button>
    );
  }
  return (
    <div data-slot="issue-description" className="group relative">
      {render(body)}
      <Button
        type="button"
        size="sm"
        variant="ghost"
        className="absolute right-0 top-0 opacity-0 focus:opacity-100 group-hover:opacity-100"
        onClick={start}
      >
        {t('editDescription')}
      </Button>
    </div>
  );
}
