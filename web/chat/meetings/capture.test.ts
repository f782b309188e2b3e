// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import { captureMeetingAudio, microphoneFailure, pcmSamples, type CapturePlatform } from './capture';

// Which audio a recording gets on each kind of platform, with the platform's media objects played
// by small fakes: the microphone, the screen share, Web Audio and the desktop's system audio.

class FakeTrack {
  stopped = false;
  constructor(readonly kind: 'audio' | 'video') {}
  stop() {
    this.stopped = true;
  }
}
class FakeStream {
  constructor(public tracks: FakeTrack[]) {}
  getTracks() {
    return this.tracks;
  }
  getAudioTracks() {
    return this.tracks.filter((t) => t.kind === 'audio');
  }
  getVideoTracks() {
    return this.tracks.filter((t) => t.kind === 'video');
  }
  removeTrack(track: FakeTrack) {
    this.tracks = this.tracks.filter((t) => t !== track);
  }
}

const scheduled: Array<{ at: number; samples: number[] }> = [];
class FakeAudioContext {
  static instances: FakeAudioContext[] = [];
  currentTime = 10;
  closed = false;
  destination = { stream: new FakeStream([new FakeTrack('audio')]) };
  sources: unknown[] = [];
  constructor() {
    FakeAudioContext.instances.push(this);
  }
  createMediaStreamDestination() {
    return this.destination;
  }
  createMediaStreamSource(stream: unknown) {
    this.sources.push(stream);
    return { connect: () => undefined };
  }
  createBuffer(_channels: number, length: number, rate: number) {
    const data = new Float32Array(length);
    return { duration: length / rate, getChannelData: () => data };
  }
  createBufferSource() {
    const node = { buffer: null as null | { getChannelData(): Float32Array }, connect: () => undefined, start: (at: number) => scheduled.push({ at, samples: [...node.buffer!.getChannelData()] }) };
    return node;
  }
  async close() {
    this.closed = true;
  }
}

function platform(overrides: Partial<CapturePlatform> = {}) {
  const mic = new FakeStream([new FakeTrack('audio')]);
  const getUserMedia = vi.fn(async () => mic as unknown as MediaStream);
  const getDisplayMedia = vi.fn(async () => new FakeStream([new FakeTrack('video'), new FakeTrack('audio')]) as unknown as MediaStream);
  return {
    mic,
    getUserMedia,
    getDisplayMedia,
    platform: {
      mediaDevices: { getUserMedia, getDisplayMedia },
      AudioContext: FakeAudioContext as unknown as new () => AudioContext,
      systemAudio: null,
      ...overrides,
    } as CapturePlatform,
  };
}

/** 16-bit little-endian bytes of some samples, as the native provider sends them. */
const pcm = (...samples: number[]) => Array.from(new Uint8Array(Int16Array.from(samples).buffer));

afterEach(() => {
  vi.restoreAllMocks();
  scheduled.length = 0;
  FakeAudioContext.instances.length = 0;
});

