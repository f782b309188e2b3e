import type { RealtimeChannel, SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEMO, startCloud, until, type TestCloud } from './support.js';

// Chat on the cloud side: row policies, the `chat` function, inbox rows of new messages and the
// per-channel wake-up broadcasts.

const CH = {
  general: '00000000-0000-4000-8000-0000000000d0',
  random: '00000000-0000-4000-8000-0000000000d1',
  leads: '00000000-0000-4000-8000-0000000000d2',
  dm: '00000000-0000-4000-8000-0000000000d3',
};
const PINNED = '00000000-0000-4000-8000-0000000e0003';
const BY_DEMO = '00000000-0000-4000-8000-0000000e0001';

let t: TestCloud;
let a: SupabaseClient; // demo: every channel
let b: SupabaseClient; // teammate: not in #leads
let outsider: SupabaseClient; // no project at all
let outsiderId: string;

beforeAll(async () => {
  t = await startCloud();
  a = await t.signedIn(DEMO.emailA);
  b = await t.signedIn(DEMO.emailB);
  outsider = t.client();
  const { data, error } = await outsider.auth.signUp({ email: 'stranger@example.test', password: 'Stranger-pw1' });
  if (error) throw error;
  outsiderId = data.user!.id;
  for (const c of [a, b, outsider]) c.realtime.setAuth((await c.auth.getSession()).data.session!.access_token);
});
afterAll(() => t.close());

type Who = 'a' | 'b' | 'outsider';
const as = (who: Who) => ({ a, b, outsider })[who];
const idOf = (who: Who) => (who === 'a' ? DEMO.userA : who === 'b' ? DEMO.userB : outsiderId);

async function invoke(client: SupabaseClient, body: Record<string, unknown>) {
  const { data, error } = await client.functions.invoke('chat', { body });
  if (!error) return { status: 200, body: data };
  const response = (error as { context?: Response }).context!;
  return { status: response.status, body: await response.json() };
}

async function unreadNotes(who: Who) {
  const { data, error } = await as(who).from('notification').select('type, title, url, actor_user_id, subject_type, subject_id, project_id, workspace_id, actor_login').is('read_at', null);
  if (error) throw error;
  return data;
}

async function send(who: Who, channelId: string, body: string) {
  const { data, error } = await as(who).from('message').insert({ channel_id: channelId, author_id: idOf(who), body }).select('id').single();
  if (error) throw error;
  return data.id as string;
}

