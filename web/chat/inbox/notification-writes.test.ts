// @vitest-environment node
import { MutationObserver, QueryClient, type MutationOptions } from '@tanstack/react-query';
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { fetchNotifications, notificationKeys, type Notification } from '../../app/chat/notifications';
import { memorySessionStorage } from '../../app/testing/loopback';
import { DEMO_PASSWORD, DEMO_USERS, localCloudClient, startLocalCloud, type LocalCloud } from '../../app/testing/local-cloud';
import {
  dismissNotificationOptions,
  markAllNotificationsReadOptions,
  markChannelNotificationsReadOptions,
  markNotificationReadOptions,
  markProjectChatNotificationsReadOptions,
} from './notification-writes';

// The inbox writes against the in-process cloud: what each one marks or removes, the cached list
// changed at once, and put back when the cloud refuses.

vi.setConfig({ testTimeout: 30_000, hookTimeout: 120_000 });

const PROJECT = '00000000-0000-4000-8000-0000000000c0';
const WORKSPACE = '00000000-0000-4000-8000-0000000000b0';
const CH = { general: '00000000-0000-4000-8000-0000000000d0', random: '00000000-0000-4000-8000-0000000000d1', dm: '00000000-0000-4000-8000-0000000000d3' };

let cloud: LocalCloud;
let demo: SupabaseClient;
let mate: SupabaseClient;
let refuseWrites = false;
/** A refused write waits for this before answering, so the optimistic state can be seen. */
let gate: Promise<void> = Promise.resolve();

beforeAll(async () => {
  cloud = await startLocalCloud();
  const faulty = Object.create(cloud) as LocalCloud;
  Object.defineProperty(faulty, 'fetch', {
    value: async (input: string | URL | Request, init?: RequestInit) => {
      const request = input instanceof Request ? input : new Request(input, init);
      if (refuseWrites && request.url.includes('/rest/v1/notification') && request.method !== 'GET') {
        await gate;
        return new Response(JSON.stringify({ message: 'refused', code: 'XX000', details: null, hint: null }), { status: 500, headers: { 'content-type': 'application/json' } });
      }
      return cloud.fetch(request);
    },
  });
  demo = localCloudClient(faulty, memorySessionStorage());
  mate = localCloudClient(cloud, memorySessionStorage());
  for (const [client, user] of [[demo, DEMO_USERS.a], [mate, DEMO_USERS.b]] as const) {
    const { error } = await client.auth.signInWithPassword({ email: user.email, password: DEMO_PASSWORD });
    if (error) throw error;
  }
}, 120_000);
afterAll(async () => {
  await cloud?.close();
});

/** The teammate writes in a channel: a mention in a topic channel, a message in the direct message. */
async function fromMate(channelId: string, body: string) {
  const { error } = await mate.from('message').insert({ channel_id: channelId, author_id: DEMO_USERS.b.id, body });
  if (error) throw error;
}

async function unread(): Promise<Notification[]> {
  return (await fetchNotifications(demo)).filter((note) => !note.read);
}

async function primed() {
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  queryClient.setQueryData(notificationKeys.list(), await fetchNotifications(demo));
  return queryClient;
}

function run<T, C>(queryClient: QueryClient, options: MutationOptions<void, Error, T, C>, input: T) {
  return new MutationObserver(queryClient, options).mutate(input);
}

const cached = (queryClient: QueryClient) => queryClient.getQueryData<Notification[]>(notificationKeys.list()) ?? [];

describe('inbox writes', () => {
  it('marks one channel, then the project chat, then one row, and dismisses', async () => {
    await fromMate(CH.general, '@demo first');
    await fromMate(CH.random, '@demo second');
    await fromMate(CH.dm, 'third');
    const queryClient = await primed();
    const deps = { client: demo, queryClient };

    await run(queryClient, markChannelNotificationsReadOptions(deps), CH.random);
    let left = await unread();
    expect(left.some((note) => note.url?.startsWith(`/messages/${CH.random}`))).toBe(false);
    expect(left.some((note) => note.url?.startsWith(`/messages/${CH.general}`))).toBe(true);

    await run(queryClient, markProjectChatNotificationsReadOptions(deps), PROJECT);
    expect((await unread()).filter((note) => note.projectId === PROJECT && note.url?.startsWith('/messages/'))).toEqual([]);

    await fromMate(CH.general, '@demo fourth');
    const [fourth] = await unread();
    await run(queryClient, markNotificationReadOptions(deps), fourth.id);
    expect((await unread()).map((n) => n.id)).not.toContain(fourth.id);

    await run(queryClient, dismissNotificationOptions(deps), fourth.id);
    expect((await fetchNotifications(demo)).map((n) => n.id)).not.toContain(fourth.id);
  });

  it('changes the cached list at once and puts it back when the cloud refuses', async () => {
    await fromMate(CH.general, '@demo refused');
    const queryClient = await primed();
    const before = cached(queryClient);
    expect(before.some((note) => !note.read)).toBe(true);
    refuseWrites = true;
    let release = () => {};
    gate = new Promise((resolve) => (release = resolve));
    try {
      const observer = new MutationObserver(queryClient, markAllNotificationsReadOptions({ client: demo, queryClient }));
      const pending = observer.mutate(WORKSPACE).catch((error: Error) => error);
      await vi.waitFor(() => expect(cached(queryClient).filter((n) => n.workspaceId === WORKSPACE).every((n) => n.read)).toBe(true));
      release();
      expect(await pending).toBeInstanceOf(Error);
      expect(cached(queryClient)).toEqual(before);
    } finally {
      refuseWrites = false;
    }
    expect((await unread()).length).toBeGreaterThan(0);
  });
});
