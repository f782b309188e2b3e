// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { MemoryWebStorage } from '../testing/loopback';
import { clearSyncCursor, readSyncCursor, SYNC_CURSOR_KEY, SYNC_CURSOR_VALID_MS, writeSyncCursor } from './sync-cursor';

const NOW = 1_800_000_000_000;
const WEEK = SYNC_CURSOR_VALID_MS;

describe('sync cursor', () => {
  it.each<[string, string, { id: number; at: number } | null, 'kept' | 'removed']>([
    ['a fresh cursor', JSON.stringify({ id: 42, at: NOW - 1000 }), { id: 42, at: NOW - 1000 }, 'kept'],
    ['a cursor exactly 7 days old', JSON.stringify({ id: 42, at: NOW - WEEK }), { id: 42, at: NOW - WEEK }, 'kept'],
    ['a cursor 7 days and 1 ms old', JSON.stringify({ id: 42, at: NOW - WEEK - 1 }), null, 'kept'],
    ['an id of zero (an empty log)', JSON.stringify({ id: 0, at: NOW }), { id: 0, at: NOW }, 'kept'],
    ['an id that is a text', JSON.stringify({ id: '42', at: NOW }), null, 'kept'],
    ['a time that is a text', JSON.stringify({ id: 42, at: String(NOW) }), null, 'kept'],
    ['no time', JSON.stringify({ id: 42 }), null, 'kept'],
    ['JSON null', 'null', null, 'kept'],
    ['a bare number', '42', null, 'kept'],
    ['not JSON', '{id: 42', null, 'removed'],
    ['an empty text', '', null, 'removed'],
  ])('%s', (_name, text, expected, afterwards) => {
    const storage = new MemoryWebStorage();
    storage.setItem(SYNC_CURSOR_KEY, text);
    expect(readSyncCursor(storage, NOW)).toEqual(expected);
    expect(storage.getItem(SYNC_CURSOR_KEY)).toBe(afterwards === 'kept' ? text : null);
  });

  it('is none when nothing is stored or the storage cannot be read', () => {
    expect(readSyncCursor(new MemoryWebStorage(), NOW)).toBeNull();
    const broken = new MemoryWebStorage();
    broken.getItem = () => {
      throw new Error('denied');
    };
    expect(readSyncCursor(broken, NOW)).toBeNull();
  });

  it('writes the id with the time of writing, and clears it', () => {
    const storage = new MemoryWebStorage();
    writeSyncCursor(storage, 7, NOW);
    expect(JSON.parse(storage.getItem(SYNC_CURSOR_KEY)!)).toEqual({ id: 7, at: NOW });
    expect(readSyncCursor(storage, NOW + WEEK)).toEqual({ id: 7, at: NOW });
    clearSyncCursor(storage);
    expect(storage.getItem(SYNC_CURSOR_KEY)).toBeNull();
  });
});
