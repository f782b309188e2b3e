import { onlineManager } from '@tanstack/react-query';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { sessionStorageKey, setSupabaseClientForTests } from '../cloud/client';
import { memorySessionStorage, sendJson, startLoopback, testCloudClient, type Loopback } from '../testing/loopback';
import {
  enqueueWorkWrite,
  flushWorkOutbox,
  getWorkOutbox,
  overlayPendingPatches,
  reloadWorkOutboxForTests,
  WORK_OUTBOX_KEY,
  workOutboxOf,
  type WorkOutboxEntry,
} from './work-outbox';

// The function answers by the body's `action`: "fail-{status}" fails with that status.
let server: Loopback;
const storage = memorySessionStorage();
let storageKey: string;

function signInAs(userId: string): void {
  storage.items.set(
    storageKey,
    JSON.stringify({
      access_token: `token-of-${userId}`,
      refresh_token: `refresh-of-${userId}`,
      token_type: 'bearer',
      expires_in: 3600,
      expires_at: Math.floor(Date.now() / 1000) + 3600,
      user: { id: userId, aud: 'authenticated', role: 'authenticated', app_metadata: {}, user_metadata: {}, created_at: '' },
    }),
  );
}

let serial = 0;
function entry(userId: string, action: string, patch?: Record<string, unknown>, issueId = 'issue-1'): WorkOutboxEntry {
  serial += 1;
  return { id: `e${serial}`, userId, fn: 'work-item', body: { action, issueId, n: serial }, issueId, patch, inflight: false, enqueuedAt: serial };
}

/** The bodies the server received, as "action:n". */
function sent(): string[] {
  return server.requests.map((request) => {
    const body = JSON.parse(request.body) as { action: string; n: number };
    return `${body.action}:${body.n}`;
  });
}

beforeAll(async () => {
  server = await startLoopback((request, response) => {
    const { action } = JSON.parse(request.body) as { action: string };
    const failure = /^fail-(\d+)$/.exec(action);
    if (failure) sendJson(response, Number(failure[1]), { error: `refused ${failure[1]}` });
    else sendJson(response, 200, { result: { ok: true } });
  });
  storageKey = sessionStorageKey(server.url);
  setSupabaseClientForTests(testCloudClient(server.url, storage));
});

afterAll(async () => {
  setSupabaseClientForTests(null);
  await server.close();
});

