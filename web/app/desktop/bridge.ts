import { logger } from '../log/logger';
import { nativeBridge, requireNativeBridge, type NativeChannelRef } from './native';

const bridgeLog = logger.child({ module: 'native-bridge' });

export type CommandArgs = Record<string, unknown>;

/** True inside the desktop shell, which injects the native bridge object. */
export function isDesktop(): boolean {
  return nativeBridge() !== undefined;
}

/** The message of an error, or any other value as text. */
export function errorMessage(value: unknown): string {
  if (value instanceof Error) return value.message;
  if (typeof value === 'object' && value !== null && typeof (value as { message?: unknown }).message === 'string') {
    return (value as { message: string }).message;
  }
  return String(value);
}

/**
 * Calls a native command. A failure is logged first and then rethrown as an
 * error whose message is exactly the native text.
 */
export async function invokeCommand<T = unknown>(command: string, args: CommandArgs = {}): Promise<T> {
  try {
    return (await requireNativeBridge().invoke(command, args)) as T;
  } catch (failure) {
    const message = errorMessage(failure);
    bridgeLog.error('native command failed', { command, message });
    throw new Error(message);
  }
}

/** Subscribes to an application event; resolves to the unsubscribe function. */
export function listenEvent<T = unknown>(event: string, handler: (payload: T) => void): Promise<() => void> {
  return Promise.resolve().then(() => requireNativeBridge().listen(event, (payload) => handler(payload as T)));
}

export function emitEvent(event: string, payload?: unknown): Promise<void> {
  return Promise.resolve().then(() => requireNativeBridge().emit(event, payload));
}

/**
 * Subscribes for an owner that may be disposed before the subscription is in
 * place: a late subscription is removed at once and its handler never runs; a
 * failed one is logged with the owner's prefix and not retried. Returns the
 * disposer.
 */
export function subscribeEvent<T = unknown>(
  event: string,
  handler: (payload: T) => void,
  logPrefix: string,
): () => void {
  let disposed = false;
  let unlisten: (() => void) | null = null;
  listenEvent<T>(event, (payload) => {
    if (!disposed) handler(payload);
  }).then(
    (stop) => {
      if (disposed) stop();
      else unlisten = stop;
    },
    (failure) => console.error(`${logPrefix} failed to listen for ${event}:`, failure),
  );
  return () => {
    disposed = true;
    unlisten?.();
    unlisten = null;
  };
}

/** A channel for streamed replies: pass the result as a command argument. */
export function createChannel<T = unknown>(onMessage: (message: T) => void): NativeChannelRef {
  return requireNativeBridge().channel((message) => onMessage(message as T));
}
