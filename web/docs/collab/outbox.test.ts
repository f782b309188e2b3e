// @vitest-environment node
import 'fake-indexeddb/auto';
import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { completeText, CONTENT_TEXT, encodeBase64, type UpdateMetadata } from './codecs';
import { createUnresolvedDraftStore, DocumentOutbox, outboxKey, unresolvedDocId, type OutboxScope } from './outbox';
import { createIndexedDbOutboxStorage, memoryOutboxStorage, type OutboxStorage } from './outbox-storage';

let n = 0;
const scope = (): OutboxScope => ({ userId: 'u1', projectId: 'p1', docId: `d${++n}` });
const meta = (pathEpoch: number, clientPath = 'docs/a.md'): UpdateMetadata => ({ clientPath, pathEpoch });
const storages: Array<[string, () => OutboxStorage]> = [
  ['IndexedDB', () => createIndexedDbOutboxStorage()],
  ['memory (chained changes)', () => memoryOutboxStorage()],
];

function stateOf(text: string): Uint8Array {
  const doc = new Y.Doc();
  doc.getText(CONTENT_TEXT).insert(0, text);
  return Y.encodeStateAsUpdate(doc);
}

describe.each(storages)('the outbox on %s', (_name, make) => {
  it('stores two enqueues of one tick in order and sends the second only after the first succeeded', async () => {
    const storage = make();
    const sent: string[] = [];
    let releaseFirst!: () => void;
    const firstGate = new Promise<void>((r) => (releaseFirst = r));
    const outbox = await DocumentOutbox.open(storage, scope(), async (_update, m) => {
      sent.push(`start ${m?.pathEpoch}`);
      if (m?.pathEpoch === 1) await firstGate;
      sent.push(`done ${m?.pathEpoch}`);
    });
    await Promise.all([outbox.enqueue(stateOf('one'), meta(1)), outbox.enqueue(stateOf('two'), meta(2))]);
    expect((await outbox.pendingEntries()).map((e) => e.metadata?.pathEpoch)).toEqual([1, 2]);
    const flushing = outbox.flush();
    await new Promise((r) => setTimeout(r, 20));
    expect(sent).toEqual(['start 1']);
    releaseFirst();
    await flushing;
    expect(sent).toEqual(['start 1', 'done 1', 'start 2', 'done 2']);
    expect(await outbox.pending()).toEqual([]);
  });

  it('keeps entries stored when sending fails, the failing one first', async () => {
    const storage = make();
    let online = false;
    const outbox = await DocumentOutbox.open(storage, scope(), async () => {
      if (!online) throw new Error('offline');
    });
    await outbox.enqueue(stateOf('a'), meta(0));
    await outbox.enqueue(stateOf('b'), meta(0, 'docs/b.md'));
    await expect(outbox.flush()).rejects.toThrow('offline');
    expect(await outbox.pending()).toHaveLength(2);
    online = true;
    await outbox.flush();
    expect(await outbox.pending()).toHaveLength(0);
  });

  it('keeps one entry after 1,000 offline batches of a growing document', async () => {
    const storage = make();
    const outbox = await DocumentOutbox.open(storage, scope(), () => Promise.reject(new Error('offline')));
    const doc = new Y.Doc();
    const text = doc.getText(CONTENT_TEXT);
    for (let i = 0; i < 1000; i++) {
      text.insert(text.length, `line ${i}\n`);
      await outbox.enqueue(Y.encodeStateAsUpdate(doc), meta(3));
      if (i % 100 === 0) await outbox.flush().catch(() => {});
    }
    const entries = await outbox.pendingEntries();
    expect(entries).toHaveLength(1);
    expect(completeText(entries[0].update)).toBe(text.toString());
  });

  it('keeps the unsent entries of two editors of one document, each editor replacing only its own', async () => {
    const storage = make();
    const shared = scope();
    const offline = () => Promise.reject(new Error('offline'));
    const windowA = await DocumentOutbox.open(storage, shared, offline);
    const windowB = await DocumentOutbox.open(storage, shared, offline);
    await windowA.enqueue(stateOf('a1'), meta(1));
    await windowB.enqueue(stateOf('b1'), meta(1));
    await windowA.enqueue(stateOf('a2'), meta(1));
    await windowB.enqueue(stateOf('b2'), meta(1));
    const texts = (await windowA.pendingEntries()).map((e) => completeText(e.update) ?? '');
    expect(texts).toEqual(['a2', 'b2']);
    // Each window's entry is sent from either window's flush.
    const sent: string[] = [];
    const sender = await DocumentOutbox.open(storage, shared, async (update) => {
      sent.push(completeText(update) ?? '');
    });
    await sender.flush();
    expect(sent).toEqual(['a2', 'b2']);
  });

  it('discards reviewed entries only while they are unchanged', async () => {
    const storage = make();
    const s = scope();
    const fail = () => Promise.reject(new Error('offline'));
    const mine = await DocumentOutbox.open(storage, s, fail);
    await mine.enqueue(stateOf('draft'), meta(1));
    const reviewed = await mine.pendingEntries();
    // Another window adds an entry to the same outbox.
    const other = await DocumentOutbox.open(storage, s, fail);
    await other.enqueue(stateOf('other'), meta(2));
    await expect(mine.discardReviewed(reviewed)).rejects.toThrow('document recovery changed');
    expect(await mine.pending()).toHaveLength(2);
    const all = await mine.pendingEntries();
    await mine.discardOneReviewed(all[0]);
    await expect(mine.discardOneReviewed(all[0])).rejects.toThrow('document recovery changed');
    await mine.discardReviewed(await mine.pendingEntries());
    expect(await mine.pending()).toEqual([]);
  });

  it.each([
    ['two entries of one id', JSON.stringify([{ id: 'x', update: 'AAA=' }, { id: 'x', update: 'AAA=' }]), 'Invalid document outbox'],
    ['an empty update', JSON.stringify([{ id: 'x', update: '' }]), 'Invalid document outbox'],
    ['bad base64', JSON.stringify([{ id: 'x', update: 'AAA' }]), 'Invalid document outbox'],
    ['bad metadata', JSON.stringify([{ id: 'x', update: 'AAA=', metadata: { clientPath: 'docs/a.md', pathEpoch: -1 } }]), 'Invalid document outbox'],
    ['no list', '{}', 'Invalid document outbox'],
    ['no JSON', 'nope', 'Invalid document outbox'],
  ])('refuses to open a stored list with %s', async (_case, stored, message) => {
    const storage = make();
    const s = scope();
    await storage.setItem(outboxKey(s), stored);
    await expect(DocumentOutbox.open(storage, s, async () => {})).rejects.toThrow(message);
  });

  it('refuses bad updates, metadata and scopes', async () => {
    const storage = make();
    const outbox = await DocumentOutbox.open(storage, scope(), async () => {});
    await expect(outbox.enqueue(new Uint8Array(), meta(0))).rejects.toThrow('Invalid document update');
    await expect(outbox.enqueue(stateOf('x'), meta(0, 'docs/../a.md'))).rejects.toThrow('Invalid document update metadata');
    await expect(DocumentOutbox.open(storage, { userId: '', projectId: 'p', docId: 'd' }, async () => {})).rejects.toThrow('Invalid document outbox scope');
  });

  it('keeps unresolved drafts under their own key and never sends them', async () => {
    const storage = make();
    const drafts = createUnresolvedDraftStore(storage, { userId: 'u1', projectId: 'p1', repositoryId: 'r1', path: 'docs/new.md' });
    await drafts.enqueue(stateOf('first'));
    await drafts.enqueue(stateOf('first and more'));
    const { outbox, entries } = await drafts.pending();
    expect(entries).toHaveLength(1);
    expect(completeText(entries[0].update)).toBe('first and more');
    expect(outbox.key).toBe(`vexlor.document.outbox:["u1","p1","unresolved-v1:[\\"r1\\",\\"docs/new.md\\"]"]`);
    expect(unresolvedDocId('r1', 'docs/new.md')).toBe('unresolved-v1:["r1","docs/new.md"]');
    await expect(outbox.flush()).rejects.toThrow('Unresolved drafts require explicit recovery');
  });
});

describe('IndexedDB storage', () => {
  it('is the database "vexlor-document-outbox" v1 with the store "entries", and refuses values that are not strings', async () => {
    const storage = createIndexedDbOutboxStorage();
    await storage.setItem('k', '[]');
    const db = await new Promise<IDBDatabase>((resolve, reject) => {
      const req = indexedDB.open('vexlor-document-outbox');
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => reject(req.error);
    });
    expect(db.version).toBe(1);
    expect([...db.objectStoreNames]).toEqual(['entries']);
    await new Promise<void>((resolve, reject) => {
      const tx = db.transaction('entries', 'readwrite');
      tx.objectStore('entries').put({ not: 'a string' }, 'bad');
      tx.oncomplete = () => resolve();
      tx.onerror = () => reject(tx.error);
    });
    db.close();
    await expect(storage.getItem('bad')).rejects.toThrow('Invalid document storage');
    // A change that throws leaves the stored value as it was.
    await storage.setItem('keep', 'old');
    await expect(storage.updateItem!('keep', () => {
      throw new Error('no');
    })).rejects.toThrow('no');
    expect(await storage.getItem('keep')).toBe('old');
    expect(encodeBase64(new Uint8Array([1]))).toBe('AQ==');
  });
});
