// Where the work-sync catch-up stopped: the id of the last change-log row
// applied, kept in local storage for a week.
import { SYNC_CURSOR_KEY } from '../query/persisted-cache';

export { SYNC_CURSOR_KEY };

/** How long a stored cursor stays usable after it was written. */
export const SYNC_CURSOR_VALID_MS = 604_800_000;

export interface SyncCursor {
  /** The id of the last change-log row applied. */
  id: number;
  /** When the cursor was written, in milliseconds since 1970. */
  at: number;
}

/** The window's local storage, or nothing where it cannot be reached. */
export function localSyncStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/**
 * The stored cursor, or nothing. A value whose `id` or `at` is not a number,
 * or that is older than a week, counts as none and stays stored until the
 * next write; a value that is not JSON counts as none and is removed.
 */
export function readSyncCursor(storage: Storage, now: number = Date.now()): SyncCursor | null {
  let text: string | null;
  try {
    text = storage.getItem(SYNC_CURSOR_KEY);
  } catch {
    return null;
  }
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    try {
      storage.removeItem(SYNC_CURSOR_KEY);
    } catch {
      // unreachable storage: nothing to remove
    }
    return null;
  }
  if (typeof value !== 'object' || value === null) return null;
  const { id, at } = value as Record<string, unknown>;
  if (typeof id !== 'number' || typeof at !== 'number' || !Number.isFinite(id) || !Number.isFinite(at)) return null;
  if (now - at > SYNC_CURSOR_VALID_MS) return null;
  return { id, at };
}

/** Stores the cursor at `id`, written now; a full or unreachable storage throws. */
export function writeSyncCursor(storage: Storage, id: number, now: number = Date.now()): void {
  storage.setItem(SYNC_CURSOR_KEY, JSON.stringify({ id, at: now } satisfies SyncCursor));
}

export function clearSyncCursor(storage: Storage): void {
  try {
    storage.removeItem(SYNC_CURSOR_KEY);
  } catch {
    // unreachable storage: nothing stored to remove
  }
}
