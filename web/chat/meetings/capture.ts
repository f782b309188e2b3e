// Opens the audio of a meeting: the microphone, mixed with the other participants' audio when that
// is wanted and can be had (the desktop's native system audio, else a shared screen's audio).
import { getSystemAudioProvider, type SystemAudioProvider } from '../../app/desktop/hooks';
import { PLAYBACK_LEAD_SECONDS } from './records';
import { createSilenceDetector } from './silence';

export interface MeetingAudioCapture {
  stream: MediaStream;
  systemAudio: boolean;
  stop(): void;
}

export interface CaptureOptions {
  withSystemAudio: boolean;
  onSystemAudioSilent?: () => void;
}

/** What capture reaches of the platform; the window's by default, replaced in tests. */
export interface CapturePlatform {
  mediaDevices: Pick<MediaDevices, 'getUserMedia'> & Partial<Pick<MediaDevices, 'getDisplayMedia'>> | undefined;
  AudioContext: (new () => AudioContext) | undefined;
  systemAudio: SystemAudioProvider | null;
}

function windowPlatform(): CapturePlatform {
  const w = globalThis as unknown as { AudioContext?: new () => AudioContext; webkitAudioContext?: new () => AudioContext };
  return {
    mediaDevices: globalThis.navigator?.mediaDevices,
    AudioContext: w.AudioContext ?? w.webkitAudioContext,
    systemAudio: getSystemAudioProvider(),
  };
}

const stopTracks = (stream: MediaStream) => stream.getTracks().forEach((track) => track.stop());

/** Raw PCM of a provider chunk: signed 16-bit little-endian mono samples. */
export function pcmSamples(chunk: unknown): Int16Array {
  if (chunk instanceof Int16Array) return chunk;
  let bytes: Uint8Array;
  if (chunk instanceof ArrayBuffer) bytes = new Uint8Array(chunk);
  else if (ArrayBuffer.isView(chunk)) bytes = new Uint8Array(chunk.buffer, chunk.byteOffset, chunk.byteLength);
  else if (Array.isArray(chunk)) bytes = Uint8Array.from(chunk as number[]);
  else return new Int16Array(0);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const samples = new Int16Array(Math.floor(bytes.byteLength / 2));
  for (let i = 0; i < samples.length; i++) samples[i] = view.getInt16(i * 2, true);
  return samples;
}

async function nativeCapture(
  platform: CapturePlatform, provider: SystemAudioProvider, mic: MediaStream, onSilent: (() => void) | undefined,
): Promise<MeetingAudioCapture | null> {
  if (!platform.AudioContext) {
    console.warn('[meeting-recorder] WebAudio is unavailable; recording microphone only');
    return null;
  }
  let supported = false;
  try {
    supported = await provider.isSupported();
  } catch (error) {
    console.warn('[meeting-recorder] native system audio support check failed:', error);
  }
  if (!supported) {
    console.warn('[meeting-recorder] native system audio is unsupported; microphone only');
    return null;
  }
  const context = new platform.AudioContext();
  const destination = context.createMediaStreamDestination();
  context.createMediaStreamSource(mic).connect(destination);
  let nextStart = 0;
  let detector: ReturnType<typeof createSilenceDetector> | null = null;
  try {
    let sampleRate = 0;
    const native = await provider.start((chunk) => {
      const samples = pcmSamples(chunk);
      if (!samples.length) return;
      detector ??= createSilenceDetector(sampleRate, () => {
        console.warn('[meeting-recorder] system audio delivered only silence; recording microphone only');
        onSilent?.();
      });
      detector.feed(samples);
      const buffer = context.createBuffer(1, samples.length, sampleRate || 16_000);
      const channel = buffer.getChannelData(0);
      for (let i = 0; i < samples.length; i++) channel[i] = samples[i] / 32768;
      const source = context.createBufferSource();
      source.buffer = buffer;
      source.connect(destination);
      const at = Math.max(nextStart, context.currentTime + PLAYBACK_LEAD_SECONDS);
      source.start(at);
      nextStart = at + buffer.duration;
    });
    sampleRate = native.sampleRate;
    return {
      stream: destination.stream,
      systemAudio: true,
      stop() {
        native.stop().catch((error) => console.error('[meeting-recorder] failed to stop native system audio:', error));
        stopTracks(mic);
        stopTracks(destination.stream);
        context.close().catch((error) => console.error('[meeting-recorder] failed to close AudioContext:', error));
      },
    };
  } catch (error) {
    console.warn('[meeting-recorder] native system audio capture failed:', error);
    void context.close().catch(() => undefined);
    return null;
  }
}