beforeEach(() => {
  localStorage.clear();
  reloadWorkOutboxForTests();
  server.requests.length = 0;
  onlineManager.setOnline(true);
  signInAs('user-a');
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => vi.restoreAllMocks());

describe('work outbox flush', () => {
  it('sends queued writes in order and empties the outbox', async () => {
    const writes = [entry('user-a', 'setStatus'), entry('user-a', 'setPriority'), entry('user-a', 'addLabel')];
    writes.forEach(enqueueWorkWrite);
    await flushWorkOutbox();
    expect(sent()).toEqual(writes.map((write) => `${write.body.action}:${write.body.n}`));
    expect(server.requests.every((request) => request.authorization === 'Bearer token-of-user-a')).toBe(true);
    expect(getWorkOutbox()).toEqual([]);
    expect(JSON.parse(localStorage.getItem(WORK_OUTBOX_KEY)!)).toEqual([]);
  });

  it.each([500, 408, 429])('stops at a %i failure and keeps that entry and all behind it', async (status) => {
    const writes = [entry('user-a', `fail-${status}`), entry('user-a', 'setStatus'), entry('user-a', 'setPriority')];
    writes.forEach(enqueueWorkWrite);
    await flushWorkOutbox();
    expect(sent()).toEqual([`fail-${status}:${writes[0]!.body.n}`]);
    expect(getWorkOutbox().map((queued) => queued.id)).toEqual(writes.map((write) => write.id));
    await flushWorkOutbox();
    expect(server.requests).toHaveLength(2);
    expect(getWorkOutbox()).toHaveLength(3);
  });

  it('drops a write the server refuses for good, reports it and goes on', async () => {
    const refused = entry('user-a', 'fail-422', { status: 'done' });
    const next = entry('user-a', 'setPriority');
    enqueueWorkWrite(refused);
    enqueueWorkWrite(next);
    const onDropped = vi.fn();
    await flushWorkOutbox({ onDropped });
    expect(onDropped).toHaveBeenCalledExactlyOnceWith(refused, 'Edge Function returned a non-2xx status code (refused 422)');
    expect(sent()).toEqual([`fail-422:${refused.body.n}`, `setPriority:${next.body.n}`]);
    expect(getWorkOutbox()).toEqual([]);
  });

  it("sends a user's writes only with that user's session", async () => {
    const ofA = entry('user-a', 'setStatus');
    const ofB = entry('user-b', 'setPriority');
    enqueueWorkWrite(ofA);
    enqueueWorkWrite(ofB);
    signInAs('user-b');
    await flushWorkOutbox();
    expect(server.requests.map((request) => request.authorization)).toEqual(['Bearer token-of-user-b']);
    expect(getWorkOutbox()).toEqual([ofA]);
    signInAs('user-a');
    await flushWorkOutbox();
    expect(server.requests.at(-1)!.authorization).toBe('Bearer token-of-user-a');
    expect(getWorkOutbox()).toEqual([]);
  });

  it('sends nothing while offline and stops when the connection drops mid-pass', async () => {
    const writes = [entry('user-a', 'setStatus'), entry('user-a', 'setPriority')];
    writes.forEach(enqueueWorkWrite);
    onlineManager.setOnline(false);
    await flushWorkOutbox();
    expect(server.requests).toHaveLength(0);
    onlineManager.setOnline(true);
    const firstSent = vi.fn();
    const write = localStorage.setItem.bind(localStorage);
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation((key, value) => {
      write(key, value);
      firstSent();
      onlineManager.setOnline(false);
    });
    await flushWorkOutbox();
    expect(firstSent).toHaveBeenCalledOnce();
    expect(getWorkOutbox()).toEqual([writes[1]]);
  });

  it('skips writes still owned by a live request, and resends those a restart left in flight', async () => {
    const live = { ...entry('user-a', 'setStatus'), inflight: true };
    enqueueWorkWrite(live);
    await flushWorkOutbox();
    expect(server.requests).toHaveLength(0);
    reloadWorkOutboxForTests();
    await flushWorkOutbox();
    expect(sent()).toEqual([`setStatus:${live.body.n}`]);
    expect(getWorkOutbox()).toEqual([]);
  });
});

describe('work outbox storage', () => {
  it('adds an id once and keeps entries across reloads', () => {
    const write = entry('user-a', 'setStatus', { status: 'done' });
    enqueueWorkWrite(write);
    enqueueWorkWrite({ ...write, body: { action: 'other' } });
    reloadWorkOutboxForTests();
    expect(getWorkOutbox()).toEqual([write]);
  });

  it.each([
    ['{}', false],
    ['[', true],
  ])('a stored %s gives an empty outbox (load error logged: %s)', (text, logged) => {
    localStorage.setItem(WORK_OUTBOX_KEY, text);
    expect(getWorkOutbox()).toEqual([]);
    expect(vi.mocked(console.error).mock.calls.some((call) => String(call[0]).includes('outbox load failed'))).toBe(logged);
  });

  it("lays a user's pending patches over issue lists, later entries winning", () => {
    enqueueWorkWrite(entry('user-a', 'setStatus', { status: 'doing' }));
    enqueueWorkWrite(entry('user-a', 'setStatus', { status: 'done', priority: 'high' }));
    enqueueWorkWrite(entry('user-b', 'setStatus', { status: 'cancelled' }));
    const issues = [{ id: 'issue-1', status: 'todo' }, { id: 'issue-2', status: 'todo' }];
    expect(overlayPendingPatches(issues, workOutboxOf('user-a'))).toEqual([
      { id: 'issue-1', status: 'done', priority: 'high' },
      { id: 'issue-2', status: 'todo' },
    ]);
    expect(issues[0]).toEqual({ id: 'issue-1', status: 'todo' });
  });
});
