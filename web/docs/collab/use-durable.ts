import { useCallback, useEffect, useMemo, useReducer, useRef, useState } from 'react';
import * as Y from 'yjs';
import { getSupabaseClient, type CloudClient } from '../../app/cloud/client';
import { logger } from '../../app/log/logger';
import { CONTENT_TEXT, PERSISTED_ORIGIN, seedDocText, type UpdateMetadata } from './codecs';
import {
  appendUpdateRow,
  enqueueCheckpoint,
  fetchDurableDoc,
  openDurableDoc,
  sendGuardedUpdate,
  type Baseline,
  type PersistedDoc,
  type WarmDocSession,
} from './durable';
import type { CollabPair } from './provider';
import type { DocCollabSync } from './use-doc-collab';

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export type DurableStatus = 'saved' | 'pending' | 'error';

interface Queued {
  docId: string;
  update: Uint8Array;
  metadata: UpdateMetadata | null;
}

export interface DurableSessionConfig {
  client: CloudClient;
  projectId: string;
  repositoryId: string;
  path: string;
  /** The id the opening must return (the expected document, else the warm session's). */
  expectedId: string | null;
  expectedIdentityId: string | null;
  baseline: () => Baseline | null | undefined;
  guarded: boolean;
  onChange(): void;
}

/**
 * One opening of a durable document and the queue of updates to persist into it: first in, first
 * out, stopping at the first failure until retried.
 */
export class DurableDocSession {
  id: string | null = null;
  persisted: PersistedDoc | null = null;
  degraded = false;
  changedLocally = false;
  metadata: UpdateMetadata | null = null;
  private failed = false;
  private buffer: Array<{ update: Uint8Array; metadata: UpdateMetadata | null }> = [];
  private queue: Queued[] = [];
  private opening: Promise<void> | null = null;
  private openStarted = false;
  private draining: Promise<void> | null = null;
  private disposed = false;

  constructor(private readonly cfg: DurableSessionConfig) {}

  get client(): CloudClient {
    return this.cfg.client;
  }

  dispose(): void {
    this.disposed = true;
  }

  open(): Promise<void> {
    if (this.opening) return this.opening;
    this.openStarted = true;
    const cfg = this.cfg;
    this.opening = (async () => {
      try {
        const result = await openDurableDoc(cfg.client, {
          projectId: cfg.projectId,
          repositoryId: cfg.repositoryId,
          path: cfg.path,
          baseline: cfg.baseline() ?? null,
          expectedDocId: cfg.expectedId,
          expectedIdentityId: cfg.expectedIdentityId,
        });
        if (this.disposed) return;
        if (cfg.expectedId && result.id !== cfg.expectedId) throw new Error('Document identity conflict');
        this.id = result.id;
        this.persisted = result;
        this.degraded = false;
        for (const b of this.buffer) this.queue.push({ docId: result.id, ...b });
        this.buffer = [];
      } catch (e) {
        if (this.disposed) return;
        logger.error('[features/work-collab] yjs_doc resolve failed (durability off):', { error: errorText(e) });
        this.degraded = true;
      } finally {
        this.opening = null;
        if (!this.disposed) cfg.onChange();
      }
    })();
    return this.opening;
  }

  persistLocalUpdate(update: Uint8Array): void {
    this.changedLocally = true;
    const metadata = this.metadata ? { ...this.metadata } : null;
    if (!this.id) this.buffer.push({ update, metadata });
    else {
      this.queue.push({ docId: this.id, update, metadata });
      if (!this.failed) void this.drain();
    }
    this.cfg.onChange();
  }

  drain(): Promise<void> {
    if (!this.id) {
      if (!this.openStarted) return Promise.resolve();
      return this.open().then(() => (this.id && !this.disposed ? this.drain() : undefined));
    }
    if (this.draining) return this.draining;
    this.draining = (async () => {
      this.failed = false;
      while (this.queue.length && !this.disposed) {
        const head = this.queue[0];
        try {
          if (this.cfg.guarded) {
            if (!head.metadata) throw new Error('Document update metadata unavailable');
            await sendGuardedUpdate(this.cfg.client, head.docId, head.update, head.metadata);
          } else {
            await appendUpdateRow(this.cfg.client, head.docId, head.update);
          }
        } catch (e) {
          logger.error('[features/work-collab] durability append failed:', { error: errorText(e) });
          this.failed = true;
          this.degraded = true;
          this.cfg.onChange();
          return;
        }
        this.queue.shift();
        this.cfg.onChange();
      }
      this.degraded = false;
      this.cfg.onChange();
    })().finally(() => {
      this.draining = null;
    });
    return this.draining;
  }

