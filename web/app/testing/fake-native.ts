import type { NativeChannelRef, VexlorNative } from '../desktop/native';

type CommandHandler = (args: Record<string, unknown>) => unknown;

/**
 * A stand-in for the object the desktop shell injects: commands answer from a
 * table (a thrown value becomes the rejection, as the shell rejects with the
 * failure text), events and channels are driven by the test.
 */
export class FakeNative implements VexlorNative {
  readonly windowLabel: string;
  readonly calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  private readonly commands = new Map<string, CommandHandler>();
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();
  private readonly channels = new Map<number, (message: unknown) => void>();
  private nextChannel = 1;

  constructor(windowLabel = 'main') {
    this.windowLabel = windowLabel;
  }

  handle(cmd: string, handler: CommandHandler): this {
    this.commands.set(cmd, handler);
    return this;
  }

  async invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
    this.calls.push({ cmd, args });
    const handler = this.commands.get(cmd);
    if (!handler) throw `Command ${cmd} not found`;
    return handler(args);
  }

  async listen(event: string, handler: (payload: unknown) => void): Promise<() => void> {
    const set = this.listeners.get(event) ?? new Set();
    this.listeners.set(event, set);
    set.add(handler);
    return () => set.delete(handler);
  }

  async emit(event: string, payload?: unknown): Promise<void> {
    this.deliver(event, payload);
  }

  channel(onMessage: (message: unknown) => void): NativeChannelRef {
    const id = this.nextChannel++;
    this.channels.set(id, onMessage);
    return { __channel__: id };
  }

  /** Native -> page: an application event. */
  deliver(event: string, payload?: unknown): void {
    for (const handler of [...(this.listeners.get(event) ?? [])]) handler(payload);
  }

  /** Native -> page: a message on a channel passed as an argument. */
  send(channel: NativeChannelRef, message: unknown): void {
    this.channels.get(channel.__channel__)?.(message);
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  install(): this {
    window.__VEXLOR__ = this;
    return this;
  }

  static uninstall(): void {
    delete window.__VEXLOR__;
  }
}
