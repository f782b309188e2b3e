import { useCallback, useEffect, useRef, useState } from 'react';
import * as Y from 'yjs';
import { canvasExportFileName, CANVAS_EXPORT_MEDIA_TYPE, exportCanvasJson, parseCanvasJson, type CanvasDocument } from '../app/canvas/format';
import { SAVED_ADDRESS_KEPT_MS } from '../app/files/save';
import {
  listCanvasRecovery, lookupCanvasSnapshot, migrateLegacyCanvas, recoverCanvas, recoverCanvasState, reviewLegacyCanvas,
  type CanvasRecovery, type CanvasRecoveryCandidate, type CanvasRecoveryScope, type CanvasRecoveryState, type LegacyCanvasReview,
} from '../app/canvas/service';
import { META_MAP, readCanvas } from './model';
import {
  base64ToBytes, OUTBOX_PREFIX, openCanvasOutboxStore, openSnapshotCache, type CanvasOutboxEntry, type CanvasRecoveryBase, type CanvasStorage,
} from './storage';

/**
 * Getting unsent edits back when a canvas cannot be opened, was deleted or
 * was replaced: a document is rebuilt from what the device kept (a cached
 * snapshot or recovery base plus the outbox) or from the service's drafts,
 * and offered as a file to download. Recovery never writes into a canvas
 * and never deletes anything from the device.
 */

export const MAX_RECOVERY_ENTRIES = 5_000;
export const MAX_RECOVERY_CHARS = 6_000_000;
export const MAX_RECOVERY_JSON = 1_000_000;

export interface DeviceDraftCandidate {
  id: string;
  generation: number;
  revision: number;
  pendingCount: number;
  legacy: boolean;
}

export interface RecoveryResult {
  canvas: CanvasDocument;
  pendingCount: number;
}

export interface RecoveryScope {
  userId: string;
  projectId: string;
  repositoryId: string;
  path: string;
}

interface OutboxBase {
  base: CanvasRecoveryBase;
  entries: CanvasOutboxEntry[];
}

async function outboxKeys(storage: CanvasStorage, userId: string, projectId: string): Promise<Array<{ docId: string; generation: number }>> {
  if (!storage.keys) throw new Error('Canvas key enumeration unavailable');
  const out: Array<{ docId: string; generation: number }> = [];
  for (const key of await storage.keys()) {
    if (!key.startsWith(OUTBOX_PREFIX)) continue;
    let parts: unknown;
    try {
      parts = JSON.parse(key.slice(OUTBOX_PREFIX.length));
    } catch {
      continue;
    }
    if (!Array.isArray(parts) || parts.length !== 4 || parts[0] !== userId || parts[1] !== projectId) continue;
    const [, , docId, generation] = parts as unknown[];
    if (typeof docId !== 'string' || docId === '' || !Number.isSafeInteger(generation) || (generation as number) < 0) continue;
    out.push({ docId, generation: generation as number });
  }
  return out;
}

const basePaths = (base: CanvasRecoveryBase) => [base.path, ...(base.paths ?? [])];
const baseFits = (base: CanvasRecoveryBase | null, scope: RecoveryScope) =>
  base !== null && base.repositoryId === scope.repositoryId && basePaths(base).includes(scope.path);

/** The device outboxes (non-empty) whose recovery base belongs to this repository and path. */
export async function findOutboxBases(storage: CanvasStorage, scope: RecoveryScope): Promise<OutboxBase[]> {
  const found: OutboxBase[] = [];
  for (const { docId, generation } of await outboxKeys(storage, scope.userId, scope.projectId)) {
    const store = openCanvasOutboxStore(storage, { userId: scope.userId, projectId: scope.projectId, docId, generation });
    const entries = await store.load();
    if (entries.length === 0) continue;
    const base = await store.recoveryBase();
    if (base && baseFits(base, scope)) found.push({ base, entries });
  }
  return found;
}

