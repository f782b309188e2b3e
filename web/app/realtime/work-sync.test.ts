// @vitest-environment node
import { QueryClient, QueryObserver } from '@tanstack/react-query';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { openDatabase } from '../../../local-cloud/src/database';
import type { Db } from '../../../local-cloud/src/db';
import { LocalCloud } from '../../../local-cloud/src/handler';
import { createCloudClient, type CloudClient } from '../cloud/client';
import { LOCAL_CLOUD_CONFIG } from '../cloud/config';
import { DEMO_PASSWORD, DEMO_USERS, localCloudClient } from '../testing/local-cloud';
import { memorySessionStorage, MemoryWebStorage } from '../testing/loopback';
import { readSyncCursor, SYNC_CURSOR_KEY, writeSyncCursor } from './sync-cursor';
import { catchUpWorkSync, fetchSyncHead } from './work-sync';
import { startWorkRealtime, syncTopic } from './work-realtime';

const PROJECTS = ['00000000-0000-4000-8000-0000000000c0', '00000000-0000-4000-8000-0000000000c1', '00000000-0000-4000-8000-0000000000c2'];
const ISSUE = '5f0c6f3e-0000-4000-8000-0000000000aa';

let db: Db;
let cloud: LocalCloud;
let demo: CloudClient;
/** What the client did, in order: log reads with their row counts, and invalidations. */
let trail: string[];
let failLogReads: ((nth: number) => boolean) | null = null;
let logReads = 0;
const sockets: Array<{ readyState: number; close(code?: number, reason?: string): void }> = [];
/** While the network is down, new sockets are refused as an unreachable server would refuse them. */
let networkDown = false;

beforeAll(async () => {
  db = await openDatabase({ seed: true });
  cloud = await LocalCloud.create({ db });
  const recording: typeof fetch = async (input, init) => {
    const url = decodeURIComponent(String(input instanceof Request ? input.url : input));
    if (!url.includes('/rest/v1/sync_log')) return cloud.fetch(input, init);
    const head = url.includes('order=id.desc');
    logReads += 1;
    if (failLogReads?.(logReads)) {
      trail.push(head ? 'head failed' : 'read failed');
      return new Response(JSON.stringify({ message: 'log unavailable' }), { status: 500, headers: { 'content-type': 'application/json' } });
    }
    const response = await cloud.fetch(input, init);
    const rows = (await response.clone().json()) as unknown[];
    trail.push(head ? 'head' : `read ${rows.length}`);
    return response;
  };
  // Sockets the test can drop, as a lost network would.
  const Base = cloud.WebSocket;
  const Tracked = class extends Base {
    constructor(url: string | URL, protocols?: string | string[]) {
      const target = new URL(url);
      if (networkDown) target.searchParams.set('apikey', 'unreachable');
      super(target, protocols);
      sockets.push(this);
    }
  };
  demo = createCloudClient(
    { url: LOCAL_CLOUD_CONFIG.url, publishableKey: cloud.settings.publishableKey },
    { storage: memorySessionStorage(), fetch: recording, webSocket: Tracked },
  );
  const { error } = await demo.auth.signInWithPassword({ email: DEMO_USERS.a.email, password: DEMO_PASSWORD });
  if (error) throw error;
}, 180_000);

afterAll(async () => {
  await demo?.removeAllChannels();
  await cloud?.close();
  await db?.close();
});

async function serverHead(): Promise<number> {
  const { rows } = await db.query<{ head: number | null }>('select max(id)::int as head from public.sync_log');
  return rows[0].head ?? 0;
}

/** Logs `count` changes of one table as the server would. */
async function logChanges(table: string, count: number, op = 'UPDATE', project = PROJECTS[0]): Promise<number> {
  await db.query(
    `insert into public.sync_log (project_id, table_name, row_id, op, row)
     select $1::uuid, $2, $3::uuid, $4, jsonb_build_object('id', $3::text, 'title', 'Change ' || n)
     from generate_series(1, $5::int) as n`,
    [project, table, ISSUE, op, count],
  );
  return serverHead();
}

