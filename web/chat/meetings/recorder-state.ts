// The recorder's state machine: what each event does in each phase.

export type RecorderPhase = 'idle' | 'starting' | 'recording' | 'paused' | 'uploading' | 'error';

export interface RecorderState {
  phase: RecorderPhase;
  noteId: string | null;
  elapsedSec: number;
  systemAudio: boolean;
  systemAudioSilent: boolean;
  errorMessage: string | null;
}

export type RecorderEvent =
  | { type: 'START' }
  | { type: 'STARTED'; noteId: string; systemAudio: boolean }
  | { type: 'SYSTEM_AUDIO_SILENT' }
  | { type: 'TICK'; elapsedSec: number }
  | { type: 'PAUSE' }
  | { type: 'RESUME' }
  | { type: 'STOP' }
  | { type: 'UPLOADED' }
  | { type: 'FAIL'; message: string }
  | { type: 'RESET' };

export const initialRecorderState: RecorderState = {
  phase: 'idle',
  noteId: null,
  elapsedSec: 0,
  systemAudio: false,
  systemAudioSilent: false,
  errorMessage: null,
};

/** Recording or paused: the microphone is open. */
export const isCapturing = (phase: RecorderPhase) => phase === 'recording' || phase === 'paused';
/** Anything between pressing start and the upload's end. */
export const isActive = (phase: RecorderPhase) => phase === 'starting' || isCapturing(phase) || phase === 'uploading';

export function recorderReducer(state: RecorderState, event: RecorderEvent): RecorderState {
  switch (event.type) {
    case 'START':
      return state.phase === 'idle' || state.phase === 'error' ? { ...initialRecorderState, phase: 'starting' } : state;
    case 'STARTED':
      return state.phase === 'starting'
        ? { ...state, phase: 'recording', noteId: event.noteId, elapsedSec: 0, systemAudio: event.systemAudio, systemAudioSilent: false, errorMessage: null }
        : state;
    case 'SYSTEM_AUDIO_SILENT':
      return isCapturing(state.phase) && !state.systemAudioSilent ? { ...state, systemAudioSilent: true } : state;
    case 'TICK':
      return state.phase === 'recording' && event.elapsedSec > state.elapsedSec ? { ...state, elapsedSec: event.elapsedSec } : state;
    case 'PAUSE':
      return state.phase === 'recording' ? { ...state, phase: 'paused' } : state;
    case 'RESUME':
      return state.phase === 'paused' ? { ...state, phase: 'recording' } : state;
    case 'STOP':
      return isCapturing(state.phase) ? { ...state, phase: 'uploading' } : state;
    case 'UPLOADED':
      return state.phase === 'uploading' ? initialRecorderState : state;
    case 'FAIL':
      return state.phase !== 'idle' ? { ...state, phase: 'error', errorMessage: event.message } : state;
    case 'RESET':
      return initialRecorderState;
  }
}
