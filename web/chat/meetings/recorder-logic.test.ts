// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { elapsedSeconds, finalDurationSeconds, formatDuration, pickRecorderMimeType } from './records';
import { initialRecorderState, isActive, isCapturing, recorderReducer, type RecorderEvent, type RecorderPhase, type RecorderState } from './recorder-state';
import { createRecordingRequestStore } from './request-store';
import { createSilenceDetector } from './silence';

const PHASES: RecorderPhase[] = ['idle', 'starting', 'recording', 'paused', 'uploading', 'error'];
const EVENTS: RecorderEvent[] = [
  { type: 'START' },
  { type: 'STARTED', noteId: 'n2', systemAudio: true },
  { type: 'SYSTEM_AUDIO_SILENT' },
  { type: 'TICK', elapsedSec: 9 },
  { type: 'PAUSE' },
  { type: 'RESUME' },
  { type: 'STOP' },
  { type: 'UPLOADED' },
  { type: 'FAIL', message: 'boom' },
  { type: 'RESET' },
];
// The phase after each event (columns in the order of PHASES); "=" leaves the state unchanged.
const TABLE: Record<RecorderEvent['type'], (RecorderPhase | '=')[]> = {
  //                    idle        starting     recording    paused       uploading    error
  START:               ['starting', '=',         '=',         '=',         '=',         'starting'],
  STARTED:             ['=',        'recording', '=',         '=',         '=',         '='],
  SYSTEM_AUDIO_SILENT: ['=',        '=',         'recording', 'paused',    '=',         '='],
  TICK:                ['=',        '=',         'recording', '=',         '=',         '='],
  PAUSE:               ['=',        '=',         'paused',    '=',         '=',         '='],
  RESUME:              ['=',        '=',         '=',         'recording', '=',         '='],
  STOP:                ['=',        '=',         'uploading', 'uploading', '=',         '='],
  UPLOADED:            ['=',        '=',         '=',         '=',         'idle',      '='],
  FAIL:                ['=',        'error',     'error',     'error',     'error',     'error'],
  RESET:               ['idle',     'idle',      'idle',      'idle',      'idle',      'idle'],
};

const inPhase = (phase: RecorderPhase): RecorderState => ({
  phase, noteId: phase === 'idle' ? null : 'n1', elapsedSec: 5, systemAudio: false, systemAudioSilent: false, errorMessage: phase === 'error' ? 'old' : null,
});

describe('recorderReducer', () => {
  const cases = EVENTS.flatMap((event) => PHASES.map((phase, i) => [event.type, phase, TABLE[event.type][i], event] as const));
  it.each(cases)('%s in %s → %s', (_type, phase, expected, event) => {
    const before = inPhase(phase);
    const after = recorderReducer(before, event);
    if (expected === '=') expect(after).toBe(before);
    else expect(after.phase).toBe(expected);
  });

  it('carries the data each event sets', () => {
    expect(recorderReducer(inPhase('error'), { type: 'START' })).toEqual({ ...initialRecorderState, phase: 'starting' });
    expect(recorderReducer(inPhase('starting'), { type: 'STARTED', noteId: 'n9', systemAudio: true }))
      .toEqual({ phase: 'recording', noteId: 'n9', elapsedSec: 0, systemAudio: true, systemAudioSilent: false, errorMessage: null });
    expect(recorderReducer(inPhase('recording'), { type: 'TICK', elapsedSec: 9 }).elapsedSec).toBe(9);
    // Only a larger value moves the clock.
    expect(recorderReducer(inPhase('recording'), { type: 'TICK', elapsedSec: 4 }).elapsedSec).toBe(5);
    const silent = recorderReducer(inPhase('paused'), { type: 'SYSTEM_AUDIO_SILENT' });
    expect(silent.systemAudioSilent).toBe(true);
    expect(recorderReducer(silent, { type: 'SYSTEM_AUDIO_SILENT' })).toBe(silent);
    expect(recorderReducer(inPhase('uploading'), { type: 'FAIL', message: 'upload refused' }))
      .toMatchObject({ phase: 'error', noteId: 'n1', errorMessage: 'upload refused' });
    expect(recorderReducer(inPhase('uploading'), { type: 'UPLOADED' })).toEqual(initialRecorderState);
  });

  it('names the capturing and active phases', () => {
    expect(PHASES.filter(isCapturing)).toEqual(['recording', 'paused']);
    expect(PHASES.filter(isActive)).toEqual(['starting', 'recording', 'paused', 'uploading']);
  });
});

