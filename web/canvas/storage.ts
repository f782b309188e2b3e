import { createStore, get, keys, set, update, type UseStore } from 'idb-keyval';
import * as Y from 'yjs';
import { checkCanvasDocument, type CanvasDocument } from '../app/canvas/format';

/**
 * Device storage of open canvases: text values in the front end's IndexedDB
 * database "keyval-store", object store "keyval" (beside the persisted query
 * cache). Holds each canvas generation's outbox of undelivered updates and
 * its recovery base, and per canvas path the last snapshot the service gave
 * with the older ones and deletion marks. Stored values that break the
 * formats make the reading operation fail; nothing here repairs them.
 */

export interface CanvasStorage {
  /** Every text key; absent on a storage that cannot list its keys. */
  keys?(): Promise<string[]>;
  get(key: string): Promise<string | null>;
  set(key: string, value: string): Promise<void>;
  /** Read, compute and write in one indivisible step; absent on a storage without one. */
  update?(key: string, compute: (old: string | null) => string): Promise<void>;
}

export const CANVAS_DB = 'keyval-store';
export const CANVAS_OBJECT_STORE = 'keyval';
export const OUTBOX_PREFIX = 'vexlor.canvas.outbox:';
export const RECOVERY_BASE_PREFIX = 'vexlor.canvas.recovery-base:';
export const SNAPSHOT_PREFIX = 'vexlor.canvas.snapshot:';
export const DELETED_PREFIX = 'vexlor.canvas.deleted:';

const NOT_APPLIED = 'Canvas storage update was not applied';

function textValue(value: unknown): string | null {
  if (value === undefined || value === null) return null;
  if (typeof value !== 'string') throw new Error('Invalid canvas storage value');
  return value;
}

/** The IndexedDB storage; `store` defaults to a connection of its own to "keyval-store"/"keyval". */
export function canvasStorage(store: UseStore = createStore(CANVAS_DB, CANVAS_OBJECT_STORE)): CanvasStorage {
  return {
    async keys() {
      return (await keys(store)).filter((k): k is string => typeof k === 'string');
    },
    async get(key) {
      return textValue(await get(key, store));
    },
    set: (key, value) => set(key, value, store),
    async update(key, compute) {
      let produced = false;
      await update<unknown>(key, (old) => {
        const next = compute(textValue(old));
        if (typeof next !== 'string') throw new Error(NOT_APPLIED);
        produced = true;
        return next;
      }, store);
      if (!produced) throw new Error(NOT_APPLIED);
    },
  };
}

const queues = new WeakMap<CanvasStorage, Map<string, Promise<unknown>>>();

/**
 * One read-compute-write of a key: the storage's own atomic update, or, for a
 * storage without one, steps queued per storage and key so they run one
 * after the other.
 */
export function updateAtomically(storage: CanvasStorage, key: string, compute: (old: string | null) => string): Promise<void> {
  if (storage.update) return storage.update(key, compute);
  let perKey = queues.get(storage);
  if (!perKey) queues.set(storage, (perKey = new Map()));
  const previous = perKey.get(key) ?? Promise.resolve();
  const step = previous.catch(() => undefined).then(async () => {
    const next = compute(await storage.get(key));
    if (typeof next !== 'string') throw new Error(NOT_APPLIED);
    await storage.set(key, next);
  });
  perKey.set(key, step);
  void step.finally(() => {
    if (perKey!.get(key) === step) perKey!.delete(key);
  }).catch(() => undefined);
  return step;
}

/** A storage in memory (no atomic update of its own), for tools and tests. */
export function memoryCanvasStorage(initial: Record<string, string> = {}): CanvasStorage & { data: Map<string, string> } {
  const data = new Map(Object.entries(initial));
  return {
    data,
    keys: async () => [...data.keys()],
    get: async (key) => data.get(key) ?? null,
    set: async (key, value) => void data.set(key, value),
  };
}

// ---- values ----

const BASE64 = /^[A-Za-z0-9+/]+={0,2}$/;
const isBase64 = (v: unknown): v is string => typeof v === 'string' && v.length > 0 && v.length % 4 === 0 && BASE64.test(v);
const nonEmpty = (v: unknown): v is string => typeof v === 'string' && v.length > 0;
const count = (v: unknown): v is number => Number.isSafeInteger(v) && (v as number) >= 0;
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

function validCanvas(value: unknown): CanvasDocument | null {
  try {
    return checkCanvasDocument(JSON.parse(JSON.stringify(value)));
  } catch {
    return null;
  }
}

export interface CanvasOutboxEntry {
  id: string;
  update: string;
  pathEpoch?: number;
}

export interface CanvasOutboxScope {
  userId: string;
  projectId: string;
  docId: string;
  generation: number;
}

