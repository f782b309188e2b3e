import { randomId } from '../../app/ids/random-id';
import { decodeBase64, encodeBase64, isBase64, isUpdateMetadata, type UpdateMetadata } from './codecs';
import type { OutboxStorage } from './outbox-storage';

// The document outbox: every edit of a cloud document is stored before it is sent and leaves only
// once the cloud confirmed it, oldest first. Each stored entry is a complete document state, so a
// newer entry replaces the unsent ones made for the same path and epoch.

export const OUTBOX_KEY_PREFIX = 'vexlor.document.outbox:';
export const UNRESOLVED_PREFIX = 'unresolved-v1:';

export interface OutboxScope {
  userId: string;
  projectId: string;
  docId: string;
}

export interface StoredEntry {
  id: string;
  update: string;
  metadata?: UpdateMetadata;
}

export interface PendingEntry {
  id: string;
  update: Uint8Array;
  metadata?: UpdateMetadata;
}

export type OutboxSend = (update: Uint8Array, metadata: UpdateMetadata | undefined) => Promise<void>;

export function outboxKey(scope: OutboxScope): string {
  const parts = [scope.userId, scope.projectId, scope.docId];
  if (!parts.every((p) => typeof p === 'string' && p !== '')) throw new Error('Invalid document outbox scope');
  return OUTBOX_KEY_PREFIX + JSON.stringify(parts);
}

export const unresolvedDocId = (repositoryId: string, path: string) => UNRESOLVED_PREFIX + JSON.stringify([repositoryId, path]);

function invalid(): never {
  throw new Error('Invalid document outbox');
}

/** Parses and checks a stored list (null: empty). */
export function parseStoredList(text: string | null): StoredEntry[] {
  if (text === null) return [];
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    invalid();
  }
  if (!Array.isArray(value)) invalid();
  const ids = new Set<string>();
  return value.map((raw) => {
    if (typeof raw !== 'object' || raw === null) invalid();
    const e = raw as Record<string, unknown>;
    if (typeof e.id !== 'string' || !e.id || ids.has(e.id)) invalid();
    ids.add(e.id);
    if (typeof e.update !== 'string' || !e.update) invalid();
    // Checked by form: a decoded copy of every entry on each list change would cost a full decode.
    if (!isBase64(e.update) || /^=*$/.test(e.update)) invalid();
    if (e.metadata !== undefined && !isUpdateMetadata(e.metadata)) invalid();
    const entry: StoredEntry = { id: e.id, update: e.update };
    if (e.metadata !== undefined) {
      const m = e.metadata as UpdateMetadata;
      entry.metadata = { clientPath: m.clientPath, pathEpoch: m.pathEpoch };
    }
    return entry;
  });
}

const sameMetadata = (a: UpdateMetadata | undefined, b: UpdateMetadata | undefined) =>
  a === undefined || b === undefined ? a === b : a.clientPath === b.clientPath && a.pathEpoch === b.pathEpoch;

const sameEntry = (a: StoredEntry, b: StoredEntry) => a.id === b.id && a.update === b.update && sameMetadata(a.metadata, b.metadata);

/**
 * The JSON text of a checked list. Updates are base64, which JSON never escapes, so they are joined
 * in as they are rather than scanned again; the rest goes through `JSON.stringify`.
 */
function storedListText(list: StoredEntry[]): string {
  let text = '[';
  list.forEach((e, i) => {
    text += `${i ? ',' : ''}{"id":${JSON.stringify(e.id)},"update":"${e.update}"`;
    if (e.metadata) text += `,"metadata":${JSON.stringify({ clientPath: e.metadata.clientPath, pathEpoch: e.metadata.pathEpoch })}`;
    text += '}';
  });
  return `${text}]`;
}

/** The text last written under a key and its list, so that reading it back needs no parse. */
export interface StoredListMemo {
  text: string | null;
  list: StoredEntry[];
}

const chains = new WeakMap<OutboxStorage, Map<string, Promise<unknown>>>();

/**
 * Changes a stored list atomically: one transaction with `updateItem`, else chained per key. With
 * `memo`, a stored text equal to the memo's is taken as its list unparsed, and the memo keeps what
 * was written.
 */
export async function updateStoredList(
  storage: OutboxStorage,
  key: string,
  change: (list: StoredEntry[]) => StoredEntry[],
  memo?: StoredListMemo,
): Promise<void> {
  let written: StoredListMemo | null = null;
  const apply = (old: string | null): string => {
    const list = change(memo && old !== null && old === memo.text ? memo.list : parseStoredList(old));
    const text = storedListText(list);
    written = { text, list };
    return text;
  };
  const remember = () => {
    if (memo && written) Object.assign(memo, written);
  };
  if (storage.updateItem) {
    await storage.updateItem(key, apply);
    remember();
    return;
  }
  let perKey = chains.get(storage);
  if (!perKey) chains.set(storage, (perKey = new Map()));
  const previous = perKey.get(key) ?? Promise.resolve();
  const next = previous
    .catch(() => {})
    .then(async () => {
      await storage.setItem(key, apply(await storage.getItem(key)));
      remember();
    });
  perKey.set(key, next);
  await next;
}

function toPending(e: StoredEntry): PendingEntry {
  return { id: e.id, update: decodeBase64(e.update), ...(e.metadata ? { metadata: { ...e.metadata } } : {}) };
}

function toStored(e: PendingEntry): StoredEntry {
  return { id: e.id, update: encodeBase64(e.update), ...(e.metadata ? { metadata: { ...e.metadata } } : {}) };
}