/** The device outboxes of one canvas, as candidates known only through the service. */
export async function findOutboxesOfCanvas(storage: CanvasStorage, scope: RecoveryScope, docId: string): Promise<DeviceDraftCandidate[]> {
  const out: DeviceDraftCandidate[] = [];
  for (const key of await outboxKeys(storage, scope.userId, scope.projectId)) {
    if (key.docId !== docId) continue;
    const entries = await openCanvasOutboxStore(storage, { userId: scope.userId, projectId: scope.projectId, docId, generation: key.generation }).load();
    if (entries.length > 0) out.push({ id: docId, generation: key.generation, revision: 0, pendingCount: entries.length, legacy: true });
  }
  return out;
}

const sameCandidate = (a: { id: string; generation: number }, b: { id: string; generation: number }) => a.id === b.id && a.generation === b.generation;

/** The cached snapshots of the path (current, then older), then the outbox bases not already listed. */
export async function listDeviceDraftCandidates(storage: CanvasStorage, scope: RecoveryScope): Promise<DeviceDraftCandidate[]> {
  const cached = await openSnapshotCache(storage, scope).loadCandidates();
  const out: DeviceDraftCandidate[] = [];
  for (const record of cached) {
    const entries = await openCanvasOutboxStore(storage, { userId: scope.userId, projectId: scope.projectId, docId: record.id, generation: record.generation }).load();
    out.push({ id: record.id, generation: record.generation, revision: record.revision, pendingCount: entries.length, legacy: false });
  }
  if (storage.keys) {
    for (const { base, entries } of await findOutboxBases(storage, scope)) {
      if (out.some((c) => sameCandidate(c, base))) continue;
      out.push({ id: base.id, generation: base.generation, revision: base.revision, pendingCount: entries.length, legacy: false });
    }
  }
  return out;
}

/** A scratch document of the states and updates in order; the limits, the dependencies and the metadata are checked. */
function rebuild(states: string[], entries: CanvasOutboxEntry[]): RecoveryResult {
  if (entries.length > MAX_RECOVERY_ENTRIES) throw new Error('Canvas recovery too large');
  const size = states.reduce((n, s) => n + s.length, 0) + entries.reduce((n, e) => n + e.update.length, 0);
  if (size > MAX_RECOVERY_CHARS) throw new Error('Canvas recovery too large');
  const doc = new Y.Doc();
  try {
    for (const state of states) Y.applyUpdate(doc, base64ToBytes(state));
    for (const entry of entries) Y.applyUpdate(doc, base64ToBytes(entry.update));
    const meta = doc.getMap(META_MAP);
    if (doc.store.pendingStructs !== null || doc.store.pendingDs !== null || meta.get('initialized') !== true || meta.get('schemaVersion') !== 1) {
      throw new Error('Canvas recovery dependencies unavailable');
    }
    const canvas = readCanvas(doc);
    if (JSON.stringify(canvas).length > MAX_RECOVERY_JSON) throw new Error('Canvas recovery too large');
    return { canvas, pendingCount: entries.length };
  } finally {
    doc.destroy();
  }
}

/** Rebuilds the chosen device candidate (or the first one): its state, the fitting base, every outbox update. */
export async function rebuildDeviceDraft(storage: CanvasStorage, scope: RecoveryScope, choice?: { id: string; generation: number }): Promise<RecoveryResult | null> {
  const candidates = await listDeviceDraftCandidates(storage, scope);
  const candidate = choice ? candidates.find((c) => sameCandidate(c, choice)) : candidates[0];
  if (!candidate) return null;
  const store = openCanvasOutboxStore(storage, { userId: scope.userId, projectId: scope.projectId, docId: candidate.id, generation: candidate.generation });
  const entries = await store.load();
  const base = await store.recoveryBase();
  const cached = (await openSnapshotCache(storage, scope).loadCandidates()).find((r) => sameCandidate(r, candidate));
  const states: string[] = [];
  const own = cached?.state ?? (baseFits(base, scope) ? base!.state : null);
  if (own !== null) states.push(own);
  if (base && baseFits(base, scope) && base.state !== own) states.push(base.state);
  return rebuild(states, entries);
}

