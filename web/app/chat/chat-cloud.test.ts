// @vitest-environment node
import { MutationObserver, QueryClient, QueryObserver, type MutationOptions, type QueryKey } from '@tanstack/react-query';
import type { SupabaseClient, User } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { memorySessionStorage } from '../testing/loopback';
import { DEMO_PASSWORD, DEMO_USERS, localCloudClient, startLocalCloud, type LocalCloud } from '../testing/local-cloud';
import { FOCUS_CHANGED, fetchChannels, fetchFocusedMessages, fetchMessages, fetchPins, fetchReactions, fetchReadStates, fetchUnreadSlices, searchMessages } from './fetchers';
import { chatKeys } from './keys';
import { fetchNotifications } from './notifications';
import { markChannelsReadOptions, markChannelUnreadOptions, markThreadReadOptions } from './read-marks';
import { openTypingChannel, subscribeChatChannels } from './realtime';
import { isChannelVisible, type Message } from './records';
import { firstUnreadIndex, unreadCountsFromSlices, type Typer } from './unread';
import { createChannelOptions, sendMessageOptions, toggleReactionOptions, type ChatWriteDeps, type FailedSend } from './writes';

// The chat data layer against the in-process local cloud, with two signed-in users.

// Each step waits on real sockets and a real database: give a busy machine room.
vi.setConfig({ testTimeout: 30_000, hookTimeout: 120_000 });

const PROJECT = '00000000-0000-4000-8000-0000000000c0';
const GENERAL = '00000000-0000-4000-8000-0000000000d0';
const LEADS = '00000000-0000-4000-8000-0000000000d2';

let cloud: LocalCloud;
let demo: SupabaseClient;
let teammate: SupabaseClient;
let outsider: SupabaseClient;
let demoUser: User;
/** Requests the two members' clients answer themselves instead of the cloud (a fault to inject). */
let refuse: ((url: string, method: string) => Response | null) | null = null;
/** Runs after the cloud answered a request of those clients, before the caller sees the answer. */
let after: ((url: string, method: string) => Promise<void>) | null = null;

async function signedIn(email: string, password = DEMO_PASSWORD, faults = false): Promise<SupabaseClient> {
  const client = faults
    ? localCloudClientWithFaults()
    : localCloudClient(cloud);
  const { error } = await client.auth.signInWithPassword({ email, password });
  if (error) throw error;
  return client;
}

function localCloudClientWithFaults(): SupabaseClient {
  const faulty = Object.create(cloud) as LocalCloud;
  Object.defineProperty(faulty, 'fetch', {
    value: async (input: string | URL | Request, init?: RequestInit) => {
      const request = input instanceof Request ? input : new Request(input, init);
      const refused = refuse?.(request.url, request.method);
      if (refused) return refused;
      const response = await cloud.fetch(request);
      await after?.(request.url, request.method);
      return response;
    },
  });
  return localCloudClient(faulty, memorySessionStorage());
}

beforeAll(async () => {
  cloud = await startLocalCloud();
  demo = await signedIn(DEMO_USERS.a.email, DEMO_PASSWORD, true);
  teammate = await signedIn(DEMO_USERS.b.email, DEMO_PASSWORD, true);
  const stranger = localCloudClient(cloud);
  const { error } = await stranger.auth.signUp({ email: 'stranger@example.test', password: 'Stranger-pw1' });
  if (error) throw error;
  outsider = stranger;
  demoUser = (await demo.auth.getUser()).data.user!;
}, 120_000);
afterAll(async () => {
  for (const client of [demo, teammate, outsider]) await client?.removeAllChannels();
  await cloud?.close();
});

function depsFor(client: SupabaseClient, user: User | null, queryClient = new QueryClient()) {
  const failures: string[] = [];
  const deps: ChatWriteDeps = { client, queryClient, user: () => user, notifyFailure: (m) => failures.push(`Action failed: ${m}`) };
  return { deps, failures, queryClient };
}

