import { create } from 'zustand';

/** At most this many entries stay in the history; older ones are dropped first. */
export const HISTORY_LIMIT = 100;

export interface HistoryState {
  pathname: string;
  stack: string[];
  index: number;
  push(path: string): void;
  replace(path: string): void;
  back(): void;
  forward(): void;
}

const initial = { pathname: '/', stack: ['/'], index: 0 };

/** Creates an in-memory history; the window has one (`historyStore`), tests make their own. */
export function createHistoryStore() {
  return create<HistoryState>()((set, get) => ({
    ...initial,
    push(path) {
      const { pathname, stack, index } = get();
      if (path === pathname) return;
      const next = [...stack.slice(0, index + 1), path].slice(-HISTORY_LIMIT);
      set({ stack: next, index: next.length - 1, pathname: path });
    },
    replace(path) {
      const { stack, index } = get();
      const next = stack.slice();
      next[index] = path;
      set({ stack: next, pathname: path });
    },
    back() {
      const { stack, index } = get();
      if (index === 0) return;
      set({ index: index - 1, pathname: stack[index - 1] ?? '/' });
    },
    forward() {
      const { stack, index } = get();
      if (index >= stack.length - 1) return;
      set({ index: index + 1, pathname: stack[index + 1] });
    },
  }));
}

export type HistoryStore = ReturnType<typeof createHistoryStore>;

/** The main window's history; it lives as long as the page. */
export const historyStore = createHistoryStore();
