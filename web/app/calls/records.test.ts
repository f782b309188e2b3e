import { describe, expect, it, vi } from 'vitest';
import { logger } from '../log/logger';
import {
  BACKGROUND_EFFECT_KEY,
  BACKGROUND_PRESETS,
  backgroundProcessorOptions,
  expireParticipants,
  isEndingSoon,
  loadBackgroundEffect,
  minutesUntil,
  saveBackgroundEffect,
  sortCallNotes,
  upsertParticipant,
  type BackgroundEffect,
  type CallNote,
} from './records';

function storeWith(value: string | null) {
  return () => ({ getItem: (key: string) => (key === BACKGROUND_EFFECT_KEY ? value : null), setItem: vi.fn() });
}

describe('loading the background effect', () => {
  const cases: Array<[string, string | null, BackgroundEffect]> = [
    ['nothing stored', null, { kind: 'none' }],
    ['text that is not JSON', '{blur', { kind: 'none' }],
    ['JSON that is no object', '"blur"', { kind: 'none' }],
    ['blur', '{"kind":"blur"}', { kind: 'blur' }],
    ['a known preset', '{"kind":"image","presetId":"sunset"}', { kind: 'image', presetId: 'sunset' }],
    ['an unknown preset', '{"kind":"image","presetId":"ocean"}', { kind: 'none' }],
    ['an image without preset', '{"kind":"image"}', { kind: 'none' }],
    ['an unknown kind', '{"kind":"sparkles"}', { kind: 'none' }],
    ['none itself', '{"kind":"none"}', { kind: 'none' }],
  ];
  it.each(cases)('%s', (_name, stored, expected) => {
    expect(loadBackgroundEffect(storeWith(stored))).toEqual(expected);
  });

  it('warns and gives none when storage fails, and gives none without storage', () => {
    const warn = vi.spyOn(logger, 'warn').mockImplementation(() => {});
    const broken = () => ({
      getItem: () => {
        throw new Error('denied');
      },
      setItem: vi.fn(),
    });
    expect(loadBackgroundEffect(broken)).toEqual({ kind: 'none' });
    expect(warn).toHaveBeenCalledWith('[features/call] load background effect failed:', expect.anything());
    expect(loadBackgroundEffect(() => null)).toEqual({ kind: 'none' });
    warn.mockRestore();
  });

  it('round-trips through the page storage under its key', () => {
    localStorage.removeItem(BACKGROUND_EFFECT_KEY);
    saveBackgroundEffect({ kind: 'image', presetId: 'graphite' });
    expect(JSON.parse(localStorage.getItem(BACKGROUND_EFFECT_KEY) ?? 'null')).toEqual({ kind: 'image', presetId: 'graphite' });
    expect(loadBackgroundEffect()).toEqual({ kind: 'image', presetId: 'graphite' });
  });

  it('warns when saving fails', () => {
    const warn = vi.spyOn(logger, 'warn').mockImplementation(() => {});
    const full = () => ({
      getItem: () => null,
      setItem: () => {
        throw new Error('quota');
      },
    });
    saveBackgroundEffect({ kind: 'blur' }, full);
    expect(warn).toHaveBeenCalledWith('[features/call] save background effect failed:', expect.anything());
    warn.mockRestore();
  });
});

