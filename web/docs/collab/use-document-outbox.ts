import { useCallback, useEffect, useRef, useState } from 'react';
import * as Y from 'yjs';
import { getSupabaseClient, type CloudClient } from '../../app/cloud/client';
import { completeText, PERSISTED_ORIGIN, type UpdateMetadata } from './codecs';
import { appendUpdateRow, fetchDurableDoc, sendGuardedUpdate } from './durable';
import {
  createUnresolvedDraftStore,
  DocumentOutbox,
  outboxKey,
  type OutboxSend,
  type PendingEntry,
  type UnresolvedDraftStore,
} from './outbox';
import type { OutboxStorage } from './outbox-storage';
import type { DurableStatus } from './use-durable';

export type OutboxStatus = 'pending' | 'saved' | 'offline' | 'error';

export const OUTBOX_RETRY_MS = 30_000;

export interface UseDocumentOutboxOptions {
  doc: Y.Doc;
  /** Absent: no outbox; edits go to `withoutStorage` (the durable queue) and its status is shown. */
  storage: OutboxStorage | null | undefined;
  userId: string | null | undefined;
  legacyUserId?: string | null;
  projectId: string | null | undefined;
  repositoryId?: string | null;
  docId: string | null | undefined;
  getMetadata?: () => UpdateMetadata | null;
  expectedPath?: string | null;
  recoveryOnly?: boolean;
  withoutStorage?: { persist(update: Uint8Array): void; status: DurableStatus };
  client?: CloudClient;
}

export interface UseDocumentOutboxResult {
  ready: boolean;
  status: OutboxStatus;
  enqueue(update: Uint8Array): void;
  /** An edit is on its way to `enqueue`: nothing counts as saved until it is sent. */
  markPending(): void;
  retry(): Promise<void>;
  close(): Promise<void>;
  canRelocate(): Promise<boolean>;
  recoveryDraft: string | null;
  recoveryChecked: boolean;
  discardRecovery(): Promise<void>;
  restoredEpoch: number | null;
}

interface RecoveryTarget {
  scopeKey: string;
  outbox: DocumentOutbox;
  entries: PendingEntry[];
  single: boolean;
}

/** The text of all entries merged into a fresh document; an incomplete merge fails. */
function mergedText(entries: PendingEntry[]): string {
  const text = completeText(Y.mergeUpdates(entries.map((e) => e.update)));
  if (text === null) throw new Error('Incomplete document recovery');
  return text;
}

/**
 * What this client's sends have put into the cloud's copy of a document. Entries are whole states
 * (any one can become a draft by itself), but the cloud keeps every update it took, so each send
 * needs only what the last confirmed ones did not hold: a keystroke in a large document then costs
 * a few bytes on the wire, in the table and in every editor's relay, not the whole text again.
 */
export class SentState {
  private readonly vector = new Map<number, number>();

  /** The part of `update` the cloud does not have from this client's earlier sends. */
  since(update: Uint8Array): Uint8Array {
    return this.vector.size ? Y.diffUpdate(update, Y.encodeStateVector(this.vector)) : update;
  }

  /** Records that the cloud took `update` (a whole state or a part of one). */
  confirm(update: Uint8Array): void {
    for (const [client, clock] of Y.decodeStateVector(Y.encodeStateVectorFromUpdate(update))) {
      if (clock > (this.vector.get(client) ?? 0)) this.vector.set(client, clock);
    }
  }
}

const durableToOutbox = (s: DurableStatus): OutboxStatus => (s === 'error' ? 'offline' : s);

/**
 * Keeps every edit of a cloud document in IndexedDB until the cloud confirmed it; on opening,
 * replays what is stored or, when it no longer fits the document, offers it as a recovery draft.
 */
