import { useEffect, useState } from 'react';

/**
 * Whether the board is used by touch: on at start on a coarse pointer, then
 * switched by every press (on for touch and pen, off for a mouse).
 */
export function useTouchMode(): boolean {
  const [touch, setTouch] = useState(() => typeof window !== 'undefined' && typeof window.matchMedia === 'function' && window.matchMedia('(pointer: coarse)').matches);
  useEffect(() => {
    const onPress = (e: PointerEvent) => setTouch(e.pointerType === 'touch' || e.pointerType === 'pen');
    window.addEventListener('pointerdown', onPress, true);
    return () => window.removeEventListener('pointerdown', onPress, true);
  }, []);
  return touch;
}
