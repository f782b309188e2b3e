// Five-field cron expressions of agent schedules: parsing, the next due times
// in a time zone, and the simple recurrences the schedule editor offers.
// Pure: no clock of its own; the only state kept is one date formatter per time zone.

export interface CronSpec {
  minutes: number[];
  hours: number[];
  daysOfMonth: number[];
  months: number[];
  daysOfWeek: number[];
  dayOfMonthRestricted: boolean;
  dayOfWeekRestricted: boolean;
}

export type SchedulePresetKind = 'daily' | 'weekdays' | 'weekly' | 'monthly' | 'custom';

export interface SchedulePreset {
  preset: SchedulePresetKind;
  hour: number;
  minute: number;
  weekdays?: number[];
  dayOfMonth?: number;
  expression?: string;
}

/** Schedules may run at most once in this many minutes. */
export const MIN_SCHEDULE_INTERVAL_MINUTES = 60;
/** The next-run search looks no further ahead than this many days. */
export const SEARCH_LIMIT_DAYS = 5 * 366;
export const WEEKDAYS_SET = '1-5';

const PREFIX = 'invalid cron expression: ';
const MINUTE_MS = 60_000;
const DAY_MS = 24 * 60 * MINUTE_MS;

/** The error of every parsing and conversion failure. */
export class CronError extends Error {
  override readonly name = 'CronError';
  readonly reason: string;
  constructor(reason: string) {
    super(PREFIX + reason);
    this.reason = reason;
  }
}

interface FieldDef {
  name: string;
  min: number;
  max: number;
}

const FIELDS: readonly FieldDef[] = [
  { name: 'minute', min: 0, max: 59 },
  { name: 'hour', min: 0, max: 23 },
  { name: 'day-of-month', min: 1, max: 31 },
  { name: 'month', min: 1, max: 12 },
  { name: 'day-of-week', min: 0, max: 7 },
];

const DIGITS = /^[0-9]+$/;

function readNumber(field: FieldDef, text: string, min: number, max: number): number {
  if (!DIGITS.test(text)) throw new CronError(`${field.name}: "${text}" is not a number`);
  const value = Number(text);
  if (value < min || value > max) throw new CronError(`${field.name}: ${value} is out of range ${min}-${max}`);
  return value;
}

function parseEntry(field: FieldDef, entry: string, into: Set<number>): void {
  const parts = entry.split('/');
  if (parts.length > 2) throw new CronError(`${field.name}: "${entry}" has too many steps`);
  const [base, stepText] = parts;
  const size = field.max - field.min + 1;
  const step = stepText === undefined ? null : readNumber(field, stepText, 1, size);
  let from: number;
  let to: number;
  if (base === '*') {
    from = field.min;
    to = field.max;
  } else if (base.includes('-')) {
    const bounds = base.split('-');
    if (bounds.length !== 2) throw new CronError(`${field.name}: "${entry}" is not a range`);
    from = readNumber(field, bounds[0], field.min, field.max);
    to = readNumber(field, bounds[1], field.min, field.max);
    if (to < from) throw new CronError(`${field.name}: range ${from}-${to} is inverted`);
  } else {
    from = readNumber(field, base, field.min, field.max);
    to = step === null ? from : field.max;
  }
  for (let value = from; value <= to; value += step ?? 1) into.add(value);
}

function parseField(field: FieldDef, text: string): number[] {
  if (text === '') throw new CronError(`${field.name}: empty`);
  const values = new Set<number>();
  for (const entry of text.split(',')) {
    if (entry === '') throw new CronError(`${field.name}: empty list entry`);
    parseEntry(field, entry, values);
  }
  const list = [...values].map((value) => (field.name === 'day-of-week' && value === 7 ? 0 : value));
  return [...new Set(list)].sort((a, b) => a - b);
}

/** The parsed form of an expression; throws a `CronError` when it does not parse. */
export function parseCron(expression: string): CronSpec {
  const fields = expression.trim().split(/\s+/).filter((field) => field !== '');
  if (fields.length !== 5) throw new CronError(`expected 5 fields, got ${fields.length}`);
  const [minutes, hours, daysOfMonth, months, daysOfWeek] = fields.map((text, index) => parseField(FIELDS[index], text));
  return {
    minutes,
    hours,
    daysOfMonth,
    months,
    daysOfWeek,
    dayOfMonthRestricted: fields[2] !== '*',
    dayOfWeekRestricted: fields[4] !== '*',
  };
}

function tryParse(expression: string): CronSpec | null {
  try {
    return parseCron(expression);
  } catch {
    return null;
  }
}

