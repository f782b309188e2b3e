// Reads and writes of meeting notes: the `meeting-note` function's four actions, the list, the
// creator's own edits and the recording's upload.
import type { SupabaseClient } from '@supabase/supabase-js';
import { logger } from '../../app/log/logger';
import { invokeMeetingFunction, meetingCallContext } from '../../app/meetings/invoke';
import { MEETING_NOTE_COLUMNS, meetingNoteFromRow, type MeetingLanguage, type MeetingNote, type MeetingNoteRow } from './records';

export type MeetingClient = SupabaseClient;

export interface UploadTarget {
  bucket: string;
  path: string;
}

interface NoteReply {
  note: MeetingNoteRow | (MeetingNote & Record<string, unknown>);
}

/** The function answers notes in the list's shape already; rows are accepted too. */
function noteOf(reply: NoteReply): MeetingNote {
  const note = reply.note as Record<string, unknown>;
  return 'project_id' in note ? meetingNoteFromRow(note as unknown as MeetingNoteRow) : (note as unknown as MeetingNote);
}

const call = <T>(client: MeetingClient, action: string, body: Record<string, unknown>) =>
  invokeMeetingFunction<T>(client, 'meeting-note', { action, ...body }, meetingCallContext('meeting-note', action));

export async function startMeetingNote(
  client: MeetingClient,
  input: { projectId: string; title: string; language: MeetingLanguage | null; mimeType: string },
): Promise<{ note: MeetingNote; upload: UploadTarget }> {
  const reply = await call<NoteReply & { upload: UploadTarget }>(client, 'start', input);
  return { note: noteOf(reply), upload: reply.upload };
}

export async function finalizeMeetingNote(client: MeetingClient, input: { noteId: string; audioPath: string; durationSec: number }): Promise<MeetingNote> {
  return noteOf(await call<NoteReply>(client, 'finalize', input));
}

export async function retryMeetingNote(client: MeetingClient, noteId: string): Promise<MeetingNote> {
  return noteOf(await call<NoteReply>(client, 'retry', { noteId }));
}

export async function cancelMeetingNote(client: MeetingClient, noteId: string): Promise<void> {
  await call<unknown>(client, 'cancel', { noteId });
}

export async function fetchMeetingNotes(client: MeetingClient, projectId: string): Promise<MeetingNote[]> {
  const { data, error } = await client
    .from('meeting_note')
    .select(MEETING_NOTE_COLUMNS)
    .eq('project_id', projectId)
    .order('started_at', { ascending: false });
  if (error) {
    logger.error('[entities/meeting-note] failed to fetch notes:', { error: error.message });
    throw new Error(error.message);
  }
  return ((data ?? []) as unknown as MeetingNoteRow[]).map(meetingNoteFromRow);
}

/** Sends only the given fields; nothing at all when neither is given. */
export async function updateMeetingNote(client: MeetingClient, noteId: string, fields: { title?: string; notesMarkdown?: string }): Promise<void> {
  const patch: Record<string, string> = {};
  if (fields.title !== undefined) patch.title = fields.title;
  if (fields.notesMarkdown !== undefined) patch.notes_markdown = fields.notesMarkdown;
  if (Object.keys(patch).length === 0) return;
  const { error } = await client.from('meeting_note').update(patch).eq('id', noteId);
  if (error) {
    logger.error('[entities/meeting-note] failed to update note:', { error: error.message });
    throw new Error(error.message);
  }
}

export async function deleteMeetingNote(client: MeetingClient, noteId: string): Promise<void> {
  const { error } = await client.from('meeting_note').delete().eq('id', noteId);
  if (error) {
    logger.error('[entities/meeting-note] failed to delete note:', { error: error.message });
    throw new Error(error.message);
  }
}

/** Uploads (or overwrites) a recording; the content type is the blob's, else "audio/webm". */
export async function uploadMeetingAudio(
  client: MeetingClient,
  bucket: string,
  path: string,
  audio: Blob | { bytes: Uint8Array<ArrayBuffer>; contentType: string },
): Promise<void> {
  const blob = audio instanceof Blob ? audio : new Blob([audio.bytes], { type: audio.contentType });
  const contentType = blob.type || 'audio/webm';
  const { error } = await client.storage.from(bucket).upload(path, blob, { upsert: true, contentType });
  if (error) {
    logger.error('[entities/meeting-note] failed to upload audio:', { error: error.message });
    throw new Error(error.message);
  }
}