function run<TData, TVariables, TContext>(queryClient: QueryClient, options: MutationOptions<TData, Error, TVariables, TContext>, input: TVariables) {
  return new MutationObserver(queryClient, options).mutate(input);
}

async function until(check: () => boolean | Promise<boolean>, ms = 15_000): Promise<void> {
  const end = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > end) throw new Error('condition not met in time');
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

async function newChannel(name: string, client = demo): Promise<string> {
  const { deps, queryClient } = depsFor(client, demoUser);
  return run(queryClient, createChannelOptions(PROJECT, deps), { name, kind: 'public' });
}

describe('reads', () => {
  it('lists the project channels the user sees, oldest first', async () => {
    expect((await fetchChannels(demo, PROJECT)).map((c) => c.name)).toEqual(['general', 'random', 'leads', null]);
    expect((await fetchChannels(teammate, PROJECT)).map((c) => c.kind)).toEqual(['public', 'public', 'dm']);
    expect(await fetchChannels(outsider, PROJECT)).toEqual([]);
  });

  it('reads messages oldest first with authors, and the seeded thread, pin and reactions', async () => {
    const messages = await fetchMessages(demo, GENERAL);
    expect(messages.length).toBeGreaterThanOrEqual(30);
    expect(messages[0]).toMatchObject({ body: 'Welcome to **#general**! This is where the whole project talks.', author: { accountName: 'demo', displayName: 'Demo User' } });
    const replies = messages.filter((m) => m.threadRootId !== null);
    expect(replies.map((m) => isChannelVisible(m))).toEqual([false, false, true]);
    expect((await fetchPins(teammate, GENERAL)).map((p) => p.messageId)).toEqual(['00000000-0000-4000-8000-0000000e0003']);
    expect((await fetchReactions(teammate, GENERAL)).map((r) => r.emoji).sort()).toEqual(['✅', '🎉', '👍', '👍'].sort());
  });

  it('counts the one unread mention of the seed as unread, from slices and from the inbox', async () => {
    const channels = await fetchChannels(demo, PROJECT);
    const slices = await fetchUnreadSlices(demo, channels.map((c) => c.id));
    const counts = unreadCountsFromSlices(slices, await fetchReadStates(demo), demoUser.id);
    expect(counts.get(GENERAL)).toBe(1);
    const inbox = (await fetchNotifications(demo)).filter((n) => !n.read);
    expect(inbox.map((n) => [n.type, n.title, n.url?.startsWith(`/messages/${GENERAL}?m=`)])).toEqual([['mention', 'general', true]]);
    expect(await fetchUnreadSlices(demo, [])).toEqual([]);
  });

  it('matches search text literally and only in the given channels', async () => {
    const channel = await newChannel('search-probe');
    for (const body of ['50%_done now', '50 percent done', '50%xdone', 'path a\\b']) {
      await demo.from('message').insert({ channel_id: channel, author_id: demoUser.id, body });
    }
    expect((await searchMessages(demo, [channel], ' 50%_done ')).map((m) => m.body)).toEqual(['50%_done now']);
    expect((await searchMessages(demo, [channel], 'A\\B')).map((m) => m.body)).toEqual(['path a\\b']);
    expect(await searchMessages(demo, [GENERAL], '50%_done')).toEqual([]);
    expect(await searchMessages(demo, [channel], '   ')).toEqual([]);
  });
});