// A shell-like cache: observed work lists, each counting its fetches.
let client: QueryClient;
let fetches: Record<string, number>;
let unobserve: Array<() => void>;
const LISTS: Record<string, readonly unknown[]> = {
  issues: ['work', 'issues', 'all'],
  sprints: ['work', 'sprints', 'all'],
  completedSprints: ['work', 'completed-sprints'],
  epics: ['work', 'epics', 'all'],
  milestones: ['work', 'milestones'],
  reactions: ['work', 'comment-reactions', ISSUE],
};

async function settled(): Promise<void> {
  await vi.waitFor(() => expect(client.isFetching()).toBe(0));
}

beforeEach(async () => {
  trail = [];
  failLogReads = null;
  logReads = 0;
  client = new QueryClient({ defaultOptions: { queries: { staleTime: Infinity, retry: false } } });
  fetches = Object.fromEntries(Object.keys(LISTS).map((name) => [name, 0]));
  unobserve = Object.entries(LISTS).map(([name, queryKey]) =>
    new QueryObserver(client, {
      queryKey,
      queryFn: async () => {
        fetches[name] += 1;
        return [];
      },
    }).subscribe(() => {}),
  );
  await settled();
  for (const name of Object.keys(fetches)) fetches[name] = 0;
  const invalidate = client.invalidateQueries.bind(client);
  vi.spyOn(client, 'invalidateQueries').mockImplementation((filters, options) => {
    trail.push(`invalidate ${JSON.stringify(filters?.queryKey)}`);
    return invalidate(filters, options);
  });
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  for (const stop of unobserve) stop();
  client.clear();
  vi.restoreAllMocks();
});

