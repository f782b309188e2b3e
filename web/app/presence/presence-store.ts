import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';
import { authStore } from '../auth/auth-store';
import { preferenceStorage, registerRehydrate } from '../context/preference-storage';
import { logger } from '../log/logger';
import { isDndActive, parseStatus, type PresenceEntry, type PresenceStatus, type UserPreference } from './presence-rules';

export const PRESENCE_STORAGE_KEY = 'vexlor:presence';
export const PRESENCE_VERSION = 0;

/** What the device keeps: the values and the user they belong to. */
export interface PresencePersisted {
  myStatus: PresenceStatus | null;
  dndUntil: string | null;
  /** The user who set the values; another user never starts with them. */
  ownerId: string | null;
}

export interface PresenceState extends PresencePersisted {
  /** Who is online in the current project, by user id. */
  online: Record<string, PresenceEntry>;
  /** The user whose server row has been applied in this window; the device's copy no longer overrides it. */
  serverAppliedFor: string | null;
  setMyStatus(status: PresenceStatus | null): void;
  setDndUntil(dndUntil: string | null): void;
  setOnline(online: Record<string, PresenceEntry>): void;
  /** Makes the values the given user's: another owner's values are dropped. */
  claim(userId: string): void;
  /** The server's row wins: it replaces the values for that user. */
  applyServer(userId: string, preference: UserPreference): void;
}

const signedInUserId = () => authStore.getState().user?.id ?? null;

const NONE = { myStatus: null, dndUntil: null } as const;

/**
 * The values a restore leaves for `userId`: those stored on the device when
 * they are that user's, else that user's values already in memory, else none.
 */
export function restoredPresence(stored: unknown, current: PresencePersisted, userId: string | null): PresencePersisted {
  if (userId !== null && typeof stored === 'object' && stored !== null && (stored as Record<string, unknown>).ownerId === userId) {
    const s = stored as Record<string, unknown>;
    return { myStatus: parseStatus(s.myStatus), dndUntil: typeof s.dndUntil === 'string' ? s.dndUntil : null, ownerId: userId };
  }
  if (userId !== null && current.ownerId === userId) return current;
  return { ...NONE, ownerId: null };
}

export function createPresenceStore() {
  const store = create<PresenceState>()(
    persist(
      (set, get) => ({
        ...NONE,
        ownerId: null,
        online: {},
        serverAppliedFor: null,
        // A change by another user than the owner starts that user's values afresh.
        setMyStatus(myStatus) {
          const ownerId = signedInUserId();
          set(get().ownerId === ownerId ? { myStatus } : { ...NONE, myStatus, ownerId });
        },
        setDndUntil(dndUntil) {
          const ownerId = signedInUserId();
          set(get().ownerId === ownerId ? { dndUntil } : { ...NONE, dndUntil, ownerId });
        },
        setOnline: (online) => set({ online }),
        claim(userId) {
          const { ownerId, serverAppliedFor } = get();
          if (ownerId !== null && ownerId !== userId) set({ ...NONE, ownerId: null });
          if (serverAppliedFor !== null && serverAppliedFor !== userId) set({ serverAppliedFor: null });
        },
        applyServer: (userId, { status, dndUntil }) => set({ myStatus: status, dndUntil, ownerId: userId, serverAppliedFor: userId }),
      }),
      {
        name: PRESENCE_STORAGE_KEY,
        version: PRESENCE_VERSION,
        storage: createJSONStorage(() => preferenceStorage),
        skipHydration: true,
        partialize: (state): PresencePersisted => ({ myStatus: state.myStatus, dndUntil: state.dndUntil, ownerId: state.ownerId }),
        merge(stored, current) {
          const userId = signedInUserId();
          // The server's row, once applied, is newer than anything the device kept.
          if (userId !== null && current.serverAppliedFor === userId) return current;
          return { ...current, ...restoredPresence(stored, current, userId) };
        },
        onRehydrateStorage: () => (_state, error) => {
          if (error) logger.warn('[features/presence] failed to read the stored status:', { error: String(error) });
        },
      },
    ),
  );
  return store;
}

export type PresenceStore = ReturnType<typeof createPresenceStore>;

/** The window's presence store. */
export const presenceStore = createPresenceStore();

registerRehydrate(() => presenceStore.persist.rehydrate());

/** The signed-in user's own values; none while the store holds another user's. */
export function ownPresenceValues(state: PresencePersisted, userId: string): Pick<PresencePersisted, 'myStatus' | 'dndUntil'> {
  return state.ownerId === userId ? { myStatus: state.myStatus, dndUntil: state.dndUntil } : NONE;
}

/** Whether the signed-in user's do-not-disturb is on at this moment. */
export function isDndActiveNow(): boolean {
  const userId = signedInUserId();
  if (userId === null) return false;
  return isDndActive(ownPresenceValues(presenceStore.getState(), userId).dndUntil, Date.now());
}
