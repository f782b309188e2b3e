import { useEffect, useRef } from 'react';
import { isDesktop, subscribeEvent } from './bridge';

/**
 * Listens to an application event while the component is mounted (inside the
 * desktop shell only). The latest handler is called; resubscribes only when
 * the event name changes.
 */
export function useNativeEvent<T = unknown>(event: string, handler: (payload: T) => void, logPrefix: string): void {
  const latest = useRef(handler);
  useEffect(() => {
    latest.current = handler;
  });
  useEffect(() => {
    if (!isDesktop()) return;
    return subscribeEvent<T>(event, (payload) => latest.current(payload), logPrefix);
  }, [event, logPrefix]);
}