export function isValidCron(expression: string): boolean {
  return tryParse(expression) !== null;
}

export function runsAtMostHourly(expression: string): boolean {
  return tryParse(expression)?.minutes.length === 1;
}

interface WallClock {
  year: number;
  month: number;
  day: number;
  hour: number;
  minute: number;
}

// Building a formatter costs far more than a search: each known zone's is built once and kept.
// Zone names come from schedules, so the kept ones are few; the bound only stops a flood of names.
const formatters = new Map<string, Intl.DateTimeFormat>();
const MAX_KEPT_FORMATTERS = 512;

function formatterOf(timeZone: string): Intl.DateTimeFormat | null {
  const kept = formatters.get(timeZone);
  if (kept) return kept;
  const formatter = makeFormatter(timeZone);
  if (formatter) {
    if (formatters.size >= MAX_KEPT_FORMATTERS) formatters.clear();
    formatters.set(timeZone, formatter);
  }
  return formatter;
}

function makeFormatter(timeZone: string): Intl.DateTimeFormat | null {
  try {
    return new Intl.DateTimeFormat('en-US', {
      timeZone,
      hour12: false,
      year: 'numeric',
      month: '2-digit',
      day: '2-digit',
      hour: '2-digit',
      minute: '2-digit',
    });
  } catch {
    return null;
  }
}

function wallClock(formatter: Intl.DateTimeFormat, at: number): WallClock {
  const clock: WallClock = { year: 0, month: 0, day: 0, hour: 0, minute: 0 };
  for (const part of formatter.formatToParts(at)) {
    switch (part.type) {
      case 'year':
        clock.year = Number(part.value);
        break;
      case 'month':
        clock.month = Number(part.value);
        break;
      case 'day':
        clock.day = Number(part.value);
        break;
      case 'hour':
        clock.hour = Number(part.value) % 24;
        break;
      case 'minute':
        clock.minute = Number(part.value);
        break;
    }
  }
  return clock;
}

function dayMatches(spec: CronSpec, day: number, weekday: number): boolean {
  const byMonthDay = spec.daysOfMonth.includes(day);
  const byWeekday = spec.daysOfWeek.includes(weekday);
  if (spec.dayOfMonthRestricted && spec.dayOfWeekRestricted) return byMonthDay || byWeekday;
  if (spec.dayOfMonthRestricted) return byMonthDay;
  if (spec.dayOfWeekRestricted) return byWeekday;
  return true;
}

/** How far the zone's wall clock stands ahead of UTC at `at`, in milliseconds (whole minutes). */
function zoneOffset(formatter: Intl.DateTimeFormat, at: number): number {
  const c = wallClock(formatter, at);
  return Date.UTC(c.year, c.month - 1, c.day, c.hour, c.minute) - Math.floor(at / MINUTE_MS) * MINUTE_MS;
}

/**
 * The first instant at which the zone's wall clock reads the given local time (`wall`, that time
 * written as if it were UTC), or null when the clocks skip it. Around a change the two offsets of
 * the day before and the day after are the only candidates.
 */
function firstInstantOf(formatter: Intl.DateTimeFormat, wall: number): number | null {
  let found: number | null = null;
  for (const offset of new Set([zoneOffset(formatter, wall - DAY_MS), zoneOffset(formatter, wall + DAY_MS)])) {
    const at = wall - offset;
    if (zoneOffset(formatter, at) === offset && (found === null || at < found)) found = at;
  }
  return found;
}

// Zones move their clocks by at most this much at once.
const LARGEST_CLOCK_CHANGE_MS = 3 * 60 * MINUTE_MS;

/**
 * Walks the local calendar, one wall-clock time of the expression after another, each mapped to the
 * first instant the zone shows it: a time the clocks skip is not due that day, a time they show
 * twice is due once, and no time that exists is passed over.
 */
function searchFrom(spec: CronSpec, formatter: Intl.DateTimeFormat, startMs: number): Date | null {
  const first = Math.floor(startMs / MINUTE_MS) * MINUTE_MS + MINUTE_MS;
  if (!Number.isFinite(first)) return null;
  const limit = first + SEARCH_LIMIT_DAYS * DAY_MS;
  const offsetAtFirst = zoneOffset(formatter, first);
  const local = new Date(first + offsetAtFirst);
  // From the day before: a zone that goes back over midnight shows yesterday's last hour again.
  let date = Date.UTC(local.getUTCFullYear(), local.getUTCMonth(), local.getUTCDate()) - DAY_MS;
  for (let days = 0; days <= SEARCH_LIMIT_DAYS + 2; days++, date += DAY_MS) {
    const calendar = new Date(date);
    if (!spec.months.includes(calendar.getUTCMonth() + 1) || !dayMatches(spec, calendar.getUTCDate(), calendar.getUTCDay())) continue;
    for (const hour of spec.hours) {
      for (const minute of spec.minutes) {
        const wall = date + (hour * 60 + minute) * MINUTE_MS;
        // Well before the start whatever the clocks did: no need to look the offset up.
        if (wall - offsetAtFirst + LARGEST_CLOCK_CHANGE_MS < first) continue;
        const at = firstInstantOf(formatter, wall);
        if (at === null || at < first) continue;
        return at > limit ? null : new Date(at);
      }
    }
  }
  return null;
}