export interface CanvasRecoveryBase {
  userId: string;
  projectId: string;
  id: string;
  generation: number;
  repositoryId: string;
  path: string;
  state: string;
  revision: number;
  canvas: CanvasDocument;
  paths?: string[];
}

function checkEntry(value: unknown): CanvasOutboxEntry {
  if (!isObject(value) || !nonEmpty(value.id) || !isBase64(value.update) || (value.pathEpoch !== undefined && !count(value.pathEpoch))) {
    throw new Error('Invalid canvas outbox entry');
  }
  return { id: value.id, update: value.update, ...(value.pathEpoch !== undefined ? { pathEpoch: value.pathEpoch } : {}) };
}

/** The entries of a stored outbox value (absent is empty). */
export function parseOutbox(text: string | null): CanvasOutboxEntry[] {
  if (text === null) return [];
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw new Error('Invalid canvas outbox');
  }
  if (!Array.isArray(value)) throw new Error('Invalid canvas outbox');
  const ids = new Set<string>();
  return value.map((item) => {
    const entry = checkEntry(item);
    if (ids.has(entry.id)) throw new Error('Invalid canvas outbox entry');
    ids.add(entry.id);
    return entry;
  });
}

function outboxText(entries: CanvasOutboxEntry[]): string {
  const ids = new Set<string>();
  for (const entry of entries) {
    checkEntry(entry);
    if (ids.has(entry.id)) throw new Error('Invalid canvas outbox entry');
    ids.add(entry.id);
  }
  return JSON.stringify(entries.map((e) => ({ id: e.id, update: e.update, ...(e.pathEpoch !== undefined ? { pathEpoch: e.pathEpoch } : {}) })));
}

export function checkRecoveryBase(value: unknown, scope?: CanvasOutboxScope): CanvasRecoveryBase {
  const fail = () => new Error('Invalid canvas recovery base');
  if (!isObject(value) || !nonEmpty(value.userId) || !nonEmpty(value.projectId) || !nonEmpty(value.id) || !count(value.generation)) throw fail();
  if (scope && (value.userId !== scope.userId || value.projectId !== scope.projectId || value.id !== scope.docId || value.generation !== scope.generation)) throw fail();
  if (!nonEmpty(value.repositoryId) || !nonEmpty(value.path) || !isBase64(value.state) || !count(value.revision)) throw fail();
  const canvas = validCanvas(value.canvas);
  if (!canvas) throw fail();
  if (value.paths !== undefined && (!Array.isArray(value.paths) || !value.paths.every(nonEmpty))) throw fail();
  return {
    userId: value.userId, projectId: value.projectId, id: value.id, generation: value.generation, repositoryId: value.repositoryId,
    path: value.path, state: value.state, revision: value.revision, canvas,
    ...(value.paths !== undefined ? { paths: [...(value.paths as string[])] } : {}),
  };
}

function parseStoredBase(text: string | null, scope: CanvasOutboxScope): CanvasRecoveryBase | null {
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw new Error('Invalid canvas recovery base');
  }
  return checkRecoveryBase(value, scope);
}

export const outboxScopeKey = (scope: CanvasOutboxScope) => JSON.stringify([scope.userId, scope.projectId, scope.docId, scope.generation]);

function checkOutboxScope(scope: CanvasOutboxScope): void {
  if (!nonEmpty(scope.userId) || !nonEmpty(scope.projectId) || !nonEmpty(scope.docId) || !count(scope.generation)) {
    throw new Error('Invalid canvas outbox scope');
  }
}

export interface CanvasOutboxStore {
  readonly scope: CanvasOutboxScope;
  load(): Promise<CanvasOutboxEntry[]>;
  save(entries: CanvasOutboxEntry[]): Promise<void>;
  update(compute: (entries: CanvasOutboxEntry[]) => CanvasOutboxEntry[]): Promise<void>;
  setRecoveryBase(base: CanvasRecoveryBase): Promise<void>;
  recoveryBase(): Promise<CanvasRecoveryBase | null>;
}

function distinct(paths: Array<string | undefined>): string[] {
  const out: string[] = [];
  for (const p of paths) if (p !== undefined && !out.includes(p)) out.push(p);
  return out;
}