describe('catchUpWorkSync against the local cloud', () => {
  it('without a cursor reads the head first, then invalidates all work, then stores the head', async () => {
    await logChanges('issue', 3);
    const storage = new MemoryWebStorage();
    await catchUpWorkSync(client, demo, storage);
    expect(trail).toEqual(['head', 'invalidate ["work"]']);
    expect(readSyncCursor(storage)?.id).toBe(await serverHead());
    expect(await fetchSyncHead(demo)).toBe(await serverHead());
    await settled();
    expect(Object.values(fetches).every((count) => count === 1)).toBe(true);
  });

  it('without a cursor and a failing head read invalidates all work and stores nothing', async () => {
    failLogReads = () => true;
    const storage = new MemoryWebStorage();
    await catchUpWorkSync(client, demo, storage);
    expect(trail).toEqual(['head failed', 'invalidate ["work"]']);
    expect(storage.getItem(SYNC_CURSOR_KEY)).toBeNull();
    expect(String(vi.mocked(console.warn).mock.calls[0])).toContain('[features/work-realtime] sync cursor bootstrap failed:');
  });

  it('without storage invalidates all work and reads nothing', async () => {
    await catchUpWorkSync(client, demo, null);
    expect(trail).toEqual(['invalidate ["work"]']);
  });

  it('refetches exactly the lists the logged changes touch and moves the cursor to the last row', async () => {
    const storage = new MemoryWebStorage();
    writeSyncCursor(storage, await serverHead());
    await logChanges('issue', 2);
    await logChanges('project', 1);
    const last = await logChanges('sprint', 1, 'INSERT');
    await catchUpWorkSync(client, demo, storage);
    expect(trail).toEqual([
      'read 4',
      'invalidate ["work","issues","all"]',
      `invalidate ["work","issue-detail","${ISSUE}"]`,
      `invalidate ["work","shared-issue-access","${ISSUE}"]`,
      'invalidate ["work","sprints","all"]',
      'invalidate ["work","velocity"]',
      'invalidate ["work","completed-sprints"]',
    ]);
    await settled();
    expect(fetches).toEqual({ issues: 1, sprints: 1, completedSprints: 1, epics: 0, milestones: 0, reactions: 0 });
    expect(readSyncCursor(storage)?.id).toBe(last);
  });

  it('reads a gap of 1,200 rows in pages of 500, 500 and 200, invalidating after each', async () => {
    const storage = new MemoryWebStorage();
    writeSyncCursor(storage, await serverHead());
    const last = await logChanges('milestone', 1200);
    await catchUpWorkSync(client, demo, storage);
    const page = 'invalidate ["work","milestones"]';
    expect(trail).toEqual(['read 500', page, 'read 500', page, 'read 200', page]);
    expect(readSyncCursor(storage)?.id).toBe(last);
  });

  it('reads at most ten pages, then invalidates all work once; the next run goes on from there', async () => {
    const storage = new MemoryWebStorage();
    const start = await serverHead();
    writeSyncCursor(storage, start);
    const last = await logChanges('epic', 5100);
    await catchUpWorkSync(client, demo, storage);
    expect(trail.filter((step) => step.startsWith('read'))).toEqual(Array(10).fill('read 500'));
    expect(trail.filter((step) => step === 'invalidate ["work"]')).toHaveLength(1);
    expect(trail.at(-1)).toBe('invalidate ["work"]');
    const cursor = readSyncCursor(storage)!.id;
    expect(cursor).toBeLessThan(last);
    const { rows } = await db.query<{ n: number }>('select count(*)::int as n from public.sync_log where id > $1 and id <= $2', [start, cursor]);
    expect(rows[0].n).toBe(5000);

    trail = [];
    await catchUpWorkSync(client, demo, storage);
    expect(trail).toEqual(['read 100', 'invalidate ["work","epics","all"]']);
    expect(readSyncCursor(storage)?.id).toBe(last);
  });

  it('falls back to invalidating all work on a failed page and keeps the cursor, so the rows are read again', async () => {
    const storage = new MemoryWebStorage();
    const start = await serverHead();
    writeSyncCursor(storage, start);
    const last = await logChanges('sprint_item', 700);
    failLogReads = (nth) => nth === 2;
    await catchUpWorkSync(client, demo, storage);
    expect(trail).toEqual([
      'read 500',
      'invalidate ["work","sprints","all"]',
      'invalidate ["work","issues","all"]',
      'read failed',
      'invalidate ["work"]',
    ]);
    expect(readSyncCursor(storage)?.id).toBe(start);
    expect(String(vi.mocked(console.warn).mock.calls[0])).toContain(
      '[features/work-realtime] sync catch-up failed, falling back to full reconcile: [error=Failed to fetch sync log: log unavailable]',
    );

    failLogReads = null;
    trail = [];
    await catchUpWorkSync(client, demo, storage);
    expect(trail.filter((step) => step.startsWith('read'))).toEqual(['read 500', 'read 200']);
    expect(readSyncCursor(storage)?.id).toBe(last);
  });

  it('lets an applied event skip its invalidation', async () => {
    const storage = new MemoryWebStorage();
    writeSyncCursor(storage, await serverHead());
    await logChanges('issue', 1);
    await logChanges('epic', 1);
    await catchUpWorkSync(client, demo, storage, { applyEvents: (_client, events) => events.map((event) => event.table === 'issue') });
    expect(trail).toEqual(['read 2', 'invalidate ["work","epics","all"]']);
  });
});

