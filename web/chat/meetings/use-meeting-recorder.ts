// The recorder of the Meetings page: a state machine over the browser's media recorder. A note is
// created on the cloud at start, every chunk is kept on the device as it comes, and at the stop the
// recording is uploaded and handed to transcription.
import { useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useReducer, useRef } from 'react';
import { getSupabaseClient } from '../../app/cloud/client';
import { CreditsExhaustedError } from '../../app/meetings/invoke';
import { cancelMeetingNote, finalizeMeetingNote, startMeetingNote, uploadMeetingAudio, type MeetingClient } from './calls';
import { captureMeetingAudio, type CaptureOptions, type MeetingAudioCapture } from './capture';
import * as kept from './kept-recordings';
import {
  ELAPSED_TICK_MS,
  elapsedSeconds,
  finalDurationSeconds,
  MAX_RECORDING_SECONDS,
  meetingNoteKeys,
  pickRecorderMimeType,
  RECORDER_TIME_SLICE_MS,
  type MeetingLanguage,
  type RecordingClock,
} from './records';
import { initialRecorderState, isActive, isCapturing, recorderReducer, type RecorderState } from './recorder-state';

type RecorderLike = Pick<MediaRecorder, 'state' | 'start' | 'stop' | 'pause' | 'resume' | 'mimeType' | 'addEventListener' | 'removeEventListener'>;

/** What the recorder reaches outside React; the window's by default, replaced in tests. */
export interface RecorderDeps {
  client(): MeetingClient;
  capture(options: CaptureOptions): Promise<MeetingAudioCapture>;
  createRecorder(stream: MediaStream, mimeType: string): RecorderLike;
  pickMimeType(): string;
  now(): number;
  keep: Pick<typeof kept, 'appendKeptChunk' | 'setKeptDuration' | 'removeKeptRecording' | 'getKeptRecording'>;
}

export const windowRecorderDeps: RecorderDeps = {
  client: getSupabaseClient,
  capture: (options) => captureMeetingAudio(options),
  createRecorder: (stream, mimeType) => new MediaRecorder(stream, mimeType ? { mimeType } : undefined),
  pickMimeType: () => pickRecorderMimeType(),
  now: () => Date.now(),
  keep: kept,
};

interface Session {
  capture: MeetingAudioCapture | null;
  recorder: RecorderLike | null;
  chunks: Blob[];
  mimeType: string;
  bucket: string;
  path: string;
  noteId: string;
  clock: RecordingClock;
  /** The chunks' writes to the device, in order. */
  keeping: Promise<void>;
  /** Discarded: chunks still delivered by the stopping recorder are dropped. */
  discarded: boolean;
}

export interface MeetingRecorderOptions {
  projectId: string | null;
  userId: string | null;
  withSystemAudio: boolean;
  /** Told when a start failed for want of credits (the page shows its notice). */
  onCreditsExhausted?: () => void;
  deps?: RecorderDeps;
}

export interface MeetingRecorder {
  state: RecorderState;
  maxSeconds: number;
  start(input: { title: string; language: MeetingLanguage | null }): Promise<void>;
  stop(): Promise<void>;
  pause(): void;
  resume(): void;
  cancel(): Promise<void>;
  dismissError(): void;
  /** Uploads a recording kept on the device again and finalizes its note; true when that worked. */
  retryUpload(noteId: string): Promise<boolean>;
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : 'unknown_error');

