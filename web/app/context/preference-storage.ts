import type { StateStorage } from 'zustand/middleware';
import { logger } from '../log/logger';

function reachableLocalStorage(): Storage | null {
  try {
    const storage = globalThis.localStorage;
    if (!storage) return null;
    const probe = '__vexlor_probe__';
    storage.setItem(probe, probe);
    storage.removeItem(probe);
    return storage;
  } catch {
    return null;
  }
}

let warned = false;

function storageOrWarn(): Storage | null {
  const storage = reachableLocalStorage();
  if (!storage && !warned) {
    warned = true;
    logger.warn('persist-storage: localStorage unavailable, state will not persist');
  }
  return storage;
}

/** Local storage behind an asynchronous interface; reads nothing and writes nothing where it cannot be reached. */
export const preferenceStorage: StateStorage<Promise<void>> = {
  async getItem(name) {
    return storageOrWarn()?.getItem(name) ?? null;
  },
  async setItem(name, value) {
    storageOrWarn()?.setItem(name, value);
  },
  async removeItem(name) {
    storageOrWarn()?.removeItem(name);
  },
};

type Restore = () => Promise<void> | void;
const restorers = new Set<Restore>();

/** Persisted client stores register how they restore themselves; the shell runs them all after sign-in. */
export function registerRehydrate(restore: Restore): () => void {
  restorers.add(restore);
  return () => restorers.delete(restore);
}

export async function rehydrateAll(): Promise<void> {
  await Promise.all([...restorers].map((restore) => restore()));
}