describe('a focused window in a channel of 250 messages', () => {
  let channel: string;
  let ids: string[];

  beforeAll(async () => {
    channel = await newChannel('long-history');
    // Distinct times a second apart, oldest first; message 100 is a reply to message 90.
    const rows = await cloud.db.query<{ id: string }>(
      `insert into public.message (channel_id, author_id, body, created_at)
       select $1::uuid, $2::uuid, 'm' || n, now() - make_interval(secs => 1000 - n) from generate_series(0, 249) n
       returning id`,
      [channel, demoUser.id],
    );
    ids = rows.rows.map((r) => r.id);
    await cloud.db.query(`update public.message set thread_root_id = $1 where id = $2`, [ids[90], ids[100]]);
  });

  it('shows only the newest 200, and a window of about twenty each side around an older message', async () => {
    const newest = await fetchMessages(demo, channel);
    expect(newest.map((m) => m.body)).toEqual(Array.from({ length: 200 }, (_, i) => `m${i + 50}`));
    const window = await fetchFocusedMessages(demo, channel, ids[20]);
    expect(window.map((m) => m.body)).toEqual(Array.from({ length: 41 }, (_, i) => `m${i}`));
    const reply = await fetchFocusedMessages(demo, channel, ids[100]);
    // The window of the reply (80..120) holds its root; a reply whose root lies outside gets it added.
    expect(reply.some((m) => m.id === ids[90])).toBe(true);
    expect(await fetchFocusedMessages(teammate, LEADS, ids[20])).toEqual([]);
  });

  it.each([
    ['edited between the reads', 30, `update public.message set body = 'edited' where id = $1`, 'works'],
    ['moved into a thread between the reads', 31, `update public.message set thread_root_id = (select id from public.message where body = 'm5' and channel_id = channel_id limit 1) where id = $1`, FOCUS_CHANGED],
    ['re-timed between the reads', 32, `update public.message set created_at = created_at + interval '1 millisecond' where id = $1`, FOCUS_CHANGED],
    ['deleted between the reads', 33, `delete from public.message where id = $1`, 'empty'],
  ])('a message %s', async (_label, index, change, outcome) => {
    const target = ids[index];
    // The change lands right after the first read of the message, before the second.
    let changed = false;
    after = async (url) => {
      if (!changed && url.includes(`id=eq.${target}`)) {
        changed = true;
        await cloud.db.query(change, [target]);
      }
    };
    try {
      const read = fetchFocusedMessages(demo, channel, target);
      if (outcome === FOCUS_CHANGED) await expect(read).rejects.toThrow(FOCUS_CHANGED);
      else if (outcome === 'empty') expect(await read).toEqual([]);
      else expect((await read).find((m) => m.id === target)?.body).toBe('edited');
      expect(changed).toBe(true);
    } finally {
      after = null;
    }
  });
});

