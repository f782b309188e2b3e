import type { RealtimeChannel, SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { DEMO, startCloud, until, type TestCloud } from './support.js';

let t: TestCloud;
let a: SupabaseClient;
let b: SupabaseClient;
let outsider: SupabaseClient;

// A private topic of the project's people where clients talk to each other.
const ROOM_RULE = { pattern: /^room:([0-9a-fA-F-]{36})$/, sql: `select private.can_see_project($1::uuid) as allowed` };

beforeAll(async () => {
  t = await startCloud({ topicRules: [ROOM_RULE] });
  a = await t.signedIn(DEMO.emailA);
  b = await t.signedIn(DEMO.emailB);
  const up = t.client();
  await up.auth.signUp({ email: 'outsider@example.test', password: 'outsider-pw' });
  outsider = up;
  for (const c of [a, b, outsider]) c.realtime.setAuth((await c.auth.getSession()).data.session!.access_token);
});
afterAll(() => t.close());

/** Subscribes and resolves with the final status. */
function subscribe(channel: RealtimeChannel): Promise<string> {
  return new Promise((resolve) => {
    channel.subscribe((status) => {
      if (status !== 'CLOSED') resolve(status);
    });
  });
}

describe('broadcast', () => {
  it('delivers to the other client, and to the sender only with self', async () => {
    const topic = `room:${DEMO.project}`;
    const gotA: unknown[] = [];
    const gotB: unknown[] = [];
    const gotPublic: unknown[] = [];
    // Joining the same name without `private` is a different room that hears none of the private traffic.
    const eavesdrop = outsider.channel(topic).on('broadcast', { event: 'wake' }, (m) => gotPublic.push(m.payload));
    expect(await subscribe(eavesdrop)).toBe('SUBSCRIBED');
    const chA = a.channel(topic, { config: { private: true, broadcast: { self: true, ack: true } } }).on('broadcast', { event: 'wake' }, (m) => gotA.push(m.payload));
    const chB = b.channel(topic, { config: { private: true } }).on('broadcast', { event: 'wake' }, (m) => gotB.push(m.payload));
    expect(await subscribe(chA)).toBe('SUBSCRIBED');
    expect(await subscribe(chB)).toBe('SUBSCRIBED');

    expect(await chA.send({ type: 'broadcast', event: 'wake', payload: { n: 1 } })).toBe('ok');
    await chB.send({ type: 'broadcast', event: 'wake', payload: { n: 2 } });
    await until(() => gotA.length === 2 && gotB.length === 1);
    expect(gotA).toEqual([{ n: 1 }, { n: 2 }]);
    expect(gotB).toEqual([{ n: 1 }]);
    expect(gotPublic).toEqual([]);
    await a.removeChannel(chA);
    await b.removeChannel(chB);
    await outsider.removeChannel(eavesdrop);
  });

  it('refuses private topics to non-members', async () => {
    const ch = outsider.channel(`sync:${DEMO.project}`, { config: { private: true } });
    expect(await subscribe(ch)).toBe('CHANNEL_ERROR');
    const anon = t.client().channel(`sync:${DEMO.project}`, { config: { private: true } });
    expect(await subscribe(anon)).toBe('CHANNEL_ERROR');
    const forged = t.client();
    forged.realtime.setAuth('eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ4Iiwicm9sZSI6ImF1dGhlbnRpY2F0ZWQifQ.bad');
    expect(await subscribe(forged.channel('public-topic'))).toBe('CHANNEL_ERROR');
    const unknownTopic = a.channel('no-rule:1', { config: { private: true } });
    expect(await subscribe(unknownTopic)).toBe('CHANNEL_ERROR');
    await outsider.removeAllChannels();
  });
});

describe('server-only topics', () => {
  it("refuses clients' broadcasts on a project's wake topic; only a logged change wakes", async () => {
    const topic = `sync:${DEMO.project}`;
    const wakes: unknown[] = [];
    const listener = b.channel(topic, { config: { private: true } }).on('broadcast', { event: 'wake' }, (m) => wakes.push(m.payload));
    const member = a.channel(topic, { config: { private: true, broadcast: { ack: true } } });
    // The public room of the same name is refused as well.
    const open = outsider.channel(topic, { config: { broadcast: { ack: true } } });
    for (const ch of [listener, member, open]) expect(await subscribe(ch)).toBe('SUBSCRIBED');

    expect(await member.send({ type: 'broadcast', event: 'wake', payload: { forged: true } })).toBe('error');
    expect(await open.send({ type: 'broadcast', event: 'wake', payload: { forged: true } })).toBe('error');
    // A change of a logged table wakes through the database; nothing forged arrived before it.
    const { rows } = await t.db.query<{ id: string }>(
      `select c.id from public.comment c join public.issue i on i.id = c.issue_id where i.project_id = $1 limit 1`, [DEMO.project]);
    expect((await a.from('comment_reaction').insert({ comment_id: rows[0].id, emoji: '🚀' })).error).toBeNull();
    await until(() => wakes.length >= 1);
    await t.cloud.realtime.settled();
    expect(wakes).toEqual([{}]);
    await a.removeChannel(member);
    await b.removeChannel(listener);
    await outsider.removeChannel(open);
  });
});

describe('presence', () => {
  it("refuses a presence key other than the user's own id and keys a join without one by it", async () => {
    const topic = `project:${DEMO.project}:presence`;
    const forged = a.channel(topic, { config: { private: true, presence: { key: DEMO.userB } } });
    expect(await subscribe(forged)).toBe('CHANNEL_ERROR');
    await a.removeChannel(forged);
    // The same rule holds where the topic is joined without `private`.
    const open = a.channel(topic, { config: { presence: { key: DEMO.userB } } });
    expect(await subscribe(open)).toBe('CHANNEL_ERROR');
    await a.removeChannel(open);

    const watcher = b.channel(topic, { config: { private: true, presence: { key: DEMO.userB } } }).on('presence', { event: 'sync' }, () => {});
    const keyless = a.channel(topic, { config: { private: true } }).on('presence', { event: 'sync' }, () => {});
    expect(await subscribe(watcher)).toBe('SUBSCRIBED');
    expect(await subscribe(keyless)).toBe('SUBSCRIBED');
    await keyless.track({ userId: DEMO.userA, status: null, dnd: false });
    await until(() => !!watcher.presenceState()[DEMO.userA]);
    expect(Object.keys(watcher.presenceState()).sort()).toEqual([DEMO.userA]);
    await a.removeChannel(keyless);
    await b.removeChannel(watcher);
  });

  it('ends presence under the previous id when another user takes over the socket', async () => {
    const topic = `project:${DEMO.project}:presence`;
    const shared = await t.signedIn(DEMO.emailA);
    await shared.realtime.setAuth((await shared.auth.getSession()).data.session!.access_token);
    const watcher = b.channel(topic, { config: { private: true, presence: { key: DEMO.userB } } }).on('presence', { event: 'sync' }, () => {});
    const mine = shared.channel(topic, { config: { private: true, presence: { key: DEMO.userA } } }).on('presence', { event: 'sync' }, () => {});
    expect(await subscribe(watcher)).toBe('SUBSCRIBED');
    expect(await subscribe(mine)).toBe('SUBSCRIBED');
    await mine.track({ userId: DEMO.userA, status: null, dnd: false });
    await until(() => !!watcher.presenceState()[DEMO.userA]);

    await shared.realtime.setAuth((await b.auth.getSession()).data.session!.access_token);
    await until(() => !watcher.presenceState()[DEMO.userA]);
    await shared.removeAllChannels();
    await b.removeChannel(watcher);
  });


  it('syncs state and diffs between two clients', async () => {
    const topic = `project:${DEMO.project}:presence`;
    const chA = a.channel(topic, { config: { private: true, presence: { key: DEMO.userA } } });
    const chB = b.channel(topic, { config: { private: true, presence: { key: DEMO.userB } } });
    let leftB = false;
    chA.on('presence', { event: 'sync' }, () => {}).on('presence', { event: 'leave' }, ({ key }) => {
      if (key === DEMO.userB) leftB = true;
    });
    chB.on('presence', { event: 'sync' }, () => {});
    expect(await subscribe(chA)).toBe('SUBSCRIBED');
    await chA.track({ userId: DEMO.userA, status: 'online', dnd: false });
    expect(await subscribe(chB)).toBe('SUBSCRIBED');
    await chB.track({ userId: DEMO.userB, status: 'away', dnd: true });

    await until(() => Object.keys(chA.presenceState()).length === 2 && Object.keys(chB.presenceState()).length === 2);
    expect(chB.presenceState()[DEMO.userA][0]).toMatchObject({ userId: DEMO.userA, status: 'online' });
    await chA.track({ userId: DEMO.userA, status: 'busy', dnd: true });
    await until(() => (chB.presenceState()[DEMO.userA]?.[0] as { status?: string })?.status === 'busy');
    expect(chB.presenceState()[DEMO.userA]).toHaveLength(1);

    await b.removeChannel(chB);
    await until(() => leftB && !chA.presenceState()[DEMO.userB]);
    await a.removeChannel(chA);
  });
});

describe('postgres_changes', () => {
  it('sends changes matching the filter to subscribers who may see the row', async () => {
    const seenB: any[] = [];
    const seenOutsider: any[] = [];
    const filtered: any[] = [];
    const chB = b.channel('notes-b').on('postgres_changes', { event: '*', schema: 'public', table: 'note' }, (p) => seenB.push(p));
    const chF = b.channel('notes-filtered').on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'note', filter: 'score=gte.10' }, (p) => filtered.push(p));
    const chO = outsider.channel('notes-o').on('postgres_changes', { event: '*', schema: 'public', table: 'note' }, (p) => seenOutsider.push(p));
    for (const ch of [chB, chF, chO]) expect(await subscribe(ch)).toBe('SUBSCRIBED');

    await a.from('note').insert({ project_id: DEMO.project, title: 'team', score: 10 });
    await a.from('note').insert({ project_id: null, title: 'private', score: 50 });
    await a.from('note').insert({ project_id: DEMO.project, title: 'low', score: 1 });
    await a.from('note').update({ body: 'edited' }).eq('title', 'team');
    await a.from('note').delete().eq('title', 'low');
    await t.cloud.realtime.settled();
    await until(() => seenB.length === 4 && filtered.length === 1);
    expect(seenB.map((p) => `${p.eventType}:${p.new.title ?? ''}`)).toEqual(['INSERT:team', 'INSERT:low', 'UPDATE:team', 'DELETE:']);
    expect(seenB[2].new.body).toBe('edited');
    expect(Object.keys(seenB[3].old)).toEqual(['id']);
    expect(filtered[0].new).toMatchObject({ title: 'team', score: 10 });
    // The outsider could see none of the rows, deleted ones included.
    expect(seenOutsider).toEqual([]);
  });

  it('tells an insert of a row deleted before it was read back, to those who could see it', async () => {
    const seenB: any[] = [];
    const seenOutsider: any[] = [];
    const chB = b.channel('notes-gone-b').on('postgres_changes', { event: '*', schema: 'public', table: 'note' }, (p) => seenB.push(p));
    const chO = outsider.channel('notes-gone-o').on('postgres_changes', { event: '*', schema: 'public', table: 'note' }, (p) => seenOutsider.push(p));
    for (const ch of [chB, chO]) expect(await subscribe(ch)).toBe('SUBSCRIBED');
    // One transaction: both notifications come at its commit, when the row is already gone.
    await t.db.transaction(async (tx) => {
      await tx.query(`insert into public.note (project_id, owner_id, title, score) values ($1, $2, 'fleeting', 7)`, [DEMO.project, DEMO.userA]);
      await tx.query(`delete from public.note where title = 'fleeting'`);
    });
    await t.cloud.realtime.settled();
    await until(() => seenB.length === 2);
    expect(seenB.map((p) => `${p.eventType}:${p.new.title ?? ''}`)).toEqual(['INSERT:fleeting', 'DELETE:']);
    expect(seenB[0].new).toMatchObject({ score: 7 });
    expect(seenOutsider).toEqual([]);
  });

  it('sends a deletion only to those who could see the row, with filters seeing only its key', async () => {
    const anon = t.client();
    type Seen = { eventType: string; old: Record<string, unknown>; new: Record<string, unknown> };
    const seen: Record<string, Seen[]> = { owner: [], member: [], memberByKey: [], memberByTitle: [], outsider: [], outsiderByScore: [], anon: [] };
    const { data: rows } = await a.from('note').insert([
      { project_id: null, title: 'secret', score: 99 },
      { project_id: DEMO.project, title: 'shared-doomed', score: 42 },
      // Larger than a notification: its image takes another way to the policy check.
      { project_id: DEMO.project, title: 'shared-large', body: 'x'.repeat(20_000) },
    ]).select('id, title');
    const secret = rows!.find((r) => r.title === 'secret')!.id as string;
    const shared = rows!.find((r) => r.title === 'shared-doomed')!.id as string;
    const large = rows!.find((r) => r.title === 'shared-large')!.id as string;
    const watch = (client: SupabaseClient, name: string, filter?: string) =>
      client.channel(`deletes-${name}`).on('postgres_changes', { event: 'DELETE', schema: 'public', table: 'note', ...(filter ? { filter } : {}) },
        (p) => seen[name].push(p as unknown as Seen));
    const channels = [
      watch(a, 'owner'),
      watch(b, 'member'),
      watch(b, 'memberByKey', `id=eq.${shared}`),
      watch(b, 'memberByTitle', 'title=eq.shared-doomed'),
      watch(outsider, 'outsider'),
      watch(outsider, 'outsiderByScore', 'score=gte.10'),
      watch(anon, 'anon'),
    ];
    for (const ch of channels) expect(await subscribe(ch)).toBe('SUBSCRIBED');

    await a.from('note').delete().eq('id', secret);
    await a.from('note').delete().eq('id', shared);
    await a.from('note').delete().eq('id', large);
    await t.cloud.realtime.settled();
    await until(() => seen.owner.length === 3 && seen.member.length === 2 && seen.memberByKey.length === 1);
    await new Promise((r) => setImmediate(r));
    expect(seen.owner.map((p) => p.old)).toEqual([{ id: secret }, { id: shared }, { id: large }]);
    expect(seen.member.map((p) => p.old)).toEqual([{ id: shared }, { id: large }]);
    expect(seen.member[0].new).toEqual({});
    expect(seen.memberByKey).toHaveLength(1);
    // Filters on columns the deletion does not carry match nothing, for members too.
    expect(seen.memberByTitle).toEqual([]);
    expect(seen.outsider).toEqual([]);
    expect(seen.outsiderByScore).toEqual([]);
    expect(seen.anon).toEqual([]);
    for (const ch of channels) await ch.unsubscribe();
    const left = await t.db.query<{ n: number }>(`select count(*)::int as n from realtime.deleted_rows`);
    expect(left.rows[0].n).toBe(0);
  });

  it('ends the channels of a socket whose token has expired', async () => {
    const statuses: string[] = [];
    const seen: unknown[] = [];
    const ch = b.channel('notes-expiring').on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'note' }, (p) => seen.push(p));
    ch.subscribe((s) => statuses.push(s));
    await until(() => statuses.includes('SUBSCRIBED'));
    vi.useFakeTimers({ toFake: ['Date'] });
    try {
      vi.setSystemTime(Date.now() + 2 * 3600_000);
      await t.db.query(`insert into public.note (project_id, owner_id, title) values ($1, $2, 'late')`, [DEMO.project, DEMO.userA]);
      await t.cloud.realtime.settled();
    } finally {
      vi.useRealTimers();
    }
    await until(() => statuses.includes('CLOSED'));
    expect(seen).toEqual([]);
    await b.removeChannel(ch);
  });

  it('rejects a subscription to an unknown table', async () => {
    const ch = a.channel('bad').on('postgres_changes', { event: '*', schema: 'public', table: 'nope' }, () => {});
    expect(await subscribe(ch)).toBe('CHANNEL_ERROR');
  });
});
