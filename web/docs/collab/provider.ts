import * as awarenessProtocol from 'y-protocols/awareness';
import * as Y from 'yjs';
import { logger } from '../../app/log/logger';
import { decodeBase64, encodeBase64, PERSISTED_ORIGIN } from './codecs';

export type Awareness = awarenessProtocol.Awareness;
export const Awareness = awarenessProtocol.Awareness;

/** A shared document and its awareness, made and destroyed together by the component that owns them. */
export interface CollabPair {
  doc: Y.Doc;
  awareness: Awareness;
}

export function createCollabPair(): CollabPair {
  const doc = new Y.Doc();
  return { doc, awareness: new Awareness(doc) };
}

export function destroyCollabPair(pair: CollabPair): void {
  pair.awareness.destroy();
  pair.doc.destroy();
}

export interface DocCollabProviderOptions {
  doc: Y.Doc;
  awareness: Awareness;
  clientKey: string;
  send(event: string, payload: Record<string, unknown>): void;
  onLocalUpdate(update: Uint8Array): void;
  /** A local edit was made: it reaches `onLocalUpdate` with the rest of its burst a moment later. */
  onLocalEdit?(): void;
  /** The back end persists and relays document updates: local ones go to `onLocalUpdate` only. */
  authoritative: boolean;
  batchMs?: number;
}

interface AwarenessChange {
  added: number[];
  updated: number[];
  removed: number[];
}

/**
 * Binds a shared document to a live channel: batches local edits into one merged update per burst,
 * sends awareness changes, and applies what arrives from others.
 */
export class DocCollabProvider {
  private batch: Uint8Array[] = [];
  private timer: ReturnType<typeof setTimeout> | null = null;
  private destroyed = false;
  private readonly batchMs: number;

  constructor(private readonly opts: DocCollabProviderOptions) {
    this.batchMs = opts.batchMs ?? 80;
    opts.doc.on('update', this.onDocUpdate);
    opts.awareness.on('update', this.onAwarenessUpdate);
  }

  private onDocUpdate = (update: Uint8Array, origin: unknown) => {
    if (origin === this || origin === PERSISTED_ORIGIN) return;
    this.batch.push(update);
    this.opts.onLocalEdit?.();
    this.timer ??= setTimeout(() => {
      this.timer = null;
      this.flushBatch();
    }, this.batchMs);
  };

  private onAwarenessUpdate = ({ added, updated, removed }: AwarenessChange, origin: unknown) => {
    if (origin === this) return;
    const clients = [...added, ...updated, ...removed];
    if (!clients.length) return;
    const data = awarenessProtocol.encodeAwarenessUpdate(this.opts.awareness, clients);
    this.opts.send('yjs-awareness', { clientKey: this.opts.clientKey, data: encodeBase64(data) });
  };

  private flushBatch(): void {
    if (!this.batch.length) return;
    const merged = this.batch.length === 1 ? this.batch[0] : Y.mergeUpdates(this.batch);
    this.batch = [];
    this.opts.onLocalUpdate(merged);
    if (!this.opts.authoritative) {
      this.opts.send('yjs-update', { clientKey: this.opts.clientKey, data: encodeBase64(merged) });
    }
  }

  /** Sends this client's awareness state (once the channel is joined, so that peers see it at once). */
  announce(): void {
    if (this.destroyed || this.opts.awareness.getLocalState() === null) return;
    const data = awarenessProtocol.encodeAwarenessUpdate(this.opts.awareness, [this.opts.doc.clientID]);
    this.opts.send('yjs-awareness', { clientKey: this.opts.clientKey, data: encodeBase64(data) });
  }

  /** Sends the pending batch now. */
  flushPending(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    this.flushBatch();
  }

  receive(event: string, payload: unknown): void {
    if (this.destroyed) return;
    const p = (typeof payload === 'object' && payload !== null ? payload : {}) as Record<string, unknown>;
    if (p.clientKey === this.opts.clientKey) return;
    if (typeof p.data !== 'string' || !p.data) return;
    let bytes: Uint8Array;
    try {
      bytes = decodeBase64(p.data);
    } catch (e) {
      logger.warn('[features/work-collab] invalid yjs payload:', { error: e instanceof Error ? e.message : String(e) });
      return;
    }
    try {
      if (event === 'yjs-update') Y.applyUpdate(this.opts.doc, bytes, this);
      else if (event === 'yjs-awareness') awarenessProtocol.applyAwarenessUpdate(this.opts.awareness, bytes, this);
    } catch (e) {
      logger.warn('[features/work-collab] invalid yjs payload:', { error: e instanceof Error ? e.message : String(e) });
    }
  }

  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    this.flushPending();
    this.opts.doc.off('update', this.onDocUpdate);
    this.opts.awareness.off('update', this.onAwarenessUpdate);
    this.batch = [];
    awarenessProtocol.removeAwarenessStates(this.opts.awareness, [this.opts.doc.clientID], 'destroy');
  }
}
