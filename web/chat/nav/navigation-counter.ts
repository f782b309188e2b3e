import { useCallback, useEffect, useRef } from 'react';
import { create } from 'zustand';
import { historyStore } from '../../app/router/history-store';
import { usePathname, useRouter } from '../../app/router/nav-adapter';

/** How many in-app path changes happened since start (the first path does not count). */
export const navigationCountStore = create<{ count: number }>()(() => ({ count: 0 }));

/** Counts path changes after the first; mounted for as long as the shell is shown. */
export function NavigationCounter() {
  const path = usePathname();
  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    navigationCountStore.setState((state) => ({ count: state.count + 1 }));
  }, [path]);
  return null;
}

/** Goes back in the in-app history when any navigation happened, else pushes the fallback. */
export function useBackOrPush(fallback: string): () => void {
  const { push } = useRouter();
  return useCallback(() => {
    if (navigationCountStore.getState().count > 0 && historyStore.getState().index > 0) historyStore.getState().back();
    else push(fallback);
  }, [push, fallback]);
}