  setSnapshotMetadata(m: UpdateMetadata): void {
    const cur = this.metadata;
    if (cur && (cur.pathEpoch > m.pathEpoch || (cur.pathEpoch === m.pathEpoch && cur.clientPath !== m.clientPath))) return;
    this.metadata = { clientPath: m.clientPath, pathEpoch: m.pathEpoch };
  }

  get status(): DurableStatus {
    if (this.degraded) return 'error';
    return this.queue.length || this.buffer.length ? 'pending' : 'saved';
  }

  isSettled(): boolean {
    return this.id !== null && !this.failed && !this.queue.length && !this.buffer.length;
  }
}

export interface UseDurableDocOptions {
  projectId: string | null | undefined;
  repositoryId: string | null | undefined;
  path: string | null | undefined;
  expectedDocId?: string | null;
  expectedIdentityId?: string | null;
  baseline?: Baseline | null;
  enabled?: boolean;
  guarded?: boolean;
  warm?: WarmDocSession | null;
  checkpointOnlyWhenChanged?: boolean;
  client?: CloudClient;
}

export interface UseDurableDocResult {
  yjsDocId: string | null;
  initialPersisted: PersistedDoc | null;
  status: DurableStatus;
  degraded: boolean;
  persistLocalUpdate(update: Uint8Array): void;
  flushCheckpoint(): void;
  retryPending(): Promise<void>;
  setSnapshotMetadata(metadata: UpdateMetadata): void;
  isSettled(): boolean;
}