/** Rebuilds a candidate known only through the service: its recovery state is the only base. */
export async function rebuildFromServerState(
  storage: CanvasStorage,
  scope: RecoveryScope,
  candidate: DeviceDraftCandidate,
  recoverState: (docId: string) => Promise<CanvasRecoveryState | null>,
): Promise<RecoveryResult | null> {
  const answer = await recoverState(candidate.id);
  if (!answer) return null;
  const generationFits = answer.generation === candidate.generation || (answer.deleted && answer.generation === candidate.generation + 1);
  if (answer.id !== candidate.id || answer.path !== scope.path || !generationFits) throw new Error('Canvas recovery generation mismatch');
  const entries = await openCanvasOutboxStore(storage, { userId: scope.userId, projectId: scope.projectId, docId: candidate.id, generation: candidate.generation }).load();
  if (entries.length === 0) return null;
  return rebuild([answer.state], entries);
}

/** Offers a document as a download: two-space JSON named after the path's last segment. */
export function downloadCanvas(canvas: CanvasDocument, path: string): void {
  const url = URL.createObjectURL(new Blob([exportCanvasJson(canvas)], { type: CANVAS_EXPORT_MEDIA_TYPE }));
  const link = document.createElement('a');
  link.href = url;
  link.download = canvasExportFileName(path);
  link.click();
  setTimeout(() => URL.revokeObjectURL(url), SAVED_ADDRESS_KEPT_MS);
}

// ---- the recovery section's state ----

export interface CanvasRecoveryDeps {
  recoverState: (docId: string, scope: CanvasRecoveryScope) => Promise<CanvasRecoveryState | null>;
  recover: (docId: string, scope: CanvasRecoveryScope) => Promise<CanvasRecovery | null>;
  listRecovery: (scope: CanvasRecoveryScope, after?: string) => Promise<{ candidates: CanvasRecoveryCandidate[]; nextCursor: string | null }>;
  lookupId: (repositoryId: string, path: string) => Promise<string>;
}

const SERVICE: CanvasRecoveryDeps = {
  recoverState: recoverCanvasState,
  recover: recoverCanvas,
  listRecovery: listCanvasRecovery,
  lookupId: async (repositoryId, path) => (await lookupCanvasSnapshot(repositoryId, path)).id,
};

const asError = (e: unknown) => (e instanceof Error ? e : new Error(String(e)));

export interface UseCanvasRecoveryArgs extends RecoveryScope {
  storage: CanvasStorage;
  deps?: CanvasRecoveryDeps;
}