describe('background presets and processor options', () => {
  it('are the three presets with their gradients and 1280 x 720 pictures', () => {
    expect(BACKGROUND_PRESETS.map((p) => [p.id, p.from, p.to, p.labelKey])).toEqual([
      ['aurora', '#0f766e', '#4338ca', 'backgroundPresetAurora'],
      ['sunset', '#b45309', '#9f1239', 'backgroundPresetSunset'],
      ['graphite', '#1f2937', '#374151', 'backgroundPresetGraphite'],
    ]);
    for (const preset of BACKGROUND_PRESETS) {
      expect(preset.thumbnail).toBe(`linear-gradient(135deg, ${preset.from}, ${preset.to})`);
      const prefix = 'data:image/svg+xml;charset=utf-8,';
      expect(preset.image.startsWith(prefix)).toBe(true);
      const svg = new DOMParser().parseFromString(decodeURIComponent(preset.image.slice(prefix.length)), 'image/svg+xml');
      const root = svg.documentElement;
      expect([root.getAttribute('width'), root.getAttribute('height')]).toEqual(['1280', '720']);
      const gradient = root.querySelector('linearGradient');
      expect([gradient?.getAttribute('x1'), gradient?.getAttribute('y1'), gradient?.getAttribute('x2'), gradient?.getAttribute('y2')]).toEqual(['0', '0', '1', '1']);
      expect([...root.querySelectorAll('stop')].map((stop) => stop.getAttribute('stop-color'))).toEqual([preset.from, preset.to]);
      expect(root.querySelector('rect')?.getAttribute('fill')).toBe(`url(#${gradient?.getAttribute('id')})`);
    }
  });

  it.each<[BackgroundEffect, ReturnType<typeof backgroundProcessorOptions>]>([
    [{ kind: 'none' }, { kind: 'off' }],
    [{ kind: 'blur' }, { kind: 'blur', blurRadius: 10 }],
    [{ kind: 'image', presetId: 'aurora' }, { kind: 'virtual', imagePath: BACKGROUND_PRESETS[0].image }],
    [{ kind: 'image', presetId: 'nowhere' }, { kind: 'off' }],
  ])('%j -> %j', (effect, options) => {
    expect(backgroundProcessorOptions(effect)).toEqual(options);
  });
});

describe('call notes order', () => {
  const note = (id: string, callId: string, kind: string, startedAt: string): CallNote => ({ id, callId, kind, markdown: '', createdAt: startedAt, startedAt });
  it('puts the newest call first and its minutes before its transcript', () => {
    const sorted = sortCallNotes([
      note('old-minutes', 'c1', 'minutes', '2026-01-01T10:00:00Z'),
      note('new-transcript', 'c2', 'transcript', '2026-02-01T10:00:00Z'),
      note('old-transcript', 'c1', 'transcript', '2026-01-01T10:00:00Z'),
      note('new-minutes', 'c2', 'minutes', '2026-02-01T10:00:00Z'),
    ]);
    expect(sorted.map((n) => n.id)).toEqual(['new-minutes', 'new-transcript', 'old-minutes', 'old-transcript']);
  });
});

describe('time left and participants', () => {
  const now = Date.parse('2026-03-01T12:00:00Z');
  it.each<[string | null, number | null]>([
    [new Date(now + 9 * 60_000 + 1_000).toISOString(), 10],
    [new Date(now + 10 * 60_000).toISOString(), 10],
    [new Date(now + 10 * 60_000 + 1).toISOString(), 11],
    [new Date(now - 5 * 60_000).toISOString(), 0],
    ['not a time', null],
    [null, null],
  ])('%s -> %s minutes', (endsAt, minutes) => {
    expect(minutesUntil(endsAt, now)).toBe(minutes);
  });

  it('is ending soon at ten minutes or less, never without a limit', () => {
    expect([isEndingSoon(10), isEndingSoon(11), isEndingSoon(0), isEndingSoon(null)]).toEqual([true, false, true, false]);
  });

  it('replaces a participant in place and drops those unseen for more than 15 s', () => {
    let list = upsertParticipant([], { userId: 'a', name: 'Ann', lastSeenAt: 0 });
    list = upsertParticipant(list, { userId: 'b', name: 'Bo', lastSeenAt: 5_000 });
    list = upsertParticipant(list, { userId: 'a', name: 'Ann B', lastSeenAt: 6_000 });
    expect(list.map((p) => [p.userId, p.name])).toEqual([['a', 'Ann B'], ['b', 'Bo']]);
    expect(expireParticipants(list, 20_000)).toBe(list);
    expect(expireParticipants(list, 20_001).map((p) => p.userId)).toEqual(['a']);
  });
});
