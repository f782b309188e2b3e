import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';
import { preferenceStorage, registerRehydrate } from '../context/preference-storage';
import { MAX_RANKED, pushRecent } from './ranking';

export const QUICK_OPEN_RECENTS_KEY = 'vexlor:quick-open-recents';

interface RecentsState {
  recentIds: string[];
  remember(id: string): void;
}

/** The items last chosen in quick open, most recent first; restored with the other persisted stores. */
export const quickOpenRecentsStore = create<RecentsState>()(
  persist(
    (set, get) => ({
      recentIds: [],
      remember(id) {
        const next = pushRecent(get().recentIds, id);
        if (next !== get().recentIds) set({ recentIds: next });
      },
    }),
    {
      name: QUICK_OPEN_RECENTS_KEY,
      version: 1,
      storage: createJSONStorage(() => preferenceStorage),
      skipHydration: true,
      partialize: (state) => ({ recentIds: state.recentIds }),
      merge: (stored, current) => {
        const ids = (stored as { recentIds?: unknown } | undefined)?.recentIds;
        const recentIds = Array.isArray(ids) ? ids.filter((id): id is string => typeof id === 'string').slice(0, MAX_RANKED) : [];
        return { ...current, recentIds };
      },
    },
  ),
);

registerRehydrate(() => quickOpenRecentsStore.persist.rehydrate());
