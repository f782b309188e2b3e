// @vitest-environment node
import { onlineManager } from '@tanstack/react-query';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { setSupabaseClientForTests, type CloudClient } from '../cloud/client';
import { DEMO_PASSWORD, DEMO_USERS, FunctionError, localCloudClient, startLocalCloud, type LocalCloud } from '../testing/local-cloud';
import { MemoryWebStorage } from '../testing/loopback';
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

const A = DEMO_USERS.a.id;
const B = DEMO_USERS.b.id;

// The work function of the local cloud for these tests: it records each
// write with the caller the cloud took from the token; an action
// "fail-{status}" fails with that status.
const received: Array<{ call: string; userId: string }> = [];
const localStorage = new MemoryWebStorage();
vi.stubGlobal('localStorage', localStorage);
let cloud: LocalCloud;
let client: CloudClient;

async function signInAs(who: 'a' | 'b'): Promise<void> {
  const { error } = await client.auth.signInWithPassword({ email: DEMO_USERS[who].email, password: DEMO_PASSWORD });
  if (error) throw error;
}

let serial = 0;
function entry(userId: string, action: string, patch?: Record<string, unknown>, issueId = 'issue-1'): WorkOutboxEntry {
  serial += 1;
  return { id: `e${serial}`, userId, fn: 'work-item', body: { action, issueId, n: serial }, issueId, patch, inflight: false, enqueuedAt: serial };
}

const call = (write: WorkOutboxEntry) => `${String(write.body.action)}:${String(write.body.n)}`;
const sent = () => received.map((request) => request.call);

beforeAll(async () => {
  cloud = await startLocalCloud({
    'work-item': {
      fallback: (args, ctx) => {
        received.push({ call: `${String(args.action)}:${String(args.n)}`, userId: ctx.userId });
        const failure = /^fail-(\d+)$/.exec(String(args.action));
        if (failure) throw new FunctionError(Number(failure[1]), `refused ${failure[1]}`);
        return { ok: true };
      },
    },
  });
  client = localCloudClient(cloud);
  setSupabaseClientForTests(client);
}, 180_000);

afterAll(async () => {
  setSupabaseClientForTests(null);
  await cloud?.close();
});

