// Opens the call window of a shared call, or focuses it when it is already open.
import { invokeCommand, listenEvent } from '../desktop/bridge';
import { WINDOW_COMMANDS, WINDOW_EVENTS, focusWindow, windowExists, type WindowSettings } from '../desktop/windows';
import { isUuid } from './links';

export const CALL_WINDOW_TIMEOUT_MS = 15_000;

export type CallWindowResult = { ok: true } | { ok: false; error: string };

export interface CallWindowBridge {
  exists(label: string): Promise<boolean>;
  focus(label: string): Promise<void>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  create(settings: WindowSettings): Promise<unknown>;
  setTimeout(run: () => void, ms: number): () => void;
}

export const desktopCallWindowBridge: CallWindowBridge = {
  exists: windowExists,
  focus: focusWindow,
  listen: (event, handler) => listenEvent(event, handler),
  create: (settings) => invokeCommand(WINDOW_COMMANDS.create, { options: settings }),
  setTimeout: (run, ms) => {
    const timer = setTimeout(run, ms);
    return () => clearTimeout(timer);
  },
};

const opening = new Map<string, Promise<CallWindowResult>>();

function labelOf(payload: unknown): unknown {
  return typeof payload === 'object' && payload !== null ? (payload as { label?: unknown }).label : undefined;
}

async function open(channelId: string, callId: string, bridge: CallWindowBridge): Promise<CallWindowResult> {
  const label = `call-share-${callId}`;
  try {
    if (await bridge.exists(label)) {
      await bridge.focus(label);
      return { ok: true };
    }
  } catch {
    return { ok: false, error: 'Call window creation failed' };
  }
  const stops: Array<() => void> = [];
  let settled = false;
  try {
    return await new Promise<CallWindowResult>((resolve) => {
      stops.push(bridge.setTimeout(() => resolve({ ok: false, error: 'Call window creation timed out' }), CALL_WINDOW_TIMEOUT_MS));
      const listening = [
        bridge.listen(WINDOW_EVENTS.created, (payload) => {
          if (labelOf(payload) === label) resolve({ ok: true });
        }),
        bridge.listen(WINDOW_EVENTS.creationFailed, (payload) => {
          if (labelOf(payload) === label) resolve({ ok: false, error: 'Call window creation failed' });
        }),
      ];
      void Promise.allSettled(listening).then((outcomes) => {
        for (const outcome of outcomes) {
          if (outcome.status !== 'fulfilled') continue;
          // A subscription that arrives after the outcome is removed at once.
          if (settled) outcome.value();
          else stops.push(outcome.value);
        }
        if (settled) return;
        if (outcomes.some((outcome) => outcome.status === 'rejected')) {
          resolve({ ok: false, error: 'Call window listener failed' });
          return;
        }
        bridge
          .create({
            label,
            url: `index.html#/call/${channelId}?call=${callId}`,
            title: 'Vexlor Meeting',
            width: 1080,
            height: 720,
            minWidth: 480,
            minHeight: 360,
          })
          .catch(() => resolve({ ok: false, error: 'Call window creation failed' }));
      });
    });
  } finally {
    settled = true;
    for (const stop of stops) stop();
  }
}

/** One opening per call at a time: a second request while the first runs shares its outcome. */
export function openSharedCallWindow(channelId: string, callId: string, bridge: CallWindowBridge = desktopCallWindowBridge): Promise<CallWindowResult> {
  if (!isUuid(channelId) || !isUuid(callId)) return Promise.resolve({ ok: false, error: 'Invalid call' });
  const key = callId.toLowerCase();
  const running = opening.get(key);
  if (running) return running;
  const promise = open(channelId.toLowerCase(), key, bridge).finally(() => opening.delete(key));
  opening.set(key, promise);
  return promise;
}