describe('row policies', () => {
  it.each([
    ['a', ['general', 'random', 'leads', 'dm']],
    ['b', ['general', 'random', 'dm']],
    ['outsider', []],
  ] as const)('%s sees only the channels it may', async (who, names) => {
    const { data } = await as(who).from('channel').select('id, name, kind').order('created_at');
    expect(data!.map((c) => Object.entries(CH).find(([, id]) => id === c.id)?.[0])).toEqual(names);
    const { data: messages } = await as(who).from('message').select('id').eq('channel_id', CH.leads);
    expect(messages!.length > 0).toBe(who === 'a');
  });

  it.each([
    ['a writes as itself into a visible channel', 'a', CH.general, 'a', true],
    ['b writes into #leads it does not see', 'b', CH.leads, 'b', false],
    ['b writes as a', 'b', CH.general, 'a', false],
    ['the outsider writes into #general', 'outsider', CH.general, 'outsider', false],
  ] as const)('message insert: %s', async (_label, who, channel, author, allowed) => {
    const { error } = await as(who).from('message').insert({ channel_id: channel, author_id: idOf(author), body: 'policy probe' });
    expect(error === null).toBe(allowed);
  });

  it('refuses messages into an archived channel and forged columns', async () => {
    await t.db.query(`update public.channel set archived = true where id = $1`, [CH.random]);
    try {
      const archived = await a.from('message').insert({ channel_id: CH.random, author_id: DEMO.userA, body: 'late' });
      expect(archived.error).not.toBeNull();
      expect((await a.from('message').select('id').eq('channel_id', CH.random)).data!.length).toBeGreaterThan(0);
    } finally {
      await t.db.query(`update public.channel set archived = false where id = $1`, [CH.random]);
    }
    const forged = await a.from('message').insert({ channel_id: CH.general, author_id: DEMO.userA, body: 'x', created_at: '2000-01-01T00:00:00Z' });
    expect(forged.error).not.toBeNull();
  });

  it('lets only the author edit and delete a message', async () => {
    const id = await send('a', CH.general, 'mine');
    const byB = await b.from('message').update({ body: 'hijacked' }).eq('id', id).select('id');
    expect(byB.data).toEqual([]);
    const delB = await b.from('message').delete().eq('id', id).select('id');
    expect(delB.data).toEqual([]);
    const byA = await a.from('message').update({ body: 'edited', edited_at: new Date().toISOString() }).eq('id', id).select('body, edited_at').single();
    expect(byA.data?.body).toBe('edited');
    expect((await a.from('message').delete().eq('id', id).select('id')).data).toEqual([{ id }]);
  });

  it('lets any member unpin, and keeps pins of hidden channels out of reach', async () => {
    const leadsMessage = (await a.from('message').select('id').eq('channel_id', CH.leads).limit(1).single()).data!.id;
    expect((await b.from('message_pin').insert({ message_id: leadsMessage, pinned_by: DEMO.userB })).error).not.toBeNull();
    expect((await b.from('message_pin').insert({ message_id: BY_DEMO, pinned_by: DEMO.userA })).error).not.toBeNull();
    const unpinned = await b.from('message_pin').delete().eq('message_id', PINNED).select('pinned_by');
    expect(unpinned.data).toEqual([{ pinned_by: DEMO.userA }]);
    expect((await b.from('message_pin').insert({ message_id: PINNED, pinned_by: DEMO.userB })).error).toBeNull();
  });

  it('keeps one reaction per message, user and emoji, removable only by its owner', async () => {
    expect((await b.from('message_reaction').insert({ message_id: BY_DEMO, user_id: DEMO.userB, emoji: '🚀' })).error).toBeNull();
    const again = await b.from('message_reaction').insert({ message_id: BY_DEMO, user_id: DEMO.userB, emoji: '🚀' });
    expect(again.error?.code).toBe('23505');
    expect((await a.from('message_reaction').insert({ message_id: BY_DEMO, user_id: DEMO.userB, emoji: '🔥' })).error).not.toBeNull();
    expect((await a.from('message_reaction').delete().eq('message_id', BY_DEMO).eq('emoji', '🚀').select('id')).data).toEqual([]);
    expect((await b.from('message_reaction').delete().eq('message_id', BY_DEMO).eq('emoji', '🚀').select('id')).data).toHaveLength(1);
  });

  it('keeps read marks and memberships to their owner', async () => {
    const mark = { channel_id: CH.general, user_id: DEMO.userB, last_read_at: new Date().toISOString(), updated_at: new Date().toISOString() };
    expect((await a.from('channel_read_state').upsert(mark, { onConflict: 'channel_id,user_id' })).error).not.toBeNull();
    expect((await b.from('channel_read_state').upsert(mark, { onConflict: 'channel_id,user_id' })).error).toBeNull();
    expect((await b.from('channel_read_state').upsert({ ...mark, channel_id: CH.leads }, { onConflict: 'channel_id,user_id' })).error).not.toBeNull();
    const aMarks = (await a.from('channel_read_state').select('user_id')).data!;
    expect(new Set(aMarks.map((r) => r.user_id))).toEqual(new Set([DEMO.userA]));
    const aMemberships = (await a.from('channel_membership').select('channel_id, notify_pref')).data!;
    expect(aMemberships.map((r) => r.channel_id).sort()).toEqual([CH.leads, CH.dm].sort());
    expect((await b.from('channel_membership').insert({ channel_id: CH.leads, user_id: DEMO.userB })).error).not.toBeNull();
  });

  it('stores attachments under the uploader folder of a channel it may write to, readable by the channel', async () => {
    const bucket = (c: SupabaseClient) => c.storage.from('chat-attachments');
    const blob = new Blob(['x'], { type: 'text/plain' });
    const cases: [string, SupabaseClient, string, boolean][] = [
      ['own folder of #general', b, `${CH.general}/${DEMO.userB}/u1/a.txt`, true],
      ['someone else\'s folder', b, `${CH.general}/${DEMO.userA}/u1/a.txt`, false],
      ['a channel it does not see', b, `${CH.leads}/${DEMO.userB}/u1/a.txt`, false],
      ['a folder that is no channel', b, `not-a-channel/${DEMO.userB}/u1/a.txt`, false],
      ['an outsider in #general', outsider, `${CH.general}/${outsiderId}/u1/a.txt`, false],
    ];
    for (const [label, client, path, allowed] of cases) {
      const { error } = await bucket(client).upload(path, blob);
      expect([label, error === null]).toEqual([label, allowed]);
    }
    expect((await bucket(a).createSignedUrl(`${CH.general}/${DEMO.userB}/u1/a.txt`, 60)).error).toBeNull();
    expect((await bucket(outsider).createSignedUrl(`${CH.general}/${DEMO.userB}/u1/a.txt`, 60)).error).not.toBeNull();
    // An attachment row must point into the author's own folder of the message's channel.
    const id = await send('b', CH.general, '');
    const row = { message_id: id, file_name: 'a.txt', mime_type: 'text/plain', size_bytes: 1 };
    expect((await b.from('message_attachment').insert({ ...row, path: `${CH.general}/${DEMO.userA}/u1/a.txt` })).error).not.toBeNull();
    expect((await a.from('message_attachment').insert({ ...row, path: `${CH.general}/${DEMO.userA}/u1/a.txt` })).error).not.toBeNull();
    expect((await b.from('message_attachment').insert({ ...row, path: `${CH.general}/${DEMO.userB}/u1/a.txt` })).error).toBeNull();
  });
});

