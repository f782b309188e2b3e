import { useCallback, useEffect, useRef, useState } from 'react';
import type * as Y from 'yjs';
import type { CanvasDocument } from '../app/canvas/format';
import {
  CanvasDeletedError, lookupCanvasSnapshot, openSharedCanvas, readCanvasSnapshot, replaceCanvasRemote, resolveCanvasRemote, sendCanvasUpdate,
  type CanvasSnapshot,
} from '../app/canvas/service';
import { getSupabaseClient } from '../app/cloud/client';
import { randomId } from '../app/ids/random-id';
import { logger } from '../app/log/logger';
import { subscribeCanvasChannel, type PeerSelection, type SelectionPublisher } from './channel';
import { openCanvasConnection, type CanvasConnection } from './connection';
import { readCanvas } from './model';
import type { CanvasSaveStatus } from './session';
import type { CanvasStorage } from './storage';

/**
 * The open canvas of the editor page: opens the connection for the scope
 * (user, project, repository, path, and the identity of a share link), and
 * reports the document, its save status, errors, presence, peer selections,
 * relocation and deletion. A new scope closes the old connection first and
 * never shows its values.
 */

export const CHECKPOINT_POLL_MS = 15_000;
const UNAVAILABLE = 'canvas session unavailable';
const REVISION_CONFLICT = 'canvas revision conflict';

export interface UseCanvasSessionArgs {
  userId: string;
  projectId: string;
  repositoryId: string;
  path: string;
  storage: CanvasStorage;
  expectedIdentityId?: string;
  isOffline?: () => boolean;
}

export interface CanvasSessionView {
  doc: Y.Doc | null;
  canvas: CanvasDocument | null;
  status: CanvasSaveStatus;
  error: Error | null;
  syncError: Error | null;
  deleted: boolean;
  snapshot: CanvasSnapshot | null;
  presence: number | null;
  peerSelections: PeerSelection[];
  selectNode: (id: string | null) => void;
  relocatedPath: string | null;
  retry: () => void;
  checkpointAttention: boolean;
  retryCheckpoint: () => Promise<void>;
  flushForMigration: (docId: string) => Promise<void>;
  close: () => Promise<void>;
  replace: (reviewed: CanvasSnapshot, next: CanvasDocument, operationId?: string, retrying?: boolean) => Promise<void>;
  resolveConflict: (reviewed: CanvasSnapshot, resolved: CanvasDocument, operationId?: string, retrying?: boolean, allowInvalid?: boolean) => Promise<void>;
}

interface ScopeState {
  doc: Y.Doc | null;
  canvas: CanvasDocument | null;
  status: CanvasSaveStatus;
  error: Error | null;
  syncError: Error | null;
  deleted: boolean;
  snapshot: CanvasSnapshot | null;
  presence: number | null;
  peerSelections: PeerSelection[];
  relocatedPath: string | null;
  checkpointAttention: boolean;
}

const EMPTY: ScopeState = {
  doc: null, canvas: null, status: 'pending', error: null, syncError: null, deleted: false, snapshot: null, presence: null,
  peerSelections: [], relocatedPath: null, checkpointAttention: false,
};

const asError = (e: unknown) => (e instanceof Error ? e : new Error(String(e)));
const onlineOffline = () => typeof navigator !== 'undefined' && navigator.onLine === false;

/** The checkpoint status of a canvas's document as the collaborative documents' service gives it. */
export async function checkpointStatus(userId: string, docId: string): Promise<'ok' | 'attention' | 'legacy'> {
  const { data, error } = await getSupabaseClient().functions.invoke('collab-update', {
    body: { action: 'checkpointStatus', expectedUserId: userId, docId },
  });
  if (error) throw new Error(error.message);
  const result = typeof data === 'object' && data !== null ? (data as { result?: unknown }).result : undefined;
  const status = typeof result === 'object' && result !== null ? (result as { status?: unknown }).status : undefined;
  if (status !== 'ok' && status !== 'attention' && status !== 'legacy') throw new Error('Invalid checkpoint status');
  return status;
}

