import { CanvasDeletedError, CanvasNotFoundError, type CanvasSnapshot, type CanvasUpdateRequest } from '../app/canvas/service';
import { joinWithDeadline, type CanvasChannelSubscriber, type CanvasSelectionCallbacks } from './channel';
import { CanvasSession, type CanvasSaveStatus } from './session';
import * as Y from 'yjs';
import { base64ToBytes, bytesToBase64, openCanvasOutboxStore, openSnapshotCache, type CanvasSnapshotCache, type CanvasStorage } from './storage';

/**
 * Opening a canvas and keeping it live: the snapshot by path (or the
 * device's cache when the network is gone), the recovery base, the session,
 * and the channel of the canvas generation whose announcements make the
 * client read the whole state again and merge it. A 30 s tick and a back-off
 * of 1, 2, 4, 8 and then 15 s reconnect, refresh and deliver after any
 * failure; a move adopts the new path; a deletion ends editing but keeps the
 * device's drafts.
 */

export const CANVAS_TICK_MS = 30_000;
export const CANVAS_RETRY_MAX_MS = 15_000;
export const SESSION_CHANGED = 'Canvas session changed; reopen required';

export interface CanvasConnectionOptions {
  userId: string;
  projectId: string;
  repositoryId: string;
  path: string;
  storage: CanvasStorage;
  newId: () => string;
  fetchByPath: () => Promise<CanvasSnapshot>;
  requireVerifiedOpen?: boolean;
  fetchById: (docId: string) => Promise<CanvasSnapshot>;
  send: (request: CanvasUpdateRequest) => Promise<void>;
  subscribe: CanvasChannelSubscriber;
  isOffline: () => boolean;
  onStatus?: (status: CanvasSaveStatus) => void;
  onSyncError?: (error: Error) => void;
  onDeleted?: () => void;
  onSnapshot?: (snapshot: CanvasSnapshot) => void;
  onPresence?: (participants: number | null) => void;
  selection?: CanvasSelectionCallbacks;
  onRelocated?: (path: string) => void;
}

export interface CanvasConnection {
  session: CanvasSession;
  refresh(): Promise<void>;
  reconnect(): Promise<void>;
  close(): Promise<void>;
  /** The path the canvas has now. */
  path(): string;
}

const asError = (e: unknown) => (e instanceof Error ? e : new Error(String(e)));

/** A changed canvas path the client may adopt. */
export function acceptablePath(path: unknown): path is string {
  if (typeof path !== 'string' || !path.startsWith('docs/') || !path.endsWith('.canvas')) return false;
  if (path.includes('\\') || path.includes('\0')) return false;
  return path.split('/').every((segment) => segment !== '' && !segment.startsWith('.'));
}

