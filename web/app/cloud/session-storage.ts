import { invokeCommand, isDesktop } from '../desktop/bridge';
import { logger } from '../log/logger';

const storageLog = logger.child({ module: 'session-storage' });

// Native operations on the operating system's protected credential storage.
export const SECRET_STORE_COMMANDS = {
  set: 'secret_store_set',
  get: 'secret_store_get',
  delete: 'secret_store_delete',
} as const;

/** The asynchronous key-value storage the cloud client keeps its session in. */
export interface SessionStorage {
  getItem(key: string): Promise<string | null>;
  setItem(key: string, value: string): Promise<void>;
  removeItem(key: string): Promise<void>;
}

/** Protected storage through the desktop shell: tokens never touch web storage. */
export const protectedSessionStorage: SessionStorage = {
  async getItem(key) {
    const value = await invokeCommand<string | null>(SECRET_STORE_COMMANDS.get, { key });
    return typeof value === 'string' ? value : null;
  },
  async setItem(key, value) {
    await invokeCommand(SECRET_STORE_COMMANDS.set, { key, value });
  },
  async removeItem(key) {
    await invokeCommand(SECRET_STORE_COMMANDS.delete, { key });
  },
};

/** A plain browser has no protected storage: the session stays in local storage. */
export const browserSessionStorage: SessionStorage = {
  async getItem(key) {
    return window.localStorage.getItem(key);
  },
  async setItem(key, value) {
    window.localStorage.setItem(key, value);
  },
  async removeItem(key) {
    window.localStorage.removeItem(key);
  },
};

/**
 * Moves a session that an earlier version kept in local storage into
 * protected storage, then removes it from local storage. A failed move
 * leaves the local copy in place for the next start.
 */
export async function migrateLegacySession(key: string, target: SessionStorage = protectedSessionStorage): Promise<void> {
  let legacy: string | null;
  try {
    legacy = window.localStorage.getItem(key);
  } catch {
    return;
  }
  if (legacy === null) return;
  try {
    if ((await target.getItem(key)) === null) await target.setItem(key, legacy);
    window.localStorage.removeItem(key);
  } catch (error) {
    storageLog.error('could not move the stored session into protected storage', {
      error: error instanceof Error ? error.message : String(error),
    });
  }
}

/**
 * The storage of the cloud client's session: protected storage inside the
 * desktop shell (after moving a legacy session there, before the first
 * operation), local storage in a plain browser.
 */
export function createSessionStorageAdapter(sessionKey: string): SessionStorage {
  if (!isDesktop()) return browserSessionStorage;
  let migration: Promise<void> | null = null;
  const ready = () => (migration ??= migrateLegacySession(sessionKey));
  return {
    getItem: async (key) => {
      await ready();
      return protectedSessionStorage.getItem(key);
    },
    setItem: async (key, value) => {
      await ready();
      return protectedSessionStorage.setItem(key, value);
    },
    removeItem: async (key) => {
      await ready();
      return protectedSessionStorage.removeItem(key);
    },
  };
}
