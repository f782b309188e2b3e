// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  cronToSchedulePreset,
  isValidCron,
  nextCronRun,
  nextCronRuns,
  parseCron,
  runsAtMostHourly,
  schedulePresetToCron,
  type SchedulePreset,
} from './cron';

const failureOf = (run: () => unknown): string => {
  try {
    run();
  } catch (error) {
    return (error as Error).message;
  }
  throw new Error('did not fail');
};

describe('parseCron', () => {
  it.each([
    ['*/15 * * * *', 'minutes', [0, 15, 30, 45]],
    ['1-10/3 * * * *', 'minutes', [1, 4, 7, 10]],
    ['5/15 * * * *', 'minutes', [5, 20, 35, 50]],
    ['0 9 * * 0-6/2', 'daysOfWeek', [0, 2, 4, 6]],
    ['0 9 * * 5-7', 'daysOfWeek', [0, 5, 6]],
    ['0 9 * * 7', 'daysOfWeek', [0]],
    ['0,30,0 9 * * *', 'minutes', [0, 30]],
    ['  0   9 1,15 *   1 ', 'daysOfMonth', [1, 15]],
  ] as const)('%s lists the %s %j', (expression, field, values) => {
    expect(parseCron(expression)[field]).toEqual(values);
  });

  it.each([
    ['* * * * *', false, false],
    ['0 9 * * 5-7', false, true],
    ['0 9 */2 * *', true, false],
    ['0 9 1 * 1', true, true],
  ])('%s: day-of-month restricted %s, day-of-week restricted %s', (expression, dom, dow) => {
    const spec = parseCron(expression);
    expect([spec.dayOfMonthRestricted, spec.dayOfWeekRestricted]).toEqual([dom, dow]);
  });

  it.each([
    ['0 9 * *', 'expected 5 fields, got 4'],
    ['', 'expected 5 fields, got 0'],
    ['0 9 * * MON', 'day-of-week: "MON" is not a number'],
    ['*/0 * * * *', 'minute: 0 is out of range 1-60'],
    ['0 24 * * *', 'hour: 24 is out of range 0-23'],
    ['0 9 0 * *', 'day-of-month: 0 is out of range 1-31'],
    ['0 9 * 13 *', 'month: 13 is out of range 1-12'],
    ['0 9 * * 8', 'day-of-week: 8 is out of range 0-7'],
    ['0,,5 9 * * *', 'minute: empty list entry'],
    ['0 9 * * 1,', 'day-of-week: empty list entry'],
    ['*/5/2 * * * *', 'minute: "*/5/2" has too many steps'],
    ['0 1-2-3 * * *', 'hour: "1-2-3" is not a range'],
    ['0 1-2-3/2 * * *', 'hour: "1-2-3/2" is not a range'],
    ['0 9 20-10 * *', 'day-of-month: range 20-10 is inverted'],
    ['-5 * * * *', 'minute: "" is not a number'],
    ['+5 * * * *', 'minute: "+5" is not a number'],
    ['*/ * * * *', 'minute: "" is not a number'],
  ])('%j fails with the reason %j', (expression, reason) => {
    expect(failureOf(() => parseCron(expression))).toBe(`invalid cron expression: ${reason}`);
    expect(isValidCron(expression)).toBe(false);
  });

  it.each([
    ['0 * * * *', true],
    ['0,30 * * * *', false],
    ['*/15 * * * *', false],
    ['nonsense', false],
  ])('runsAtMostHourly(%s) is %s', (expression, hourly) => {
    expect(runsAtMostHourly(expression)).toBe(hourly);
  });
});

const utc = (text: string) => new Date(text);

