import { useEffect } from 'react';
import { getSupabaseClient, type CloudClient } from '../cloud/client';
import { errorMessage } from '../desktop/bridge';
import { logger } from '../log/logger';
import { preferenceFromRow, type PresenceStatus, type UserPreference, type UserPreferenceRow } from './presence-rules';
import { presenceStore } from './presence-store';

/** Saves wait this long after the last change, so a burst of changes writes once. */
export const PREFERENCE_SAVE_DELAY_MS = 600;

/** The user's saved status and do-not-disturb end, or nothing when no row was saved yet. */
export async function fetchUserPreference(cloud: CloudClient, userId: string): Promise<UserPreference | null> {
  const { data, error } = await cloud
    .from('user_preference')
    .select('status_emoji, status_text, dnd_until')
    .eq('user_id', userId)
    .limit(1);
  if (error) {
    logger.error('[features/presence] failed to fetch user preference:', { error: error.message });
    throw new Error(error.message);
  }
  const row = (data as UserPreferenceRow[] | null)?.[0];
  return row ? preferenceFromRow(row) : null;
}

export interface SavedPreference {
  userId: string;
  status: PresenceStatus | null;
  dndUntil: string | null;
}

/** Writes the user's one row, creating it the first time. */
export async function saveUserPreference(cloud: CloudClient, { userId, status, dndUntil }: SavedPreference): Promise<void> {
  const { error } = await cloud.from('user_preference').upsert(
    {
      user_id: userId,
      status_emoji: status?.emoji ?? null,
      status_text: status?.text ?? null,
      dnd_until: dndUntil,
      updated_at: new Date().toISOString(),
    },
    { onConflict: 'user_id' },
  );
  if (error) {
    logger.error('[features/presence] failed to save user preference:', { error: error.message });
    throw new Error(error.message);
  }
}

/**
 * Keeps the device's status and the user's saved row in step: the saved row
 * wins once, at the first successful read; after that every change is saved
 * 600 ms after the last one. Answers the tear-down, which drops a save still
 * waiting.
 */
export function startPreferenceSync(cloud: CloudClient, userId: string): () => void {
  let tornDown = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let unwatch: (() => void) | undefined;
  presenceStore.getState().claim(userId);

  const save = () => {
    timer = undefined;
    const { myStatus, dndUntil, ownerId } = presenceStore.getState();
    if (ownerId !== userId) return;
    saveUserPreference(cloud, { userId, status: myStatus, dndUntil }).catch((error: unknown) =>
      logger.warn('[features/presence] preference save failed:', { error: errorMessage(error) }),
    );
  };

  void (async () => {
    try {
      const saved = await fetchUserPreference(cloud, userId);
      if (saved && !tornDown) presenceStore.getState().applyServer(userId, saved);
    } catch (error) {
      logger.warn('[features/presence] preference fetch failed; using local settings:', { error: errorMessage(error) });
    }
    if (tornDown) return;
    unwatch = presenceStore.subscribe((state, previous) => {
      if (state.myStatus === previous.myStatus && state.dndUntil === previous.dndUntil) return;
      if (timer !== undefined) clearTimeout(timer);
      timer = setTimeout(save, PREFERENCE_SAVE_DELAY_MS);
    });
  })();

  return () => {
    tornDown = true;
    if (timer !== undefined) clearTimeout(timer);
    unwatch?.();
  };
}

/** The preference sync of the signed-in user, while one is known. */
export function usePreferenceSync(userId: string | null | undefined): void {
  useEffect(() => (userId ? startPreferenceSync(getSupabaseClient(), userId) : undefined), [userId]);
}