export class DocumentOutbox {
  private unpersisted: StoredEntry[] = [];
  /** Ids of the entries this outbox stored (as opposed to another editor of the same document). */
  private readonly written = new Set<string>();
  private persisting: Promise<void> | null = null;
  private flushing: Promise<void> | null = null;
  /** The list this outbox wrote last: while nobody else changed it, it is not parsed again. */
  private readonly memo: StoredListMemo = { text: null, list: [] };

  private constructor(
    private readonly storage: OutboxStorage,
    readonly key: string,
    private readonly send: OutboxSend,
    private readonly makeId: () => string,
  ) {}

  /** Opens the outbox of a scope after checking the scope and what is stored. */
  static async open(storage: OutboxStorage, scope: OutboxScope, send: OutboxSend, makeId: () => string = randomId): Promise<DocumentOutbox> {
    const key = outboxKey(scope);
    parseStoredList(await storage.getItem(key));
    return new DocumentOutbox(storage, key, send, makeId);
  }

  enqueue(update: Uint8Array, metadata?: UpdateMetadata | null): Promise<void> {
    if (metadata !== undefined && metadata !== null && !isUpdateMetadata(metadata)) {
      return Promise.reject(new Error('Invalid document update metadata'));
    }
    if (!update.length) return Promise.reject(new Error('Invalid document update'));
    this.unpersisted.push({
      id: this.makeId(),
      update: encodeBase64(update),
      ...(metadata ? { metadata: { clientPath: metadata.clientPath, pathEpoch: metadata.pathEpoch } } : {}),
    });
    return this.persist();
  }

  /**
   * Stores the entries enqueued so far, in order. Each entry holds its editor's whole document, so a
   * newer one replaces the unsent entries of the same metadata that this outbox stored itself; entries
   * another editor (window, tab) stored under the same key are never touched.
   */
  persist(): Promise<void> {
    if (this.persisting) return this.persisting;
    this.persisting = (async () => {
      while (this.unpersisted.length) {
        const entry = this.unpersisted[0];
        await updateStoredList(this.storage, this.key, (list) => {
          const existing = list.find((e) => e.id === entry.id);
          if (existing) {
            if (!sameEntry(existing, entry)) throw new Error('Duplicate document update id');
            return list;
          }
          return [...list.filter((e) => !(this.written.has(e.id) && sameMetadata(e.metadata, entry.metadata))), entry];
        }, this.memo);
        this.written.add(entry.id);
        this.unpersisted.shift();
      }
    })().finally(() => {
      this.persisting = null;
    });
    return this.persisting;
  }

  private async stored(): Promise<StoredEntry[]> {
    return parseStoredList(await this.storage.getItem(this.key));
  }

  async pendingEntries(): Promise<PendingEntry[]> {
    await this.persist();
    return (await this.stored()).map(toPending);
  }

  async pending(): Promise<Uint8Array[]> {
    return (await this.pendingEntries()).map((e) => e.update);
  }

  /** Sends the stored entries oldest first, removing each once sent; stops at the first failure. */
  flush(): Promise<void> {
    if (this.flushing) return this.flushing;
    this.flushing = (async () => {
      for (;;) {
        await this.persist();
        const head = (await this.stored())[0];
        if (!head) return;
        await this.send(decodeBase64(head.update), head.metadata ? { ...head.metadata } : undefined);
        await updateStoredList(this.storage, this.key, (list) => list.filter((e) => e.id !== head.id));
      }
    })().finally(() => {
      this.flushing = null;
    });
    return this.flushing;
  }

  /** Empties the list, but only if it is still exactly what was reviewed. */
  async discardReviewed(entries: PendingEntry[]): Promise<void> {
    await this.persist();
    const reviewed = entries.map(toStored);
    await updateStoredList(this.storage, this.key, (list) => {
      if (list.length !== reviewed.length || list.some((e, i) => !sameEntry(e, reviewed[i]))) throw new Error('document recovery changed');
      return [];
    });
  }

  /** Removes one reviewed entry if it is still stored unchanged. */
  async discardOneReviewed(entry: PendingEntry): Promise<void> {
    const reviewed = toStored(entry);
    await updateStoredList(this.storage, this.key, (list) => {
      const at = list.findIndex((e) => e.id === reviewed.id);
      if (at < 0 || !sameEntry(list[at], reviewed)) throw new Error('document recovery changed');
      return list.filter((_, i) => i !== at);
    });
  }
}

export interface UnresolvedDraftScope {
  userId: string;
  projectId: string;
  repositoryId: string;
  path: string;
}

export interface UnresolvedDraftStore {
  readonly key: string;
  enqueue(update: Uint8Array): Promise<void>;
  pending(): Promise<{ outbox: DocumentOutbox; entries: PendingEntry[] }>;
  persist(): Promise<void>;
}

/** Drafts of a document whose durable id is not known yet; they are only ever recovered by hand. */
export function createUnresolvedDraftStore(storage: OutboxStorage, scope: UnresolvedDraftScope): UnresolvedDraftStore {
  const outboxScope = { userId: scope.userId, projectId: scope.projectId, docId: unresolvedDocId(scope.repositoryId, scope.path) };
  let opening: Promise<DocumentOutbox> | null = null;
  let work: Promise<void> = Promise.resolve();
  const open = () => {
    opening ??= DocumentOutbox.open(storage, outboxScope, () => Promise.reject(new Error('Unresolved drafts require explicit recovery'))).catch(
      (e: unknown) => {
        opening = null;
        throw e;
      },
    );
    return opening;
  };
  const settled = () => work.catch(() => {});
  return {
    key: outboxKey(outboxScope),
    enqueue(update) {
      const copy = update.slice();
      work = settled().then(async () => (await open()).enqueue(copy));
      return work;
    },
    async pending() {
      await settled();
      const outbox = await open();
      return { outbox, entries: await outbox.pendingEntries() };
    },
    async persist() {
      await work;
      await (await open()).persist();
    },
  };
}
