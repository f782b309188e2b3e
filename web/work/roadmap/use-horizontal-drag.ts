import { useCallback, useEffect, useMemo, useRef, useSyncExternalStore, type PointerEvent as ReactPointerEvent } from 'react';

export const DRAG_THRESHOLD_PX = 3;

export interface DragState<T> {
  payload: T;
  deltaX: number;
}

export interface HorizontalDrag<T> {
  start(event: ReactPointerEvent, payload: T): void;
  /** True right after a drag ended: the click that follows must not open anything. */
  justDragged(): boolean;
  subscribe(listener: () => void): () => void;
  current(): DragState<T> | null;
}

/**
 * A horizontal pointer drag: it starts after `threshold` pixels with the primary button; Escape or
 * a cancelled pointer abort it; on release `onCommit` gets the payload and the delta. The owner does
 * not render while the pointer moves: what shows the drag reads it with `useDragState`.
 */
export function useHorizontalDrag<T>(onCommit: (payload: T, deltaX: number) => void, threshold = DRAG_THRESHOLD_PX): HorizontalDrag<T> {
  const pending = useRef<{ payload: T; x: number; moved: boolean } | null>(null);
  const state = useRef<DragState<T> | null>(null);
  const listeners = useRef(new Set<() => void>());
  const dragged = useRef(false);
  const commit = useRef(onCommit);
  commit.current = onCommit;

  const publish = useCallback((next: DragState<T> | null) => {
    state.current = next;
    for (const listener of listeners.current) listener();
  }, []);

  const stop = useCallback(() => {
    pending.current = null;
    if (state.current) publish(null);
  }, [publish]);

  useEffect(() => {
    const move = (event: PointerEvent) => {
      const current = pending.current;
      if (!current) return;
      const deltaX = event.clientX - current.x;
      if (!current.moved && Math.abs(deltaX) < threshold) return;
      current.moved = true;
      publish({ payload: current.payload, deltaX });
    };
    const up = (event: PointerEvent) => {
      const current = pending.current;
      if (!current) return;
      stop();
      if (!current.moved) return;
      dragged.current = true;
      setTimeout(() => (dragged.current = false), 0);
      commit.current(current.payload, event.clientX - current.x);
    };
    const key = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && pending.current) stop();
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
    window.addEventListener('pointercancel', stop);
    window.addEventListener('keydown', key);
    return () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      window.removeEventListener('pointercancel', stop);
      window.removeEventListener('keydown', key);
    };
  }, [publish, stop, threshold]);

  return useMemo(
    () => ({
      start(event: ReactPointerEvent, payload: T) {
        if (event.button !== 0) return;
        event.stopPropagation();
        pending.current = { payload, x: event.clientX, moved: false };
      },
      justDragged: () => dragged.current,
      subscribe(listener: () => void) {
        listeners.current.add(listener);
        return () => void listeners.current.delete(listener);
      },
      current: () => state.current,
    }),
    [],
  );
}

/** What a component shows of a drag; it renders again only when the selected value changes. */
export function useDragState<T, S>(drag: HorizontalDrag<T>, select: (state: DragState<T> | null) => S): S {
  return useSyncExternalStore(drag.subscribe, () => select(drag.current()));
}
