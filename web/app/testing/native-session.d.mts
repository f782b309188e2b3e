import type { VexlorCmd } from './vexlor-cmd.mjs';

export declare function shellPageScript(): string;

export interface MemoryShellOptions {
  windowLabel?: string;
  /** What `plugin:deep-link|get_current` answers. */
  deepLinks?: string[] | null;
  secrets?: Record<string, string>;
  notificationsGranted?: boolean;
}

export declare class MemoryShell {
  constructor(options?: MemoryShellOptions);
  readonly calls: Array<{ cmd: string; args: Record<string, unknown> }>;
  readonly notifications: Array<{ title: string; body: string }>;
  readonly openedUrls: string[];
  readonly secrets: Map<string, string>;
  readonly windows: Set<string>;
  readonly badges: Map<string, number>;
  readonly windowLabel: string;
  deepLinks: string[] | null;
  notificationsGranted: boolean;
  autostart: boolean;
  focused: string;
  handles(cmd: string): boolean;
}

export declare class NativeSession {
  constructor(
    cmd: VexlorCmd,
    options: { shell?: MemoryShell; deliver: (documentId: string, batch: string) => unknown },
  );
  readonly shell: MemoryShell;
  readonly dropped: string[];
  attach(documentId: string): void;
  emit(event: string, payload?: unknown): void;
  pageCall(documentId: string, text: string): void;
  settled(): Promise<void>;
}
