// The meeting notes of a project in the query cache, and the writes over them.
import { useMutation, useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useIsSignedIn } from '../../app/chat/hooks';
import { getSupabaseClient } from '../../app/cloud/client';
import { logger } from '../../app/log/logger';
import { invalidateAfterLastMutation } from '../../app/query/query-client';
import { deleteMeetingNote, fetchMeetingNotes, retryMeetingNote, updateMeetingNote } from './calls';
import { MEETING_NOTE_WRITE, meetingNoteKeys, NOTES_FRESH_MS, PROCESSING_POLL_MS, type MeetingNote } from './records';

const EMPTY: MeetingNote[] = [];
const writeKey = [MEETING_NOTE_WRITE];

/** While a note of the list is being transcribed the list is read again every 10 s. */
export function pollInterval(notes: readonly MeetingNote[] | undefined): number | false {
  return notes?.some((note) => note.status === 'processing') ? PROCESSING_POLL_MS : false;
}

export function useMeetingNotes(projectId: string | null | undefined): { notes: MeetingNote[]; isLoading: boolean } {
  const signedIn = useIsSignedIn();
  const query = useQuery({
    queryKey: meetingNoteKeys.list(projectId ?? ''),
    queryFn: () => fetchMeetingNotes(getSupabaseClient(), projectId ?? ''),
    enabled: signedIn && !!projectId,
    staleTime: NOTES_FRESH_MS,
    refetchInterval: (q) => pollInterval(q.state.data),
  });
  return { notes: query.data ?? EMPTY, isLoading: query.isLoading };
}

function settle(queryClient: QueryClient, projectId: string) {
  invalidateAfterLastMutation(queryClient, writeKey, [meetingNoteKeys.list(projectId)]);
}

interface Snapshot {
  previous: MeetingNote[] | undefined;
}

export function useUpdateMeetingNote(projectId: string) {
  const queryClient = useQueryClient();
  return useMutation<void, Error, { noteId: string; title?: string; notesMarkdown?: string }, Snapshot>({
    mutationKey: writeKey,
    mutationFn: ({ noteId, ...fields }) => updateMeetingNote(getSupabaseClient(), noteId, fields),
    onMutate: async ({ noteId, title, notesMarkdown }) => {
      const key = meetingNoteKeys.list(projectId);
      await queryClient.cancelQueries({ queryKey: key });
      const previous = queryClient.getQueryData<MeetingNote[]>(key);
      queryClient.setQueryData<MeetingNote[]>(key, (notes) =>
        notes?.map((note) =>
          note.id === noteId
            ? { ...note, ...(title !== undefined && { title }), ...(notesMarkdown !== undefined && { notesMarkdown }) }
            : note));
      return { previous };
    },
    onError: (error, _vars, snapshot) => {
      logger.error('[meeting-recorder] failed to update note:', { error: error.message });
      if (snapshot?.previous) queryClient.setQueryData(meetingNoteKeys.list(projectId), snapshot.previous);
    },
    onSettled: () => settle(queryClient, projectId),
  });
}

export function useDeleteMeetingNote(projectId: string) {
  const queryClient = useQueryClient();
  return useMutation<void, Error, string, Snapshot>({
    mutationKey: writeKey,
    mutationFn: (noteId) => deleteMeetingNote(getSupabaseClient(), noteId),
    onMutate: async (noteId) => {
      const key = meetingNoteKeys.list(projectId);
      await queryClient.cancelQueries({ queryKey: key });
      const previous = queryClient.getQueryData<MeetingNote[]>(key);
      queryClient.setQueryData<MeetingNote[]>(key, (notes) => notes?.filter((note) => note.id !== noteId));
      return { previous };
    },
    onError: (error, _id, snapshot) => {
      logger.error('[meeting-recorder] failed to delete note:', { error: error.message });
      if (snapshot?.previous) queryClient.setQueryData(meetingNoteKeys.list(projectId), snapshot.previous);
    },
    onSettled: () => settle(queryClient, projectId),
  });
}

export function useRetryMeetingNote(projectId: string) {
  const queryClient = useQueryClient();
  return useMutation<MeetingNote, Error, string>({
    mutationKey: writeKey,
    mutationFn: (noteId) => retryMeetingNote(getSupabaseClient(), noteId),
    onSettled: () => settle(queryClient, projectId),
  });
}