describe('the chat function', () => {
  it('lists the project members and the direct-message peers', async () => {
    const members = await invoke(a, { action: 'members', projectId: DEMO.project });
    expect(members.body.members.map((m: { accountName: string }) => m.accountName)).toEqual(['demo', 'teammate']);
    expect(members.body.members[0]).toEqual({ userId: DEMO.userA, accountName: 'demo', displayName: 'Demo User', avatarUrl: null });
    const peers = await invoke(a, { action: 'dm_peers', projectId: DEMO.project });
    expect(peers.body).toEqual({ peers: [{ channelId: CH.dm, userId: DEMO.userB, displayName: 'Team Mate', accountName: 'teammate' }] });
    expect((await invoke(outsider, { action: 'members', projectId: DEMO.project })).status).toBe(403);
  });

  it.each([
    ['a trimmed new name', { name: '  design  ', kind: 'public' }, 200, null],
    ['an existing name in another case', { name: 'GENERAL', kind: 'public' }, 409, 'A channel named "GENERAL" already exists in this project'],
    ['a blank name', { name: '   ', kind: 'public' }, 400, 'A channel name needs 1 to 80 characters'],
    ['81 characters', { name: 'x'.repeat(81), kind: 'private' }, 400, 'A channel name needs 1 to 80 characters'],
    ['a direct-message kind', { name: 'dm-ish', kind: 'dm' }, 400, 'kind must be "public" or "private"'],
  ])('create_channel with %s', async (_label, fields, status, error) => {
    const reply = await invoke(b, { action: 'create_channel', projectId: DEMO.project, ...fields });
    expect(reply.status).toBe(status);
    if (error) expect(reply.body).toEqual({ error });
    else {
      const { data } = await b.from('channel').select('name, kind, created_by').eq('id', reply.body.channelId).single();
      expect(data).toEqual({ name: 'design', kind: 'public', created_by: DEMO.userB });
    }
  });

  it('makes a private channel that only its creator sees', async () => {
    const reply = await invoke(b, { action: 'create_channel', projectId: DEMO.project, name: 'secret', kind: 'private' });
    expect((await b.from('channel').select('id').eq('id', reply.body.channelId)).data).toHaveLength(1);
    expect((await a.from('channel').select('id').eq('id', reply.body.channelId)).data).toHaveLength(0);
  });

  it('answers the existing direct message for the same people and refuses strangers', async () => {
    expect((await invoke(a, { action: 'create_dm', projectId: DEMO.project, memberIds: [DEMO.userB] })).body).toEqual({ channelId: CH.dm, existing: true });
    expect((await invoke(b, { action: 'create_dm', projectId: DEMO.project, memberIds: [DEMO.userA, DEMO.userB] })).body.channelId).toBe(CH.dm);
    const self = await invoke(a, { action: 'create_dm', projectId: DEMO.project, memberIds: [] });
    expect(self.body.existing).toBe(false);
    expect((await invoke(a, { action: 'create_dm', projectId: DEMO.project, memberIds: [] })).body).toEqual({ channelId: self.body.channelId, existing: true });
    const stranger = await invoke(a, { action: 'create_dm', projectId: DEMO.project, memberIds: [outsiderId] });
    expect(stranger).toEqual({ status: 403, body: { error: 'Direct messages are only possible with members of this project' } });
    expect((await invoke(a, { action: 'create_dm', projectId: DEMO.project, memberIds: ['nope'] })).status).toBe(400);
  });

  it('stores a notify preference from the allowed three only', async () => {
    expect((await invoke(b, { action: 'set_notify_pref', channelId: CH.random, notifyPref: 'loud' })).status).toBe(400);
    expect((await invoke(b, { action: 'set_notify_pref', channelId: CH.leads, notifyPref: 'all' })).status).toBe(404);
    expect((await invoke(b, { action: 'set_notify_pref', channelId: CH.random, notifyPref: 'all' })).status).toBe(200);
    const { data } = await b.from('channel_membership').select('channel_id, notify_pref').eq('channel_id', CH.random);
    expect(data).toEqual([{ channel_id: CH.random, notify_pref: 'all' }]);
  });
});