describe('sending', () => {
  const file = (name: string, text: string, type: string) => new File([text], name, { type });

  it('stores two files that the other member can open and an outsider cannot', async () => {
    const { deps, queryClient, failures } = depsFor(demo, demoUser);
    const watching = new QueryObserver(queryClient, { queryKey: chatKeys.messages(GENERAL), queryFn: () => fetchMessages(demo, GENERAL) });
    const stopWatching = watching.subscribe(() => undefined);
    await until(() => watching.getCurrentResult().isSuccess);
    const id = await run(queryClient, sendMessageOptions(GENERAL, deps), {
      body: 'two files',
      files: [file('résumé (v2).pdf', 'pdf bytes', 'application/pdf'), file('notes', 'plain', '')],
    });
    expect(failures).toEqual([]);
    const stored = (await fetchMessages(teammate, GENERAL)).find((m) => m.id === id)!;
    expect(stored.attachments.map((a) => [a.fileName, a.mimeType, a.sizeBytes, a.path.split('/').slice(0, 2).join('/'), a.path.split('/')[3]])).toEqual([
      ['résumé (v2).pdf', 'application/pdf', 9, `${GENERAL}/${demoUser.id}`, 'r_sum___v2_.pdf'],
      ['notes', 'application/octet-stream', 5, `${GENERAL}/${demoUser.id}`, 'notes'],
    ]);
    for (const attachment of stored.attachments) {
      const signed = await teammate.storage.from('chat-attachments').createSignedUrl(attachment.path, 3600);
      expect(signed.error).toBeNull();
      expect((await cloud.fetch(signed.data!.signedUrl)).status).toBe(200);
      expect((await outsider.storage.from('chat-attachments').createSignedUrl(attachment.path, 3600)).error).not.toBeNull();
    }
    // The optimistic copy stood in until the refetch replaced it.
    await until(() => {
      const list = queryClient.getQueryData<Message[]>(chatKeys.messages(GENERAL))!;
      return list.some((m) => m.id === id) && !list.some((m) => m.id.startsWith('optimistic-'));
    });
    stopWatching();
  });

  it.each([
    ['the message row is refused (a thread root of another channel)', true, null],
    ['the attachment rows fail after the message was stored', false, '/rest/v1/message_attachment'],
    ['an upload fails', false, '/storage/v1/object/chat-attachments/'],
  ] as const)('a send where %s keeps its text and files and leaves no message', async (_label, foreignRoot, failingPath) => {
    const channel = GENERAL;
    const user = demoUser;
    const { deps, queryClient, failures } = depsFor(demo, user);
    const threadRootId = foreignRoot
      ? (await cloud.db.query<{ id: string }>(`select id from public.message where channel_id = $1 limit 1`, [LEADS])).rows[0].id
      : null;
    const other: Message = {
      id: 'optimistic-other', channelId: channel, authorId: user.id, body: 'another send in flight', threadRootId: null, alsoSentToChannel: false,
      edited: false, createdAt: '2099-01-01T00:00:00Z', updatedAt: '2099-01-01T00:00:00Z', author: null, attachments: [],
    };
    queryClient.setQueryData(chatKeys.messages(channel), [other]);
    if (failingPath) {
      refuse = (url, method) => (method === 'POST' && url.includes(failingPath) ? new Response(JSON.stringify({ message: 'disk full', statusCode: '500', error: 'x', code: 'XX000' }), { status: 500, headers: { 'content-type': 'application/json' } }) : null);
    }
    const before = (await cloud.db.query<{ n: number }>(`select count(*)::int n from public.message where channel_id = $1`, [channel])).rows[0].n;
    const failed: FailedSend[] = [];
    const files = [file('a.txt', 'a', 'text/plain'), file('b.png', 'b', 'image/png')];
    try {
      await expect(run(queryClient, sendMessageOptions(channel, deps, (f) => failed.push(f)), { body: 'keep me', files, threadRootId })).rejects.toThrow();
    } finally {
      refuse = null;
    }
    expect(failed).toHaveLength(1);
    expect(failed[0].input.body).toBe('keep me');
    expect(failed[0].input.files).toBe(files);
    expect(failures).toEqual([`Action failed: ${failed[0].message}`]);
    expect(failed[0].message).not.toBe('');
    // Only this send's optimistic message went away.
    expect(queryClient.getQueryData<Message[]>(chatKeys.messages(channel))?.[0]?.id ?? 'optimistic-other').toBe('optimistic-other');
    const after = (await cloud.db.query<{ n: number }>(`select count(*)::int n from public.message where channel_id = $1`, [channel])).rows[0].n;
    expect(after).toBe(before);
  });

  it('refuses to send without a user', async () => {
    const { deps, queryClient } = depsFor(demo, null);
    await expect(run(queryClient, sendMessageOptions(GENERAL, deps), { body: 'x' })).rejects.toThrow('[features/chat-send] cannot send without an authenticated user');
  });

  it('rolls a refused reaction back and shows the failure', async () => {
    const { deps, queryClient, failures } = depsFor(teammate, (await teammate.auth.getUser()).data.user!);
    const leadsMessage = (await cloud.db.query<{ id: string }>(`select id from public.message where channel_id = $1 limit 1`, [LEADS])).rows[0].id;
    queryClient.setQueryData(chatKeys.reactions(GENERAL), []);
    await expect(run(queryClient, toggleReactionOptions(GENERAL, deps), { messageId: leadsMessage, emoji: '👍', reactedByMe: false })).rejects.toThrow();
    expect(queryClient.getQueryData(chatKeys.reactions(GENERAL))).toEqual([]);
    expect(failures).toHaveLength(1);
  });

  it('shows the cloud\'s words when a channel name is taken', async () => {
    const { deps, queryClient, failures } = depsFor(demo, demoUser);
    await expect(run(queryClient, createChannelOptions(PROJECT, deps), { name: 'General', kind: 'public' })).rejects.toThrow();
    expect(failures).toEqual(['Action failed: A channel named "General" already exists in this project']);
  });
});