describe('nextCronRun', () => {
  it.each([
    ['0 9 1,15 * 1', 'UTC', '2026-03-02T10:00:00Z', '2026-03-09T09:00:00.000Z'],
    ['0 9 * * *', 'UTC', '2026-03-02T09:00:00Z', '2026-03-03T09:00:00.000Z'],
    ['0 9 * * *', 'UTC', '2026-03-02T08:59:30Z', '2026-03-02T09:00:00.000Z'],
    ['0 9 * * 7', 'UTC', '2026-03-02T10:00:00Z', '2026-03-08T09:00:00.000Z'],
    // Saturday noon in Tokyo: the next weekday morning is Monday 09:00 local.
    ['0 9 * * 1-5', 'Asia/Tokyo', '2026-03-07T03:00:00Z', '2026-03-09T00:00:00.000Z'],
    ['0 0 29 2 *', 'UTC', '2026-03-01T00:00:00Z', '2028-02-29T00:00:00.000Z'],
    // Spring forward in New York (8 March 2026, 02:00 → 03:00): 02:30 does not exist that day.
    ['30 2 * * *', 'America/New_York', '2026-03-07T08:00:00Z', '2026-03-09T06:30:00.000Z'],
    // The day move from Sunday 01:00 lands on Monday's local midnight, not an hour late.
    ['30 0 * * 1', 'America/New_York', '2026-03-08T06:00:00Z', '2026-03-09T04:30:00.000Z'],
    // Fall back (1 November 2026, 02:00 → 01:00): the day move lands on Monday's midnight, not Sunday 23:00.
    ['30 0 * * 1', 'America/New_York', '2026-11-01T05:00:00Z', '2026-11-02T05:30:00.000Z'],
    // 01:30 occurs twice on the fall-back day: found at its first occurrence, and once only —
    // from that run the next one is the following day's.
    ['30 1 * * *', 'America/New_York', '2026-11-01T04:00:00Z', '2026-11-01T05:30:00.000Z'],
    ['30 1 * * *', 'America/New_York', '2026-11-01T05:30:00Z', '2026-11-02T06:30:00.000Z'],
    ['30 1 * * *', 'America/New_York', '2026-11-01T06:00:00Z', '2026-11-02T06:30:00.000Z'],
    ['15 2 * * *', 'Europe/Berlin', '2026-10-25T00:15:00Z', '2026-10-26T01:15:00.000Z'],
    // Half-hour change on Lord Howe Island (5 April 2026, 02:00 → 01:30): 01:45 comes once.
    ['45 1 * * *', 'Australia/Lord_Howe', '2026-04-04T14:45:00Z', '2026-04-05T15:15:00.000Z'],
    // Chatham (27 September 2026, 02:45 → 03:45): 03:50 exists and is not passed over.
    ['50 3 * * *', 'Pacific/Chatham', '2026-09-26T11:00:00Z', '2026-09-26T14:05:00.000Z'],
    // ... while 03:00 and 03:30 do not exist that day.
    ['30 3 * * *', 'Pacific/Chatham', '2026-09-26T11:00:00Z', '2026-09-27T13:45:00.000Z'],
    // Spring forward in Berlin: 02:30 on 29 March 2026 is skipped, 03:00 is due.
    ['30 2 * * *', 'Europe/Berlin', '2026-03-28T12:00:00Z', '2026-03-30T00:30:00.000Z'],
    ['0 3 * * *', 'Europe/Berlin', '2026-03-28T12:00:00Z', '2026-03-29T01:00:00.000Z'],
    // A day that starts with the change (Havana goes forward at 00:00 on 8 March 2026): 00:30 is gone, 01:30 stays.
    ['30 0 * * *', 'America/Havana', '2026-03-07T12:00:00Z', '2026-03-09T04:30:00.000Z'],
    ['30 1 * * *', 'America/Havana', '2026-03-07T12:00:00Z', '2026-03-08T05:30:00.000Z'],
  ])('%s in %s from %s is %s', (expression, zone, start, expected) => {
    expect(nextCronRun(expression, zone, utc(start))?.toISOString()).toBe(expected);
  });

  it.each([
    ['0 0 30 2 *', 'UTC'],
    ['0 9 * * *', 'Nowhere/Unknown'],
    ['not a cron', 'UTC'],
  ])('%s in %s gives null', (expression, zone) => {
    expect(nextCronRun(expression, zone, utc('2026-03-02T10:00:00Z'))).toBeNull();
  });

  it('lists successive runs, each searched from the one before, and stops at the first null', () => {
    expect(nextCronRuns('0 9 * * 1,3', 'UTC', utc('2026-03-02T10:00:00Z'), 3).map((date) => date.toISOString())).toEqual([
      '2026-03-04T09:00:00.000Z',
      '2026-03-09T09:00:00.000Z',
      '2026-03-11T09:00:00.000Z',
    ]);
    expect(nextCronRuns('0 0 29 2 *', 'UTC', utc('2026-03-01T00:00:00Z'), 3).map((date) => date.toISOString())).toEqual([
      '2028-02-29T00:00:00.000Z',
      '2032-02-29T00:00:00.000Z',
      '2036-02-29T00:00:00.000Z',
    ]);
    expect(nextCronRuns('0 0 30 2 *', 'UTC', utc('2026-03-01T00:00:00Z'), 3)).toEqual([]);
    expect(nextCronRuns('0 9 * * *', 'Nowhere/Unknown', utc('2026-03-01T00:00:00Z'), 3)).toEqual([]);
  });
});