describe('inbox rows of new messages', () => {
  it('the demo seed leaves one unread mention of the demo user', async () => {
    const fresh = await startCloud();
    try {
      const demo = await fresh.signedIn(DEMO.emailA);
      const { data } = await demo.from('notification').select('type, title, url').is('read_at', null);
      expect(data).toEqual([{ type: 'mention', title: 'general', url: `/messages/${CH.general}?m=00000000-0000-4000-8000-0000000e0030` }]);
    } finally {
      await fresh.close();
    }
  });

  it('follows the mention, direct-message and mute rules', async () => {
    await a.from('notification').update({ read_at: new Date().toISOString() }).is('read_at', null);
    await b.from('notification').update({ read_at: new Date().toISOString() }).is('read_at', null);
    const cases: [string, Who, string, string, { a: string[]; b: string[] }][] = [
      ['a mention by account name', 'a', CH.general, 'hey @TeamMate, look', { a: [], b: ['mention'] }],
      ['an at sign inside a word', 'a', CH.general, 'mail me at x@teammate.dev', { a: [], b: [] }],
      ['a mention of oneself', 'b', CH.general, 'note to @teammate', { a: [], b: [] }],
      ['@channel in a topic channel', 'b', CH.general, '(@channel) deploy at 5', { a: ['mention'], b: [] }],
      ['a mention of someone who cannot see the channel', 'a', CH.leads, '@teammate fyi', { a: [], b: [] }],
      ['a direct message', 'a', CH.dm, 'ping', { a: [], b: ['message'] }],
      ['@channel in a direct message', 'b', CH.dm, '@channel hi', { a: ['message'], b: [] }],
    ];
    for (const [label, who, channel, body, want] of cases) {
      const id = await send(who, channel, body);
      const got = { a: await unreadNotes('a'), b: await unreadNotes('b') };
      expect([label, got.a.map((n) => n.type), got.b.map((n) => n.type)]).toEqual([label, want.a, want.b]);
      for (const note of [...got.a, ...got.b]) expect(note.subject_id).toBe(id);
      await a.from('notification').update({ read_at: new Date().toISOString() }).is('read_at', null);
      await b.from('notification').update({ read_at: new Date().toISOString() }).is('read_at', null);
    }
  });

  it('fills the row the inbox and the desktop read', async () => {
    const id = await send('a', CH.general, '@teammate please review');
    const [note] = await unreadNotes('b');
    expect(note).toEqual({
      type: 'mention', title: 'general', url: `/messages/${CH.general}?m=${id}`, actor_user_id: DEMO.userA, actor_login: 'demo',
      subject_type: 'channel_message', subject_id: id, project_id: DEMO.project, workspace_id: DEMO.workspace,
    });
    const dm = await send('a', CH.dm, 'direct');
    expect((await unreadNotes('b')).find((n) => n.subject_id === dm)).toMatchObject({ type: 'message', title: '' });
    await b.from('notification').update({ read_at: new Date().toISOString() }).is('read_at', null);
  });

  it('reaches only its recipient as a database change', async () => {
    const seen: Record<string, { new: Record<string, unknown> }[]> = { b: [], aSpying: [] };
    const watch = (client: SupabaseClient, name: string, filter: string) =>
      client.channel(`inbox-${name}`).on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'notification', filter }, (p) => seen[name].push(p as never));
    const channels = [watch(b, 'b', `recipient_user_id=eq.${DEMO.userB}`), watch(a, 'aSpying', `recipient_user_id=eq.${DEMO.userB}`)];
    for (const channel of channels) {
      await new Promise<void>((resolve) => channel.subscribe((status) => status === 'SUBSCRIBED' && resolve()));
    }
    const id = await send('a', CH.dm, 'for your inbox');
    await t.cloud.realtime.settled();
    await until(() => seen.b.length === 1);
    expect(seen.b[0].new).toMatchObject({ recipient_user_id: DEMO.userB, type: 'message', subject_id: id, title: '', url: `/messages/${CH.dm}?m=${id}` });
    expect(seen.aSpying).toEqual([]);
    for (const channel of channels) await channel.unsubscribe();
    await b.from('notification').update({ read_at: new Date().toISOString() }).is('read_at', null);
  });

  it('gives a muted channel no rows', async () => {
    await invoke(b, { action: 'set_notify_pref', channelId: CH.dm, notifyPref: 'none' });
    try {
      await send('a', CH.dm, '@teammate muted?');
      expect(await unreadNotes('b')).toEqual([]);
    } finally {
      await invoke(b, { action: 'set_notify_pref', channelId: CH.dm, notifyPref: 'all' });
    }
  });
});

