import { createChannel, invokeCommand } from '../../app/desktop/bridge';
import { readDownloadEvent, type DownloadEvent } from './update-rules';

// The shell's updater and process facilities, as the update banner uses them.

/** A version the updater found; `rid` names it for the install. */
export interface FoundUpdate {
  rid: number | null;
  version: string;
  body: string | null;
}

/** The newer version the update feed offers, or null. */
export async function checkForUpdate(): Promise<FoundUpdate | null> {
  const answer = await invokeCommand<unknown>('plugin:updater|check');
  if (typeof answer !== 'object' || answer === null) return null;
  const { rid, version, body } = answer as { rid?: unknown; version?: unknown; body?: unknown };
  if (typeof version !== 'string' || version === '') return null;
  return {
    rid: typeof rid === 'number' ? rid : null,
    version,
    body: typeof body === 'string' ? body : null,
  };
}

/** Downloads, verifies and installs the update; progress messages go to `onEvent` in order. */
export async function downloadAndInstall(update: FoundUpdate, onEvent: (message: DownloadEvent) => void): Promise<void> {
  const channel = createChannel((message) => {
    const read = readDownloadEvent(message);
    if (read) onEvent(read);
  });
  await invokeCommand('plugin:updater|download_and_install', { rid: update.rid, onEvent: channel });
}

/** Restarts the program. */
export async function relaunchApp(): Promise<void> {
  await invokeCommand('plugin:process|restart');
}
