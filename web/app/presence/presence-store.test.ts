import type { Session } from '@supabase/supabase-js';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { authStore } from '../auth/auth-store';
import { createPresenceStore, isDndActiveNow, PRESENCE_STORAGE_KEY, presenceStore, restoredPresence } from './presence-store';

const signIn = (id: string | null) =>
  id === null ? authStore.getState().reset() : authStore.getState().setAuth({ user: { id } } as unknown as Session);

const stored = (state: unknown, version = 0) => localStorage.setItem(PRESENCE_STORAGE_KEY, JSON.stringify({ state, version }));
const lunch = { emoji: '🍙', text: 'At lunch' };
const meeting = { emoji: '📅', text: 'In a meeting' };

beforeEach(() => localStorage.clear());
afterEach(() => signIn(null));

describe('restoredPresence', () => {
  const empty = { myStatus: null, dndUntil: null, ownerId: null };
  it.each([
    ['the owner gets the stored values', { myStatus: lunch, dndUntil: '2030-01-01T09:00:00Z', ownerId: 'a' }, empty, 'a', { myStatus: lunch, dndUntil: '2030-01-01T09:00:00Z', ownerId: 'a' }],
    ['another user starts with none', { myStatus: lunch, dndUntil: '2030-01-01T09:00:00Z', ownerId: 'a' }, empty, 'b', empty],
    ['values stored without an owner belong to nobody', { myStatus: lunch, dndUntil: null }, empty, 'a', empty],
    ['nobody signed in', { myStatus: lunch, dndUntil: null, ownerId: 'a' }, empty, null, empty],
    ['a malformed status is dropped', { myStatus: { emoji: 1 }, dndUntil: 5, ownerId: 'a' }, empty, 'a', { myStatus: null, dndUntil: null, ownerId: 'a' }],
    ['nothing stored keeps the own values in memory', undefined, { myStatus: meeting, dndUntil: null, ownerId: 'a' }, 'a', { myStatus: meeting, dndUntil: null, ownerId: 'a' }],
    ["nothing stored drops another user's values in memory", undefined, { myStatus: meeting, dndUntil: null, ownerId: 'a' }, 'b', empty],
  ])('%s', (_name, fromDevice, current, userId, expected) => {
    expect(restoredPresence(fromDevice, current, userId)).toEqual(expected);
  });
});

describe('presence store', () => {
  it('persists only the values and their owner, version 0, and restores them only after a restore', async () => {
    signIn('user-a');
    const store = createPresenceStore();
    store.getState().setMyStatus(lunch);
    store.getState().setDndUntil('2030-01-01T09:00:00.000Z');
    store.getState().setOnline({ x: { userId: 'x', status: null, dnd: false } });
    await Promise.resolve();
    expect(JSON.parse(localStorage.getItem(PRESENCE_STORAGE_KEY)!)).toEqual({
      state: { myStatus: lunch, dndUntil: '2030-01-01T09:00:00.000Z', ownerId: 'user-a' },
      version: 0,
    });
    const next = createPresenceStore();
    expect(next.getState().myStatus).toBeNull();
    await next.persist.rehydrate();
    expect(next.getState()).toMatchObject({ myStatus: lunch, dndUntil: '2030-01-01T09:00:00.000Z', online: {} });
  });

  it("gives a user who signs in on the same device none of the previous user's status", async () => {
    stored({ myStatus: lunch, dndUntil: '2999-01-01T09:00:00.000Z', ownerId: 'user-a' });
    signIn('user-b');
    const store = createPresenceStore();
    await store.persist.rehydrate();
    expect(store.getState()).toMatchObject({ myStatus: null, dndUntil: null });
  });

  it('keeps the server row when the restore finishes after it was applied', async () => {
    stored({ myStatus: lunch, dndUntil: null, ownerId: 'user-a' });
    signIn('user-a');
    const store = createPresenceStore();
    store.getState().applyServer('user-a', { status: meeting, dndUntil: null });
    await store.persist.rehydrate();
    expect(store.getState().myStatus).toEqual(meeting);
  });

  it("claiming for another user drops the previous user's values", () => {
    signIn('user-a');
    const store = createPresenceStore();
    store.getState().setMyStatus(lunch);
    store.getState().claim('user-a');
    expect(store.getState().myStatus).toEqual(lunch);
    store.getState().claim('user-b');
    expect(store.getState()).toMatchObject({ myStatus: null, dndUntil: null, ownerId: null });
  });

  it("never hands one user's values to another who changes the other value", () => {
    signIn('user-a');
    const store = createPresenceStore();
    store.getState().setDndUntil('2999-01-01T09:00:00.000Z');
    signIn('user-b');
    store.getState().setMyStatus(lunch);
    expect(store.getState()).toMatchObject({ myStatus: lunch, dndUntil: null, ownerId: 'user-b' });
    store.getState().setMyStatus(meeting);
    store.getState().setDndUntil('2999-01-02T09:00:00.000Z');
    expect(store.getState()).toMatchObject({ myStatus: meeting, dndUntil: '2999-01-02T09:00:00.000Z', ownerId: 'user-b' });
  });

  it("answers isDndActiveNow for the signed-in user's own end time only", () => {
    signIn('user-a');
    presenceStore.getState().setDndUntil(new Date(Date.now() + 60_000).toISOString());
    expect(isDndActiveNow()).toBe(true);
    signIn('user-b');
    expect(isDndActiveNow()).toBe(false);
    signIn('user-a');
    presenceStore.getState().setDndUntil(new Date(Date.now() - 1).toISOString());
    expect(isDndActiveNow()).toBe(false);
  });
});
