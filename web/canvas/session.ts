import * as Y from 'yjs';
import { CanvasOutbox } from './outbox';
import { base64ToBytes, bytesToBase64, type CanvasOutboxEntry, type CanvasOutboxStore } from './storage';

/**
 * An open canvas: the shared document plus the device outbox. Every local
 * update is captured, written to the outbox (persist) and then delivered;
 * remote states are applied with the session's own origin so they are never
 * captured again. No edit is dropped: an update leaves memory only once the
 * outbox holds it, and leaves the outbox only once the service accepted it.
 */

export type CanvasSaveStatus = 'saved' | 'pending' | 'error';

export interface CanvasSessionOptions {
  initialState: Uint8Array;
  initialPathEpoch?: number;
  store: CanvasOutboxStore;
  newId: () => string;
  send: (entry: CanvasOutboxEntry) => Promise<void>;
  onStatus?: (status: CanvasSaveStatus) => void;
  autoFlush?: boolean;
}

const open = new Set<CanvasSession>();
let pageHooks = false;

/** When the window goes away or turns hidden, every open session writes what it captured to the device. */
function installPageHooks(): void {
  if (pageHooks || typeof window === 'undefined') return;
  pageHooks = true;
  const persistAll = () => {
    for (const session of open) session.persistLocal().catch(() => undefined);
  };
  window.addEventListener('pagehide', persistAll);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') persistAll();
  });
}

/** The same promise, with `done` run once it settles (after the caller stored it). */
function settleOnce(run: Promise<void>, done: () => void): Promise<void> {
  run.then(done, done);
  return run;
}

export class CanvasSession {
  readonly doc: Y.Doc;
  /** The marker of remote updates, private to this session. */
  readonly remoteOrigin = Symbol('canvas-remote');
  unpersisted: CanvasOutboxEntry[] = [];
  status: CanvasSaveStatus = 'saved';
  deliveryFailed = false;
  pathEpoch: number;
  closed = false;
  inFlight: Promise<void> | null = null;
  persisting: Promise<void> | null = null;
  private outbox!: CanvasOutbox;
  private readonly options: CanvasSessionOptions;
  private readonly capture = (update: Uint8Array, origin: unknown) => this.onUpdate(update, origin);

  private constructor(options: CanvasSessionOptions, pathEpoch: number) {
    this.options = options;
    this.pathEpoch = pathEpoch;
    this.doc = new Y.Doc();
  }

  static async open(options: CanvasSessionOptions): Promise<CanvasSession> {
    const epoch = options.initialPathEpoch ?? 0;
    if (!Number.isSafeInteger(epoch) || epoch < 0) throw new Error('Invalid canvas path epoch');
    const session = new CanvasSession(options, epoch);
    try {
      Y.applyUpdate(session.doc, options.initialState, session.remoteOrigin);
      session.outbox = await CanvasOutbox.open(options.store, options.send);
      const drafts = session.outbox.entries;
      for (const entry of drafts) Y.applyUpdate(session.doc, base64ToBytes(entry.update), session.remoteOrigin);
      session.doc.on('update', session.capture);
      open.add(session);
      installPageHooks();
      if (drafts.length > 0) {
        session.setStatus('pending');
        if (options.autoFlush !== false) session.flush().catch(() => undefined);
      }
      return session;
    } catch (e) {
      session.doc.destroy();
      throw e;
    }
  }

  private setStatus(status: CanvasSaveStatus): void {
    if (this.status === status) return;
    this.status = status;
    this.options.onStatus?.(status);
  }

  private onUpdate(update: Uint8Array, origin: unknown): void {
    if (origin === this.remoteOrigin || this.closed) return;
    this.unpersisted.push({ id: this.options.newId(), update: bytesToBase64(update), pathEpoch: this.pathEpoch });
    if (!this.deliveryFailed) this.setStatus('pending');
    this.persistLocal().then(
      () => {
        if (!this.deliveryFailed && !this.closed) this.flush().catch(() => undefined);
      },
      () => undefined,
    );
  }

  /** Moves captured updates into the outbox, first to last; single-flight. */
  persistLocal(): Promise<void> {
    if (this.persisting) return this.persisting;
    const run = (async () => {
      try {
        while (this.unpersisted.length > 0) {
          await this.outbox.enqueue(this.unpersisted[0]);
          this.unpersisted.shift();
        }
      } catch (e) {
        this.setStatus('error');
        throw e;
      }
    })();
    return (this.persisting = settleOnce(run, () => {
      if (this.persisting === run) this.persisting = null;
    }));
  }

  /** Persists and delivers until nothing is left; single-flight. */
  flush(): Promise<void> {
    if (this.inFlight) return this.inFlight;
    const run = (async () => {
      try {
        this.deliveryFailed = false;
        this.setStatus('pending');
        do {
          await this.persistLocal();
          await this.outbox.flush();
        } while (this.unpersisted.length > 0 || (await this.outbox.snapshot()).length > 0);
        this.setStatus('saved');
      } catch (e) {
        this.deliveryFailed = true;
        this.setStatus('error');
        throw e;
      }
    })();
    return (this.inFlight = settleOnce(run, () => {
      if (this.inFlight === run) this.inFlight = null;
    }));
  }

  /** Applies a remote state or update; it is neither captured nor sent. */
  applyRemote(update: Uint8Array): void {
    if (this.closed) throw new Error('Canvas session is closed');
    Y.applyUpdate(this.doc, update, this.remoteOrigin);
  }

  getPathEpoch(): number {
    return this.pathEpoch;
  }

  advancePathEpoch(next: number): void {
    if (!Number.isSafeInteger(next) || next < this.pathEpoch) throw new Error('Invalid canvas path epoch');
    this.pathEpoch = next;
  }

  getStatus(): CanvasSaveStatus {
    return this.status;
  }

  /** The stored, undelivered entries. */
  pending(): Promise<CanvasOutboxEntry[]> {
    return this.outbox.snapshot();
  }

  async close(): Promise<void> {
    try {
      if (this.unpersisted.length > 0 || this.persisting) await this.persistLocal();
    } finally {
      this.destroy();
    }
  }

  destroy(): void {
    if (this.closed) return;
    this.closed = true;
    open.delete(this);
    this.doc.off('update', this.capture);
    this.doc.destroy();
  }
}
