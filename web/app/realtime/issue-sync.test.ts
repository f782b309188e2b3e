// @vitest-environment node
import { MutationObserver, onlineManager, QueryClient, QueryObserver } from '@tanstack/react-query';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { authStore } from '../auth/auth-store';
import { setSupabaseClientForTests, type CloudClient } from '../cloud/client';
import { getWorkOutbox, reloadWorkOutboxForTests } from '../outbox/work-outbox';
import { DEMO_PASSWORD, DEMO_USERS, localCloudClient, startLocalCloud, type LocalCloud } from '../testing/local-cloud';
import { MemoryWebStorage } from '../testing/loopback';
import { issueDetailQuery } from '../work/issue-hooks';
import { loadIssues } from '../work/issue-fetchers';
import { issueWriteOptions, setIssueStatusSpec } from '../work/issue-writes';
import type { Issue, IssueDetail } from '../work/issues';
import { workKeys } from '../work/keys';
import { applyIssueSyncEvent, applyIssueSyncEvents } from './issue-sync';
import { readSyncCursor, writeSyncCursor } from './sync-cursor';
import type { SyncLogEvent } from './sync-events';
import { catchUpWorkSync, fetchSyncHead } from './work-sync';

// Issue changes from the change log applied to the cached lists: another
// member edits issues in the in-process cloud, the demo user's cache takes the
// edits without reading the lists again and keeps what it has queued.

const PROJECT = '00000000-0000-4000-8000-0000000000c0';
const issueId = (n: number) => `00000000-0000-4000-8001-${n.toString(16).padStart(12, '0')}`;
const draftId = (n: number) => `00000000-0000-4000-8002-${n.toString(16).padStart(12, '0')}`;

vi.stubGlobal('localStorage', new MemoryWebStorage());
let cloud: LocalCloud;
let demo: CloudClient;
let mate: CloudClient;
let client: QueryClient;
let fetches: Record<string, number>;
let stops: Array<() => void>;
let invalidated: string[];

async function signedIn(who: 'a' | 'b'): Promise<CloudClient> {
  const c = localCloudClient(cloud);
  const { data, error } = await c.auth.signInWithPassword({ email: DEMO_USERS[who].email, password: DEMO_PASSWORD });
  if (error) throw error;
  if (who === 'a') authStore.getState().setAuth(data.session);
  return c;
}

async function asMate(body: Record<string, unknown>): Promise<void> {
  const { error } = await mate.functions.invoke('work-item', { body });
  if (error) throw error;
}

const listed = (key: readonly unknown[], id: string) => client.getQueryData<Issue[]>(key)?.find((issue) => issue.issueId === id);

async function settled(): Promise<void> {
  await vi.waitFor(() => expect(client.isFetching()).toBe(0));
}

beforeAll(async () => {
  cloud = await startLocalCloud();
  demo = await signedIn('a');
  mate = await signedIn('b');
  setSupabaseClientForTests(demo);
}, 180_000);

afterAll(async () => {
  setSupabaseClientForTests(null);
  authStore.getState().reset();
  await cloud?.close();
});

// A shell-like cache: the all-projects list, one project's list and an open detail, each counting its reads.
beforeEach(async () => {
  localStorage.clear();
  reloadWorkOutboxForTests();
  onlineManager.setOnline(true);
  client = new QueryClient({ defaultOptions: { queries: { staleTime: Infinity, retry: false } } });
  fetches = { all: 0, project: 0, detail: 0 };
  const observe = (name: string, options: { queryKey: readonly unknown[]; queryFn: () => Promise<unknown> }) =>
    new QueryObserver(client, {
      queryKey: options.queryKey,
      queryFn: () => {
        fetches[name] += 1;
        return options.queryFn();
      },
    }).subscribe(() => {});
  stops = [
    observe('all', { queryKey: workKeys.issues(), queryFn: () => loadIssues(demo) }),
    observe('project', {
      queryKey: workKeys.issues(PROJECT),
      queryFn: async () => (await loadIssues(demo)).filter((issue) => issue.projectId === PROJECT),
    }),
    observe('detail', issueDetailQuery(issueId(5))),
  ];
  await settled();
  fetches = { all: 0, project: 0, detail: 0 };
  invalidated = [];
  const invalidate = client.invalidateQueries.bind(client);
  vi.spyOn(client, 'invalidateQueries').mockImplementation((filters, options) => {
    invalidated.push(JSON.stringify(filters?.queryKey));
    return invalidate(filters, options);
  });
});

afterEach(() => {
  for (const stop of stops) stop();
  client.clear();
  vi.restoreAllMocks();
});