export function openCanvasOutboxStore(storage: CanvasStorage, scope: CanvasOutboxScope): CanvasOutboxStore {
  checkOutboxScope(scope);
  const s = outboxScopeKey(scope);
  const outboxKey = OUTBOX_PREFIX + s;
  const baseKey = RECOVERY_BASE_PREFIX + s;
  return {
    scope,
    load: async () => parseOutbox(await storage.get(outboxKey)),
    save: (entries) => storage.set(outboxKey, outboxText(entries)),
    update: (compute) => updateAtomically(storage, outboxKey, (old) => outboxText(compute(parseOutbox(old)))),
    recoveryBase: async () => parseStoredBase(await storage.get(baseKey), scope),
    async setRecoveryBase(next) {
      const drafts = parseOutbox(await storage.get(outboxKey));
      const checked = checkRecoveryBase(next, scope);
      await updateAtomically(storage, baseKey, (old) => {
        const stored = parseStoredBase(old, scope);
        if (!stored) return JSON.stringify(checked);
        if (stored.repositoryId !== checked.repositoryId) throw new Error('Canvas recovery scope changed');
        const merged = Y.mergeUpdates([base64ToBytes(stored.state), base64ToBytes(checked.state)]);
        const paths = distinct([stored.path, ...(stored.paths ?? []), checked.path, ...(checked.paths ?? [])]);
        const fields = drafts.length > 0 ? stored : checked;
        return JSON.stringify({ ...fields, state: bytesToBase64(merged), paths });
      });
    },
  };
}

// ---- snapshot cache ----

export interface CanvasSnapshotScope {
  userId: string;
  projectId: string;
  repositoryId: string;
  path: string;
}

export interface CachedCanvasSnapshot {
  id: string;
  path: string;
  state: string;
  generation: number;
  revision: number;
  pathEpoch?: number;
  canvas: CanvasDocument;
}

export interface CanvasSnapshotCache {
  load(): Promise<CachedCanvasSnapshot | null>;
  loadCandidates(): Promise<CachedCanvasSnapshot[]>;
  save(record: CachedCanvasSnapshot): Promise<void>;
  isDeleted(docId: string): Promise<boolean>;
  markDeleted(docId: string): Promise<void>;
}

function checkCached(value: unknown, path: string): CachedCanvasSnapshot {
  const fail = () => new Error('Invalid cached canvas');
  if (!isObject(value) || !nonEmpty(value.id) || value.path !== path || !isBase64(value.state)) throw fail();
  if (!count(value.generation) || !count(value.revision) || (value.pathEpoch !== undefined && !count(value.pathEpoch))) throw fail();
  const canvas = validCanvas(value.canvas);
  if (!canvas) throw fail();
  return { id: value.id, path, state: value.state, generation: value.generation, revision: value.revision,
    ...(value.pathEpoch !== undefined ? { pathEpoch: value.pathEpoch } : {}), canvas };
}

function parseCache(text: string | null, path: string): CachedCanvasSnapshot[] {
  if (text === null) return [];
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw new Error('Invalid cached canvas');
  }
  const current = checkCached(value, path);
  const older = (value as Record<string, unknown>).recoverySnapshots;
  if (older !== undefined && !Array.isArray(older)) throw new Error('Invalid cached canvas history');
  const all = [current, ...((older as unknown[] | undefined) ?? []).map((r) => checkCached(r, path))];
  const seen = new Set<string>();
  for (const r of all) {
    const identity = JSON.stringify([r.id, r.generation]);
    if (seen.has(identity)) throw new Error('Duplicate cached canvas identity');
    seen.add(identity);
  }
  return all;
}

export function snapshotScopeKey(scope: CanvasSnapshotScope): string {
  return JSON.stringify([scope.userId, scope.projectId, scope.repositoryId, scope.path]);
}

export function openSnapshotCache(storage: CanvasStorage, scope: CanvasSnapshotScope): CanvasSnapshotCache {
  if (!nonEmpty(scope.userId) || !nonEmpty(scope.projectId) || !nonEmpty(scope.repositoryId) || !nonEmpty(scope.path)) {
    throw new Error('Invalid canvas snapshot scope');
  }
  const key = SNAPSHOT_PREFIX + snapshotScopeKey(scope);
  const deletedKey = (docId: string) => DELETED_PREFIX + JSON.stringify([scope.userId, scope.projectId, scope.repositoryId, docId]);
  return {
    load: async () => parseCache(await storage.get(key), scope.path)[0] ?? null,
    loadCandidates: async () => parseCache(await storage.get(key), scope.path),
    save: (record) => updateAtomically(storage, key, (old) => {
      const next = checkCached(record, scope.path);
      const candidates = parseCache(old, scope.path);
      const same = candidates.find((c) => c.id === next.id && c.generation === next.generation);
      const current = same && same.revision > next.revision ? same : next;
      const others = candidates.filter((c) => !(c.id === next.id && c.generation === next.generation));
      return JSON.stringify({ ...current, recoverySnapshots: others });
    }),
    isDeleted: async (docId) => (await storage.get(deletedKey(docId))) === '1',
    markDeleted: (docId) => storage.set(deletedKey(docId), '1'),
  };
}

// ---- base64 (standard alphabet with padding) ----

const SLICE = 0x8000;

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += SLICE) binary += String.fromCharCode(...bytes.subarray(i, i + SLICE));
  return btoa(binary);
}

export function base64ToBytes(text: string): Uint8Array {
  const binary = atob(text);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}
