export declare const repoRoot: string;
export declare function vexlorCmdPath(): string;
export declare function isVexlorCmdBuilt(path?: string): boolean;

export type CmdReply = { ok: unknown } | { err: string };
export interface CmdChannelRef {
  readonly __channel__: string;
}

export interface VexlorCmdOptions {
  binary?: string;
  /** Path of the global git configuration (default: an empty one). */
  gitConfig?: string;
  /** PATH of the process (default: this process's). */
  path?: string;
  /** XDG_DATA_HOME (default: a fresh folder). */
  dataHome?: string;
  env?: Record<string, string>;
}

export declare class VexlorCmd {
  readonly folder: string;
  readonly dataHome: string;
  readonly exited: Promise<{ code: number | null; signal: NodeJS.Signals | null }>;
  readonly unexpected: string[];
  readonly stderr: string;
  readonly running: boolean;
  send(cmd: string, args?: Record<string, unknown>): Promise<CmdReply>;
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  channel(onMessage: (message: unknown) => void): CmdChannelRef;
  onEvent(listener: (event: string, payload: unknown) => void): () => void;
  close(options?: { graceMs?: number }): Promise<{ code: number | null; signal: NodeJS.Signals | null }>;
}

export declare function startVexlorCmd(options?: VexlorCmdOptions): Promise<VexlorCmd>;
