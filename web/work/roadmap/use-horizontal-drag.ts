import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';

export const DRAG_THRESHOLD_PX = 3;

export interface HorizontalDrag<T> {
  /** What is being dragged, once the pointer has moved past the threshold. */
  active: T | null;
  deltaX: number;
  /** The pointer's x in the page, while dragging. */
  pointerX: number;
  start(event: ReactPointerEvent, payload: T): void;
  /** True right after a drag ended: the click that follows must not open anything. */
  justDragged(): boolean;
}

/**
 * A horizontal pointer drag: it starts after `threshold` pixels with the primary button; Escape or
 * a cancelled pointer abort it; on release `onCommit` gets the payload and the delta.
 */
export function useHorizontalDrag<T>(onCommit: (payload: T, deltaX: number, event: PointerEvent) => void, threshold = DRAG_THRESHOLD_PX): HorizontalDrag<T> {
  const [state, setState] = useState<{ payload: T; deltaX: number; pointerX: number } | null>(null);
  const pending = useRef<{ payload: T; x: number; moved: boolean } | null>(null);
  const dragged = useRef(false);
  const commit = useRef(onCommit);
  commit.current = onCommit;

  const stop = useCallback(() => {
    pending.current = null;
    setState(null);
  }, []);

  useEffect(() => {
    const move = (event: PointerEvent) => {
      const current = pending.current;
      if (!current) return;
      const deltaX = event.clientX - current.x;
      if (!current.moved && Math.abs(deltaX) < threshold) return;
      current.moved = true;
      setState({ payload: current.payload, deltaX, pointerX: event.clientX });
    };
    const up = (event: PointerEvent) => {
      const current = pending.current;
      if (!current) return;
      stop();
      if (!current.moved) return;
      dragged.current = true;
      setTimeout(() => (dragged.current = false), 0);
      commit.current(current.payload, event.clientX - current.x, event);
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
  }, [stop, threshold]);

  const start = useCallback((event: ReactPointerEvent, payload: T) => {
    if (event.button !== 0) return;
    event.stopPropagation();
    pending.current = { payload, x: event.clientX, moved: false };
  }, []);

  return {
    active: state?.payload ?? null,
    deltaX: state?.deltaX ?? 0,
    pointerX: state?.pointerX ?? 0,
    start,
    justDragged: () => dragged.current,
  };
}