/** The first instant strictly after the minute of `start` at which the expression is due in `timeZone`, or null. */
export function nextCronRun(expression: string, timeZone: string, start: Date): Date | null {
  const spec = tryParse(expression);
  const formatter = spec ? formatterOf(timeZone) : null;
  if (!spec || !formatter) return null;
  return searchFrom(spec, formatter, start.getTime());
}

/** Up to `count` successive due instants, each searched from the one before. */
export function nextCronRuns(expression: string, timeZone: string, start: Date, count: number): Date[] {
  const spec = tryParse(expression);
  const formatter = spec ? formatterOf(timeZone) : null;
  if (!spec || !formatter) return [];
  const runs: Date[] = [];
  let from = start.getTime();
  while (runs.length < count) {
    const next = searchFrom(spec, formatter, from);
    if (!next) break;
    runs.push(next);
    from = next.getTime();
  }
  return runs;
}

function checkInteger(value: unknown, min: number, max: number, reason: string): number {
  if (typeof value !== 'number' || !Number.isInteger(value) || value < min || value > max) throw new CronError(reason);
  return value;
}

/** The cron expression of a recurrence; throws a `CronError` like `parseCron`. */
export function schedulePresetToCron(preset: SchedulePreset): string {
  let expression: string;
  if (preset.preset === 'custom') {
    expression = (preset.expression ?? '').trim();
    if (expression === '') throw new CronError('custom preset requires an expression');
  } else {
    const hour = checkInteger(preset.hour, 0, 23, `hour ${preset.hour} is out of range 0-23`);
    const minute = checkInteger(preset.minute, 0, 59, `minute ${preset.minute} is out of range 0-59`);
    if (preset.preset === 'daily') {
      expression = `${minute} ${hour} * * *`;
    } else if (preset.preset === 'weekdays') {
      expression = `${minute} ${hour} * * ${WEEKDAYS_SET}`;
    } else if (preset.preset === 'weekly') {
      const days = [...new Set(preset.weekdays ?? [])];
      if (days.length === 0) throw new CronError('weekly preset requires at least one weekday');
      for (const day of days) checkInteger(day, 0, 6, `weekday ${day} is out of range 0-6`);
      days.sort((a, b) => a - b);
      expression = `${minute} ${hour} * * ${days.join(',')}`;
    } else {
      const day = checkInteger(preset.dayOfMonth ?? 1, 1, 31, `day-of-month ${preset.dayOfMonth} is out of range 1-31`);
      expression = `${minute} ${hour} ${day} * *`;
    }
  }
  const spec = parseCron(expression);
  if (spec.minutes.length !== 1) throw new CronError(`schedules must run at most once per ${MIN_SCHEDULE_INTERVAL_MINUTES} minutes`);
  return expression;
}

/** The recurrence that shows an expression; never fails (`custom` for anything else). */
export function cronToSchedulePreset(expression: string): SchedulePreset {
  const spec = tryParse(expression);
  if (!spec) return { preset: 'custom', hour: 0, minute: 0, expression };
  const hour = spec.hours[0];
  const minute = spec.minutes[0];
  const custom: SchedulePreset = { preset: 'custom', hour, minute, expression };
  if (spec.minutes.length !== 1 || spec.hours.length !== 1 || spec.months.length !== 12) return custom;
  if (!spec.dayOfMonthRestricted && !spec.dayOfWeekRestricted) return { preset: 'daily', hour, minute };
  if (!spec.dayOfMonthRestricted) {
    const days = spec.daysOfWeek;
    if (days.length === 5 && [1, 2, 3, 4, 5].every((day, index) => days[index] === day)) return { preset: 'weekdays', hour, minute };
    return { preset: 'weekly', hour, minute, weekdays: [...days] };
  }
  if (!spec.dayOfWeekRestricted && spec.daysOfMonth.length === 1) return { preset: 'monthly', hour, minute, dayOfMonth: spec.daysOfMonth[0] };
  return custom;
}
