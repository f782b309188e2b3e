// Stashed sessions of the accounts that are not live. They are secrets: they
// go through the same storage as the cloud client's live session (protected
// storage inside the desktop shell), one entry per account, and never into
// local storage or IndexedDB there.
import type { SessionStorage } from '../cloud/session-storage';
import { logger } from '../log/logger';
import type { KeyValueStore } from './registry';

export interface StashedSession {
  accessToken: string;
  refreshToken: string;
}

/** Where an account's stash lives in the session storage. */
export const stashKey = (localId: string) => `vexlor-account-session.${localId}`;

// Where earlier versions kept stashes: in local storage.
const LEGACY_STASH = /^vexlor\.acct\.(.+)\.session$/;

function stashFrom(text: string | null): StashedSession | null | 'corrupt' {
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return 'corrupt';
  }
  if (typeof value !== 'object' || value === null) return 'corrupt';
  const { accessToken, refreshToken } = value as Record<string, unknown>;
  if (typeof accessToken !== 'string' || accessToken === '' || typeof refreshToken !== 'string' || refreshToken === '') return 'corrupt';
  return { accessToken, refreshToken };
}

/**
 * Moves every legacy stash out of local storage into the session storage and
 * removes its key; a corrupt one is only removed. A stash already in the
 * session storage is newer and stays. A failed move keeps the local copy for
 * the next start.
 */
export async function migrateLegacyStashes(local: KeyValueStore, secrets: SessionStorage): Promise<void> {
  for (const key of local.keys()) {
    const localId = LEGACY_STASH.exec(key)?.[1];
    if (localId === undefined) continue;
    const stash = stashFrom(local.getItem(key));
    if (stash === 'corrupt') {
      logger.warn('account registry: corrupted stashed session, dropping', { localId });
      local.removeItem(key);
      continue;
    }
    if (stash === null) continue;
    try {
      if ((await secrets.getItem(stashKey(localId))) === null) await secrets.setItem(stashKey(localId), JSON.stringify(stash));
      local.removeItem(key);
    } catch (error) {
      logger.error('account registry: could not move a stashed session into protected storage', { localId, error: String(error) });
    }
  }
}

/** Stash operations that first move the legacy stashes, once per storage pair. */
export interface StashStore {
  read(localId: string): Promise<StashedSession | null>;
  write(localId: string, session: StashedSession): Promise<void>;
  delete(localId: string): Promise<void>;
  /** Resolves once the legacy stashes have been moved. */
  ready(): Promise<void>;
}

export function createStashStore(local: KeyValueStore, secrets: SessionStorage): StashStore {
  let migration: Promise<void> | null = null;
  const ready = () => (migration ??= migrateLegacyStashes(local, secrets));
  return {
    ready,
    async read(localId) {
      await ready();
      const stash = stashFrom(await secrets.getItem(stashKey(localId)));
      if (stash === 'corrupt') {
        logger.warn('account registry: corrupted stashed session, dropping', { localId });
        await secrets.removeItem(stashKey(localId));
        return null;
      }
      return stash;
    },
    async write(localId, session) {
      await ready();
      await secrets.setItem(stashKey(localId), JSON.stringify({ accessToken: session.accessToken, refreshToken: session.refreshToken }));
    },
    async delete(localId) {
      await ready();
      await secrets.removeItem(stashKey(localId));
    },
  };
}
