// Edits of notes' titles and own notes: kept locally per note and sent once, 600 ms after that
// note's last change. The local value shows over the stored one until it is sent.
import { useCallback, useEffect, useRef, useState } from 'react';
import { NOTE_EDIT_DEBOUNCE_MS } from './records';

export interface NoteEdit {
  title?: string;
  notesMarkdown?: string;
}

export type SaveNoteEdit = (noteId: string, edit: NoteEdit) => void;

export function useDebouncedNoteEdits(save: SaveNoteEdit, delayMs = NOTE_EDIT_DEBOUNCE_MS) {
  const [pending, setPending] = useState<Record<string, NoteEdit>>({});
  const pendingRef = useRef<Record<string, NoteEdit>>({});
  const timers = useRef(new Map<string, ReturnType<typeof setTimeout>>());
  const saveRef = useRef(save);
  saveRef.current = save;

  const edit = useCallback((noteId: string, change: NoteEdit) => {
    const merged = { ...pendingRef.current[noteId], ...change };
    pendingRef.current = { ...pendingRef.current, [noteId]: merged };
    setPending(pendingRef.current);
    const earlier = timers.current.get(noteId);
    if (earlier) clearTimeout(earlier);
    timers.current.set(noteId, setTimeout(() => {
      timers.current.delete(noteId);
      const toSend = pendingRef.current[noteId];
      const { [noteId]: _sent, ...rest } = pendingRef.current;
      pendingRef.current = rest;
      setPending(rest);
      if (toSend) saveRef.current(noteId, toSend);
    }, delayMs));
  }, [delayMs]);

  // Pending edits are dropped when the page closes.
  useEffect(() => {
    const all = timers.current;
    return () => {
      for (const timer of all.values()) clearTimeout(timer);
      all.clear();
    };
  }, []);

  return { pending, edit };
}