describe('issue changes from the log against the local cloud', () => {
  it('patches every cached list and the detail without a refetch, keeping a queued offline status on top', async () => {
    const storage = new MemoryWebStorage();
    writeSyncCursor(storage, await fetchSyncHead(demo));
    const before = listed(workKeys.issues(), issueId(5))!;
    expect(before.statusKey).not.toBe('in_progress');

    // Offline, the demo user moves the issue to "in progress": queued, shown, not sent.
    onlineManager.setOnline(false);
    await new MutationObserver(client, issueWriteOptions(client, setIssueStatusSpec(client)) as never).mutate({
      issueId: issueId(5),
      statusKey: 'in_progress',
    } as never);
    expect(getWorkOutbox()).toHaveLength(1);
    onlineManager.setOnline(true);
    await settled();
    fetches = { all: 0, project: 0, detail: 0 };
    invalidated = [];

    // Meanwhile the teammate renames it, rewrites its body and sets its priority.
    await asMate({ action: 'update', issueId: issueId(5), title: 'Renamed by the teammate', body: 'New body' });
    await asMate({ action: 'setPriority', issueId: issueId(5), priorityKey: 'urgent' });
    const head = await fetchSyncHead(demo);

    await catchUpWorkSync(client, demo, storage);
    for (const key of [workKeys.issues(), workKeys.issues(PROJECT)]) {
      expect(listed(key, issueId(5))).toMatchObject({
        title: 'Renamed by the teammate',
        priorityKey: 'urgent',
        statusKey: 'in_progress',
        id: before.id,
        number: before.number,
      });
    }
    expect(client.getQueryData<IssueDetail>(workKeys.issueDetail(issueId(5)))?.body).toBe('New body');
    expect(readSyncCursor(storage)?.id).toBe(head);
    await settled();
    expect(fetches).toEqual({ all: 0, project: 0, detail: 0 });
    expect(invalidated).toEqual([JSON.stringify(workKeys.sharedIssueAccessAll())]);
  });

  it('removes a deleted issue from every list and drops its cached detail', async () => {
    const storage = new MemoryWebStorage();
    writeSyncCursor(storage, await fetchSyncHead(demo));
    client.setQueryData(workKeys.issueDetail(draftId(2)), { body: 'draft', timeline: [] });
    expect(listed(workKeys.issues(PROJECT), draftId(2))).toBeDefined();
    await asMate({ action: 'delete', issueId: draftId(2) });
    await catchUpWorkSync(client, demo, storage);
    expect(listed(workKeys.issues(), draftId(2))).toBeUndefined();
    expect(listed(workKeys.issues(PROJECT), draftId(2))).toBeUndefined();
    expect(client.getQueryCache().find({ queryKey: workKeys.issueDetail(draftId(2)) })).toBeUndefined();
    await settled();
    expect(fetches).toEqual({ all: 0, project: 0, detail: 0 });
  });
});

describe('applyIssueSyncEvent', () => {
  const update = (row: Record<string, unknown> | null, table = 'issue'): SyncLogEvent => ({ table, eventType: 'UPDATE', row });
  it.each<[string, SyncLogEvent]>([
    ['another table', update({ id: issueId(5), title: 'x' }, 'comment')],
    ['an insert', { table: 'issue', eventType: 'INSERT', row: { id: issueId(5), title: 'x' } }],
    ['an id that is not a text', update({ id: 5, title: 'x' })],
    ['an update without an image', update(null)],
    ['an issue no list holds', update({ id: '00000000-0000-4000-8001-0000000fffff', title: 'x' })],
  ])('leaves %s to the invalidation', (_name, event) => {
    const lists = client.getQueryData(workKeys.issues());
    expect(applyIssueSyncEvent(client, event)).toBe(false);
    expect(client.getQueryData(workKeys.issues())).toBe(lists);
  });

  it('applies nothing while an issue write is in flight', async () => {
    let release: (() => void) | undefined;
    const write = new MutationObserver(client, {
      mutationKey: ['issue-write'],
      mutationFn: () => new Promise<void>((resolve) => (release = resolve)),
    }).mutate();
    await vi.waitFor(() => expect(release).toBeTypeOf('function'));
    expect(applyIssueSyncEvent(client, update({ id: issueId(5), title: 'During the write' }))).toBe(false);
    expect(listed(workKeys.issues(), issueId(5))?.title).not.toBe('During the write');
    release!();
    await write;
    expect(applyIssueSyncEvent(client, update({ id: issueId(5), title: 'After the write' }))).toBe(true);
    expect(listed(workKeys.issues(), issueId(5))?.title).toBe('After the write');
  });

  it('applies a page in log order: later updates win, a deletion removes, an update after it finds nothing', () => {
    const del = (id: string): SyncLogEvent => ({ table: 'issue', eventType: 'DELETE', row: { id } });
    const answers = applyIssueSyncEvents(client, [
      update({ id: issueId(5), title: 'First', priority_label: 'low' }),
      update({ id: issueId(6), title: 'Six' }),
      update({ id: issueId(5), title: 'Second' }),
      del(issueId(6)),
      update({ id: issueId(6), title: 'Too late' }),
      { table: 'epic', eventType: 'UPDATE', row: { id: issueId(7) } },
    ]);
    expect(answers).toEqual([true, true, true, true, false, false]);
    for (const key of [workKeys.issues(), workKeys.issues(PROJECT)]) {
      expect(listed(key, issueId(5))).toMatchObject({ title: 'Second', priorityKey: 'low' });
      expect(listed(key, issueId(6))).toBeUndefined();
    }
  });
});
