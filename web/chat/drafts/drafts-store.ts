// Half-written messages per conversation, kept on the device across channel switches and restarts.
import { useMemo } from 'react';
import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';
import { preferenceStorage, registerRehydrate } from '../../app/context/preference-storage';
import { logger } from '../../app/log/logger';
import { createDebouncedStorage, type DebouncedStorage } from './debounced-storage';

export const CHAT_DRAFTS_STORAGE_KEY = 'vexlor:chat-drafts';
export const DRAFT_MAX_AGE_MS = 720 * 60 * 60 * 1000;
export const DRAFT_LIMIT = 200;

export interface Draft {
  body: string;
  updatedAt: string;
}

export type Drafts = Record<string, Draft>;

/** A channel's composer uses the channel id, a thread's the channel id, ":" and the root id. */
export function draftKey(channelId: string, threadRootId?: string | null): string {
  return threadRootId ? `${channelId}:${threadRootId}` : channelId;
}

/** Stored drafts as loaded: non-empty, at most 30 days old, the newest 200. */
export function pruneDrafts(stored: unknown, now: number): Drafts {
  if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) return {};
  const kept: [string, Draft, number][] = [];
  for (const [key, value] of Object.entries(stored)) {
    if (typeof value !== 'object' || value === null) continue;
    const { body, updatedAt } = value as Partial<Draft>;
    if (typeof body !== 'string' || body === '' || typeof updatedAt !== 'string') continue;
    const at = Date.parse(updatedAt);
    if (Number.isNaN(at) || now - at > DRAFT_MAX_AGE_MS) continue;
    kept.push([key, { body, updatedAt }, at]);
  }
  kept.sort((a, b) => a[2] - b[2]);
  return Object.fromEntries(kept.slice(-DRAFT_LIMIT).map(([key, draft]) => [key, draft]));
}

/** The text a failed send leaves in its composer: the message first, then what was typed since. */
export function draftAfterFailedSend(failedBody: string, typedSince: string): string {
  if (failedBody.trim() === '') return typedSince;
  if (typedSince.trim() === '') return failedBody;
  return `${failedBody}\n\n${typedSince}`;
}

interface DraftsState {
  drafts: Drafts;
  setDraft(key: string, text: string): void;
  clearDraft(key: string): void;
  /** Puts a failed message back in front of the conversation's draft. */
  restoreFailedSend(key: string, body: string): void;
}

export function createDraftsStore(storage: DebouncedStorage, now: () => number = Date.now) {
  return create<DraftsState>()(
    persist(
      (set, get) => ({
        drafts: {},
        setDraft(key, text) {
          const { drafts } = get();
          if (text.trim() === '') {
            if (!(key in drafts)) return;
            const { [key]: _gone, ...rest } = drafts;
            set({ drafts: rest });
            return;
          }
          if (drafts[key]?.body === text) return;
          set({ drafts: { ...drafts, [key]: { body: text, updatedAt: new Date(now()).toISOString() } } });
        },
        clearDraft(key) {
          const { drafts } = get();
          if (!(key in drafts)) return;
          const { [key]: _gone, ...rest } = drafts;
          set({ drafts: rest });
        },
        restoreFailedSend(key, body) {
          get().setDraft(key, draftAfterFailedSend(body, get().drafts[key]?.body ?? ''));
        },
      }),
      {
        name: CHAT_DRAFTS_STORAGE_KEY,
        storage: createJSONStorage(() => storage),
        skipHydration: true,
        partialize: (state) => ({ drafts: state.drafts }),
        merge: (stored, current) => ({ ...current, drafts: pruneDrafts((stored as { drafts?: unknown } | undefined)?.drafts, now()) }),
        onRehydrateStorage: () => (_state, error) => {
          if (error) logger.warn('chat-drafts: failed to read persisted state', { error: String(error) });
        },
      },
    ),
  );
}

export const draftStorage = createDebouncedStorage(preferenceStorage);
export const chatDraftsStore = createDraftsStore(draftStorage);
registerRehydrate(() => chatDraftsStore.persist.rehydrate());

// Pending writes must not be lost when the page is hidden or goes away.
if (typeof window !== 'undefined') {
  const flush = () => void draftStorage.flush();
  window.addEventListener('pagehide', flush);
  window.addEventListener('beforeunload', flush);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') flush();
  });
}

export function useDraft(key: string): string {
  return chatDraftsStore((state) => state.drafts[key]?.body ?? '');
}

/** Channels with a channel-level draft (keys without ":"). */
export function useDraftChannelIds(): ReadonlySet<string> {
  const drafts = chatDraftsStore((state) => state.drafts);
  return useMemo(() => new Set(Object.keys(drafts).filter((key) => !key.includes(':'))), [drafts]);
}
