import { useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useState, type ReactNode } from 'react';
import { useTranslations } from 'use-intl';
import { useCurrentUserId } from '../../app/chat/hooks';
import { getSupabaseClient } from '../../app/cloud/client';
import { useCurrentProjectId } from '../../app/context/hooks';
import { docsRoute } from '../../app/docs/paths';
import { CreditsExhaustedError } from '../../app/meetings/invoke';
import { useRouter } from '../../app/router/nav-adapter';
import { Button } from '../../app/ui/button';
import { SettingsCard } from '../../app/ui/settings';
import { cancelMeetingNote } from './calls';
import { useDeleteMeetingNote, useMeetingNotes, useRetryMeetingNote, useUpdateMeetingNote } from './hooks';
import { listKeptRecordings, removeKeptRecording, type KeptRecording } from './kept-recordings';
import { MeetingNoteView } from './note-view';
import { docRelPath, formatDuration, meetingNoteKeys } from './records';
import { MeetingRecorderPanel, type LanguageChoice } from './recorder-panel';
import { isActive } from './recorder-state';
import { recordingRequestStore } from './request-store';
import { useDebouncedNoteEdits } from './use-debounced-note-edits';
import { useMeetingRecorder } from './use-meeting-recorder';

/** The user's recordings of a project that are kept on this device, read again on `refresh`. */
function useKeptRecordings(userId: string | null, projectId: string | null) {
  const [entries, setEntries] = useState<KeptRecording[]>([]);
  const [generation, setGeneration] = useState(0);
  useEffect(() => {
    if (!userId || !projectId) {
      setEntries([]);
      return;
    }
    let live = true;
    listKeptRecordings(userId, projectId).then(
      (found) => live && setEntries(found),
      (error) => console.warn('[meeting-recorder] failed to read kept recordings:', error),
    );
    return () => {
      live = false;
    };
  }, [userId, projectId, generation]);
  const refresh = useCallback(() => setGeneration((n) => n + 1), []);
  return { entries, refresh };
}