async function screenAudio(platform: CapturePlatform): Promise<MediaStream | null> {
  const devices = platform.mediaDevices;
  if (!devices?.getDisplayMedia) {
    console.warn('[meeting-recorder] getDisplayMedia is unavailable; recording microphone only');
    return null;
  }
  let screen: MediaStream;
  try {
    screen = await devices.getDisplayMedia({ video: true, audio: true });
  } catch (error) {
    console.warn('[meeting-recorder] system audio capture declined:', error);
    return null;
  }
  for (const track of screen.getVideoTracks()) {
    track.stop();
    screen.removeTrack(track);
  }
  if (!screen.getAudioTracks().length) {
    console.warn('[meeting-recorder] screen share carried no audio; recording microphone only');
    stopTracks(screen);
    return null;
  }
  return screen;
}

// Without any input device the browser answers "not found", or, as our constraints then match
// nothing, "overconstrained" ("Invalid constraint"): both mean there is no microphone.
const NO_MICROPHONE = new Set(['NotFoundError', 'DevicesNotFoundError', 'OverconstrainedError']);
const MICROPHONE_REFUSED = new Set(['NotAllowedError', 'PermissionDeniedError', 'SecurityError']);

/** The microphone request's failure as a reason the recorder can name: `microphone_not_found`, `microphone_denied`, else the error itself. */
export function microphoneFailure(error: unknown): unknown {
  const name = typeof error === 'object' && error !== null && 'name' in error ? String((error as { name: unknown }).name) : '';
  if (NO_MICROPHONE.has(name)) return new Error('microphone_not_found');
  if (MICROPHONE_REFUSED.has(name)) return new Error('microphone_denied');
  return error;
}

export async function captureMeetingAudio(options: CaptureOptions, platform: CapturePlatform = windowPlatform()): Promise<MeetingAudioCapture> {
  const devices = platform.mediaDevices;
  if (!devices?.getUserMedia) throw new Error('microphone_unavailable');
  let mic: MediaStream;
  try {
    mic = await devices.getUserMedia({ audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true } });
  } catch (error) {
    throw microphoneFailure(error);
  }
  const micOnly: MeetingAudioCapture = { stream: mic, systemAudio: false, stop: () => stopTracks(mic) };
  if (!options.withSystemAudio) return micOnly;

  if (platform.systemAudio) {
    // The desktop build: native capture or the microphone alone, never a screen-share picker.
    return (await nativeCapture(platform, platform.systemAudio, mic, options.onSystemAudioSilent)) ?? micOnly;
  }
  const screen = await screenAudio(platform);
  if (!screen) return micOnly;
  if (!platform.AudioContext) {
    stopTracks(screen);
    return micOnly;
  }
  const context = new platform.AudioContext();
  const destination = context.createMediaStreamDestination();
  context.createMediaStreamSource(mic).connect(destination);
  context.createMediaStreamSource(screen).connect(destination);
  return {
    stream: destination.stream,
    systemAudio: true,
    stop() {
      stopTracks(mic);
      stopTracks(screen);
      stopTracks(destination.stream);
      context.close().catch((error) => console.error('[meeting-recorder] failed to close AudioContext:', error));
    },
  };
}
