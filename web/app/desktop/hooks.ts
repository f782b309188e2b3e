// Slots through which code that also runs in a plain browser reaches
// desktop-only behaviour. The desktop bootstrap fills them before first render.

export type CallWindowOpener = (channelId: string) => void;

export interface OpenFileRequest {
  fileName: string;
  mime: string;
  bytes: ArrayBuffer;
}
export type OpenFileHandler = (file: OpenFileRequest) => Promise<void>;

export interface SystemAudioCapture {
  sampleRate: number;
  stop(): Promise<void>;
}
export interface SystemAudioProvider {
  isSupported(): Promise<boolean>;
  start(onChunk: (chunk: unknown) => void): Promise<SystemAudioCapture>;
}

let callWindowOpener: CallWindowOpener | null = null;
let openFileHandler: OpenFileHandler | null = null;
let systemAudioProvider: SystemAudioProvider | null = null;

export function setCallWindowOpener(opener: CallWindowOpener | null): void {
  callWindowOpener = opener;
}

/**
 * Opens a channel's call in its own window, or in a new tab in a browser. The tab loads the page
 * with the call-window fragment: a plain path would land on the start page, the in-app history
 * always begins at "/".
 */
export function openCallWindow(channelId: string): void {
  if (callWindowOpener) {
    callWindowOpener(channelId);
    return;
  }
  window.open(`/#/call/${channelId}`, '_blank', 'noopener,noreferrer');
}

export function setOpenFileHandler(handler: OpenFileHandler | null): void {
  openFileHandler = handler;
}

export function getOpenFileHandler(): OpenFileHandler | null {
  return openFileHandler;
}

export function setSystemAudioProvider(provider: SystemAudioProvider | null): void {
  systemAudioProvider = provider;
}

export function getSystemAudioProvider(): SystemAudioProvider | null {
  return systemAudioProvider;
}