/** Opens the durable document of a path and persists local updates into it. */
export function useDurableDoc(opts: UseDurableDocOptions): UseDurableDocResult {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  const enabled = opts.enabled ?? true;
  const baseline = useRef(opts.baseline);
  baseline.current = opts.baseline;
  const warmUsed = useRef(false);
  const warm = useRef(opts.warm);
  warm.current = opts.warm;
  const checkpointOnlyWhenChanged = opts.checkpointOnlyWhenChanged ?? false;
  const { projectId, repositoryId, path, expectedDocId, expectedIdentityId } = opts;
  const guarded = opts.guarded ?? false;
  const clientOpt = opts.client ?? null;

  const session = useMemo(() => {
    if (!enabled || !projectId || !repositoryId || !path) return null;
    let expectedId = expectedDocId ?? null;
    if (!expectedId && !warmUsed.current && warm.current) expectedId = warm.current.docId;
    warmUsed.current = true;
    return new DurableDocSession({
      client: clientOpt ?? getSupabaseClient(),
      projectId,
      repositoryId,
      path,
      expectedId,
      expectedIdentityId: expectedIdentityId ?? null,
      baseline: () => baseline.current,
      guarded,
      onChange: bump,
    });
  }, [enabled, projectId, repositoryId, path, expectedDocId, expectedIdentityId, guarded, clientOpt]);

  useEffect(() => {
    if (!session) return;
    void session.open().then(() => session.drain());
    return () => {
      session.dispose();
      const id = session.id;
      if (id && (!checkpointOnlyWhenChanged || session.changedLocally)) {
        enqueueCheckpoint(session.client, id).catch((e) =>
          logger.error('[features/work-collab] unmount checkpoint enqueue failed:', { error: errorText(e) }));
      }
    };
    // The unmount checkpoint follows the option as it was when the session started.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [session]);

  const flushCheckpoint = useCallback(() => {
    if (!session?.id || (checkpointOnlyWhenChanged && !session.changedLocally)) return;
    enqueueCheckpoint(session.client, session.id).catch((e) =>
      logger.error('[features/work-collab] checkpoint enqueue failed:', { error: errorText(e) }));
  }, [session, checkpointOnlyWhenChanged]);

  return {
    yjsDocId: session?.id ?? null,
    initialPersisted: session?.persisted ?? null,
    status: session ? session.status : 'saved',
    degraded: session?.degraded ?? false,
    persistLocalUpdate: useCallback((u: Uint8Array) => session?.persistLocalUpdate(u), [session]),
    flushCheckpoint,
    retryPending: useCallback(() => session?.drain() ?? Promise.resolve(), [session]),
    setSnapshotMetadata: useCallback((m: UpdateMetadata) => session?.setSnapshotMetadata(m), [session]),
    isSettled: useCallback(() => session?.isSettled() ?? false, [session]),
  };
}

/** Applies a persisted document (state, then updates) as already-persisted state. */
export function applyPersisted(doc: Y.Doc, persisted: PersistedDoc): void {
  Y.transact(doc, () => {
    if (persisted.state) Y.applyUpdate(doc, persisted.state, PERSISTED_ORIGIN);
    for (const u of persisted.updates) Y.applyUpdate(doc, u, PERSISTED_ORIGIN);
  }, PERSISTED_ORIGIN);
}

export interface UseDurableSeedOptions {
  collab: CollabPair | null | undefined;
  yjsDocId: string | null;
  initialPersisted: PersistedDoc | null;
  fallbackMarkdown: string;
  seedKey: string;
  persistSeed(update: Uint8Array): void;
  allowFallback?: boolean;
  onSnapshot?(metadata: UpdateMetadata): void;
  sync?: DocCollabSync;
  client?: CloudClient;
}

export interface UseDurableSeedResult {
  ready: boolean;
  initialValue: string;
  deleted: boolean;
  failed: boolean;
  retry(): void;
}

export const CATCH_UP_UNHEALTHY_MS = 30_000;
export const CATCH_UP_HEALTHY_MS = 300_000;

/** Loads the persisted state into the shared document, seeds it from git when empty, and catches up. */
export function useDurableSeed(opts: UseDurableSeedOptions): UseDurableSeedResult {
  const [state, setState] = useState({ ready: false, initialValue: '', deleted: false, failed: false });
  const [attempt, setAttempt] = useState(0);
  const latest = useRef(opts);
  latest.current = opts;
  const lastLoaded = useRef<string | null>(null);
  const catchingUp = useRef<Promise<void> | null>(null);
  const { collab, yjsDocId } = opts;
  const client = opts.client ?? null;

  useEffect(() => {
    setState({ ready: false, initialValue: '', deleted: false, failed: false });
    if (!collab || !yjsDocId) return;
    let current = true;
    void (async () => {
      const o = latest.current;
      const text = () => collab.doc.getText(CONTENT_TEXT).toString();
      try {
        const persisted =
          o.initialPersisted?.id === yjsDocId && lastLoaded.current !== yjsDocId
            ? o.initialPersisted
            : await fetchDurableDoc(yjsDocId, client ?? getSupabaseClient());
        if (!current) return;
        lastLoaded.current = yjsDocId;
        if (persisted.deletedAt) {
          setState({ ready: true, initialValue: '', deleted: true, failed: false });
          return;
        }
        applyPersisted(collab.doc, persisted);
        o.onSnapshot?.({ clientPath: persisted.path, pathEpoch: persisted.pathEpoch });
        if (!persisted.state && !persisted.updates.length && !text() && o.fallbackMarkdown) {
          seedDocText(collab.doc, o.fallbackMarkdown, o.seedKey);
          o.persistSeed(Y.encodeStateAsUpdate(collab.doc));
        }
        setState({ ready: true, initialValue: text(), deleted: false, failed: false });
      } catch (e) {
        if (!current) return;
        logger.warn('[features/work-collab] persisted seed failed; falling back to git:', { error: errorText(e) });
        if ((o.allowFallback ?? true) && !text() && o.fallbackMarkdown) seedDocText(collab.doc, o.fallbackMarkdown, o.seedKey);
        setState({ ready: true, initialValue: text(), deleted: false, failed: true });
      }
    })();
    return () => {
      current = false;
    };
  }, [collab, yjsDocId, attempt, client]);

  const live = state.ready && !state.failed && !state.deleted;
  const catchUp = useCallback(() => {
    if (!collab || !yjsDocId || catchingUp.current) return;
    catchingUp.current = (async () => {
      try {
        const persisted = await fetchDurableDoc(yjsDocId, client ?? getSupabaseClient());
        if (persisted.deletedAt) {
          setState((s) => ({ ...s, deleted: true }));
          return;
        }
        applyPersisted(collab.doc, persisted);
        latest.current.onSnapshot?.({ clientPath: persisted.path, pathEpoch: persisted.pathEpoch });
      } catch (e) {
        logger.warn('[features/work-collab] persisted catch-up failed:', { error: errorText(e) });
      } finally {
        catchingUp.current = null;
      }
    })();
  }, [collab, yjsDocId, client]);

  const reconnects = opts.sync?.reconnects ?? 0;
  const healthy = opts.sync?.healthy ?? false;
  const seenReconnects = useRef(reconnects);
  useEffect(() => {
    if (!live) {
      seenReconnects.current = reconnects;
      return;
    }
    if (reconnects > seenReconnects.current) catchUp();
    seenReconnects.current = reconnects;
  }, [live, reconnects, catchUp]);

  // The first read may finish before the live channel has joined: a move or an update announced
  // in between would never arrive, so the state is read once more as soon as the channel is up.
  const joined = live && healthy;
  const wasJoined = useRef(false);
  useEffect(() => {
    if (joined && !wasJoined.current) catchUp();
    wasJoined.current = joined;
  }, [joined, catchUp]);

  useEffect(() => {
    if (!live) return;
    const timer = setInterval(catchUp, healthy ? CATCH_UP_HEALTHY_MS : CATCH_UP_UNHEALTHY_MS);
    return () => clearInterval(timer);
  }, [live, healthy, catchUp]);

  return { ...state, retry: useCallback(() => setAttempt((n) => n + 1), []) };
}
