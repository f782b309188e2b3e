import { createChannel, invokeCommand, isDesktop } from './bridge';
import { bytesToBase64 } from './bytes';
import {
  setCallWindowOpener,
  setOpenFileHandler,
  setSystemAudioProvider,
  type OpenFileHandler,
  type SystemAudioProvider,
} from './hooks';
import { createWindow, focusWindow, windowExists, type WindowSettings } from './windows';

const CALL_WINDOW_SIZE = { title: 'Vexlor Meeting', width: 1080, height: 720, minWidth: 480, minHeight: 360 };

/** The window of a channel's call; a share link names the call as well. */
export function callWindowSettings(channelId: string, callId?: string): WindowSettings {
  if (callId === undefined) {
    return { label: `call-${channelId}`, url: `index.html#/call/${channelId}`, ...CALL_WINDOW_SIZE };
  }
  return {
    label: `call-share-${callId.toLowerCase()}`,
    url: `index.html#/call/${channelId}?call=${callId}`,
    ...CALL_WINDOW_SIZE,
  };
}

/** Focuses an open window with these settings' label, or creates one. Failures are only logged. */
export async function openOrFocusWindow(settings: WindowSettings): Promise<void> {
  try {
    if (await windowExists(settings.label)) {
      await focusWindow(settings.label);
      return;
    }
    const creation = await createWindow(settings);
    if (!creation.created) console.error('[desktop] failed to create call window:', creation.event);
  } catch (failure) {
    console.error('[desktop] failed to open call window:', failure);
  }
}

export function desktopCallWindowOpener(channelId: string): void {
  void openOrFocusWindow(callWindowSettings(channelId));
}

export const desktopOpenFileHandler: OpenFileHandler = async ({ fileName, bytes }) => {
  await invokeCommand('open_temp_file', { fileName, contentBase64: bytesToBase64(bytes) });
};

export const desktopSystemAudioProvider: SystemAudioProvider = {
  async isSupported() {
    if (!isDesktop()) return false;
    return (await invokeCommand<boolean>('system_audio_supported')) === true;
  },
  async start(onChunk) {
    const onPcm = createChannel(onChunk);
    const reply = await invokeCommand<{ sampleRate: number }>('start_system_audio', { onPcm });
    return {
      sampleRate: reply.sampleRate,
      stop: () => invokeCommand<void>('stop_system_audio'),
    };
  },
};

/**
 * Fills the desktop hook slots; runs once per page load. Opening files and
 * call windows exists only inside the desktop shell, so a plain browser gets
 * neither and offers no "Open in app" that could only fail; the system-audio
 * provider answers "unsupported" there by itself.
 */
export function registerDesktopHooks(): void {
  setSystemAudioProvider(desktopSystemAudioProvider);
  if (!isDesktop()) return;
  setOpenFileHandler(desktopOpenFileHandler);
  setCallWindowOpener(desktopCallWindowOpener);
}