export function MeetingsPage({ deviceSlot }: { deviceSlot?: ReactNode }) {
  const t = useTranslations('Meetings');
  const router = useRouter();
  const queryClient = useQueryClient();
  const projectId = useCurrentProjectId() || null;
  const userId = useCurrentUserId();
  const [title, setTitle] = useState('');
  const [language, setLanguage] = useState<LanguageChoice>('auto');
  const [withSystemAudio, setWithSystemAudio] = useState(true);
  const [creditsExhausted, setCreditsExhausted] = useState(false);

  const recorder = useMeetingRecorder({ projectId, userId, withSystemAudio, onCreditsExhausted: () => setCreditsExhausted(true) });
  const { notes, isLoading } = useMeetingNotes(projectId);
  const update = useUpdateMeetingNote(projectId ?? '');
  const remove = useDeleteMeetingNote(projectId ?? '');
  const retry = useRetryMeetingNote(projectId ?? '');
  const { pending, edit } = useDebouncedNoteEdits((noteId, change) => update.mutate({ noteId, ...change }));
  const kept = useKeptRecordings(userId, projectId);
  const { phase, noteId: recorderNoteId } = recorder.state;

  const start = useCallback(() => {
    setCreditsExhausted(false);
    void recorder.start({ title, language: language === 'auto' ? null : language });
  }, [recorder, title, language]);

  // A recording asked for from the meeting prompt starts as soon as the page is ready for it.
  const active = isActive(phase);
  useEffect(() => {
    if (projectId && !active && recordingRequestStore.consume(projectId)) start();
  }, [projectId, active, start]);

  // The kept recordings change when a recording ends either way.
  useEffect(() => {
    if (phase === 'idle' || phase === 'error') kept.refresh();
  }, [phase, kept.refresh]);

  const retryUpload = async (noteId: string) => {
    await recorder.retryUpload(noteId);
    kept.refresh();
  };
  const discardKept = async (entry: KeptRecording) => {
    try {
      await cancelMeetingNote(getSupabaseClient(), entry.noteId);
    } catch (error) {
      console.error('[meeting-recorder] failed to cancel meeting note:', error);
    }
    await removeKeptRecording(entry.userId, entry.noteId);
    kept.refresh();
    void queryClient.invalidateQueries({ queryKey: meetingNoteKeys.list(entry.projectId) });
  };
  const openDoc = (path: string) => router.push(docsRoute(docRelPath(path)));
  const errorKept = phase === 'error' && recorderNoteId ? kept.entries.find((entry) => entry.noteId === recorderNoteId) : undefined;
  // The recording the recorder holds (under way, or failed in its panel) is offered there, not in the list.
  const heldNoteId = isActive(phase) || phase === 'error' ? recorderNoteId : null;
  const otherKept = kept.entries.filter((entry) => entry.noteId !== heldNoteId);

  return (
    <div data-page="meetings" className="mx-auto flex w-full max-w-3xl flex-col gap-4 px-4 py-6">
      <header className="flex flex-col gap-2">
        <h1 className="text-xl font-semibold">{t('title')}</h1>
        <p className="text-sm text-muted-foreground">{t('description')}</p>
        <p className="text-xs text-muted-foreground">{t('consentNotice')}</p>
      </header>
      <MeetingRecorderPanel
        state={recorder.state}
        maxSeconds={recorder.maxSeconds}
        hasProject={!!projectId}
        title={title}
        onTitleChange={setTitle}
        language={language}
        onLanguageChange={setLanguage}
        withSystemAudio={withSystemAudio}
        onWithSystemAudioChange={setWithSystemAudio}
        onStart={start}
        onStop={() => void recorder.stop()}
        onPause={recorder.pause}
        onResume={recorder.resume}
        onCancel={() => void recorder.cancel()}
        onDismissError={recorder.dismissError}
        onRetryUpload={errorKept ? () => void retryUpload(errorKept.noteId) : undefined}
      />
      {deviceSlot}
      {creditsExhausted && (
        <p role="alert" data-slot="credits-notice" className="rounded-md border border-warning/40 bg-warning/10 px-3 py-2 text-sm">
          {t('creditsNotice')}
        </p>
      )}
      {otherKept.length > 0 && (
        <SettingsCard data-slot="kept-recordings" className="flex flex-col gap-2 px-4 py-3">
          <h2 className="text-sm font-medium">{t('keptHeading')}</h2>
          <p className="text-xs text-muted-foreground">{t('keptHint')}</p>
          {otherKept.map((entry) => (
            <div key={entry.noteId} data-slot="kept-recording" data-note-id={entry.noteId} className="flex flex-wrap items-center gap-2">
              <span className="min-w-0 flex-1 truncate text-sm">
                {t('keptItem', { title: entry.title || t('untitled'), duration: formatDuration(entry.durationSec) })}
              </span>
              <Button size="sm" onClick={() => void retryUpload(entry.noteId)}>{t('retryUpload')}</Button>
              <Button size="sm" variant="ghost" onClick={() => void discardKept(entry)}>{t('discard')}</Button>
            </div>
          ))}
        </SettingsCard>
      )}
      {!projectId ? (
        <p className="text-sm text-muted-foreground">{t('noProject')}</p>
      ) : isLoading ? (
        <p className="text-sm text-muted-foreground">{t('loading')}</p>
      ) : notes.length === 0 ? (
        <p className="text-sm text-muted-foreground">{t('empty')}</p>
      ) : (
        <div data-slot="meeting-notes" className="flex flex-col gap-3">
          {notes.map((note) => (
            <MeetingNoteView
              key={note.id}
              note={note}
              editable={note.createdBy === userId}
              title={pending[note.id]?.title ?? note.title}
              notesMarkdown={pending[note.id]?.notesMarkdown ?? note.notesMarkdown}
              onEdit={(change) => edit(note.id, change)}
              onOpenDoc={openDoc}
              onRetry={() => {
                setCreditsExhausted(false);
                retry.mutate(note.id, { onError: (error) => error instanceof CreditsExhaustedError && setCreditsExhausted(true) });
              }}
              onDelete={() => remove.mutate(note.id)}
            />
          ))}
        </div>
      )}
    </div>
  );
}