describe('captureMeetingAudio', () => {
  it('fails with microphone_unavailable without a microphone interface', async () => {
    await expect(captureMeetingAudio({ withSystemAudio: false }, { mediaDevices: undefined, AudioContext: undefined, systemAudio: null }))
      .rejects.toThrow('microphone_unavailable');
  });

  it.each([
    ['NotFoundError', 'Requested device not found', 'microphone_not_found'],
    ['OverconstrainedError', 'Invalid constraint', 'microphone_not_found'],
    ['NotAllowedError', 'Permission denied', 'microphone_denied'],
    ['AbortError', 'Could not start audio source', 'Could not start audio source'],
  ])('names a microphone refused with %s (%s) as %s', async (name, message, reason) => {
    const { platform: p } = platform();
    p.mediaDevices!.getUserMedia = vi.fn(async () => {
      throw new DOMException(message, name);
    });
    await expect(captureMeetingAudio({ withSystemAudio: true }, p)).rejects.toThrow(reason);
    expect(microphoneFailure('plain')).toBe('plain');
  });

  it('asks for the microphone with echo cancellation, noise suppression and gain control', async () => {
    const p = platform();
    const capture = await captureMeetingAudio({ withSystemAudio: false }, p.platform);
    expect(p.getUserMedia).toHaveBeenCalledWith({ audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true } });
    expect(capture.systemAudio).toBe(false);
    capture.stop();
    expect(p.mic.tracks[0].stopped).toBe(true);
  });

  it('in a browser mixes a shared screen\'s audio, dropping its video', async () => {
    const p = platform();
    const capture = await captureMeetingAudio({ withSystemAudio: true }, p.platform);
    expect(capture.systemAudio).toBe(true);
    const screen = (await p.getDisplayMedia.mock.results[0].value) as unknown as FakeStream;
    expect(screen.getVideoTracks()).toEqual([]);
    expect(FakeAudioContext.instances[0].sources).toEqual([p.mic, screen]);
    capture.stop();
    expect(FakeAudioContext.instances[0].closed).toBe(true);
    expect(screen.tracks.every((t) => t.stopped)).toBe(true);
  });

  it.each([
    ['a declined share', () => Promise.reject(new Error('NotAllowedError')), '[meeting-recorder] system audio capture declined:'],
    ['a share without audio', async () => new FakeStream([new FakeTrack('video')]) as unknown as MediaStream, '[meeting-recorder] screen share carried no audio; recording microphone only'],
  ])('falls back to the microphone on %s', async (_what, share, warning) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const p = platform();
    p.getDisplayMedia.mockImplementation(share as never);
    const capture = await captureMeetingAudio({ withSystemAudio: true }, p.platform);
    expect(capture).toMatchObject({ systemAudio: false, stream: p.mic });
    expect(warn.mock.calls[0][0]).toBe(warning);
  });

  it('on the desktop with unsupported system audio records the microphone alone and never opens a screen picker', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const provider = { isSupported: vi.fn(async () => false), start: vi.fn() };
    const p = platform({ systemAudio: provider });
    const capture = await captureMeetingAudio({ withSystemAudio: true }, p.platform);
    expect(capture).toMatchObject({ systemAudio: false, stream: p.mic });
    expect(p.getDisplayMedia).not.toHaveBeenCalled();
    expect(provider.start).not.toHaveBeenCalled();
    expect(warn).toHaveBeenCalledWith('[meeting-recorder] native system audio is unsupported; microphone only');
  });

  it('on the desktop schedules native PCM chunks back to back after a short lead, and reports eight seconds of silence once', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    let deliver: (chunk: unknown) => void = () => undefined;
    const nativeStop = vi.fn(async () => undefined);
    const provider = {
      isSupported: async () => true,
      start: vi.fn(async (onChunk: (chunk: unknown) => void) => {
        deliver = onChunk;
        return { sampleRate: 4, stop: nativeStop };
      }),
    };
    const onSilent = vi.fn();
    const p = platform({ systemAudio: provider });
    const capture = await captureMeetingAudio({ withSystemAudio: true, onSystemAudioSilent: onSilent }, p.platform);
    expect(capture.systemAudio).toBe(true);
    expect(p.getDisplayMedia).not.toHaveBeenCalled();

    deliver(pcm(16, -32, 0, 8));
    deliver(new Uint8Array(pcm(1, 2, 3, 4, 5, 6, 7, 8)));
    expect(scheduled.map((s) => s.at)).toEqual([10.08, 11.08]);
    expect(scheduled[0].samples).toEqual([16 / 32768, -32 / 32768, 0, 8 / 32768]);
    // 4 samples a second: the twelve quiet samples so far and twenty more make eight seconds.
    expect(onSilent).not.toHaveBeenCalled();
    deliver(pcm(...new Array(20).fill(-20)));
    expect(onSilent).toHaveBeenCalledTimes(1);
    deliver(pcm(...new Array(64).fill(0)));
    expect(onSilent).toHaveBeenCalledTimes(1);

    capture.stop();
    expect(nativeStop).toHaveBeenCalled();
    expect(FakeAudioContext.instances[0].closed).toBe(true);
  });

  it('reads provider chunks of every byte form as little-endian 16-bit samples', () => {
    const bytes = pcm(1, -2, 300);
    expect([...pcmSamples(bytes)]).toEqual([1, -2, 300]);
    expect([...pcmSamples(new Uint8Array(bytes).buffer)]).toEqual([1, -2, 300]);
    expect([...pcmSamples('nonsense')]).toEqual([]);
  });
});
