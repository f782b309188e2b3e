import { useSyncExternalStore } from 'react';

/** The layout's large breakpoint, where the chat sidebar shows. */
export const LARGE_WINDOW_QUERY = '(min-width: 1024px)';

function subscribe(onChange: () => void): () => void {
  if (typeof window === 'undefined' || !window.matchMedia) return () => {};
  const query = window.matchMedia(LARGE_WINDOW_QUERY);
  query.addEventListener('change', onChange);
  return () => query.removeEventListener('change', onChange);
}

const snapshot = () => (typeof window === 'undefined' || !window.matchMedia ? true : window.matchMedia(LARGE_WINDOW_QUERY).matches);

export function useIsLargeWindow(): boolean {
  return useSyncExternalStore(subscribe, snapshot, () => true);
}
