// The object the desktop shell injects into the top frame of its own pages.
export interface NativeChannelRef {
  readonly __channel__: number;
}

export interface VexlorNative {
  readonly windowLabel: string;
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  emit(event: string, payload?: unknown): Promise<void>;
  channel(onMessage: (message: unknown) => void): NativeChannelRef;
}

declare global {
  interface Window {
    __VEXLOR__?: VexlorNative;
  }
}

export function nativeBridge(): VexlorNative | undefined {
  return typeof window === 'undefined' ? undefined : window.__VEXLOR__;
}

export function requireNativeBridge(): VexlorNative {
  const bridge = nativeBridge();
  if (!bridge) throw new Error('the desktop bridge is not available');
  return bridge;
}
