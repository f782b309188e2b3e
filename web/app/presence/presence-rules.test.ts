// @vitest-environment node
import { describe, expect, it } from 'vitest';
import en from '../../i18n/web/en.json';
import ja from '../../i18n/web/ja.json';
import {
  DND_PRESETS,
  dndUntilFor,
  isDndActive,
  onlineFromPresenceState,
  parsePresencePayload,
  preferenceFromRow,
  STATUS_PRESETS,
  statusFromFields,
} from './presence-rules';

// Local wall-clock times, so the cases hold in every time zone.
const local = (day: number, hours: number, minutes = 0, seconds = 0, ms = 0) => new Date(2026, 2, day, hours, minutes, seconds, ms);

describe('dndUntilFor', () => {
  it.each([
    ['30 minutes', 30, local(10, 8, 30), local(10, 9, 0)],
    ['2 hours across midnight', 120, local(10, 23, 15), local(11, 1, 15)],
    ['tomorrow at 08:30 is 09:00 today', 'tomorrow', local(10, 8, 30), local(10, 9, 0)],
    ['tomorrow a millisecond before 09:00', 'tomorrow', local(10, 8, 59, 59, 999), local(10, 9, 0)],
    ['tomorrow at 09:00 exactly is 09:00 the next day', 'tomorrow', local(10, 9, 0), local(11, 9, 0)],
    ['tomorrow late in the evening', 'tomorrow', local(31, 22, 0), local(32, 9, 0)],
  ] as const)('%s', (_name, choice, now, expected) => {
    expect(dndUntilFor(choice, now)).toBe(expected.toISOString());
  });
});

describe('isDndActive', () => {
  const now = Date.parse('2026-03-10T08:00:00.000Z');
  it.each([
    [null, false],
    ['', false],
    ['not a time', false],
    ['2026-03-10T07:59:59.999Z', false],
    ['2026-03-10T08:00:00.000Z', false],
    ['2026-03-10T08:00:00.001Z', true],
    ['2026-03-10T09:00:00+01:00', false],
    ['2026-03-10T09:00:00+00:00', true],
  ])('%j -> %s', (until, expected) => {
    expect(isDndActive(until, now)).toBe(expected);
    expect(isDndActive(until, new Date(now))).toBe(expected);
  });
});

describe('presence payloads', () => {
  it.each([
    ['a full payload', { userId: 'u1', status: { emoji: '🍙', text: 'At lunch' }, dnd: true }, { userId: 'u1', status: { emoji: '🍙', text: 'At lunch' }, dnd: true }],
    ['no user id', { status: null, dnd: true }, null],
    ['a numeric user id', { userId: 7, status: null, dnd: false }, null],
    ['dnd "yes" is not do-not-disturb', { userId: 'u1', status: null, dnd: 'yes' }, { userId: 'u1', status: null, dnd: false }],
    ['a status without a text', { userId: 'u1', status: { emoji: '🍙' }, dnd: false }, { userId: 'u1', status: null, dnd: false }],
    ['a status with a numeric emoji', { userId: 'u1', status: { emoji: 1, text: 'x' } }, { userId: 'u1', status: null, dnd: false }],
    ['an empty emoji and text still count', { userId: 'u1', status: { emoji: '', text: '' } }, { userId: 'u1', status: { emoji: '', text: '' }, dnd: false }],
    ['not an object', 'u1', null],
  ])('%s', (_name, payload, expected) => {
    expect(parsePresencePayload(payload)).toEqual(expected);
  });

  it('builds who is online from every key, a later payload of a user winning, invalid ones dropped', () => {
    const online = onlineFromPresenceState({
      u1: [
        { userId: 'u1', status: null, dnd: false, presence_ref: 'a' },
        { userId: 'u1', status: { emoji: '📅', text: 'In a meeting' }, dnd: true, presence_ref: 'b' },
      ],
      u2: [{ status: null, dnd: false }],
      forged: [{ userId: '__proto__', status: null, dnd: false }],
    });
    expect(Object.keys(online).sort()).toEqual(['__proto__', 'u1']);
    expect(online.u1).toEqual({ userId: 'u1', status: { emoji: '📅', text: 'In a meeting' }, dnd: true });
    expect(Object.hasOwn(online, 'constructor')).toBe(false);
  });
});

describe('preference rows and the status fields', () => {
  it.each([
    [{ status_emoji: null, status_text: null, dnd_until: null }, { status: null, dndUntil: null }],
    [{ status_emoji: null, status_text: 'Busy', dnd_until: null }, { status: { emoji: '', text: 'Busy' }, dndUntil: null }],
    [{ status_emoji: '🍙', status_text: null, dnd_until: '2026-03-10T09:00:00+00:00' }, { status: { emoji: '🍙', text: '' }, dndUntil: '2026-03-10T09:00:00+00:00' }],
  ])('row %j', (row, expected) => {
    expect(preferenceFromRow(row)).toEqual(expected);
  });

  it.each([
    ['💬', '   ', null],
    ['💬', '', null],
    ['🍙', '', { emoji: '🍙', text: '' }],
    ['💬', ' Heads down ', { emoji: '💬', text: 'Heads down' }],
  ])('%s with %j', (emoji, text, expected) => {
    expect(statusFromFields(emoji, text)).toEqual(expected);
  });
});

describe('presets', () => {
  it('are in menu order and every text exists in both catalogs', () => {
    expect(STATUS_PRESETS.map((preset) => preset.emoji)).toEqual(['🍙', '📅', '🤒', '🏝️']);
    expect(DND_PRESETS.map((preset) => preset.choice)).toEqual([30, 60, 120, 'tomorrow']);
    const keys = [...STATUS_PRESETS.map((preset) => preset.textKey), ...DND_PRESETS.map((preset) => preset.labelKey)];
    for (const catalog of [en, ja] as Array<Record<string, Record<string, string>>>) {
      for (const key of keys) expect(catalog.Messages[key], key).toMatch(/\S/);
    }
    expect(STATUS_PRESETS.map((preset) => (en.Messages as Record<string, string>)[preset.textKey])).toEqual([
      'At lunch',
      'In a meeting',
      'Out sick',
      'On vacation',
    ]);
  });
});
