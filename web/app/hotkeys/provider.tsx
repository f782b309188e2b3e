import { createContext, useContext, useEffect, useRef, useState, type ReactNode } from 'react';
import { createHotkeyRegistry, type HotkeyHandler, type HotkeyOptions, type HotkeyRegistry } from './registry';
import { isApplePlatform } from './spec';

const HotkeyContext = createContext<HotkeyRegistry | null>(null);

function currentPlatform(): string | undefined {
  return typeof navigator === 'undefined' ? undefined : navigator.platform;
}

/** Gives the shell one shortcut registry and the one key-down listener that serves it. */
export function HotkeyProvider({ children, platform }: { children: ReactNode; platform?: string }) {
  const [registry] = useState(() => createHotkeyRegistry(isApplePlatform(platform ?? currentPlatform())));
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => void registry.dispatch(event);
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [registry]);
  return <HotkeyContext.Provider value={registry}>{children}</HotkeyContext.Provider>;
}

/** The provider's registry; null outside one (registering then does nothing). */
export function useHotkeyRegistry(): HotkeyRegistry | null {
  return useContext(HotkeyContext);
}

/** Whether the shell runs on an Apple platform (Command for `mod`). */
export function useIsMac(): boolean {
  const registry = useContext(HotkeyContext);
  return registry ? registry.isMac : isApplePlatform(currentPlatform());
}

export interface UseHotkeyOptions extends HotkeyOptions {
  enabled?: boolean;
}

/** Registers a shortcut while enabled; the latest handler is always the one called. */
export function useHotkey(spec: string, handler: HotkeyHandler, options: UseHotkeyOptions = {}): void {
  const registry = useContext(HotkeyContext);
  const latest = useRef(handler);
  latest.current = handler;
  const { enabled = true, allowInInput = false, priority = 0 } = options;
  useEffect(() => {
    if (!registry || !enabled) return;
    return registry.register(spec, (event) => latest.current(event), { allowInInput, priority });
  }, [registry, spec, enabled, allowInInput, priority]);
}
