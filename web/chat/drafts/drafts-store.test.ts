import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { logger } from '../../app/log/logger';
import { createDebouncedStorage } from './debounced-storage';
import { CHAT_DRAFTS_STORAGE_KEY, chatDraftsStore, createDraftsStore, draftAfterFailedSend, draftKey, draftStorage, pruneDrafts } from './drafts-store';

const NOW = Date.parse('2026-06-01T12:00:00Z');
const ago = (ms: number) => new Date(NOW - ms).toISOString();
const DAY = 24 * 60 * 60 * 1000;

function memoryBase() {
  const items = new Map<string, string>();
  return {
    items,
    getItem: vi.fn(async (name: string) => items.get(name) ?? null),
    setItem: vi.fn(async (name: string, value: string) => void items.set(name, value)),
    removeItem: vi.fn(async (name: string) => void items.delete(name)),
  };
}

describe('pruning stored drafts', () => {
  it('drops empty, unparseable and more than 30 days old drafts', () => {
    const stored = {
      fresh: { body: 'hi', updatedAt: ago(DAY) },
      edge: { body: 'just in', updatedAt: ago(30 * DAY) },
      old: { body: 'bye', updatedAt: ago(31 * DAY) },
      empty: { body: '', updatedAt: ago(1) },
      noDate: { body: 'x', updatedAt: 'yesterday' },
      broken: 'text',
    };
    expect(Object.keys(pruneDrafts(stored, NOW)).sort()).toEqual(['edge', 'fresh']);
    expect(pruneDrafts(null, NOW)).toEqual({});
    expect(pruneDrafts([], NOW)).toEqual({});
  });

  it('keeps the 200 most recently changed of 250', () => {
    const stored = Object.fromEntries(Array.from({ length: 250 }, (_, i) => [`c${i}`, { body: `d${i}`, updatedAt: ago((250 - i) * 1000) }]));
    const kept = pruneDrafts(stored, NOW);
    expect(Object.keys(kept)).toHaveLength(200);
    expect(kept.c49).toBeUndefined();
    expect(kept.c50).toEqual({ body: 'd50', updatedAt: ago(200_000) });
  });

  it('prunes when the stored drafts are loaded', async () => {
    const base = memoryBase();
    base.items.set(CHAT_DRAFTS_STORAGE_KEY, JSON.stringify({ state: { drafts: { a: { body: 'kept', updatedAt: ago(DAY) }, b: { body: 'gone', updatedAt: ago(31 * DAY) } } }, version: 0 }));
    const store = createDraftsStore(createDebouncedStorage(base), () => NOW);
    await store.persist.rehydrate();
    expect(store.getState().drafts).toEqual({ a: { body: 'kept', updatedAt: ago(DAY) } });
  });
});

describe('draft changes', () => {
  it('sets, keeps untrimmed, removes blank drafts and names thread drafts by channel and root', () => {
    const store = createDraftsStore(createDebouncedStorage(memoryBase()), () => NOW);
    const { setDraft } = store.getState();
    setDraft('c', '  hello ');
    expect(store.getState().drafts).toEqual({ c: { body: '  hello ', updatedAt: new Date(NOW).toISOString() } });
    const before = store.getState().drafts;
    setDraft('c', '  hello ');
    expect(store.getState().drafts).toBe(before);
    setDraft('c', '  \n ');
    expect(store.getState().drafts).toEqual({});
    expect(draftKey('c', 'root')).toBe('c:root');
    expect(draftKey('c', null)).toBe('c');
  });

  it.each([
    ['lost', '', 'lost'],
    ['lost', 'new words', 'lost\n\nnew words'],
    ['', 'new words', 'new words'],
    ['  ', 'typed', 'typed'],
  ])('a failed %j with %j typed since leaves %j', (failed, typed, draft) => {
    expect(draftAfterFailedSend(failed, typed)).toBe(draft);
  });
});

describe('debounced draft writes', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('writes a key 300 ms after its last change, reads the held value first, and removes at once', async () => {
    const base = memoryBase();
    const storage = createDebouncedStorage(base);
    await storage.setItem('k', 'one');
    await vi.advanceTimersByTimeAsync(200);
    await storage.setItem('k', 'two');
    await vi.advanceTimersByTimeAsync(299);
    expect(base.setItem).not.toHaveBeenCalled();
    expect(await storage.getItem('k')).toBe('two');
    await vi.advanceTimersByTimeAsync(1);
    expect(base.setItem.mock.calls).toEqual([['k', 'two']]);
    await storage.setItem('k', 'three');
    await storage.removeItem('k');
    await vi.advanceTimersByTimeAsync(1000);
    expect(base.setItem).toHaveBeenCalledTimes(1);
    expect(base.items.has('k')).toBe(false);
  });

  it('logs a failed write and writes again on the next change', async () => {
    const base = memoryBase();
    base.setItem.mockRejectedValueOnce(new Error('quota'));
    const error = vi.spyOn(logger, 'error').mockImplementation(() => undefined);
    const storage = createDebouncedStorage(base);
    await storage.setItem('k', 'a');
    await vi.advanceTimersByTimeAsync(300);
    expect(error).toHaveBeenCalledWith('debounced-storage: failed to persist', { key: 'k', error: 'Error: quota' });
    await storage.setItem('k', 'b');
    await vi.advanceTimersByTimeAsync(300);
    expect(base.items.get('k')).toBe('b');
    error.mockRestore();
  });

  it('writes pending drafts at once when the page is hidden or goes away', async () => {
    localStorage.clear();
    chatDraftsStore.getState().setDraft('c1', 'unsaved');
    await vi.advanceTimersByTimeAsync(0);
    expect(localStorage.getItem(CHAT_DRAFTS_STORAGE_KEY)).toBeNull();
    window.dispatchEvent(new Event('pagehide'));
    await vi.advanceTimersByTimeAsync(0);
    expect(JSON.parse(localStorage.getItem(CHAT_DRAFTS_STORAGE_KEY)!).state.drafts.c1.body).toBe('unsaved');
    chatDraftsStore.getState().setDraft('c1', 'more');
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
    document.dispatchEvent(new Event('visibilitychange'));
    await vi.advanceTimersByTimeAsync(0);
    expect(JSON.parse(localStorage.getItem(CHAT_DRAFTS_STORAGE_KEY)!).state.drafts.c1.body).toBe('more');
    Reflect.deleteProperty(document, 'visibilityState');
    await draftStorage.flush();
  });
});
