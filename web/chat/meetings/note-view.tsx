import { FileTextIcon, RotateCwIcon, Trash2Icon } from 'lucide-react';
import { useTranslations } from 'use-intl';
import { MessageBody } from '../../app/chat';
import { Button } from '../../app/ui/button';
import { Input, Textarea } from '../../app/ui/inputs';
import { SettingsCard } from '../../app/ui/settings';
import { formatDuration, type MeetingNote } from './records';

export interface MeetingNoteViewProps {
  note: MeetingNote;
  editable: boolean;
  /** The title and notes to show: a pending local edit over the stored values. */
  title: string;
  notesMarkdown: string;
  onEdit(edit: { title?: string; notesMarkdown?: string }): void;
  onOpenDoc(path: string): void;
  onRetry(): void;
  onDelete(): void;
}

export function MeetingNoteView({ note, editable, title, notesMarkdown, onEdit, onOpenDoc, onRetry, onDelete }: MeetingNoteViewProps) {
  const t = useTranslations('Meetings');
  const status =
    note.status === 'ready' ? t('noteReady') : note.status === 'failed' ? t('noteFailed') : note.status === 'recording' ? t('noteRecording') : t('noteTranscribing');
  return (
    <SettingsCard data-slot="meeting-note" data-note-id={note.id} data-status={note.status} className="flex flex-col gap-3 px-4 py-3">
      <div className="flex flex-wrap items-center gap-3">
        {editable ? (
          <Input
            aria-label={t('titleLabel')}
            className="max-w-sm flex-1"
            placeholder={t('titlePlaceholder')}
            value={title}
            onChange={(event) => onEdit({ title: event.target.value })}
          />
        ) : (
          <span className="font-medium">{note.title || t('untitled')}</span>
        )}
        <span data-slot="note-status" title={note.status === 'failed' ? note.error ?? undefined : undefined}
          className={note.status === 'failed' ? 'text-sm text-destructive' : 'text-sm text-muted-foreground'}>
          {status}
        </span>
        {note.durationSec > 0 && <span className="text-sm tabular-nums text-muted-foreground">{formatDuration(note.durationSec)}</span>}
        <div className="ml-auto flex flex-wrap gap-2">
          {note.minutesPath && (
            <Button size="sm" variant="outline" onClick={() => onOpenDoc(note.minutesPath!)}><FileTextIcon />{t('openMinutes')}</Button>
          )}
          {note.transcriptPath && (
            <Button size="sm" variant="outline" onClick={() => onOpenDoc(note.transcriptPath!)}><FileTextIcon />{t('openTranscript')}</Button>
          )}
          {note.status === 'failed' && editable && <Button size="sm" variant="outline" onClick={onRetry}><RotateCwIcon />{t('retry')}</Button>}
          {editable && <Button size="sm" variant="ghost" onClick={onDelete}><Trash2Icon />{t('delete')}</Button>}
        </div>
      </div>
      {(editable || notesMarkdown.trim() !== '') && (
        <div className="flex flex-col gap-1">
          <span className="text-xs text-muted-foreground">{t('notesHint')}</span>
          {editable ? (
            <Textarea
              aria-label={t('notesHint')}
              rows={4}
              placeholder={t('notesPlaceholder')}
              value={notesMarkdown}
              onChange={(event) => onEdit({ notesMarkdown: event.target.value })}
            />
          ) : (
            <MessageBody body={notesMarkdown} />
          )}
        </div>
      )}
    </SettingsCard>
  );
}