describe('durations', () => {
  const start = 1_000_000;
  it.each([
    // [what, pausedMs, pauseStartedAt (offset), now (offset), elapsed, final]
    ['no pause', 0, null, 65_400, 65, 65],
    ['a finished minute-long pause', 60_000, null, 125_400, 65, 65],
    ['a pause still running at the stop', 60_000, 100_000, 130_000, 40, 40],
    ['a recording shorter than half a second', 0, null, 300, 0, 1],
    ['exactly half a second', 0, null, 500, 0, 1],
    ['1.6 s', 0, null, 1600, 1, 2],
  ])('%s', (_what, pausedMs, pauseAt, now, elapsed, final) => {
    const clock = { startedAt: start, pausedMs, pauseStartedAt: pauseAt === null ? null : start + pauseAt };
    expect(elapsedSeconds(clock, start + now)).toBe(elapsed);
    expect(finalDurationSeconds(clock, start + now)).toBe(final);
  });

  it.each([
    [0, '00:00'], [-5, '00:00'], [Number.NaN, '00:00'], [Number.POSITIVE_INFINITY, '00:00'], [59.9, '00:59'],
    [61, '01:01'], [3599, '59:59'], [3600, '1:00:00'], [10_800, '3:00:00'], [36_061, '10:01:01'],
  ])('formats %s seconds as %s', (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });
});

describe('pickRecorderMimeType', () => {
  it.each([
    [['audio/webm;codecs=opus', 'audio/webm', 'audio/mp4'], 'audio/webm;codecs=opus'],
    [['audio/webm', 'audio/mp4'], 'audio/webm'],
    [['audio/mp4'], 'audio/mp4'],
    [['audio/ogg'], ''],
  ])('with %j supported picks %j', (supported, expected) => {
    expect(pickRecorderMimeType((type) => supported.includes(type))).toBe(expected);
  });
  it('answers "" without a media recorder', () => expect(pickRecorderMimeType(undefined)).toBe(''));
});

describe('recordingRequestStore.consume', () => {
  it.each([
    ['nothing asked', null, 'p1', 0, false, null],
    ['the same project within the minute', 'p1', 'p1', 60_000, true, null],
    ['the same project after the minute', 'p1', 'p1', 60_001, false, null],
    ['another project', 'p1', 'p2', 1000, false, 'p1'],
  ])('%s', (_what, asked, consumer, later, expected, left) => {
    let now = 5_000_000;
    const store = createRecordingRequestStore(() => now);
    if (asked) store.request(asked);
    now += later;
    expect(store.consume(consumer)).toBe(expected);
    expect(store.peek()?.projectId ?? null).toBe(left);
  });

  it('keeps only the latest request', () => {
    const store = createRecordingRequestStore(() => 0);
    store.request('p1');
    store.request('p2');
    expect(store.consume('p1')).toBe(false);
    expect(store.consume('p2')).toBe(true);
    expect(store.consume('p2')).toBe(false);
  });
});

describe('silence detector', () => {
  const quiet = (n: number, level = 32) => new Int16Array(n).fill(level);

  it('reports once after eight seconds of samples at or below the threshold', () => {
    const onSilent = vi.fn();
    const detector = createSilenceDetector(16_000, onSilent);
    for (let i = 0; i < 7; i++) detector.feed(quiet(16_000, i % 2 ? 32 : -32));
    detector.feed(quiet(15_999));
    expect(onSilent).not.toHaveBeenCalled();
    detector.feed(quiet(1));
    expect(onSilent).toHaveBeenCalledTimes(1);
    detector.feed(quiet(160_000));
    expect(onSilent).toHaveBeenCalledTimes(1);
    expect(detector.active).toBe(false);
  });

  it('switches off for good at the first louder sample, whatever follows', () => {
    const onSilent = vi.fn();
    const detector = createSilenceDetector(48_000, onSilent);
    const chunk = quiet(1000);
    chunk[500] = -33;
    detector.feed(chunk);
    expect(detector.active).toBe(false);
    detector.feed(quiet(48_000 * 20));
    expect(onSilent).not.toHaveBeenCalled();
  });

  it('counts the window at 16,000 samples a second when the provider reports no rate', () => {
    const onSilent = vi.fn();
    const detector = createSilenceDetector(0, onSilent);
    detector.feed(quiet(128_000));
    expect(onSilent).toHaveBeenCalledTimes(1);
  });
});
