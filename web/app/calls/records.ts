// Video calls as the screens use them: the call function's replies, the call notes, the cache
// keys, the plan's time limit and the stored background effect.
import { logger } from '../log/logger';

export interface Call {
  id: string;
  /** The host: the user who started the call. */
  startedBy: string;
  /** AI minutes are on. */
  sttEnabled: boolean;
  recordVideo: boolean;
  guestAccess?: boolean;
}

export interface CallLimits {
  /** When the plan ends the call (ISO time). */
  endsAt?: string;
  videoRecordingAllowed: boolean;
}

/** What "start" and "join" answer: the call and the LiveKit address and access token of its room. */
export interface CallSession {
  call: Call;
  limits: CallLimits;
  livekitUrl: string;
  token: string;
}

export interface CallStatus {
  call: Call | null;
  limits: CallLimits | null;
}

export interface CallStartSettings {
  sttEnabled: boolean;
  recordVideo: boolean;
  guestAccess: boolean;
}

/** One setting changed at a time. */
export type CallSettingsChange = { sttEnabled: boolean } | { recordVideo: boolean } | { guestAccess: boolean };

export interface GuestLink {
  callId: string;
  token: string;
}

export interface CallNote {
  id: string;
  callId: string;
  /** "minutes", or another kind (shown as a transcript). */
  kind: string;
  markdown: string;
  createdAt: string;
  /** The call's start. */
  startedAt: string;
}

export interface CallNoteRow {
  id: string;
  call_id: string;
  kind: string;
  markdown: string | null;
  created_at: string;
  call: { id: string; started_at: string; channel_id: string } | Array<{ id: string; started_at: string; channel_id: string }>;
}

export const CALL_NOTE_COLUMNS = 'id, call_id, kind, markdown, created_at, call!inner(id, started_at, channel_id)';

export function callNoteFromRow(row: CallNoteRow): CallNote {
  const call = Array.isArray(row.call) ? row.call[0] : row.call;
  return {
    id: row.id,
    callId: row.call_id,
    kind: row.kind,
    markdown: row.markdown ?? '',
    createdAt: row.created_at,
    startedAt: call?.started_at ?? row.created_at,
  };
}

/** By the call's start, newest first; within one call the minutes before the other kinds. */
export function sortCallNotes(notes: readonly CallNote[]): CallNote[] {
  const time = (iso: string) => {
    const ms = Date.parse(iso);
    return Number.isNaN(ms) ? 0 : ms;
  };
  return [...notes].sort((a, b) => {
    const byStart = time(b.startedAt) - time(a.startedAt);
    if (byStart !== 0) return byStart;
    if (a.callId !== b.callId) return a.callId < b.callId ? -1 : 1;
    const rank = (note: CallNote) => (note.kind === 'minutes' ? 0 : 1);
    return rank(a) - rank(b);
  });
}

export const callKeys = {
  all: ['call'] as const,
  status: (channelId: string) => ['call', 'status', channelId] as const,
  notes: (channelId: string) => ['call', 'notes', channelId] as const,
  /** Reserved for the guest join page; the desktop front end does not read it. */
  guestStatus: (id: string) => ['call', 'guest-status', id] as const,
};

export const CALL_STATUS_FRESH_MS = 15_000;

/** The signalling topic of a channel's call. */
export const callTopic = (channelId: string) => `chat:${channelId}:call`;
export const PRESENCE_INTERVAL_MS = 5_000;
export const PARTICIPANT_SWEEP_MS = 3_000;
export const PARTICIPANT_TTL_MS = 15_000;

export interface Participant {
  userId: string;
  name: string;
  lastSeenAt: number;
}

/** The list with `entry` in place of an earlier one of the same user (or added at the end). */
export function upsertParticipant(list: readonly Participant[], entry: Participant): Participant[] {
  const index = list.findIndex((p) => p.userId === entry.userId);
  if (index < 0) return [...list, entry];
  const next = [...list];
  next[index] = entry;
  return next;
}

/** Without those not seen for more than `ttl` ms; the same list when nobody expired. */
export function expireParticipants(list: readonly Participant[], now: number, ttl = PARTICIPANT_TTL_MS): readonly Participant[] {
  const kept = list.filter((p) => now - p.lastSeenAt <= ttl);
  return kept.length === list.length ? list : kept;
}

/** The round initial of a participant: the name's first character in upper case, "?" for none. */
export function participantInitial(name: string): string {
  const first = Array.from(name.trim())[0];
  return first ? first.toUpperCase() : '?';
}

/** Whole minutes until `endsAt`, rounded up and never below 0; null without a usable time. */
export function minutesUntil(endsAt: string | null | undefined, now: number): number | null {
  if (!endsAt) return null;
  const end = Date.parse(endsAt);
  if (Number.isNaN(end)) return null;
  return Math.max(0, Math.ceil((end - now) / 60_000));
}

export const ENDING_SOON_MINUTES = 10;

