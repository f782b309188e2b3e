import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';
import { preferenceStorage } from '../../app/context/preference-storage';

export const CHAT_NAV_STORAGE_KEY = 'vexlor:chat-nav';
/** How many projects keep their last channel. */
export const REMEMBERED_PROJECTS = 50;

export interface ChatNavState {
  activeChannelId: string | null;
  threadRootId: string | null;
  editingMessageId: string | null;
  /** Project id to its last channel, oldest first. */
  lastChannelByProject: Record<string, string>;
  setActiveChannel(id: string | null): void;
  openThread(rootId: string): void;
  closeThread(): void;
  startEdit(id: string): void;
  stopEdit(): void;
  rememberChannel(projectId: string | null | undefined, channelId: string): void;
}

/** The map with the project moved to the newest place and only the newest `limit` projects kept. */
export function rememberIn(map: Readonly<Record<string, string>>, projectId: string, channelId: string, limit = REMEMBERED_PROJECTS): Record<string, string> {
  const entries = Object.entries(map).filter(([key]) => key !== projectId);
  entries.push([projectId, channelId]);
  return Object.fromEntries(entries.slice(-limit));
}

export function createChatNavStore() {
  return create<ChatNavState>()(
    persist(
      (set, get) => ({
        activeChannelId: null,
        threadRootId: null,
        editingMessageId: null,
        lastChannelByProject: {},
        setActiveChannel: (id) => {
          if (get().activeChannelId === id) return;
          set({ activeChannelId: id, threadRootId: null, editingMessageId: null });
        },
        openThread: (rootId) => set({ threadRootId: rootId, editingMessageId: null }),
        closeThread: () => set({ threadRootId: null, editingMessageId: null }),
        startEdit: (id) => set({ editingMessageId: id }),
        stopEdit: () => set({ editingMessageId: null }),
        rememberChannel: (projectId, channelId) => {
          if (!projectId) return;
          const map = get().lastChannelByProject;
          const keys = Object.keys(map);
          if (map[projectId] === channelId && keys[keys.length - 1] === projectId) return;
          set({ lastChannelByProject: rememberIn(map, projectId, channelId) });
        },
      }),
      {
        name: CHAT_NAV_STORAGE_KEY,
        storage: createJSONStorage(() => preferenceStorage),
        partialize: (state) => ({ lastChannelByProject: state.lastChannelByProject }),
        merge: (stored, current) => {
          const map = (stored as { lastChannelByProject?: unknown } | undefined)?.lastChannelByProject;
          if (typeof map !== 'object' || map === null || Array.isArray(map)) return current;
          const clean = Object.entries(map).filter((entry): entry is [string, string] => typeof entry[1] === 'string');
          return { ...current, lastChannelByProject: Object.fromEntries(clean.slice(-REMEMBERED_PROJECTS)) };
        },
      },
    ),
  );
}

export const chatNavStore = createChatNavStore();