describe('channel wake-ups', () => {
  type Got = { event: string; payload: { table: string; id: string } };

  function join(client: SupabaseClient, topic: string, into?: Got[]): Promise<{ status: string; channel: RealtimeChannel }> {
    const channel = client.channel(topic, { config: { private: true } });
    if (into) for (const event of ['INSERT', 'UPDATE', 'DELETE']) channel.on('broadcast', { event }, (m) => into.push(m as unknown as Got));
    return new Promise((resolve) => channel.subscribe((status) => status !== 'CLOSED' && resolve({ status, channel })));
  }

  it.each([
    ['b', `chat:${CH.general}`, 'SUBSCRIBED'],
    ['b', `chat:${CH.general}:typing`, 'SUBSCRIBED'],
    ['b', `chat:${CH.general}:call`, 'SUBSCRIBED'],
    ['b', `chat:${CH.leads}`, 'CHANNEL_ERROR'],
    ['b', `chat:${CH.leads}:typing`, 'CHANNEL_ERROR'],
    ['outsider', `chat:${CH.general}`, 'CHANNEL_ERROR'],
    ['a', `chat:${CH.leads}:call`, 'SUBSCRIBED'],
  ] as const)('%s joining %s: %s', async (who, topic, want) => {
    const { status, channel } = await join(as(who), topic);
    expect(status).toBe(want);
    await as(who).removeChannel(channel);
  });

  it('announce every change of messages, attachments, reactions and pins at commit', async () => {
    const got: Got[] = [];
    const { status, channel } = await join(b, `chat:${CH.general}`, got);
    expect(status).toBe('SUBSCRIBED');
    const id = await send('a', CH.general, 'wake');
    await a.from('message').update({ body: 'wake!' }).eq('id', id);
    await a.storage.from('chat-attachments').upload(`${CH.general}/${DEMO.userA}/w/w.txt`, new Blob(['w']));
    await a.from('message_attachment').insert({ message_id: id, path: `${CH.general}/${DEMO.userA}/w/w.txt`, file_name: 'w.txt', mime_type: 'text/plain', size_bytes: 1 });
    await a.from('message_reaction').insert({ message_id: id, user_id: DEMO.userA, emoji: '👀' });
    await a.from('message_reaction').delete().eq('message_id', id);
    await a.from('message_pin').insert({ message_id: id, pinned_by: DEMO.userA });
    await a.from('message').delete().eq('id', id);
    // A failed write sends nothing.
    await a.from('message').insert({ channel_id: CH.general, author_id: DEMO.userB, body: 'forged' });
    // A change in another channel stays there.
    await send('a', CH.leads, 'elsewhere');
    const want = [
      ['INSERT', 'message'], ['UPDATE', 'message'], ['INSERT', 'message_attachment'], ['INSERT', 'message_reaction'],
      ['DELETE', 'message_reaction'], ['INSERT', 'message_pin'], ['DELETE', 'message'],
    ];
    await until(() => got.length >= want.length);
    await send('a', CH.general, 'marker');
    await until(() => got.length >= want.length + 1);
    expect(got.map((m) => [m.event, m.payload.table])).toEqual([...want, ['INSERT', 'message']]);
    expect(got[0].payload.id).toBe(id);
    await b.removeChannel(channel);
  });
});