export function isEndingSoon(minutes: number | null, threshold = ENDING_SOON_MINUTES): boolean {
  return minutes !== null && minutes <= threshold;
}

// Background effects -------------------------------------------------------------------------

export type BackgroundPresetId = 'aurora' | 'sunset' | 'graphite';

export type BackgroundEffect = { kind: 'none' } | { kind: 'blur' } | { kind: 'image'; presetId: string };

export interface BackgroundPreset {
  id: BackgroundPresetId;
  from: string;
  to: string;
  labelKey: 'backgroundPresetAurora' | 'backgroundPresetSunset' | 'backgroundPresetGraphite';
  /** A CSS gradient for the picker's swatch. */
  thumbnail: string;
  /** The 1280 x 720 picture behind the person, as a data URI. */
  image: string;
}

function presetThumbnail(from: string, to: string): string {
  return `linear-gradient(135deg, ${from}, ${to})`;
}

function presetImage(from: string, to: string): string {
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="1280" height="720" viewBox="0 0 1280 720">` +
    `<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1">` +
    `<stop offset="0" stop-color="${from}"/><stop offset="1" stop-color="${to}"/>` +
    `</linearGradient></defs><rect width="1280" height="720" fill="url(#g)"/></svg>`;
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
}

// Literal data with computed fields: nothing runs when the module loads, which keeps the module in
// the start chunk beside the call page that shares it (a load-time call would split it out).
export const BACKGROUND_PRESETS: readonly BackgroundPreset[] = [
  {
    id: 'aurora',
    from: '#0f766e',
    to: '#4338ca',
    labelKey: 'backgroundPresetAurora',
    get thumbnail() {
      return presetThumbnail(this.from, this.to);
    },
    get image() {
      return presetImage(this.from, this.to);
    },
  },
  {
    id: 'sunset',
    from: '#b45309',
    to: '#9f1239',
    labelKey: 'backgroundPresetSunset',
    get thumbnail() {
      return presetThumbnail(this.from, this.to);
    },
    get image() {
      return presetImage(this.from, this.to);
    },
  },
  {
    id: 'graphite',
    from: '#1f2937',
    to: '#374151',
    labelKey: 'backgroundPresetGraphite',
    get thumbnail() {
      return presetThumbnail(this.from, this.to);
    },
    get image() {
      return presetImage(this.from, this.to);
    },
  },
];

export const BACKGROUND_EFFECT_KEY = 'vexlor.call.backgroundEffect';

const NONE: BackgroundEffect = { kind: 'none' };

export function findPreset(id: string): BackgroundPreset | undefined {
  return BACKGROUND_PRESETS.find((p) => p.id === id);
}

/** A stored text as an effect: anything not understood is none. */
export function parseBackgroundEffect(text: string | null): BackgroundEffect {
  if (text === null) return NONE;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return NONE;
  }
  if (typeof value !== 'object' || value === null) return NONE;
  const { kind, presetId } = value as { kind?: unknown; presetId?: unknown };
  if (kind === 'blur') return { kind: 'blur' };
  if (kind === 'image' && typeof presetId === 'string' && findPreset(presetId)) return { kind: 'image', presetId };
  return NONE;
}

type Store = Pick<Storage, 'getItem' | 'setItem'>;

function browserStorage(): Store | null {
  return typeof window === 'undefined' ? null : window.localStorage;
}

export function loadBackgroundEffect(storage: () => Store | null = browserStorage): BackgroundEffect {
  try {
    const store = storage();
    if (!store) return NONE;
    return parseBackgroundEffect(store.getItem(BACKGROUND_EFFECT_KEY));
  } catch (error) {
    logger.warn('[features/call] load background effect failed:', { error: String(error) });
    return NONE;
  }
}

export function saveBackgroundEffect(effect: BackgroundEffect, storage: () => Store | null = browserStorage): void {
  try {
    storage()?.setItem(BACKGROUND_EFFECT_KEY, JSON.stringify(effect));
  } catch (error) {
    logger.warn('[features/call] save background effect failed:', { error: String(error) });
  }
}

/** What the track processor is asked to do: nothing, blur, or a picture behind the person. */
export type BackgroundProcessorOptions = { kind: 'off' } | { kind: 'blur'; blurRadius: number } | { kind: 'virtual'; imagePath: string };

export const BLUR_RADIUS = 10;

export function backgroundProcessorOptions(effect: BackgroundEffect): BackgroundProcessorOptions {
  if (effect.kind === 'blur') return { kind: 'blur', blurRadius: BLUR_RADIUS };
  if (effect.kind === 'image') {
    const found = findPreset(effect.presetId);
    return found ? { kind: 'virtual', imagePath: found.image } : { kind: 'off' };
  }
  return { kind: 'off' };
}

export function sameBackgroundEffect(a: BackgroundEffect, b: BackgroundEffect): boolean {
  return a.kind === b.kind && (a.kind !== 'image' || (b.kind === 'image' && a.presetId === b.presetId));
}