export async function openCanvasConnection(o: CanvasConnectionOptions): Promise<CanvasConnection> {
  const syncError = (e: unknown) => o.onSyncError?.(asError(e));
  let path = o.path;
  let cache: CanvasSnapshotCache = openSnapshotCache(o.storage, { userId: o.userId, projectId: o.projectId, repositoryId: o.repositoryId, path });

  // 1-2. The snapshot, or the cached one when the network is gone or the path is no longer known.
  let snapshot: CanvasSnapshot;
  let offline = false;
  let deleted = false;
  try {
    snapshot = await o.fetchByPath();
  } catch (failure) {
    if (o.requireVerifiedOpen) throw failure;
    const offlineNow = o.isOffline();
    if (!offlineNow && !(failure instanceof CanvasNotFoundError)) throw failure;
    const cached = await cache.load();
    if (!cached) throw failure;
    if (offlineNow) {
      deleted = await cache.isDeleted(cached.id);
    } else {
      try {
        await o.fetchById(cached.id);
      } catch (readFailure) {
        if (!(readFailure instanceof CanvasDeletedError)) throw failure;
        await cache.markDeleted(cached.id);
        deleted = true;
      }
      if (!deleted) throw failure;
    }
    snapshot = { ...cached };
    offline = true;
  }

  const { id, generation } = snapshot;
  let cacheSaves: Promise<void> = Promise.resolve();
  const saveToCache = (s: CanvasSnapshot) => {
    const target = cache;
    cacheSaves = cacheSaves.then(() =>
      target.save({ id: s.id, path: s.path, state: s.state, generation: s.generation, revision: s.revision,
        ...(s.pathEpoch !== undefined ? { pathEpoch: s.pathEpoch } : {}), canvas: s.canvas }).catch(syncError));
  };
  // 3-4.
  if (!offline) saveToCache(snapshot);
  const store = openCanvasOutboxStore(o.storage, { userId: o.userId, projectId: o.projectId, docId: id, generation });
  const setBase = (s: CanvasSnapshot) => store.setRecoveryBase({ userId: o.userId, projectId: o.projectId, id, generation,
    repositoryId: o.repositoryId, path: s.path, state: s.state, revision: s.revision, canvas: s.canvas });
  await setBase(snapshot);
  o.onSnapshot?.(snapshot);
  let latest = snapshot;

  let closed = false;
  let ended = false;
  let channel: (() => void) | null = null;
  let retryTimer: ReturnType<typeof setTimeout> | null = null;
  let retries = 0;
  let deletionMark: Promise<void> = Promise.resolve();

  // 5. Nothing leaves the device once the canvas is deleted.
  const session = await CanvasSession.open({
    initialState: base64ToBytes(snapshot.state),
    initialPathEpoch: snapshot.pathEpoch ?? 0,
    store,
    newId: o.newId,
    send: async (entry) => {
      if (deleted) throw new Error('canvas deleted');
      await o.send({ docId: id, generation, operationId: entry.id, update: entry.update, pathEpoch: entry.pathEpoch ?? 0 });
    },
    onStatus: o.onStatus,
    autoFlush: !deleted,
  });

  const stopped = () => closed || deleted || ended;

  const markDeleted = () => {
    if (deleted) return;
    deleted = true;
    deletionMark = cache.markDeleted(id).catch(syncError);
    channel?.();
    channel = null;
    if (retryTimer) clearTimeout(retryTimer);
    retryTimer = null;
    o.onDeleted?.();
  };

  const endLive = (error: Error) => {
    ended = true;
    channel?.();
    channel = null;
    if (retryTimer) clearTimeout(retryTimer);
    retryTimer = null;
    throw error;
  };

  async function refreshOnce(): Promise<void> {
    let answer: CanvasSnapshot;
    try {
      answer = await o.fetchById(id);
    } catch (e) {
      if (e instanceof CanvasDeletedError) {
        markDeleted();
        return;
      }
      throw e;
    }
    if (stopped()) return;
    const epoch = answer.pathEpoch ?? 0;
    const moved = answer.path !== path;
    if (answer.id !== id || answer.generation !== generation || !Number.isSafeInteger(epoch) || epoch < session.getPathEpoch()
      || (moved && !acceptablePath(answer.path))) {
      endLive(new Error(SESSION_CHANGED));
    }
    if (moved) cache = openSnapshotCache(o.storage, { userId: o.userId, projectId: o.projectId, repositoryId: o.repositoryId, path: answer.path });
    // The merge comes first so the peer's change shows at once; the device records follow.
    session.applyRemote(base64ToBytes(answer.state));
    session.advancePathEpoch(epoch);
    latest = answer;
    await setBase(answer);
    saveToCache(answer);
    if (moved) {
      path = answer.path;
      o.onRelocated?.(path);
    }
    o.onSnapshot?.(answer);
    offline = false;
  }

  let refreshing: Promise<void> | null = null;
  let refreshAgain = false;
  function refresh(): Promise<void> {
    if (stopped()) return Promise.resolve();
    if (refreshing) {
      refreshAgain = true;
      return refreshing;
    }
    const run = (async () => {
      do {
        refreshAgain = false;
        await refreshOnce();
      } while (refreshAgain && !stopped());
    })();
    refreshing = run;
    run.then(() => (refreshing = null), () => (refreshing = null));
    return run;
  }

  const deliver = () => (closed || deleted ? Promise.resolve() : session.flush());

  function scheduleRetry(): void {
    if (retryTimer || stopped()) return;
    const delay = Math.min(1000 * 2 ** retries, CANVAS_RETRY_MAX_MS);
    retries += 1;
    retryTimer = setTimeout(() => {
      retryTimer = null;
      reconnect().catch(syncError);
    }, delay);
  }

  async function reconnectOnce(): Promise<void> {
    if (stopped()) return;
    if (!channel) {
      const attempt = { live: false, dropped: false };
      let close: () => void;
      try {
        close = await joinWithDeadline(() => o.subscribe(id, generation, {
          onChange: () => {
            refresh().then(deliver).catch(syncError);
          },
          onDisconnect: () => {
            if (!attempt.live) {
              attempt.dropped = true;
              return;
            }
            if (channel === close) channel = null;
            if (!deleted) syncError(new Error('Canvas channel disconnected'));
            scheduleRetry();
          },
          onDeleted: markDeleted,
          onPresence: o.onPresence,
          selection: o.selection,
        }));
      } catch (e) {
        scheduleRetry();
        throw e;
      }
      if (stopped()) {
        close();
        return;
      }
      if (attempt.dropped) {
        close();
        scheduleRetry();
        throw new Error('Canvas channel disconnected');
      }
      attempt.live = true;
      channel = close;
      retries = 0;
    }
    try {
      await refresh();
      await deliver();
    } catch (e) {
      scheduleRetry();
      throw e;
    }
  }

  let reconnectChain: Promise<void> = Promise.resolve();
  function reconnect(): Promise<void> {
    if (stopped()) return Promise.resolve();
    const run = reconnectChain.then(reconnectOnce, reconnectOnce);
    reconnectChain = run.catch(() => undefined);
    return run;
  }

  // 6-7.
  if (deleted) o.onDeleted?.();
  if (!offline) reconnect().catch(syncError);
  const tick = setInterval(() => {
    reconnect().catch(syncError);
  }, CANVAS_TICK_MS);

  return {
    session,
    refresh,
    reconnect,
    path: () => path,
    async close() {
      if (closed) return;
      closed = true;
      clearInterval(tick);
      if (retryTimer) clearTimeout(retryTimer);
      retryTimer = null;
      channel?.();
      channel = null;
      // What the document holds now (delivered edits whose announcement never came back included)
      // becomes the device's state of this canvas, so a window opened offline later starts from it.
      const held = session.closed ? null : bytesToBase64(Y.encodeStateAsUpdate(session.doc));
      try {
        await session.close();
        if (held !== null) {
          const kept = { ...latest, path, state: held };
          saveToCache(kept);
          await setBase(kept).catch(syncError);
        }
      } finally {
        await cacheSaves;
        await deletionMark;
      }
    },
  };
}