export function useMeetingRecorder({ projectId, userId, withSystemAudio, onCreditsExhausted, deps = windowRecorderDeps }: MeetingRecorderOptions): MeetingRecorder {
  const [state, dispatch] = useReducer(recorderReducer, initialRecorderState);
  const queryClient = useQueryClient();
  const session = useRef<Session | null>(null);
  const stateRef = useRef(state);
  stateRef.current = state;
  const latest = useRef({ projectId, userId, withSystemAudio, onCreditsExhausted, deps });
  latest.current = { projectId, userId, withSystemAudio, onCreditsExhausted, deps };

  const invalidate = useCallback((project: string) => {
    void queryClient.invalidateQueries({ queryKey: meetingNoteKeys.list(project) });
  }, [queryClient]);

  const release = useCallback(() => {
    session.current?.capture?.stop();
    if (session.current) session.current.capture = null;
  }, []);

  const start = useCallback(async ({ title, language }: { title: string; language: MeetingLanguage | null }) => {
    const { projectId: project, userId: user, withSystemAudio: wantSystem, deps: d } = latest.current;
    if (!project || !user || isActive(stateRef.current.phase)) return;
    dispatch({ type: 'START' });
    stateRef.current = { ...stateRef.current, phase: 'starting' };
    let capture: MeetingAudioCapture | null = null;
    try {
      const mimeType = d.pickMimeType();
      const { note, upload } = await startMeetingNote(d.client(), { projectId: project, title, language, mimeType });
      capture = await d.capture({ withSystemAudio: wantSystem, onSystemAudioSilent: () => dispatch({ type: 'SYSTEM_AUDIO_SILENT' }) });
      const recorder = d.createRecorder(capture.stream, mimeType);
      const current: Session = {
        capture, recorder, chunks: [], mimeType: recorder.mimeType || mimeType, bucket: upload.bucket, path: upload.path,
        noteId: note.id, clock: { startedAt: d.now(), pausedMs: 0, pauseStartedAt: null }, keeping: Promise.resolve(), discarded: false,
      };
      const meta = { userId: user, projectId: project, noteId: note.id, title, mimeType: current.mimeType, bucket: upload.bucket, path: upload.path };
      recorder.addEventListener('dataavailable', (event) => {
        const data = (event as BlobEvent).data;
        if (!data || data.size === 0 || current.discarded) return;
        current.chunks.push(data);
        const seconds = elapsedSeconds(current.clock, d.now());
        current.keeping = current.keeping.then(() =>
          d.keep.appendKeptChunk(meta, data, seconds).catch((error) => console.warn('[meeting-recorder] failed to keep a chunk on the device:', error)));
      });
      recorder.start(RECORDER_TIME_SLICE_MS);
      session.current = current;
      dispatch({ type: 'STARTED', noteId: note.id, systemAudio: capture.systemAudio });
      invalidate(project);
    } catch (error) {
      console.error('[meeting-recorder] failed to start recording:', error);
      capture?.stop();
      session.current = null;
      dispatch({ type: 'FAIL', message: messageOf(error) });
      if (error instanceof CreditsExhaustedError) latest.current.onCreditsExhausted?.();
    }
  }, [invalidate]);

  const stop = useCallback(async () => {
    const current = session.current;
    const { deps: d, userId: user, projectId: project } = latest.current;
    if (!current || !isCapturing(stateRef.current.phase)) return;
    dispatch({ type: 'STOP' });
    stateRef.current = { ...stateRef.current, phase: 'uploading' };
    try {
      const stopAt = d.now();
      const durationSec = finalDurationSeconds(current.clock, stopAt);
      const recorder = current.recorder!;
      await new Promise<void>((resolve, reject) => {
        const onStop = () => resolve();
        const onError = () => reject(new Error('recorder_error'));
        recorder.addEventListener('stop', onStop, { once: true });
        recorder.addEventListener('error', onError, { once: true });
        if (recorder.state === 'inactive') resolve();
        else recorder.stop();
      });
      release();
      const blob = new Blob(current.chunks, { type: current.mimeType || 'audio/webm' });
      if (blob.size === 0) throw new Error('empty_recording');
      await current.keeping;
      if (user) await d.keep.setKeptDuration(user, current.noteId, durationSec).catch(() => undefined);
      await uploadMeetingAudio(d.client(), current.bucket, current.path, blob);
      await finalizeMeetingNote(d.client(), { noteId: current.noteId, audioPath: current.path, durationSec });
      if (user) await d.keep.removeKeptRecording(user, current.noteId).catch(() => undefined);
      dispatch({ type: 'UPLOADED' });
      session.current = null;
      if (project) invalidate(project);
    } catch (error) {
      console.error('[meeting-recorder] failed to finalize recording:', error);
      release();
      dispatch({ type: 'FAIL', message: messageOf(error) });
      if (project) invalidate(project);
    }
  }, [invalidate, release]);

  const retryUpload = useCallback(async (noteId: string) => {
    const { deps: d, userId: user, projectId: project } = latest.current;
    if (!user) return false;
    try {
      const entry = await d.keep.getKeptRecording(user, noteId);
      if (!entry) throw new Error('recording_not_kept');
      await uploadMeetingAudio(d.client(), entry.bucket, entry.path, kept.keptBlob(entry));
      await finalizeMeetingNote(d.client(), { noteId, audioPath: entry.path, durationSec: Math.max(1, entry.durationSec) });
      await d.keep.removeKeptRecording(user, noteId);
      if (stateRef.current.phase === 'error' && stateRef.current.noteId === noteId) dispatch({ type: 'RESET' });
      if (project) invalidate(project);
      return true;
    } catch (error) {
      console.error('[meeting-recorder] failed to finalize recording:', error);
      if (stateRef.current.noteId === noteId) dispatch({ type: 'FAIL', message: messageOf(error) });
      return false;
    }
  }, [invalidate]);

  const pause = useCallback(() => {
    const current = session.current;
    if (!current?.recorder || current.recorder.state !== 'recording') return;
    current.recorder.pause();
    current.clock.pauseStartedAt = latest.current.deps.now();
    dispatch({ type: 'PAUSE' });
  }, []);

  const resume = useCallback(() => {
    const current = session.current;
    if (!current?.recorder || current.recorder.state !== 'paused') return;
    current.recorder.resume();
    if (current.clock.pauseStartedAt !== null) {
      current.clock.pausedMs += latest.current.deps.now() - current.clock.pauseStartedAt;
      current.clock.pauseStartedAt = null;
    }
    dispatch({ type: 'RESUME' });
  }, []);

  const cancel = useCallback(async () => {
    const current = session.current;
    const { deps: d, userId: user, projectId: project } = latest.current;
    if (!current || !isCapturing(stateRef.current.phase)) return;
    current.discarded = true;
    try {
      if (current.recorder && current.recorder.state !== 'inactive') current.recorder.stop();
    } catch (error) {
      console.warn('[meeting-recorder] recorder stop during cancel failed:', error);
    }
    release();
    session.current = null;
    dispatch({ type: 'RESET' });
    try {
      await current.keeping;
      if (user) await d.keep.removeKeptRecording(user, current.noteId).catch(() => undefined);
      await cancelMeetingNote(d.client(), current.noteId);
    } catch (error) {
      console.error('[meeting-recorder] failed to cancel meeting note:', error);
    }
    if (project) invalidate(project);
  }, [invalidate, release]);

  const dismissError = useCallback(() => dispatch({ type: 'RESET' }), []);

  // The elapsed time, and the automatic stop at the limit.
  useEffect(() => {
    if (state.phase !== 'recording') return;
    const timer = setInterval(() => {
      const current = session.current;
      if (!current) return;
      const elapsed = elapsedSeconds(current.clock, latest.current.deps.now());
      dispatch({ type: 'TICK', elapsedSec: elapsed });
      if (elapsed >= MAX_RECORDING_SECONDS) {
        console.warn('[meeting-recorder] recording limit reached; finalizing automatically');
        void stop();
      }
    }, ELAPSED_TICK_MS);
    return () => clearInterval(timer);
  }, [state.phase, stop]);

  // Leaving or reloading the page asks first while a recording is under way.
  const active = isActive(state.phase);
  useEffect(() => {
    if (!active) return;
    const onBeforeUnload = (event: BeforeUnloadEvent) => {
      event.preventDefault();
      event.returnValue = '';
    };
    window.addEventListener('beforeunload', onBeforeUnload);
    return () => window.removeEventListener('beforeunload', onBeforeUnload);
  }, [active]);

  // Closing the page ends the capture.
  useEffect(() => () => release(), [release]);

  return { state, maxSeconds: MAX_RECORDING_SECONDS, start, stop, pause, resume, cancel, dismissError, retryUpload };
}
