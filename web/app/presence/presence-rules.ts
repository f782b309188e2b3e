// The pure rules of presence: statuses, do-not-disturb times, presets, and
// what a presence payload or a preference row may carry.

/** A short status: an emoji and a text. "No status" is null. */
export interface PresenceStatus {
  emoji: string;
  text: string;
}

/** What one member announces on a project's presence channel. */
export interface PresenceEntry {
  userId: string;
  status: PresenceStatus | null;
  dnd: boolean;
}

/** The status menu's emoji before the user picks one; with a blank text it means "no status". */
export const DEFAULT_STATUS_EMOJI = '💬';

/** Status presets, in menu order; each text is a key of the "Messages" catalog namespace. */
export const STATUS_PRESETS = [
  { emoji: '🍙', textKey: 'statusLunch' },
  { emoji: '📅', textKey: 'statusMeeting' },
  { emoji: '🤒', textKey: 'statusSick' },
  { emoji: '🏝️', textKey: 'statusVacation' },
] as const;

/** How long do-not-disturb lasts: a number of minutes, or until 09:00 local time. */
export type DndChoice = number | 'tomorrow';

/** Do-not-disturb presets, in menu order; each label is a key of the "Messages" catalog namespace. */
export const DND_PRESETS: ReadonlyArray<{ labelKey: string; choice: DndChoice }> = [
  { labelKey: 'dnd30', choice: 30 },
  { labelKey: 'dnd60', choice: 60 },
  { labelKey: 'dnd120', choice: 120 },
  { labelKey: 'dndTomorrow', choice: 'tomorrow' },
];

const timeOf = (now: Date | number) => (typeof now === 'number' ? now : now.getTime());

/** Whether do-not-disturb is on: the end time parses as a time later than now. */
export function isDndActive(dndUntil: string | null | undefined, now: Date | number): boolean {
  if (typeof dndUntil !== 'string') return false;
  const end = Date.parse(dndUntil);
  return Number.isFinite(end) && end > timeOf(now);
}

/**
 * The end time of a do-not-disturb choice made now, as an ISO time: now plus
 * the minutes, or 09:00 local time today when that is still ahead, else 09:00
 * local time tomorrow.
 */
export function dndUntilFor(choice: DndChoice, now: Date | number): string {
  const at = timeOf(now);
  if (choice !== 'tomorrow') return new Date(at + choice * 60_000).toISOString();
  const nine = new Date(at);
  nine.setHours(9, 0, 0, 0);
  if (nine.getTime() <= at) nine.setDate(nine.getDate() + 1);
  return nine.toISOString();
}

/**
 * What the status menu's fields save: no status when the text is blank and
 * the emoji is still the default one, else the emoji and the trimmed text.
 */
export function statusFromFields(emoji: string, text: string): PresenceStatus | null {
  const trimmed = text.trim();
  if (trimmed === '' && emoji === DEFAULT_STATUS_EMOJI) return null;
  return { emoji, text: trimmed };
}

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null;

/** A status only when both its emoji and its text are texts. */
export function parseStatus(value: unknown): PresenceStatus | null {
  if (!isObject(value) || typeof value.emoji !== 'string' || typeof value.text !== 'string') return null;
  return { emoji: value.emoji, text: value.text };
}

/** One announced payload, or nothing when it names no user. */
export function parsePresencePayload(value: unknown): PresenceEntry | null {
  if (!isObject(value) || typeof value.userId !== 'string') return null;
  return { userId: value.userId, status: parseStatus(value.status), dnd: value.dnd === true };
}

/**
 * Who is online, from a channel's presence state (presence key -> payloads):
 * every valid payload under every key, a later payload of a user replacing an
 * earlier one.
 */
export function onlineFromPresenceState(state: Record<string, readonly unknown[]>): Record<string, PresenceEntry> {
  // No prototype: a user id is only ever a key of this map.
  const online: Record<string, PresenceEntry> = Object.create(null);
  for (const payloads of Object.values(state)) {
    for (const payload of payloads) {
      const entry = parsePresencePayload(payload);
      if (entry) online[entry.userId] = entry;
    }
  }
  return online;
}

/** A `user_preference` row as read. */
export interface UserPreferenceRow {
  status_emoji: string | null;
  status_text: string | null;
  dnd_until: string | null;
}

export interface UserPreference {
  status: PresenceStatus | null;
  dndUntil: string | null;
}

/** No status when both status columns are empty; a missing half becomes an empty text. */
export function preferenceFromRow(row: UserPreferenceRow): UserPreference {
  const status =
    row.status_emoji === null && row.status_text === null ? null : { emoji: row.status_emoji ?? '', text: row.status_text ?? '' };
  return { status, dndUntil: row.dnd_until };
}