describe('wake channels against the local cloud', () => {
  it('catch up on join, on every wake, and after a dropped socket comes back', async () => {
    const storage = new MemoryWebStorage();
    globalThis.localStorage = storage;
    try {
      // The newest row is one of the demo user's projects, so the user's head is the log's.
      const head = await logChanges('milestone', 1);
      const stop = startWorkRealtime(client, demo, PROJECTS);
      // The first join bootstraps the cursor.
      await vi.waitFor(() => expect(readSyncCursor(storage)?.id).toBe(head));
      await settled();
      for (const name of Object.keys(fetches)) fetches[name] = 0;

      // A change with its wake, as the server sends it after the commit.
      const afterWake = await logChanges('issue', 1, 'UPDATE', PROJECTS[1]);
      await cloud.realtime.send({ topic: syncTopic(PROJECTS[1]), event: 'wake', payload: {}, private: true });
      await vi.waitFor(() => expect(readSyncCursor(storage)?.id).toBe(afterWake));
      await settled();
      expect(fetches).toMatchObject({ issues: 1, sprints: 0, epics: 0 });

      // The socket drops and a change lands meanwhile, without a wake: the re-join alone reads it.
      const open = sockets.filter((socket) => socket.readyState === 1);
      expect(open).toHaveLength(1);
      const socketsBefore = sockets.length;
      open[0].close(4000, 'dropped');
      const missed = await logChanges('epic', 1, 'INSERT', PROJECTS[2]);
      await vi.waitFor(() => expect(readSyncCursor(storage)?.id).toBe(missed), { interval: 50 });
      await settled();
      expect(fetches).toMatchObject({ issues: 1, epics: 1, milestones: 0 });
      expect(sockets.length).toBe(socketsBefore + 1);
      stop();
    } finally {
      delete (globalThis as { localStorage?: Storage }).localStorage;
    }
  });

  it('after a real gap reads the log from the cursor: exactly the touched lists refetch, the cursor lands on the last row', async () => {
    const storage = new MemoryWebStorage();
    globalThis.localStorage = storage;
    const mate = localCloudClient(cloud);
    const signIn = await mate.auth.signInWithPassword({ email: DEMO_USERS.b.email, password: DEMO_PASSWORD });
    if (signIn.error) throw signIn.error;
    const { rows: comments } = await db.query<{ id: string }>(
      `select c.id from public.comment c join public.issue i on i.id = c.issue_id where i.project_id = $1 order by c.id limit 1`,
      [PROJECTS[0]],
    );
    const epic = (await db.query<{ id: string }>(`select id from public.epic where project_id = $1 limit 1`, [PROJECTS[0]])).rows[0].id;
    let stop = () => {};
    try {
      writeSyncCursor(storage, await serverHead());
      stop = startWorkRealtime(client, demo, PROJECTS);
      await vi.waitFor(() => expect(trail).toContain('read 0'));
      const cursor = readSyncCursor(storage)!.id;
      await settled();
      for (const name of Object.keys(fetches)) fetches[name] = 0;
      trail = [];

      // The network goes: the socket drops and every reconnect is refused until it is back.
      networkDown = true;
      const open = sockets.filter((socket) => socket.readyState === 1);
      expect(open).toHaveLength(1);
      open[0].close(4000, 'network lost');

      // Meanwhile the teammate reacts to a comment and renames an epic; their wakes reach no one.
      const reaction = await mate.from('comment_reaction').insert({ comment_id: comments[0].id, emoji: '🎉' });
      expect(reaction.error).toBeNull();
      const renamed = await mate.functions.invoke('scrum', { body: { action: 'update_epic', epicId: epic, name: 'Renamed in the gap' } });
      expect(renamed.error).toBeNull();
      const { rows: gap } = await db.query<{ id: number; table_name: string }>(
        'select id::int, table_name from public.sync_log where id > $1 order by id',
        [cursor],
      );
      expect(gap.map((row) => row.table_name)).toEqual(['comment_reaction', 'epic']);
      expect(readSyncCursor(storage)!.id).toBe(cursor);
      expect(trail).toEqual([]);

      networkDown = false;
      await vi.waitFor(() => expect(readSyncCursor(storage)?.id).toBe(gap.at(-1)!.id), { interval: 50 });
      await settled();
      // The log is read from the cursor on: the gap's two rows, in one page.
      expect(trail.filter((step) => step.startsWith('read') || step.startsWith('head'))[0]).toBe('read 2');
      expect(fetches).toEqual({ issues: 0, sprints: 0, completedSprints: 0, epics: 1, milestones: 0, reactions: 1 });
    } finally {
      networkDown = false;
      stop();
      await mate.removeAllChannels();
      delete (globalThis as { localStorage?: Storage }).localStorage;
    }
  });
});