export function useCanvasRecovery({ userId, projectId, repositoryId, path, storage, deps = SERVICE }: UseCanvasRecoveryArgs) {
  const scopeKey = JSON.stringify([userId, projectId, repositoryId, path]);
  const [local, setLocal] = useState<{ busy: boolean; error: Error | null; candidates: DeviceDraftCandidate[]; recovery: RecoveryResult | null }>(
    { busy: false, error: null, candidates: [], recovery: null });
  const [server, setServer] = useState<{ busy: boolean; error: Error | null; candidates: CanvasRecoveryCandidate[]; hasMore: boolean; cursor: string | null; recovery: CanvasRecovery | null }>(
    { busy: false, error: null, candidates: [], hasMore: false, cursor: null, recovery: null });
  const localSeq = useRef(0);
  const serverSeq = useRef(0);
  const scopeRef = useRef(scopeKey);
  scopeRef.current = scopeKey;

  useEffect(() => {
    localSeq.current += 1;
    serverSeq.current += 1;
    setLocal({ busy: false, error: null, candidates: [], recovery: null });
    setServer({ busy: false, error: null, candidates: [], hasMore: false, cursor: null, recovery: null });
  }, [scopeKey]);

  const scope: RecoveryScope = { userId, projectId, repositoryId, path };
  const serviceScope: CanvasRecoveryScope = { projectId, repositoryId, path, expectedUserId: userId };

  /** Runs a request of one kind; its answer is dropped after a newer request or a change of scope. */
  const guarded = (seq: { current: number }) => {
    const mine = ++seq.current;
    const key = scopeRef.current;
    return () => seq.current === mine && scopeRef.current === key;
  };

  const rebuildCandidate = async (candidate: DeviceDraftCandidate) => {
    const result = candidate.legacy
      ? await rebuildFromServerState(storage, scope, candidate, (id) => deps.recoverState(id, serviceScope))
      : await rebuildDeviceDraft(storage, scope, candidate);
    if (!result) throw new Error('No cached canvas');
    return result;
  };

  const loadLocal = useCallback(async () => {
    const current = guarded(localSeq);
    setLocal((s) => ({ ...s, busy: true, error: null }));
    try {
      const candidates = await listDeviceDraftCandidates(storage, scope);
      const add = (more: DeviceDraftCandidate[]) => {
        for (const c of more) if (!candidates.some((k) => sameCandidate(k, c))) candidates.push(c);
      };
      try {
        const seen = new Set<string>();
        let after: string | undefined;
        do {
          const page = await deps.listRecovery(serviceScope, after);
          for (const c of page.candidates) add(await findOutboxesOfCanvas(storage, scope, c.id));
          if (page.nextCursor !== null && seen.has(page.nextCursor)) throw new Error('Invalid canvas recovery cursor');
          if (page.nextCursor !== null) seen.add(page.nextCursor);
          after = page.nextCursor ?? undefined;
        } while (after !== undefined);
      } catch {
        // Offline, or no key enumeration: the service's drafts add nothing.
      }
      try {
        add(await findOutboxesOfCanvas(storage, scope, await deps.lookupId(repositoryId, path)));
      } catch {
        // The same.
      }
      if (candidates.length === 0) throw new Error('No cached canvas');
      let recovery: RecoveryResult | null = null;
      if (candidates.length === 1) recovery = await rebuildCandidate(candidates[0]);
      if (current()) setLocal({ busy: false, error: null, candidates, recovery });
    } catch (e) {
      if (current()) setLocal({ busy: false, error: asError(e), candidates: [], recovery: null });
    }
  }, [scopeKey, storage, deps]); // eslint-disable-line react-hooks/exhaustive-deps

  const selectLocal = useCallback(async (id: string, generation: number) => {
    const candidate = local.candidates.find((c) => c.id === id && c.generation === generation);
    if (!candidate) return;
    const current = guarded(localSeq);
    setLocal((s) => ({ ...s, busy: true, error: null }));
    try {
      const recovery = await rebuildCandidate(candidate);
      if (current()) setLocal((s) => ({ ...s, busy: false, recovery }));
    } catch (e) {
      if (current()) setLocal((s) => ({ ...s, busy: false, error: asError(e) }));
    }
  }, [local.candidates, scopeKey, storage, deps]); // eslint-disable-line react-hooks/exhaustive-deps

  const load = useCallback(async () => {
    const current = guarded(serverSeq);
    setServer((s) => ({ ...s, busy: true, error: null }));
    try {
      const page = await deps.listRecovery(serviceScope);
      if (page.candidates.length === 0) throw new Error('No canvas recovery');
      if (current()) setServer({ busy: false, error: null, candidates: page.candidates, hasMore: page.nextCursor !== null, cursor: page.nextCursor, recovery: null });
    } catch (e) {
      if (current()) setServer({ busy: false, error: asError(e), candidates: [], hasMore: false, cursor: null, recovery: null });
    }
  }, [scopeKey, deps]); // eslint-disable-line react-hooks/exhaustive-deps

  const select = useCallback(async (id: string) => {
    if (server.busy) return;
    const current = guarded(serverSeq);
    setServer((s) => ({ ...s, busy: true, error: null }));
    try {
      const recovery = await deps.recover(id, serviceScope);
      if (!recovery) throw new Error('Canvas recovery unavailable');
      if (current()) setServer((s) => ({ ...s, busy: false, recovery }));
    } catch (e) {
      if (current()) setServer((s) => ({ ...s, busy: false, error: asError(e) }));
    }
  }, [server.busy, scopeKey, deps]); // eslint-disable-line react-hooks/exhaustive-deps

  const loadMore = useCallback(async () => {
    if (server.busy || !server.cursor) return;
    const current = guarded(serverSeq);
    const known = server.candidates;
    setServer((s) => ({ ...s, busy: true, error: null }));
    try {
      const page = await deps.listRecovery(serviceScope, server.cursor);
      if (page.candidates.some((c) => known.some((k) => k.id === c.id))) throw new Error('Invalid canvas recovery list');
      if (current()) setServer((s) => ({ ...s, busy: false, candidates: [...known, ...page.candidates], hasMore: page.nextCursor !== null, cursor: page.nextCursor }));
    } catch (e) {
      if (current()) setServer((s) => ({ ...s, busy: false, error: asError(e) }));
    }
  }, [server.busy, server.cursor, server.candidates, scopeKey, deps]); // eslint-disable-line react-hooks/exhaustive-deps

  return {
    load, select, loadMore, recovery: server.recovery, busy: server.busy, error: server.error, candidates: server.candidates, hasMore: server.hasMore,
    loadLocal, selectLocal, localRecovery: local.recovery, localBusy: local.busy, localError: local.error, localCandidates: local.candidates,
  };
}