beforeEach(async () => {
  localStorage.clear();
  reloadWorkOutboxForTests();
  received.length = 0;
  onlineManager.setOnline(true);
  await signInAs('a');
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => vi.restoreAllMocks());

describe('work outbox flush', () => {
  it('sends queued writes in order and empties the outbox', async () => {
    const writes = [entry(A, 'setStatus'), entry(A, 'setPriority'), entry(A, 'addLabel')];
    writes.forEach(enqueueWorkWrite);
    await flushWorkOutbox();
    expect(sent()).toEqual(writes.map(call));
    expect(received.every((request) => request.userId === A)).toBe(true);
    expect(getWorkOutbox()).toEqual([]);
    expect(JSON.parse(localStorage.getItem(WORK_OUTBOX_KEY)!)).toEqual([]);
  });

  it.each([500, 408, 429, 401])('stops at a %i failure and keeps that entry and all behind it', async (status) => {
    const writes = [entry(A, `fail-${status}`), entry(A, 'setStatus'), entry(A, 'setPriority')];
    writes.forEach(enqueueWorkWrite);
    await flushWorkOutbox();
    expect(sent()).toEqual([call(writes[0]!)]);
    expect(getWorkOutbox().map((queued) => queued.id)).toEqual(writes.map((write) => write.id));
    await flushWorkOutbox();
    expect(sent()).toEqual([call(writes[0]!), call(writes[0]!)]);
    expect(getWorkOutbox()).toHaveLength(3);
  });

  it('drops a write the server refuses for good, reports it and goes on', async () => {
    const refused = entry(A, 'fail-422', { status: 'done' });
    const next = entry(A, 'setPriority');
    enqueueWorkWrite(refused);
    enqueueWorkWrite(next);
    const onDropped = vi.fn();
    await flushWorkOutbox({ onDropped });
    expect(onDropped).toHaveBeenCalledExactlyOnceWith(refused, 'Edge Function returned a non-2xx status code (refused 422)');
    expect(sent()).toEqual([call(refused), call(next)]);
    expect(getWorkOutbox()).toEqual([]);
  });

  it('keeps writes whose session was revoked and sends them with the next session', async () => {
    const writes = [entry(A, 'setStatus'), entry(A, 'setPriority')];
    writes.forEach(enqueueWorkWrite);
    const onDropped = vi.fn();
    await cloud.db.query(`update auth.sessions set revoked_at = now() where user_id = $1`, [A]);
    await flushWorkOutbox({ onDropped });
    expect(received).toHaveLength(0);
    expect(onDropped).not.toHaveBeenCalled();
    expect(getWorkOutbox()).toEqual(writes);
    await signInAs('a');
    await flushWorkOutbox({ onDropped });
    expect(sent()).toEqual(writes.map(call));
    expect(getWorkOutbox()).toEqual([]);
  });

  it("sends a user's writes only with that user's session", async () => {
    const ofA = entry(A, 'setStatus');
    const ofB = entry(B, 'setPriority');
    enqueueWorkWrite(ofA);
    enqueueWorkWrite(ofB);
    await signInAs('b');
    await flushWorkOutbox();
    expect(received).toEqual([{ call: call(ofB), userId: B }]);
    expect(getWorkOutbox()).toEqual([ofA]);
    await signInAs('a');
    await flushWorkOutbox();
    expect(received.at(-1)).toEqual({ call: call(ofA), userId: A });
    expect(getWorkOutbox()).toEqual([]);
  });

  it('sends nothing while offline and stops when the connection drops mid-pass', async () => {
    const writes = [entry(A, 'setStatus'), entry(A, 'setPriority')];
    writes.forEach(enqueueWorkWrite);
    onlineManager.setOnline(false);
    await flushWorkOutbox();
    expect(received).toHaveLength(0);
    onlineManager.setOnline(true);
    const firstSent = vi.fn();
    const write = localStorage.setItem.bind(localStorage);
    vi.spyOn(localStorage, 'setItem').mockImplementation((key, value) => {
      write(key, value);
      firstSent();
      onlineManager.setOnline(false);
    });
    await flushWorkOutbox();
    expect(firstSent).toHaveBeenCalledOnce();
    expect(getWorkOutbox()).toEqual([writes[1]]);
  });

  it('skips writes still owned by a live request, and resends those a restart left in flight', async () => {
    const live = { ...entry(A, 'setStatus'), inflight: true };
    enqueueWorkWrite(live);
    await flushWorkOutbox();
    expect(received).toHaveLength(0);
    reloadWorkOutboxForTests();
    await flushWorkOutbox();
    expect(sent()).toEqual([call(live)]);
    expect(getWorkOutbox()).toEqual([]);
  });
});

describe('work outbox storage', () => {
  it('adds an id once and keeps entries across reloads', () => {
    const write = entry(A, 'setStatus', { status: 'done' });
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
    enqueueWorkWrite(entry(A, 'setStatus', { status: 'doing' }));
    enqueueWorkWrite(entry(A, 'setStatus', { status: 'done', priority: 'high' }));
    enqueueWorkWrite(entry(B, 'setStatus', { status: 'cancelled' }));
    // Entries name the row id; the record's own id is the provider's reference.
    const issues = [
      { id: 'github:I_1', issueId: 'issue-1', status: 'todo' },
      { id: 'issue-1', issueId: 'issue-2', status: 'todo' },
    ];
    expect(overlayPendingPatches(issues, workOutboxOf(A))).toEqual([
      { id: 'github:I_1', issueId: 'issue-1', status: 'done', priority: 'high' },
      { id: 'issue-1', issueId: 'issue-2', status: 'todo' },
    ]);
    expect(issues[0]).toEqual({ id: 'github:I_1', issueId: 'issue-1', status: 'todo' });
  });
});