export function useCanvasSession(args: UseCanvasSessionArgs): CanvasSessionView {
  const { userId, projectId, repositoryId, path, storage, expectedIdentityId } = args;
  const scopeKey = JSON.stringify([userId, projectId, repositoryId, path, expectedIdentityId ?? null]);
  const [state, setState] = useState<ScopeState & { key: string }>({ ...EMPTY, key: scopeKey });
  const [attempt, setAttempt] = useState(0);
  const connection = useRef<{ key: string; conn: CanvasConnection } | null>(null);
  const publisher = useRef<SelectionPublisher | null>(null);
  const selected = useRef<string | null>(null);
  const offline = useRef(args.isOffline ?? onlineOffline);
  offline.current = args.isOffline ?? onlineOffline;

  useEffect(() => {
    let active = true;
    const update = (patch: Partial<ScopeState>) => {
      if (active) setState((s) => (s.key === scopeKey ? { ...s, ...patch } : { ...EMPTY, key: scopeKey, ...patch }));
    };
    setState({ ...EMPTY, key: scopeKey });
    publisher.current = null;
    let opened: CanvasConnection | null = null;
    let detach: (() => void) | null = null;
    openCanvasConnection({
      userId, projectId, repositoryId, path, storage,
      newId: randomId,
      fetchByPath: expectedIdentityId
        ? () => openSharedCanvas({ expectedUserId: userId, projectId, repositoryId, path, identityId: expectedIdentityId })
        : () => lookupCanvasSnapshot(repositoryId, path),
      requireVerifiedOpen: Boolean(expectedIdentityId),
      fetchById: readCanvasSnapshot,
      send: (request) => sendCanvasUpdate({ ...request, expectedUserId: userId }),
      subscribe: (id, generation, handlers) => subscribeCanvasChannel(id, generation, handlers),
      isOffline: () => offline.current(),
      onStatus: (status) => update({ status }),
      onSyncError: (e) => update({ syncError: e }),
      onDeleted: () => update({ deleted: true }),
      onSnapshot: (snapshot) => update({ snapshot, syncError: null }),
      onPresence: (presence) => update({ presence }),
      selection: {
        onPeers: (peerSelections) => update({ peerSelections }),
        onSelectReady: (publish) => {
          publisher.current = publish;
          if (publish && selected.current !== null) publish(selected.current);
        },
      },
      onRelocated: (relocatedPath) => update({ relocatedPath }),
    }).then(
      (conn) => {
        if (!active) {
          conn.close().catch((e) => logger.warn('[canvas] close failed:', { error: asError(e).message }));
          return;
        }
        opened = conn;
        connection.current = { key: scopeKey, conn };
        const doc = conn.session.doc;
        const read = () => {
          try {
            update({ canvas: readCanvas(doc) });
          } catch {
            // An item another editor wrote breaks the rules: keep the last document that could be read.
          }
        };
        doc.on('update', read);
        detach = () => doc.off('update', read);
        update({ doc, status: conn.session.getStatus() });
        read();
      },
      (e) => {
        if (e instanceof CanvasDeletedError) update({ deleted: true });
        else update({ error: asError(e) });
      },
    );
    return () => {
      active = false;
      detach?.();
      if (connection.current?.key === scopeKey) connection.current = null;
      publisher.current = null;
      opened?.close().catch((e) => logger.warn('[canvas] close failed:', { error: asError(e).message }));
    };
  }, [scopeKey, attempt]); // eslint-disable-line react-hooks/exhaustive-deps

  const current = useCallback(() => {
    const c = connection.current;
    if (!c || c.key !== scopeKey) throw new Error(UNAVAILABLE);
    return c.conn;
  }, [scopeKey]);

  const docId = state.key === scopeKey ? state.snapshot?.id ?? null : null;
  const poll = useCallback(async () => {
    if (!docId) return;
    const attention = (await checkpointStatus(userId, docId)) === 'attention';
    setState((s) => (s.key === scopeKey ? { ...s, checkpointAttention: attention } : s));
  }, [docId, scopeKey, userId]);

  // Asked at once, then every 15 s, never while the previous question is open.
  useEffect(() => {
    if (!docId) return undefined;
    let running = false;
    const run = () => {
      if (running) return;
      running = true;
      poll()
        .catch((error: unknown) => console.warn('[canvas] checkpoint status failed:', error))
        .finally(() => {
          running = false;
        });
    };
    run();
    const timer = setInterval(run, CHECKPOINT_POLL_MS);
    return () => clearInterval(timer);
  }, [docId, poll]);

  const retry = useCallback(() => {
    const c = connection.current;
    if (!c || c.key !== scopeKey) {
      setAttempt((n) => n + 1);
      return;
    }
    setState((s) => (s.key === scopeKey ? { ...s, syncError: null } : s));
    const fail = (e: unknown) => setState((s) => (s.key === scopeKey ? { ...s, syncError: asError(e) } : s));
    c.conn.session.flush().catch(fail);
    c.conn.reconnect().catch(fail);
  }, [scopeKey]);

  const selectNode = useCallback((id: string | null) => {
    selected.current = id;
    publisher.current?.(id);
  }, []);

  const retryCheckpoint = useCallback(async () => {
    try {
      if (!docId) throw new Error(UNAVAILABLE);
      const { error } = await getSupabaseClient().rpc('enqueue_doc_checkpoint', { p_yjs_doc_id: docId });
      if (error) throw new Error(error.message);
      await poll();
    } catch (e) {
      setState((s) => (s.key === scopeKey ? { ...s, syncError: asError(e) } : s));
    }
  }, [docId, poll, scopeKey]);

  const flushForMigration = useCallback(async (id: string) => {
    const conn = current();
    const snapshot = state.key === scopeKey ? state.snapshot : null;
    if (!snapshot || snapshot.id !== id) throw new Error(UNAVAILABLE);
    await conn.session.flush();
  }, [current, scopeKey, state]);

  const replace = useCallback(async (reviewed: CanvasSnapshot, next: CanvasDocument, operationId?: string, retrying = false) => {
    const conn = current();
    await conn.session.flush();
    if (!retrying) {
      const now = await readCanvasSnapshot(reviewed.id);
      if (now.id !== reviewed.id || now.generation !== reviewed.generation || now.revision !== reviewed.revision) throw new Error(REVISION_CONFLICT);
    }
    await replaceCanvasRemote({ docId: reviewed.id, generation: reviewed.generation, revision: reviewed.revision, operationId: operationId ?? randomId(),
      canvas: next, expectedUserId: userId });
    await conn.refresh();
  }, [current, userId]);

  const resolveConflict = useCallback(async (reviewed: CanvasSnapshot, resolved: CanvasDocument, operationId?: string, retrying = false, allowInvalid = false) => {
    const conflict = reviewed.conflict;
    if (!conflict || !Number.isSafeInteger(conflict.revision) || typeof conflict.remoteSha !== 'string' || conflict.remoteSha === '') {
      throw new Error('invalid canvas conflict');
    }
    const conn = current();
    await conn.session.flush();
    if (!retrying) {
      const now = await readCanvasSnapshot(reviewed.id);
      if (now.id !== reviewed.id || now.generation !== reviewed.generation || now.revision !== reviewed.revision
        || now.conflict?.revision !== conflict.revision || now.conflict?.remoteSha !== conflict.remoteSha) {
        throw new Error(REVISION_CONFLICT);
      }
    }
    await resolveCanvasRemote({ docId: reviewed.id, generation: reviewed.generation, revision: reviewed.revision, conflictRevision: conflict.revision,
      remoteSha: conflict.remoteSha, operationId: operationId ?? randomId(), canvas: resolved, allowInvalidExternal: allowInvalid, expectedUserId: userId });
    await conn.refresh();
  }, [current, userId]);

  const close = useCallback(async () => {
    const c = connection.current;
    if (c?.key === scopeKey) {
      connection.current = null;
      await c.conn.close();
    }
  }, [scopeKey]);

  const view = state.key === scopeKey ? state : { ...EMPTY, key: scopeKey };
  return {
    doc: view.doc, canvas: view.canvas, status: view.status, error: view.error, syncError: view.syncError, deleted: view.deleted,
    snapshot: view.snapshot, presence: view.presence, peerSelections: view.peerSelections, relocatedPath: view.relocatedPath,
    checkpointAttention: view.checkpointAttention, selectNode, retry, retryCheckpoint, flushForMigration, close, replace, resolveConflict,
  };
}
