// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { ShareTarget } from './links';
import {
  PENDING_SHARE_KEY,
  PENDING_SHARE_LIFETIME_MS,
  createPendingShareStore,
  isRecentDuplicate,
  type ShareEnv,
} from './pending-share';

const ENV: ShareEnv = ['https://app.vexlor.example', 'http://127.0.0.1:54321'];
const T0 = 1_800_000_000_000;
const issue: ShareTarget = { kind: 'issue', id: '0b6c3a2e-1f4d-4c8e-9a7b-2d5e6f708192' };

function memoryStorage(initial: Record<string, string> = {}) {
  const map = new Map(Object.entries(initial));
  return {
    map,
    getItem: (key: string) => map.get(key) ?? null,
    setItem: (key: string, value: string) => void map.set(key, value),
    removeItem: (key: string) => void map.delete(key),
  };
}

function setup(opts: { now?: number; stored?: unknown; storage?: ReturnType<typeof memoryStorage> | null } = {}) {
  const storage =
    opts.storage !== undefined ? opts.storage : memoryStorage(opts.stored === undefined ? {} : { [PENDING_SHARE_KEY]: typeof opts.stored === 'string' ? opts.stored : JSON.stringify(opts.stored) });
  const store = createPendingShareStore({ storage: () => storage, env: () => ENV, now: () => opts.now ?? T0 });
  return { store, storage };
}

const record = (over: Record<string, unknown> = {}) => ({ version: 1, env: ENV, id: `${T0}-1`, at: T0, accountId: null, target: issue, ...over });

describe('pendingShareStore.restore', () => {
  it.each<[string, unknown, number, boolean]>([
    ['a fresh record', record(), T0, true],
    ['exactly 24 hours old', record(), T0 + PENDING_SHARE_LIFETIME_MS, true],
    ['1 ms past 24 hours', record(), T0 + PENDING_SHARE_LIFETIME_MS + 1, false],
    ['from the future', record({ at: T0 + 1 }), T0, false],
    ['another version', record({ version: 2 }), T0, false],
    ['another web origin', record({ env: ['https://other.example', ENV[1]] }), T0, false],
    ['another cloud', record({ env: [ENV[0], 'https://x.example'] }), T0, false],
    ['env of three texts', record({ env: [...ENV, 'x'] }), T0, false],
    ['over 4,096 characters', record({ target: { kind: 'document', id: 'd', anchor: 'a'.repeat(256) }, pad: 'x'.repeat(4000) }), T0, false],
    ['invalid target', record({ target: { kind: 'issue', id: 'a/b' } }), T0, false],
    ['target with a stray field', record({ target: { ...issue, board: true } }), T0, false],
    ['bad account id', record({ accountId: 'a b' }), T0, false],
    ['bound to an account', record({ accountId: 'user_1' }), T0, true],
    ['not JSON', '{nope', T0, false],
    ['a bare number', '5', T0, false],
  ])('%s', (_name, stored, now, kept) => {
    const { store, storage } = setup({ stored, now });
    store.getState().restore();
    expect(store.getState().pending !== null).toBe(kept);
    expect(storage!.map.has(PENDING_SHARE_KEY)).toBe(kept);
  });

  it('keeps what is pending rather than loading the stored record', () => {
    const { store } = setup({ stored: record({ id: `${T0}-9` }) });
    const received = store.getState().receive({ kind: 'view', id: 'v' }, null, T0);
    store.getState().restore();
    expect(store.getState().pending).toEqual(received);
  });
});

describe('pendingShareStore changes', () => {
  it('writes each change and removes the key when nothing is left', () => {
    const { store, storage } = setup();
    const first = store.getState().receive(issue, null, T0)!;
    expect(JSON.parse(storage!.map.get(PENDING_SHARE_KEY)!)).toEqual({ version: 1, env: [...ENV], id: `${T0}-1`, at: T0, accountId: null, target: issue });
    store.getState().bind('user_a');
    expect(JSON.parse(storage!.map.get(PENDING_SHARE_KEY)!).accountId).toBe('user_a');
    store.getState().complete('something-else');
    expect(store.getState().pending?.id).toBe(first.id);
    store.getState().complete(first.id);
    expect(store.getState().pending).toBeNull();
    expect(storage!.map.has(PENDING_SHARE_KEY)).toBe(false);
  });

  it('drops a target bound to another account, keeps one of the same account', () => {
    const { store, storage } = setup();
    store.getState().receive(issue, 'user_a', T0);
    store.getState().bind('user_a');
    expect(store.getState().pending?.accountId).toBe('user_a');
    store.getState().bind('user_b');
    expect(store.getState().pending).toBeNull();
    expect(storage!.map.size).toBe(0);
  });

  it('names receipts by time and counter, stepping past the pending id', () => {
    const { store } = setup({ stored: record({ id: `${T0}-1` }) });
    store.getState().restore();
    expect(store.getState().receive(issue, null, T0)?.id).toBe(`${T0}-2`);
    expect(store.getState().receive(issue, null, T0 + 5)?.id).toBe(`${T0 + 5}-3`);
    expect(store.getState().revision).toBe(2);
  });

  it('refuses an invalid target or account without touching the pending one', () => {
    const { store } = setup();
    store.getState().receive(issue, null, T0);
    expect(store.getState().receive({ kind: 'issue', id: '' }, null, T0)).toBeNull();
    expect(store.getState().receive(issue, 'bad id', T0)).toBeNull();
    expect(store.getState().pending?.target).toEqual(issue);
  });

  it('ignores storage that throws or is missing', () => {
    const throwing = {
      map: new Map<string, string>(),
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('full');
      },
      removeItem: () => {
        throw new Error('denied');
      },
    };
    for (const storage of [throwing, null]) {
      const { store } = setup({ storage });
      store.getState().restore();
      expect(store.getState().receive(issue, null, T0)).not.toBeNull();
      store.getState().reset();
      expect(store.getState().pending).toBeNull();
    }
  });
});

describe('isRecentDuplicate', () => {
  const pending = { ...record({ accountId: 'user_a' }), env: ENV } as never;
  it.each<[string, ShareTarget, string | null, number, boolean]>([
    ['same link within a second', issue, 'user_a', T0 + 999, true],
    ['same link a second later', issue, 'user_a', T0 + 1000, false],
    ['same link, other account', issue, null, T0 + 10, false],
    ['other target', { kind: 'issue', id: issue.id, commentId: 'c' }, 'user_a', T0 + 10, false],
    ['pending from the future', issue, 'user_a', T0 - 1, false],
  ])('%s', (_name, target, account, now, expected) => {
    expect(isRecentDuplicate(pending, target, account, now)).toBe(expected);
  });
});