describe('read marks', () => {
  it('marks unread from a message so it becomes the first unread one, and marks many read in one upsert', async () => {
    const teammateUser = (await teammate.auth.getUser()).data.user!;
    const { deps, queryClient } = depsFor(teammate, teammateUser);
    const messages = (await fetchMessages(teammate, GENERAL)).filter(isChannelVisible);
    const fromDemo = messages.findIndex((m) => m.authorId === demoUser.id);
    await run(queryClient, markChannelUnreadOptions(GENERAL, deps), messages[fromDemo].createdAt);
    const mark = (await fetchReadStates(teammate)).find((s) => s.channelId === GENERAL)!.lastReadAt;
    expect(firstUnreadIndex(messages, mark, teammateUser.id)).toBe(fromDemo);
    let upserts = 0;
    after = async (url, method) => {
      if (url.includes('/rest/v1/channel_read_state') && method === 'POST') upserts += 1;
    };
    try {
      await run(queryClient, markChannelsReadOptions(deps), [GENERAL, '00000000-0000-4000-8000-0000000000d1']);
      await run(queryClient, markChannelsReadOptions(deps), []);
    } finally {
      after = null;
    }
    expect(upserts).toBe(1);
    const marks = await fetchReadStates(teammate);
    expect(firstUnreadIndex(messages, marks.find((s) => s.channelId === GENERAL)!.lastReadAt, teammateUser.id)).toBeNull();
  });

  it('restores the previous marks when a mark fails', async () => {
    const teammateUser = (await teammate.auth.getUser()).data.user!;
    const { deps, queryClient, failures } = depsFor(teammate, teammateUser);
    const before = [{ channelId: LEADS, lastReadAt: '2026-01-01T00:00:00+00:00' }];
    queryClient.setQueryData(chatKeys.readStates(), before);
    await expect(run(queryClient, markChannelsReadOptions(deps), [LEADS])).rejects.toThrow();
    expect(queryClient.getQueryData(chatKeys.readStates())).toEqual(before);
    expect(failures).toHaveLength(1);
    const root = '00000000-0000-4000-8000-0000000e0010';
    await run(queryClient, markThreadReadOptions(deps), { rootId: root, lastReadAt: '2026-02-01T00:00:00.000Z' });
    const { data } = await teammate.from('thread_read_state').select('thread_root_id, last_read_at');
    expect(data).toEqual([{ thread_root_id: root, last_read_at: '2026-02-01T00:00:00+00:00' }]);
  });
});

