// @vitest-environment node
import { MutationObserver, QueryClient } from '@tanstack/react-query';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { openDatabase } from '../../../local-cloud/src/database';
import type { Db } from '../../../local-cloud/src/db';
import { LocalCloud } from '../../../local-cloud/src/handler';
import type { CloudClient } from '../cloud/client';
import { DEMO_PASSWORD, DEMO_USERS, localCloudClient } from '../testing/local-cloud';
import { liveTableEvent, notificationLiveChannel, subscribeLiveTable, type LiveTableConfig } from './live-table';

// A table of the test's own, readable by its recipient only and watched by realtime.
const PROBE_SQL = `
create table public.live_probe (
  id uuid primary key default gen_random_uuid(),
  recipient_id uuid not null,
  body text
);
alter table public.live_probe enable row level security;
create policy live_probe_read on public.live_probe for select to authenticated using (recipient_id = auth.uid());
grant select on public.live_probe to authenticated;
select realtime.watch('public.live_probe', 'id');`;

let db: Db;
let cloud: LocalCloud;
let demo: CloudClient;

beforeAll(async () => {
  db = (await openDatabase({ seed: true, extraSql: [PROBE_SQL] }));
  cloud = await LocalCloud.create({ db });
  demo = localCloudClient(cloud);
  const { error } = await demo.auth.signInWithPassword({ email: DEMO_USERS.a.email, password: DEMO_PASSWORD });
  if (error) throw error;
}, 180_000);

afterAll(async () => {
  await demo?.removeAllChannels();
  await cloud?.close();
  await db?.close();
});

const probe = (recipient: string, body: string) =>
  db.query('insert into public.live_probe (recipient_id, body) values ($1, $2)', [recipient, body]);

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

describe('subscribeLiveTable against the local cloud', () => {
  it('recovers on join, invalidates what visible changes touch, batched, and waits while a write is in flight', async () => {
    const client = new QueryClient();
    const invalidated: string[] = [];
    vi.spyOn(client, 'invalidateQueries').mockImplementation(async (filters) => void invalidated.push(JSON.stringify(filters?.queryKey)));
    const config: LiveTableConfig = {
      name: 'probe-live',
      tables: ['live_probe'],
      targetsOf: (event) => [['probe', event.eventType], ['probe', 'all']],
      shouldDefer: (c) => c.isMutating({ mutationKey: ['probe-write'] }) > 0,
      recoveryKey: ['probe'],
    };
    const unsubscribe = subscribeLiveTable(client, config, demo);
    await vi.waitFor(() => expect(invalidated).toEqual(['["probe"]']));

    // Two changes arrive as one batch; another user's row never reaches this user.
    await probe(DEMO_USERS.a.id, 'one');
    await probe(DEMO_USERS.a.id, 'two');
    await probe(DEMO_USERS.b.id, 'not yours');
    await cloud.realtime.settled();
    await vi.waitFor(() => expect(invalidated).toEqual(['["probe"]', '["probe","INSERT"]', '["probe","all"]']));

    // While a write of the area runs, the batch waits for it.
    let finish!: () => void;
    const write = new MutationObserver(client, { mutationKey: ['probe-write'], mutationFn: () => new Promise<void>((resolve) => (finish = resolve)) });
    const writing = write.mutate();
    await db.query(`update public.live_probe set body = 'edited' where body = 'one'`);
    await cloud.realtime.settled();
    await pause(600);
    expect(invalidated).toHaveLength(3);
    finish();
    await writing;
    await vi.waitFor(() => expect(invalidated.slice(3)).toEqual(['["probe","UPDATE"]', '["probe","all"]']));

    // Nothing after the unsubscribe.
    unsubscribe();
    await probe(DEMO_USERS.a.id, 'late');
    await cloud.realtime.settled();
    await pause(400);
    expect(invalidated).toHaveLength(5);
  });
});

describe('live table events', () => {
  const base = { schema: 'public', table: 'notification', commit_timestamp: '', errors: [] as string[] };
  it.each([
    ['an insert carries the new row', { ...base, eventType: 'INSERT', new: { id: 'n1' }, old: {} }, { id: 'n1' }],
    ['an update carries the new row', { ...base, eventType: 'UPDATE', new: { id: 'n1', read: true }, old: { id: 'n1' } }, { id: 'n1', read: true }],
    ['an update without a new row carries the old one', { ...base, eventType: 'UPDATE', new: {}, old: { id: 'n1' } }, { id: 'n1' }],
    ['a deletion carries the old row', { ...base, eventType: 'DELETE', new: {}, old: { id: 'n1' } }, { id: 'n1' }],
  ] as const)('%s', (_name, payload, row) => {
    expect(liveTableEvent(payload as never)).toEqual({ table: 'notification', eventType: payload.eventType, row });
  });

  it('the notification channel refreshes the inbox and waits for notification writes', () => {
    const client = new QueryClient();
    expect(notificationLiveChannel.name).toBe('notification-live');
    expect(notificationLiveChannel.tables).toEqual(['notification']);
    expect(notificationLiveChannel.targetsOf({ table: 'notification', eventType: 'INSERT', row: {} })).toEqual([['notifications']]);
    expect(notificationLiveChannel.recoveryKey).toEqual(['notifications']);
    expect(notificationLiveChannel.shouldDefer!(client)).toBe(false);
    void new MutationObserver(client, { mutationKey: ['notification-write'], mutationFn: () => new Promise<void>(() => {}) }).mutate();
    expect(notificationLiveChannel.shouldDefer!(client)).toBe(true);
  });
});
