// Meeting notes as the screens use them, and the recorder's fixed numbers.

export type MeetingNoteStatus = 'recording' | 'processing' | 'ready' | 'failed';
export type MeetingLanguage = 'ja' | 'en';

export interface MeetingNote {
  id: string;
  projectId: string;
  createdBy: string;
  title: string;
  status: MeetingNoteStatus | string;
  language: MeetingLanguage | null;
  audioPath: string | null;
  durationSec: number;
  notesMarkdown: string;
  transcriptPath: string | null;
  minutesPath: string | null;
  error: string | null;
  startedAt: string;
  finishedAt: string | null;
}

export interface MeetingNoteRow {
  id: string;
  project_id: string;
  created_by: string;
  title: string | null;
  status: string;
  language: string | null;
  audio_path: string | null;
  duration_sec: number | null;
  notes_markdown: string | null;
  transcript_path: string | null;
  minutes_path: string | null;
  error: string | null;
  started_at: string;
  finished_at: string | null;
}

export const MEETING_NOTE_COLUMNS =
  'id, project_id, created_by, title, status, language, audio_path, duration_sec, notes_markdown, transcript_path, minutes_path, error, started_at, finished_at';

export function meetingNoteFromRow(row: MeetingNoteRow): MeetingNote {
  return {
    id: row.id,
    projectId: row.project_id,
    createdBy: row.created_by,
    title: row.title ?? '',
    status: row.status,
    language: row.language === 'ja' || row.language === 'en' ? row.language : null,
    audioPath: row.audio_path,
    durationSec: Math.max(0, Math.round(row.duration_sec ?? 0)),
    notesMarkdown: row.notes_markdown ?? '',
    transcriptPath: row.transcript_path,
    minutesPath: row.minutes_path,
    error: row.error,
    startedAt: row.started_at,
    finishedAt: row.finished_at,
  };
}

export const meetingNoteKeys = {
  all: ['meeting-note'] as const,
  list: (projectId: string) => ['meeting-note', 'list', projectId] as const,
};
export const MEETING_NOTE_WRITE = 'meeting-note-write';
export const NOTES_FRESH_MS = 15_000;
export const PROCESSING_POLL_MS = 10_000;

/** Three hours. */
export const MAX_RECORDING_SECONDS = 10_800;
export const RECORDER_TIME_SLICE_MS = 5000;
export const ELAPSED_TICK_MS = 1000;
export const NOTE_EDIT_DEBOUNCE_MS = 600;
export const SILENCE_WINDOW_SECONDS = 8;
export const DEFAULT_PROVIDER_SAMPLE_RATE = 16_000;
export const SILENCE_AMPLITUDE = 32;
export const PLAYBACK_LEAD_SECONDS = 0.08;
export const RECORDER_MIME_TYPES = ['audio/webm;codecs=opus', 'audio/webm', 'audio/mp4'] as const;

/** "mm:ss", or "h:mm:ss" from one hour on; a non-finite or non-positive value counts as 0. */
export function formatDuration(seconds: number): string {
  const total = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  const two = (n: number) => String(n).padStart(2, '0');
  return h > 0 ? `${h}:${two(m)}:${two(s)}` : `${two(m)}:${two(s)}`;
}

/** The first type the media recorder supports, else "". */
export function pickRecorderMimeType(isTypeSupported: ((type: string) => boolean) | undefined = globalThis.MediaRecorder?.isTypeSupported?.bind(globalThis.MediaRecorder)): string {
  if (!isTypeSupported) return '';
  return RECORDER_MIME_TYPES.find((type) => isTypeSupported(type)) ?? '';
}

/** Time kept by a recording session: when it started and how long it was paused. */
export interface RecordingClock {
  startedAt: number;
  pausedMs: number;
  /** Start of the pause that is running, or null. */
  pauseStartedAt: number | null;
}

function pausedUntil(clock: RecordingClock, now: number): number {
  return clock.pausedMs + (clock.pauseStartedAt === null ? 0 : now - clock.pauseStartedAt);
}

/** Whole seconds recorded so far (paused time left out). */
export function elapsedSeconds(clock: RecordingClock, now: number): number {
  return Math.max(0, Math.floor((now - clock.startedAt - pausedUntil(clock, now)) / 1000));
}

/** The duration sent with a finished recording: at least one second, a pause still running counts as paused. */
export function finalDurationSeconds(clock: RecordingClock, now: number): number {
  return Math.max(1, Math.round((now - clock.startedAt - pausedUntil(clock, now)) / 1000));
}

/** The docs route part of a note's document path ("docs/…" without its prefix). */
export function docRelPath(path: string): string {
  return path.startsWith('docs/') ? path.slice('docs/'.length) : path;
}
