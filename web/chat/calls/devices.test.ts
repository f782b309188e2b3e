// @vitest-environment node
import { describe, expect, it } from 'vitest';
import en from '../../i18n/web/en.json';
import { CreditsExhaustedError, RecordingNotAvailableError } from '../../app/meetings/invoke';
import { cleanDeviceLabel, devicePillLabel } from './devices';
import { JOIN_ERROR_KEYS, joinRefusal } from './join-errors';

describe('device labels', () => {
  it.each([
    ['Default - Jabra Evolve2 65 (0b0e:245d)', 'Jabra Evolve2 65'],
    ['default - Built-in Audio Analog Stereo', 'Built-in Audio Analog Stereo'],
    ['Communications - Headset (Bluetooth)', 'Headset (Bluetooth)'],
    ['既定 - USB マイク (046D:0825)', 'USB マイク'],
    ['HD Webcam C525 (046d:0826)', 'HD Webcam C525'],
    ['Webcam (046d:08)', 'Webcam (046d:08)'],
    ['My default - mic', 'My default - mic'],
    ['  Studio Mic  ', 'Studio Mic'],
  ])('%s -> %s', (label, shown) => {
    expect(cleanDeviceLabel(label)).toBe(shown);
  });

  it('shows the chosen device, else the first, else the kind', () => {
    const devices = [
      { deviceId: 'a', label: 'Default - Desk Mic (1234:abcd)' },
      { deviceId: 'b', label: 'Headset' },
    ];
    expect(devicePillLabel(devices, 'b', 'Microphone')).toBe('Headset');
    expect(devicePillLabel(devices, undefined, 'Microphone')).toBe('Desk Mic');
    expect(devicePillLabel(devices, 'gone', 'Microphone')).toBe('Desk Mic');
    expect(devicePillLabel([], undefined, 'Camera')).toBe('Camera');
    expect(devicePillLabel([{ deviceId: 'x', label: '' }], undefined, 'Speaker')).toBe('Speaker');
  });
});

describe('join error texts', () => {
  it.each<[unknown, string]>([
    [new CreditsExhaustedError(), 'AI meeting minutes are unavailable: your workspace is out of credits.'],
    [new RecordingNotAvailableError(), 'Video recording is available on the Pro plan and above.'],
    [new Error('Edge Function returned a non-2xx status code'), 'Could not join the meeting. Please try again.'],
    [new Error('channelId is required'), 'Could not join the meeting. Please try again.'],
  ])('%s', (error, text) => {
    expect((en.Call as Record<string, string>)[JOIN_ERROR_KEYS[joinRefusal(error)]]).toBe(text);
  });
});
