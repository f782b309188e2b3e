import { invokeCommand, listenEvent } from './bridge';

// Window operations of the desktop shell's window facility.
export const WINDOW_COMMANDS = {
  list: 'plugin:window|get_all_windows',
  focus: 'plugin:window|set_focus',
  create: 'plugin:webview|create_webview_window',
} as const;

// Events the shell emits once for a window it was asked to create; the payload
// names the window by `label` (and carries `error` on failure).
export const WINDOW_EVENTS = {
  created: 'window:created',
  creationFailed: 'window:creation-failed',
} as const;

export interface WindowSettings {
  label: string;
  url: string;
  title: string;
  width: number;
  height: number;
  minWidth: number;
  minHeight: number;
}

export type WindowCreation = { created: true } | { created: false; event: unknown };

export async function windowExists(label: string): Promise<boolean> {
  const labels = await invokeCommand<string[]>(WINDOW_COMMANDS.list);
  return labels.includes(label);
}

export function focusWindow(label: string): Promise<void> {
  return invokeCommand(WINDOW_COMMANDS.focus, { label });
}

function labelOf(payload: unknown): unknown {
  return typeof payload === 'object' && payload !== null ? (payload as { label?: unknown }).label : undefined;
}

/** Creates a window and waits once for its created or creation-failed event. */
export async function createWindow(settings: WindowSettings): Promise<WindowCreation> {
  const stops: Array<() => void> = [];
  try {
    const outcome = new Promise<WindowCreation>((resolve, reject) => {
      Promise.all([
        listenEvent(WINDOW_EVENTS.created, (payload) => {
          if (labelOf(payload) === settings.label) resolve({ created: true });
        }),
        listenEvent(WINDOW_EVENTS.creationFailed, (payload) => {
          if (labelOf(payload) === settings.label) resolve({ created: false, event: payload });
        }),
      ]).then((unlisteners) => {
        stops.push(...unlisteners);
        return invokeCommand(WINDOW_COMMANDS.create, { options: settings });
      }).catch(reject);
    });
    return await outcome;
  } finally {
    for (const stop of stops) stop();
  }
}