// ---- legacy sessions ----

export const LEGACY_ERROR = 'Review failed or the canvas changed. Refresh and review again.';
export const LEGACY_INVALID = 'Enter a valid JSON Canvas.';

export interface LegacyReviewState {
  review: LegacyCanvasReview;
  localText: string;
  remoteText: string;
  /** The editable result; starts as the old draft. */
  resultText: string;
}

/** Parses the edited result; null for text that is not a valid canvas. */
export function parseLegacyResult(text: string): CanvasDocument | null {
  try {
    return parseCanvasJson(text);
  } catch {
    return null;
  }
}

export function useLegacyCanvasReview(userId: string, path: string, prepare: (docId: string) => Promise<void>) {
  const [review, setReview] = useState<LegacyReviewState | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const lastId = useRef<string | null>(null);

  const open = useCallback(async (docId: string) => {
    lastId.current = docId;
    setBusy(true);
    setError(null);
    try {
      await prepare(docId);
      const r = await reviewLegacyCanvas(docId, path, userId);
      const localText = JSON.stringify(r.localCanvas, null, 2);
      setReview({ review: r, localText, remoteText: JSON.stringify(r.remoteCanvas, null, 2), resultText: localText });
    } catch {
      setError(LEGACY_ERROR);
    } finally {
      setBusy(false);
    }
  }, [path, userId, prepare]);

  const resolve = useCallback(async (result: CanvasDocument): Promise<string | undefined> => {
    if (!review) return undefined;
    setBusy(true);
    setError(null);
    try {
      await prepare(review.review.docId);
      return await migrateLegacyCanvas(review.review, result, userId);
    } catch {
      setError(LEGACY_ERROR);
      return undefined;
    } finally {
      setBusy(false);
    }
  }, [review, userId, prepare]);

  const close = useCallback(() => {
    if (busy) return;
    setReview(null);
    setError(null);
  }, [busy]);

  return { open, resolve, close, review, busy, error, refresh: () => (lastId.current ? open(lastId.current) : Promise.resolve()) };
}