describe('recurrences', () => {
  it.each<[SchedulePreset, string]>([
    [{ preset: 'daily', hour: 9, minute: 5 }, '5 9 * * *'],
    [{ preset: 'weekdays', hour: 18, minute: 0 }, '0 18 * * 1-5'],
    [{ preset: 'weekly', hour: 9, minute: 5, weekdays: [3, 1, 3] }, '5 9 * * 1,3'],
    [{ preset: 'monthly', hour: 18, minute: 15 }, '15 18 1 * *'],
    [{ preset: 'monthly', hour: 0, minute: 0, dayOfMonth: 31 }, '0 0 31 * *'],
    [{ preset: 'custom', hour: 0, minute: 0, expression: '  0 * * * *  ' }, '0 * * * *'],
  ])('schedulePresetToCron(%j) is %s', (preset, expression) => {
    expect(schedulePresetToCron(preset)).toBe(expression);
  });

  it.each<[SchedulePreset, string]>([
    [{ preset: 'custom', hour: 0, minute: 0, expression: '  ' }, 'custom preset requires an expression'],
    [{ preset: 'custom', hour: 0, minute: 0, expression: '0,30 * * * *' }, 'schedules must run at most once per 60 minutes'],
    [{ preset: 'custom', hour: 0, minute: 0, expression: '0 9 * *' }, 'expected 5 fields, got 4'],
    [{ preset: 'daily', hour: 24, minute: 0 }, 'hour 24 is out of range 0-23'],
    [{ preset: 'daily', hour: 9.5, minute: 0 }, 'hour 9.5 is out of range 0-23'],
    [{ preset: 'weekdays', hour: 9, minute: 60 }, 'minute 60 is out of range 0-59'],
    [{ preset: 'weekly', hour: 9, minute: 0, weekdays: [] }, 'weekly preset requires at least one weekday'],
    [{ preset: 'weekly', hour: 9, minute: 0, weekdays: [1, 7] }, 'weekday 7 is out of range 0-6'],
    [{ preset: 'monthly', hour: 9, minute: 0, dayOfMonth: 32 }, 'day-of-month 32 is out of range 1-31'],
  ])('schedulePresetToCron(%j) fails with %s', (preset, reason) => {
    expect(failureOf(() => schedulePresetToCron(preset))).toBe(`invalid cron expression: ${reason}`);
  });

  it.each<[string, SchedulePreset]>([
    ['0 9 * * *', { preset: 'daily', hour: 9, minute: 0 }],
    ['0 9 * * 1-5', { preset: 'weekdays', hour: 9, minute: 0 }],
    ['0 9 * * 1,2,3,4,5', { preset: 'weekdays', hour: 9, minute: 0 }],
    ['0 9 * * 0-6', { preset: 'weekly', hour: 9, minute: 0, weekdays: [0, 1, 2, 3, 4, 5, 6] }],
    ['5 9 * * 1,3', { preset: 'weekly', hour: 9, minute: 5, weekdays: [1, 3] }],
    ['0 9 1 * *', { preset: 'monthly', hour: 9, minute: 0, dayOfMonth: 1 }],
    ['0 9 1,15 * *', { preset: 'custom', hour: 9, minute: 0, expression: '0 9 1,15 * *' }],
    ['0 9 1 * 1', { preset: 'custom', hour: 9, minute: 0, expression: '0 9 1 * 1' }],
    ['0 9 * 1 *', { preset: 'custom', hour: 9, minute: 0, expression: '0 9 * 1 *' }],
    ['0 */2 * * *', { preset: 'custom', hour: 0, minute: 0, expression: '0 */2 * * *' }],
    ['bad', { preset: 'custom', hour: 0, minute: 0, expression: 'bad' }],
  ])('cronToSchedulePreset(%s)', (expression, preset) => {
    expect(cronToSchedulePreset(expression)).toEqual(preset);
  });
});
