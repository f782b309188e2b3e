import type { RealtimeChannel, SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { asCaller, callerFromClaims, SERVICE, type Caller } from '../src/db.js';
import { DEMO, startCloud, until, type TestCloud } from './support.js';

// Broadcasts that the server originates: from an edge function and from SQL at commit.

let t: TestCloud;
let a: SupabaseClient;
let b: SupabaseClient;
let outsider: SupabaseClient;
const topic = `probe:${DEMO.project}`;

type Got = { type: string; event: string; payload: any; meta?: { id: string } };
const got = { a: [] as Got[], b: [] as Got[], outsiderPublic: [] as Got[] };

function subscribe(channel: RealtimeChannel): Promise<string> {
  return new Promise((resolve) => {
    channel.subscribe((status) => {
      if (status !== 'CLOSED') resolve(status);
    });
  });
}

function listen(client: SupabaseClient, isPrivate: boolean, into: Got[]): RealtimeChannel {
  return client.channel(topic, { config: { private: isPrivate } }).on('broadcast', { event: '*' }, (m) => into.push(m as Got));
}

const userA: Caller = callerFromClaims({ sub: DEMO.userA, role: 'authenticated' });

beforeAll(async () => {
  t = await startCloud();
  // An area of the test's own: a private topic per project and a function that broadcasts on it.
  t.cloud.addArea({
    name: 'probe',
    topicRules: [{ pattern: /^probe:([0-9a-fA-F-]{36})$/, sql: `select private.can_see_project($1::uuid) as allowed` }],
    functions: {
      announce: {
        actions: {
          async send(args, ctx) {
            await ctx.broadcast(String(args.topic), String(args.event), args.payload, { private: args.private !== false });
            return 'sent';
          },
        },
      },
    },
  });
  a = await t.signedIn(DEMO.emailA);
  b = await t.signedIn(DEMO.emailB);
  outsider = t.client();
  await outsider.auth.signUp({ email: 'outsider@example.test', password: 'outsider-pw' });
  for (const c of [a, b, outsider]) c.realtime.setAuth((await c.auth.getSession()).data.session!.access_token);
  expect(await subscribe(listen(a, true, got.a))).toBe('SUBSCRIBED');
  expect(await subscribe(listen(b, true, got.b))).toBe('SUBSCRIBED');
  // The outsider may not join the private topic; the public one of the same name hears only public broadcasts.
  expect(await subscribe(outsider.channel(topic, { config: { private: true } }))).toBe('CHANNEL_ERROR');
  await outsider.removeAllChannels();
  expect(await subscribe(listen(outsider, false, got.outsiderPublic))).toBe('SUBSCRIBED');
});
afterAll(() => t.close());

function reset() {
  for (const list of Object.values(got)) list.length = 0;
}

/** Waits for a public marker broadcast; sockets deliver in order, so nothing sent before it is still on its way. */
async function marker(name: string) {
  await t.cloud.realtime.send({ topic, event: 'marker', payload: { name }, private: false });
  await until(() => got.outsiderPublic.some((m) => m.event === 'marker' && m.payload.name === name));
}

describe('broadcasts from edge functions', () => {
  it('reach the members of a private topic and not an outsider', async () => {
    reset();
    const { data, error } = await b.functions.invoke('announce', { body: { action: 'send', topic, event: 'wake', payload: { n: 1 } } });
    expect(error).toBeNull();
    expect(data).toEqual({ result: 'sent' });
    await until(() => got.a.length === 1 && got.b.length === 1);
    expect(got.a[0]).toEqual({ type: 'broadcast', event: 'wake', payload: { n: 1 } });
    expect(got.b[0]).toEqual(got.a[0]);
    await marker('after-private');
    expect(got.outsiderPublic.map((m) => m.event)).toEqual(['marker']);
  });

  it('reach every subscriber of a public topic', async () => {
    reset();
    await a.functions.invoke('announce', { body: { action: 'send', topic, event: 'hello', payload: { open: true }, private: false } });
    await until(() => got.outsiderPublic.length === 1);
    expect(got.outsiderPublic[0]).toEqual({ type: 'broadcast', event: 'hello', payload: { open: true } });
    // Private subscribers are in a room of their own.
    await marker('after-public');
    expect(got.a).toEqual([]);
  });
});

describe('broadcasts from SQL', () => {
  const send = `select realtime.send($1::jsonb, $2, $3, $4)`;

  it('are delivered when the transaction commits, to allowed subscribers only', async () => {
    reset();
    let sentBeforeCommit = -1;
    await asCaller(t.db, userA, async (tx) => {
      await tx.query(send, [JSON.stringify({ id: 7 }), 'saved', topic, true]);
      await tx.query(send, [JSON.stringify({ id: 8 }), 'shared', topic, false]);
      // Give the hub every chance to see the notification early: it must not.
      await new Promise((r) => setImmediate(r));
      sentBeforeCommit = got.a.length + got.outsiderPublic.length;
    });
    expect(sentBeforeCommit).toBe(0);
    await until(() => got.a.length === 1 && got.b.length === 1 && got.outsiderPublic.length === 1);
    expect(got.a[0]).toMatchObject({ type: 'broadcast', event: 'saved', payload: { id: 7 } });
    expect(got.a[0].meta?.id).toMatch(/^[0-9a-f-]{36}$/);
    expect(got.outsiderPublic[0]).toMatchObject({ event: 'shared', payload: { id: 8 } });
  });

  it('are dropped when the transaction rolls back', async () => {
    reset();
    await expect(
      t.db.transaction(async (tx) => {
        await tx.query(send, [JSON.stringify({ lost: true }), 'saved', topic, true]);
        await tx.query(send, [JSON.stringify({ lost: true }), 'shared', topic, false]);
        throw new Error('abort');
      }),
    ).rejects.toThrow('abort');
    await t.db.query(send, [JSON.stringify({ kept: true }), 'saved', topic, true]);
    await until(() => got.a.length === 1);
    await marker('after-rollback');
    expect(got.a.map((m) => m.payload)).toEqual([{ kept: true }]);
    expect(got.outsiderPublic.map((m) => m.event)).toEqual(['marker']);
  });

  it('carry payloads larger than a notification', async () => {
    reset();
    const body = 'x'.repeat(50_000);
    await asCaller(t.db, userA, (tx) => tx.query(send, [JSON.stringify({ body }), 'big', topic, true]));
    await until(() => got.b.length === 1);
    expect(got.b[0].payload.body).toBe(body);
    const left = await asCaller(t.db, SERVICE, (tx) => tx.query<{ n: number }>(`select count(*)::int as n from realtime.messages`));
    expect(left.rows[0].n).toBe(0);
  });

  it('refuse a missing topic or event', async () => {
    await expect(t.db.query(send, ['{}', '', topic, true])).rejects.toThrow(/topic and an event/);
  });
});

describe('topic rules', () => {
  it('are checked again when a socket changes to another user', async () => {
    const c = await t.signedIn(DEMO.emailB);
    c.realtime.setAuth((await c.auth.getSession()).data.session!.access_token);
    const mine: Got[] = [];
    const statuses: string[] = [];
    const ch = c.channel(topic, { config: { private: true } }).on('broadcast', { event: '*' }, (m) => mine.push(m as Got));
    ch.subscribe((s) => statuses.push(s));
    await until(() => statuses.includes('SUBSCRIBED'));
    // A refreshed token of the same user keeps the channel.
    await c.realtime.setAuth((await c.auth.getSession()).data.session!.access_token);
    await t.cloud.realtime.send({ topic, event: 'still', payload: {}, private: true });
    await until(() => mine.length === 1);
    await c.realtime.setAuth((await outsider.auth.getSession()).data.session!.access_token);
    await until(() => statuses.includes('CLOSED'));
    reset();
    await t.cloud.realtime.send({ topic, event: 'after', payload: {}, private: true });
    await until(() => got.a.length === 1);
    await marker('after-switch');
    expect(mine.map((m) => m.event)).toEqual(['still']);
  });

  it('refuse a second rule for the same topic shape', () => {
    expect(() => t.cloud.addArea({ name: 'again', topicRules: [{ pattern: /^probe:([0-9a-fA-F-]{36})$/, sql: 'select true as allowed' }] })).toThrow(/twice/);
  });
});

describe('sign-out', () => {
  it("ends the channels of sockets that signed in with the ended session, at once", async () => {
    const c = await t.signedIn(DEMO.emailB);
    c.realtime.setAuth((await c.auth.getSession()).data.session!.access_token);
    // Another session of the same user is not signed out by a local sign-out.
    const other = await t.signedIn(DEMO.emailB);
    other.realtime.setAuth((await other.auth.getSession()).data.session!.access_token);
    const mine: Got[] = [];
    const others: Got[] = [];
    const statuses: string[] = [];
    const ch = c.channel(topic, { config: { private: true } }).on('broadcast', { event: '*' }, (m) => mine.push(m as Got));
    ch.subscribe((s) => statuses.push(s));
    await until(() => statuses.includes('SUBSCRIBED'));
    expect(await subscribe(other.channel(topic, { config: { private: true } }).on('broadcast', { event: '*' }, (m) => others.push(m as Got)))).toBe('SUBSCRIBED');

    // Signed out elsewhere (another tab, the session list): this socket's client is not told and keeps its token.
    const logout = await t.cloud.fetch(`http://127.0.0.1:54321/auth/v1/logout?scope=local`, {
      method: 'POST',
      headers: { apikey: t.cloud.settings.publishableKey, authorization: `Bearer ${(await c.auth.getSession()).data.session!.access_token}` },
    });
    expect(logout.status).toBe(204);
    await until(() => statuses.includes('CLOSED'));
    reset();
    // The ended socket sends on the private topic as before, straight over the socket.
    c.realtime.push({ topic: `realtime:${topic}`, event: 'broadcast', payload: { type: 'broadcast', event: 'forged', payload: {} }, ref: 'forged-1' });
    await t.cloud.realtime.send({ topic, event: 'after-sign-out', payload: {}, private: true });
    await until(() => got.a.some((m) => m.event === 'after-sign-out') && others.length === 1);
    await marker('after-sign-out');
    expect(mine).toEqual([]);
    expect(got.a.map((m) => m.event)).toEqual(['after-sign-out']);
  });
});
