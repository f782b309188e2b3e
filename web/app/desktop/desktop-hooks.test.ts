import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeNative } from '../testing/fake-native';
import { bytesToBase64 } from './bytes';
import {
  callWindowSettings,
  desktopOpenFileHandler,
  desktopSystemAudioProvider,
  openOrFocusWindow,
  registerDesktopHooks,
} from './desktop-hooks';
import { getOpenFileHandler, getSystemAudioProvider, openCallWindow, setCallWindowOpener, setOpenFileHandler, setSystemAudioProvider } from './hooks';
import { WINDOW_COMMANDS, WINDOW_EVENTS } from './windows';

const CHANNEL = '0f8fad5b-d9cb-469f-a165-70867728950e';
const CALL = '7C9E6679-7425-40DE-944B-E07FC1F90AE7';

let logged: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  logged = vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  FakeNative.uninstall();
  setCallWindowOpener(null);
  setOpenFileHandler(null);
  setSystemAudioProvider(null);
  vi.restoreAllMocks();
});

describe('call windows', () => {
  it('settings of a channel call and of a shared call', () => {
    expect(callWindowSettings(CHANNEL)).toEqual({
      label: `call-${CHANNEL}`,
      url: `index.html#/call/${CHANNEL}`,
      title: 'Vexlor Meeting',
      width: 1080,
      height: 720,
      minWidth: 480,
      minHeight: 360,
    });
    expect(callWindowSettings(CHANNEL, CALL)).toMatchObject({
      label: `call-share-${CALL.toLowerCase()}`,
      url: `index.html#/call/${CHANNEL}?call=${CALL}`,
    });
  });

  it('creates the window once and focuses it on the second open', async () => {
    const open = new Set<string>(['main']);
    const native = new FakeNative()
      .handle(WINDOW_COMMANDS.list, () => [...open])
      .handle(WINDOW_COMMANDS.focus, () => null)
      .handle(WINDOW_COMMANDS.create, ({ options }) => {
        const { label } = options as { label: string };
        open.add(label);
        queueMicrotask(() => native.deliver(WINDOW_EVENTS.created, { label }));
        return null;
      })
      .install();
    await openOrFocusWindow(callWindowSettings(CHANNEL));
    await openOrFocusWindow(callWindowSettings(CHANNEL));
    expect(native.calls.map((call) => call.cmd)).toEqual([
      WINDOW_COMMANDS.list,
      WINDOW_COMMANDS.create,
      WINDOW_COMMANDS.list,
      WINDOW_COMMANDS.focus,
    ]);
    expect(native.calls[1].args).toEqual({ options: callWindowSettings(CHANNEL) });
    expect(native.calls[3].args).toEqual({ label: `call-${CHANNEL}` });
    expect(native.listenerCount(WINDOW_EVENTS.created)).toBe(0);
    expect(logged).not.toHaveBeenCalled();
  });

  it('logs a reported creation failure, ignoring events of other windows', async () => {
    const native = new FakeNative()
      .handle(WINDOW_COMMANDS.list, () => ['main'])
      .handle(WINDOW_COMMANDS.create, () => {
        queueMicrotask(() => {
          native.deliver(WINDOW_EVENTS.creationFailed, { label: 'call-other', error: 'not me' });
          native.deliver(WINDOW_EVENTS.creationFailed, { label: `call-${CHANNEL}`, error: 'no display' });
        });
        return null;
      })
      .install();
    await openOrFocusWindow(callWindowSettings(CHANNEL));
    expect(logged).toHaveBeenCalledWith('[desktop] failed to create call window:', {
      label: `call-${CHANNEL}`,
      error: 'no display',
    });
  });

  it('logs any other failure on the way', async () => {
    new FakeNative().handle(WINDOW_COMMANDS.list, () => ['main']).install();
    await openOrFocusWindow(callWindowSettings(CHANNEL));
    expect(logged).toHaveBeenLastCalledWith('[desktop] failed to open call window:', expect.any(Error));
  });

  it('opens the call in a new tab without a registered opener', () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    openCallWindow(CHANNEL);
    expect(open).toHaveBeenCalledWith(`/#/call/${CHANNEL}`, '_blank', 'noopener,noreferrer');
    const opener = vi.fn();
    setCallWindowOpener(opener);
    openCallWindow(CHANNEL);
    expect(opener).toHaveBeenCalledWith(CHANNEL);
    expect(open).toHaveBeenCalledTimes(1);
  });
});

describe('desktop system audio', () => {
  it('is unsupported outside the shell without a native call', async () => {
    await expect(desktopSystemAudioProvider.isSupported()).resolves.toBe(false);
  });

  it('asks the shell inside it', async () => {
    new FakeNative().handle('system_audio_supported', () => true).install();
    await expect(desktopSystemAudioProvider.isSupported()).resolves.toBe(true);
  });

  it('streams chunks from the onPcm channel and stops through the shell', async () => {
    const native = new FakeNative()
      .handle('start_system_audio', ({ onPcm }) => {
        native.send(onPcm as { __channel__: number }, [1, 2]);
        return { sampleRate: 48000 };
      })
      .handle('stop_system_audio', () => null)
      .install();
    const chunks: unknown[] = [];
    const capture = await desktopSystemAudioProvider.start((chunk) => chunks.push(chunk));
    expect(capture.sampleRate).toBe(48000);
    expect(chunks).toEqual([[1, 2]]);
    await capture.stop();
    expect(native.calls.at(-1)?.cmd).toBe('stop_system_audio');
  });

  it('rejects with the native message when capture is refused', async () => {
    new FakeNative()
      .handle('start_system_audio', () => {
        throw 'system audio capture is not supported on this platform';
      })
      .install();
    await expect(desktopSystemAudioProvider.start(() => {})).rejects.toThrow(
      'system audio capture is not supported on this platform',
    );
  });
});

describe('desktop open-file handler', () => {
  it('sends the name and the bytes in base64, ignoring the type', async () => {
    const native = new FakeNative().handle('open_temp_file', () => null).install();
    const bytes = new TextEncoder().encode('hello').buffer as ArrayBuffer;
    await desktopOpenFileHandler({ fileName: 'a.txt', mime: 'text/plain', bytes });
    expect(native.calls).toEqual([{ cmd: 'open_temp_file', args: { fileName: 'a.txt', contentBase64: bytesToBase64(bytes) } }]);
    expect(bytesToBase64(bytes)).toBe('aGVsbG8=');
  });
});

describe('registering the desktop hooks', () => {
  it('registers no file opener and no call window opener in a plain browser', () => {
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    registerDesktopHooks();
    expect(getOpenFileHandler()).toBeNull();
    expect(getSystemAudioProvider()).toBe(desktopSystemAudioProvider);
    openCallWindow(CHANNEL);
    expect(open).toHaveBeenCalledWith(`/#/call/${CHANNEL}`, '_blank', 'noopener,noreferrer');
  });

  it('registers both inside the desktop shell', async () => {
    const native = new FakeNative().handle(WINDOW_COMMANDS.list, () => ['main', `call-${CHANNEL}`]).handle(WINDOW_COMMANDS.focus, () => null).install();
    registerDesktopHooks();
    expect(getOpenFileHandler()).toBe(desktopOpenFileHandler);
    openCallWindow(CHANNEL);
    await vi.waitFor(() => expect(native.calls.map((call) => call.cmd)).toEqual([WINDOW_COMMANDS.list, WINDOW_COMMANDS.focus]));
  });
});