describe('live updates', () => {
  it('turns a burst of broadcasts into one refetch per key, and holds refetches back during a chat write', async () => {
    const queryClient = new QueryClient();
    const invalidated: QueryKey[] = [];
    const invalidate = queryClient.invalidateQueries.bind(queryClient);
    queryClient.invalidateQueries = ((filters?: { queryKey?: QueryKey }) => {
      if (filters?.queryKey) invalidated.push(filters.queryKey);
      return invalidate(filters);
    }) as typeof queryClient.invalidateQueries;
    const stop = subscribeChatChannels(teammate, queryClient, PROJECT, [GENERAL]);
    try {
      // Subscribed once a wake-up comes through.
      await until(async () => {
        await cloud.realtime.send({ topic: `chat:${GENERAL}`, event: 'UPDATE', payload: { table: 'message_pin' }, private: true });
        await new Promise((r) => setTimeout(r, 50));
        return invalidated.length > 0;
      });
      await until(() => invalidated.length > 0 && invalidated.every((k) => k[1] === 'pins'));
      await new Promise((r) => setTimeout(r, 400));
      invalidated.length = 0;
      const burst = ['message', 'message_reaction', 'message', 'message_pin', 'message_attachment', 'message', 'message_reaction', 'message', 'message', null];
      await Promise.all(
        burst.map((table) => cloud.realtime.send({ topic: `chat:${GENERAL}`, event: 'INSERT', payload: table ? { table } : 'not an object', private: true })),
      );
      await until(() => invalidated.length >= 5);
      // A later, separate wake-up flushes on its own: nothing of the burst comes twice.
      await cloud.realtime.send({ topic: `chat:${GENERAL}`, event: 'DELETE', payload: { table: 'message_pin' }, private: true });
      await until(() => invalidated.length >= 6);
      expect(invalidated.map((k) => k.join('/'))).toEqual([
        `chat/messages/${GENERAL}`, `chat/focused-messages/${GENERAL}`, `chat/unread-slices/${PROJECT}`, `chat/reactions/${GENERAL}`, `chat/pins/${GENERAL}`,
        `chat/pins/${GENERAL}`,
      ]);

      // While a chat write is in flight, the refetch waits for it.
      invalidated.length = 0;
      let finish!: () => void;
      const observer = new MutationObserver(queryClient, { mutationKey: ['chat-message-write', GENERAL], mutationFn: () => new Promise<void>((r) => (finish = r)) });
      const writing = observer.mutate();
      await cloud.realtime.send({ topic: `chat:${GENERAL}`, event: 'INSERT', payload: { table: 'message_reaction' }, private: true });
      await new Promise((r) => setTimeout(r, 600));
      expect(invalidated).toEqual([]);
      finish();
      await writing;
      await until(() => invalidated.length === 1);
      expect(invalidated).toEqual([chatKeys.reactions(GENERAL)]);
    } finally {
      stop();
    }
  });

  it("joins a channel's wake-ups again right after leaving them", async () => {
    const queryClient = new QueryClient();
    const invalidated: QueryKey[] = [];
    const invalidate = queryClient.invalidateQueries.bind(queryClient);
    queryClient.invalidateQueries = ((filters?: { queryKey?: QueryKey }) => {
      if (filters?.queryKey) invalidated.push(filters.queryKey);
      return invalidate(filters);
    }) as typeof queryClient.invalidateQueries;
    const woken = async () => {
      invalidated.length = 0;
      await until(async () => {
        await cloud.realtime.send({ topic: `chat:${LEADS}`, event: 'INSERT', payload: { table: 'message_pin' }, private: true });
        await new Promise((r) => setTimeout(r, 200));
        return invalidated.length > 0;
      });
    };
    const first = subscribeChatChannels(demo, queryClient, PROJECT, [LEADS]);
    await woken();
    // The channel list changed: the old subscription goes and a new one of the same channel comes at once.
    first();
    const second = subscribeChatChannels(demo, queryClient, PROJECT, [LEADS]);
    try {
      await new Promise((r) => setTimeout(r, 300));
      await woken();
    } finally {
      second();
    }
  });

  it('lets two typing indicators of one channel share the topic until the last one closes', async () => {
    let clock = 0;
    const first: Typer[][] = [];
    const second: Typer[][] = [];
    const open = (into: Typer[][]) =>
      openTypingChannel(demo, { channelId: LEADS, myUserId: demoUser.id, myName: () => 'Demo', onChange: (t) => into.push(t), now: () => clock });
    const channelView = open(first);
    const threadView = open(second);
    const watcher = await signedIn(DEMO_USERS.a.email);
    const other = openTypingChannel(watcher, { channelId: LEADS, myUserId: 'another-device', myName: () => 'Elsewhere', onChange: () => undefined, now: () => clock });
    try {
      const heardBy = async (lists: Typer[][]) => {
        lists.length = 0;
        await until(async () => {
          clock += 2000;
          other.notifyTyping();
          await new Promise((r) => setTimeout(r, 50));
          return lists.length > 0;
        });
      };
      await heardBy(first);
      await heardBy(second);
      channelView.close();
      first.length = 0;
      await heardBy(second);
      expect(first).toEqual([]);
    } finally {
      threadView.close();
      other.close();
      await watcher.removeAllChannels();
    }
  });

  it('shows others typing, ignores its own id, throttles its own announcements and forgets silent typers', async () => {
    let clock = 0;
    const seenByDemo: Typer[][] = [];
    const seenByTeammate: Typer[][] = [];
    const teammateId = DEMO_USERS.b.id;
    const mine = openTypingChannel(demo, { channelId: GENERAL, myUserId: demoUser.id, myName: () => 'Demo', onChange: (t) => seenByDemo.push(t), now: () => clock });
    const theirs = openTypingChannel(teammate, { channelId: GENERAL, myUserId: teammateId, myName: () => 'Team Mate', onChange: (t) => seenByTeammate.push(t), now: () => clock });
    // A second client of the teammate hears the raw announcements; a marker sent by the demo client on
    // another topic after its announcements arrives after them (one socket each way, in order).
    const watcher = await signedIn(DEMO_USERS.b.email);
    const heard: string[] = [];
    const rawTyping = watcher.channel(`chat:${GENERAL}:typing`, { config: { private: true } }).on('broadcast', { event: 'typing' }, (m) => heard.push(String(m.payload.userId)));
    const rawWake = watcher.channel(`chat:${GENERAL}`, { config: { private: true } }).on('broadcast', { event: 'marker' }, () => heard.push('marker'));
    const demoWake = demo.channel(`chat:${GENERAL}`, { config: { private: true } });
    watcher.realtime.setAuth((await watcher.auth.getSession()).data.session!.access_token);
    for (const raw of [rawTyping, rawWake, demoWake]) await new Promise<void>((resolve) => raw.subscribe((status) => status === 'SUBSCRIBED' && resolve()));
    try {
      // Both typing topics are joined once an announcement gets through each way.
      await until(async () => {
        clock += 2000;
        theirs.notifyTyping();
        mine.notifyTyping();
        await new Promise((r) => setTimeout(r, 50));
        return seenByDemo.length > 0 && seenByTeammate.length > 0;
      });
      await new Promise((r) => setTimeout(r, 100));
      expect(seenByDemo.at(-1)).toMatchObject([{ userId: teammateId, name: 'Team Mate' }]);
      seenByDemo.length = 0;
      heard.length = 0;

      // Typing continuously for four seconds announces three times.
      const start = clock + 10_000;
      for (const at of [0, 500, 1999, 2000, 3999, 4000]) {
        clock = start + at;
        mine.notifyTyping();
      }
      await demoWake.send({ type: 'broadcast', event: 'marker', payload: {} });
      await until(() => heard.includes('marker'));
      expect(heard).toEqual([demoUser.id, demoUser.id, demoUser.id, 'marker']);

      // The own id said by another client is not shown.
      await rawTyping.send({ type: 'broadcast', event: 'typing', payload: { userId: demoUser.id, name: 'me?' } });
      await rawTyping.send({ type: 'broadcast', event: 'typing', payload: { userId: 'marker', name: '' } });
      await until(() => seenByDemo.some((list) => list.some((x) => x.userId === 'marker')));
      expect(seenByDemo.flat().some((x) => x.userId === demoUser.id)).toBe(false);

      // Silence: gone once more than four seconds passed since the last announcement.
      clock += 4001;
      await until(() => seenByDemo.at(-1)?.length === 0);
    } finally {
      mine.close();
      theirs.close();
      await watcher.removeAllChannels();
      await demo.removeChannel(demoWake);
    }
  });
});
