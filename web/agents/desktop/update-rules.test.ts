// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { applyDownloadEvent, downloadPercent, offerUpdate, readDownloadEvent, shouldCheckForUpdates, type AppUpdateStatus, type DownloadEvent } from './update-rules';

const idle: AppUpdateStatus = { phase: 'idle' };
const downloading = (downloaded: number, total: number | null): AppUpdateStatus => ({ phase: 'downloading', version: '2.0.0', downloaded, total });

describe('shouldCheckForUpdates', () => {
  it.each([
    [true, false, true],
    [true, true, false],
    [false, false, false],
    [false, true, false],
  ])('desktop %s, development build %s: %s', (desktop, dev, expected) => {
    expect(shouldCheckForUpdates(desktop, dev)).toBe(expected);
  });
});

describe('offerUpdate', () => {
  it.each<[string, AppUpdateStatus, string, string | null, AppUpdateStatus | null]>([
    ['a new version while idle', idle, '2.0.0', null, { phase: 'available', version: '2.0.0', notes: 'Notes' }],
    ['the dismissed version', idle, '2.0.0', '2.0.0', null],
    ['a newer version than the dismissed one', idle, '2.1.0', '2.0.0', { phase: 'available', version: '2.1.0', notes: 'Notes' }],
    ['while an offer is shown', { phase: 'available', version: '1.9.0', notes: null }, '2.0.0', null, null],
    ['while downloading', downloading(5, 10), '2.0.0', null, null],
    ['after a failure', { phase: 'error', version: '2.0.0', message: 'x' }, '2.1.0', null, null],
  ])('%s', (_what, current, version, dismissed, expected) => {
    expect(offerUpdate(current, version, 'Notes', dismissed)).toEqual(expected);
  });
});

describe('applyDownloadEvent', () => {
  const started = (contentLength?: number): DownloadEvent => ({ event: 'Started', data: contentLength === undefined ? {} : { contentLength } });
  const progress = (chunkLength: number): DownloadEvent => ({ event: 'Progress', data: { chunkLength } });
  const finished: DownloadEvent = { event: 'Finished' };

  it.each<[string, AppUpdateStatus, DownloadEvent[], AppUpdateStatus]>([
    ['Started sets the length', downloading(0, null), [started(1000)], downloading(0, 1000)],
    ['Started without a length leaves it unknown', downloading(0, null), [started()], downloading(0, null)],
    ['Progress adds the chunks', downloading(0, 1000), [progress(300), progress(200)], downloading(500, 1000)],
    ['Finished completes a known length', downloading(900, 1000), [finished], downloading(1000, 1000)],
    ['Finished changes nothing without a length', downloading(0, null), [started(), progress(70), finished], downloading(70, null)],
    ['outside a download nothing changes', { phase: 'available', version: '2.0.0', notes: null }, [started(10), progress(5), finished], { phase: 'available', version: '2.0.0', notes: null }],
    ['an error stays', { phase: 'error', version: '2.0.0', message: 'm' }, [progress(5)], { phase: 'error', version: '2.0.0', message: 'm' }],
  ])('%s', (_what, from, events, expected) => {
    expect(events.reduce(applyDownloadEvent, from)).toEqual(expected);
  });
});

describe('downloadPercent', () => {
  it.each<[string, AppUpdateStatus, number | null]>([
    ['unknown length', downloading(50, null), null],
    ['a total of 0', downloading(0, 0), null],
    ['nothing yet', downloading(0, 1000), 0],
    ['rounded to the nearest', downloading(1, 3), 33],
    ['rounded up', downloading(2, 3), 67],
    ['complete', downloading(1000, 1000), 100],
    ['more than announced', downloading(1500, 1000), 100],
    ['not downloading', idle, null],
    ['installed', { phase: 'installed', version: '2.0.0' }, null],
  ])('%s', (_what, status, expected) => {
    expect(downloadPercent(status)).toBe(expected);
  });
});

describe('readDownloadEvent', () => {
  it.each<[unknown, DownloadEvent | null]>([
    [{ event: 'Started', data: { contentLength: 10 } }, { event: 'Started', data: { contentLength: 10 } }],
    [{ event: 'Started', data: {} }, { event: 'Started', data: { contentLength: null } }],
    [{ event: 'Progress', data: { chunkLength: 4 } }, { event: 'Progress', data: { chunkLength: 4 } }],
    [{ event: 'Progress', data: { chunkLength: '4' } }, null],
    [{ event: 'Progress', data: { chunkLength: -1 } }, null],
    [{ event: 'Finished' }, { event: 'Finished' }],
    [{ event: 'Other' }, null],
    ['Finished', null],
  ])('%j', (message, expected) => {
    expect(readDownloadEvent(message)).toEqual(expected);
  });
});