export function useDocumentOutbox(opts: UseDocumentOutboxOptions): UseDocumentOutboxResult {
  const { doc, storage, userId, legacyUserId, projectId, repositoryId, docId, expectedPath } = opts;
  const recoveryOnly = opts.recoveryOnly ?? false;
  const clientOpt = opts.client ?? null;
  const latest = useRef(opts);
  latest.current = opts;
  const [reopen, setReopen] = useState(0);
  const [ready, setReady] = useState(false);
  const [status, setStatus] = useState<OutboxStatus>('pending');
  const [recoveryDraft, setRecoveryDraft] = useState<string | null>(null);
  const [recoveryChecked, setRecoveryChecked] = useState(false);
  const [restoredEpoch, setRestoredEpoch] = useState<number | null>(null);
  const generation = useRef(0);
  const open = useRef<{ scopeKey: string; outbox: DocumentOutbox } | null>(null);
  const target = useRef<RecoveryTarget | null>(null);
  const draftStores = useRef(new Map<string, UnresolvedDraftStore>());
  const mergedDrafts = useRef(new Map<string, Uint8Array>());
  const drafting = useRef(0);

  const scopeKey = storage && userId && projectId && docId ? outboxKey({ userId, projectId, docId }) : null;
  const draftStoreFor = useCallback((): UnresolvedDraftStore | null => {
    if (!storage || !userId || !projectId || !repositoryId || !expectedPath) return null;
    const store = createUnresolvedDraftStore(storage, { userId, projectId, repositoryId, path: expectedPath });
    const known = draftStores.current.get(store.key);
    if (known) return known;
    draftStores.current.set(store.key, store);
    return store;
  }, [storage, userId, projectId, repositoryId, expectedPath]);

  const runFlush = useCallback(async (outbox: DocumentOutbox) => {
    const gen = generation.current;
    setStatus('pending');
    try {
      await outbox.flush();
      if (gen === generation.current) setStatus('saved');
    } catch {
      try {
        await outbox.persist();
        if (gen === generation.current) setStatus('offline');
      } catch {
        if (gen === generation.current) setStatus('error');
      }
    }
  }, []);

  useEffect(() => {
    setRecoveryDraft(null);
    setRecoveryChecked(false);
    setRestoredEpoch(null);
    target.current = null;
    open.current = null;
    const gen = ++generation.current;
    if (!storage) {
      setStatus('saved');
      setReady(true);
      return;
    }
    setStatus('pending');
    setReady(false);
    const draftStore = draftStoreFor();
    if (!userId || !projectId || (!docId && !draftStore)) return;
    let current = true;
    const alive = () => current && gen === generation.current;
    const client = clientOpt ?? getSupabaseClient();
    const showDraft = (text: string, t: RecoveryTarget, checked: boolean) => {
      target.current = t;
      setRecoveryDraft(text);
      if (checked) setRecoveryChecked(true);
      setStatus('error');
    };
    void (async () => {
      try {
        if (draftStore) {
          const { outbox, entries } = await draftStore.pending();
          if (!alive()) return;
          for (const entry of entries) {
            const text = completeText(entry.update);
            if (text !== null) {
              showDraft(text, { scopeKey: draftStore.key, outbox, entries: [entry], single: true }, true);
              return;
            }
          }
          if (entries.length) {
            setRecoveryChecked(true);
            setStatus('error');
            return;
          }
          mergedDrafts.current.delete(draftStore.key);
        }
        if (!docId) return;
        const key = outboxKey({ userId, projectId, docId });
        const sent = new SentState();
        const send: OutboxSend = async (update, metadata) => {
          const getMetadata = latest.current.getMetadata;
          if (!getMetadata) {
            await appendUpdateRow(client, docId, sent.since(update));
            sent.confirm(update);
            return;
          }
          const now = getMetadata();
          const m = metadata ?? (now && now.pathEpoch === 0 ? now : null);
          if (!m) throw new Error('Document update metadata unavailable');
          await sendGuardedUpdate(client, docId, sent.since(update), m, userId);
          sent.confirm(update);
        };
        const outbox = await DocumentOutbox.open(storage, { userId, projectId, docId }, send);
        if (!alive()) return;
        if (legacyUserId && legacyUserId !== userId) {
          const legacy = await DocumentOutbox.open(storage, { userId: legacyUserId, projectId, docId }, () =>
            Promise.reject(new Error('Legacy draft requires explicit recovery')));
          const entries = await legacy.pendingEntries();
          if (!alive()) return;
          if (entries.length) {
            showDraft(mergedText(entries), { scopeKey: key, outbox: legacy, entries, single: false }, recoveryOnly);
            return;
          }
        }
        const entries = await outbox.pendingEntries();
        if (!alive()) return;
        let needsRecovery = recoveryOnly || (!!expectedPath && entries.some((e) => e.metadata?.clientPath !== expectedPath));
        if (recoveryOnly && !entries.length) {
          setRecoveryChecked(true);
          setStatus('error');
          return;
        }
        let epoch: number | null = null;
        if (expectedPath && entries.length && !needsRecovery) {
          try {
            const persisted = await fetchDurableDoc(docId, client);
            if (persisted.deletedAt || persisted.path !== expectedPath || entries.some((e) => e.metadata?.pathEpoch !== persisted.pathEpoch)) {
              needsRecovery = true;
            } else {
              epoch = persisted.pathEpoch;
            }
          } catch {
            needsRecovery = true;
          }
          if (!alive()) return;
        }
        if (needsRecovery) {
          showDraft(mergedText(entries), { scopeKey: key, outbox, entries, single: false }, recoveryOnly);
          return;
        }
        setRestoredEpoch(epoch);
        open.current = { scopeKey: key, outbox };
        Y.transact(doc, () => {
          for (const e of entries) Y.applyUpdate(doc, e.update, PERSISTED_ORIGIN);
        }, PERSISTED_ORIGIN);
        setReady(true);
        await runFlush(outbox);
      } catch {
        if (alive()) setStatus('error');
      }
    })();
    const timer = setInterval(() => {
      const o = open.current;
      if (current && o) void runFlush(o.outbox);
    }, OUTBOX_RETRY_MS);
    return () => {
      current = false;
      clearInterval(timer);
    };
  }, [doc, storage, userId, legacyUserId, projectId, docId, expectedPath, recoveryOnly, reopen, clientOpt, draftStoreFor, runFlush]);

  const enqueue = useCallback(
    (update: Uint8Array) => {
      const o = open.current;
      if (o && o.scopeKey === scopeKey) {
        const gen = ++generation.current;
        setStatus('pending');
        const metadata = latest.current.getMetadata?.() ?? undefined;
        o.outbox.enqueue(update, metadata).then(
          () => {
            if (gen === generation.current) void runFlush(o.outbox);
          },
          () => {
            if (gen === generation.current) setStatus('error');
          },
        );
        return;
      }
      if (!storage) {
        latest.current.withoutStorage?.persist(update);
        return;
      }
      const store = draftStoreFor();
      if (!store) {
        setStatus('error');
        return;
      }
      let merged: Uint8Array;
      try {
        const previous = mergedDrafts.current.get(store.key);
        merged = Y.mergeUpdates([...(previous ? [previous] : []), Y.encodeStateAsUpdate(doc), update]);
      } catch {
        setStatus('error');
        return;
      }
      mergedDrafts.current.set(store.key, merged);
      setStatus('pending');
      drafting.current += 1;
      store.enqueue(merged).then(
        () => setReopen((n) => n + 1),
        () => setStatus('error'),
      );
    },
    [scopeKey, storage, doc, draftStoreFor, runFlush],
  );

  const retry = useCallback(async () => {
    const o = open.current;
    if (o && o.scopeKey === scopeKey) await runFlush(o.outbox);
    // An opening that stopped at stored drafts none of which decodes is tried again.
    else if (recoveryChecked && recoveryDraft === null) setReopen((n) => n + 1);
  }, [scopeKey, runFlush, recoveryChecked, recoveryDraft]);

  const close = useCallback(async () => {
    for (;;) {
      const before = drafting.current;
      for (const store of draftStores.current.values()) await store.persist();
      if (drafting.current === before) break;
    }
    await open.current?.outbox.persist();
  }, []);

  const markPending = useCallback(() => {
    // A flush under way answers for the edits before this one only.
    ++generation.current;
    setStatus('pending');
  }, []);

  const canRelocate = useCallback(async () => {
    const o = open.current;
    if (!o || o.scopeKey !== scopeKey) return false;
    try {
      return (await o.outbox.pending()).length === 0;
    } catch {
      return false;
    }
  }, [scopeKey]);

  const discardRecovery = useCallback(async () => {
    const t = target.current;
    const draftKey = draftStoreFor()?.key ?? null;
    if (!t || (t.scopeKey !== scopeKey && t.scopeKey !== draftKey)) throw new Error('document recovery unavailable');
    if (t.single) await t.outbox.discardOneReviewed(t.entries[0]);
    else await t.outbox.discardReviewed(t.entries);
    target.current = null;
    setReopen((n) => n + 1);
  }, [scopeKey, draftStoreFor]);

  const shownStatus = !storage && opts.withoutStorage ? durableToOutbox(opts.withoutStorage.status) : status;
  return {
    ready: !storage || (ready && open.current?.scopeKey === scopeKey),
    status: shownStatus,
    enqueue,
    markPending,
    retry,
    close,
    canRelocate,
    recoveryDraft,
    recoveryChecked,
    discardRecovery,
    restoredEpoch,
  };
}
