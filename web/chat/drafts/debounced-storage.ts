import type { StateStorage } from 'zustand/middleware';
import { logger } from '../../app/log/logger';

export interface DebouncedStorage extends StateStorage<Promise<void>> {
  /** Writes every pending value now (the page is going away). */
  flush(): Promise<void>;
}

/**
 * Holds each key's latest value in memory and writes it `delayMs` after the last change to that
 * key; reads see the held value first. A removal drops the pending write and removes at once.
 */
export function createDebouncedStorage(base: StateStorage<Promise<void>>, delayMs = 300): DebouncedStorage {
  const pending = new Map<string, { value: string; timer: ReturnType<typeof setTimeout> }>();

  const write = async (name: string, value: string) => {
    try {
      await base.setItem(name, value);
    } catch (error) {
      logger.error('debounced-storage: failed to persist', { key: name, error: String(error) });
    }
  };
  const writeNow = (name: string) => {
    const entry = pending.get(name);
    if (!entry) return Promise.resolve();
    clearTimeout(entry.timer);
    pending.delete(name);
    return write(name, entry.value);
  };

  return {
    async getItem(name) {
      const held = pending.get(name);
      return held ? held.value : base.getItem(name);
    },
    async setItem(name, value) {
      const held = pending.get(name);
      if (held) clearTimeout(held.timer);
      pending.set(name, { value, timer: setTimeout(() => void writeNow(name), delayMs) });
    },
    async removeItem(name) {
      const held = pending.get(name);
      if (held) clearTimeout(held.timer);
      pending.delete(name);
      await base.removeItem(name);
    },
    async flush() {
      await Promise.all([...pending.keys()].map(writeNow));
    },
  };
}
