import { SignalResponse } from '@livekit/protocol';
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import WebSocket from 'ws';
import { listen, type RunningServer } from '../src/server.js';
import { DEMO, Phoenix, startCloud, until, type TestCloud } from './support.js';

// Access ends with membership: a member removed from the workspace (or leaving it, or whose project
// is deleted) loses the realtime channels they had joined, cannot send on them, cannot come back
// with a refreshed token, stops getting the private channels' messages in their inbox, and leaves
// the calls they were in. Everything is replayed the way the attack did it: raw sockets and tokens
// issued before the access ended.

let t: TestCloud;
let server: RunningServer;
let owner: SupabaseClient;
let ownerToken: string;

interface Person {
  id: string;
  client: SupabaseClient;
  token: string;
}

let people = 0;
async function signUp(): Promise<Person> {
  const client = t.client();
  const n = ++people;
  const { data, error } = await client.auth.signUp({ email: `leaver-${n}@example.test`, password: 'leaver-pw-1' });
  if (error) throw error;
  return { id: data.user!.id, client, token: data.session!.access_token };
}

/**
 * A project of the demo workspace with its own repository, owned by the demo user, and a new
 * person who is a member of the workspace and a developer of the project.
 */
async function world() {
  const person = await signUp();
  const project = (await t.db.query<{ id: string }>(
    `insert into public.project (workspace_id, name, key) values ($1, $2, $3) returning id`,
    [DEMO.workspace, `Leaving ${people}`, `LV${people}`])).rows[0].id;
  const repo = (await t.db.query<{ id: string }>(
    `insert into public.repository (workspace_id, project_id, name, is_docs) values ($1, $2, $3, true) returning id`,
    [DEMO.workspace, project, `leaving-${people}`])).rows[0].id;
  await t.db.query(`insert into public.project_membership (project_id, user_id, role) values ($1, $2, 'owner'), ($1, $3, 'developer')`,
    [project, DEMO.userA, person.id]);
  await t.db.query(`insert into public.membership (workspace_id, user_id, role) values ($1, $2, 'member')`, [DEMO.workspace, person.id]);
  return { person, project, repo };
}

async function manage(client: SupabaseClient, body: Record<string, unknown>) {
  const { data, error } = await client.functions.invoke('manage', { body });
  if (error) throw new Error(`${String(body.action)}: ${await (error as { context: Response }).context.text()}`);
  return data.result;
}

beforeAll(async () => {
  t = await startCloud();
  server = await listen(t.cloud, 0);
  owner = await t.signedIn(DEMO.emailA);
  ownerToken = (await owner.auth.getSession()).data.session!.access_token;
});
afterAll(async () => {
  await server?.close();
  await t?.close();
});

type World = Awaited<ReturnType<typeof world>>;

describe('realtime joins end with access', () => {
  it.each<[string, 'ends' | 'stays', (w: World) => Promise<unknown>]>([
    ['removed from the workspace', 'ends', (w) => manage(owner, { action: 'remove_from_workspace', workspaceId: DEMO.workspace, targetUserId: w.person.id })],
    ['leaving the workspace', 'ends', (w) => manage(w.person.client, { action: 'leave_workspace', workspaceId: DEMO.workspace })],
    ['their project deleted', 'ends', (w) => manage(owner, { action: 'delete_project', projectId: w.project })],
    // A role that still sees the project keeps the channel: the check runs again and lets them stay.
    ['given another project role', 'stays', (w) => manage(owner, { action: 'set_project_role', projectId: w.project, targetUserId: w.person.id, role: 'member' })],
  ])('%s: the joined private channel %s for receiving and sending', async (_name, outcome, act) => {
    const w = await world();
    const topic = `doc:${w.repo}:docs/plan.md`;
    const them = await Phoenix.open(t.cloud);
    const team = await Phoenix.open(t.cloud);
    expect((await them.join(topic, w.person.token)).status).toBe('ok');
    expect((await team.join(topic, ownerToken)).status).toBe('ok');
    await them.say(topic, 'before');
    await team.say(topic, 'hello');
    expect(await team.heard()).toEqual(['before']);
    expect(await them.heard()).toEqual(['hello']);

    await act(w);
    // Sent at once, before the hub has closed anything: the send is checked again all the same.
    const late = await them.say(topic, 'after');
    await team.say(topic, 'later');
    if (outcome === 'stays') {
      expect(late.status).toBe('ok');
      expect(await team.heard()).toEqual(['before', 'after']);
      expect(await them.heard()).toEqual(['hello', 'later']);
      await t.cloud.realtime.settled();
      expect(them.closedOn(topic)).toBe(false);
    } else {
      expect(late.status).toBe('error');
      await until(() => them.closedOn(topic));
      expect(await team.heard()).toEqual(['before']);
      expect(await them.heard()).toEqual(['hello']);
      // A refreshed token brings nothing back.
      const { data, error } = await w.person.client.auth.refreshSession();
      expect(error).toBeNull();
      const fresh = data.session!.access_token;
      expect((await them.push('phoenix', 'heartbeat', {})).status).toBe('ok');
      await them.push(`realtime:${topic}`, 'access_token', { access_token: fresh });
      expect((await them.join(topic, fresh)).status).toBe('error');
      await team.say(topic, 'still private');
      expect(await them.heard()).toEqual(['hello']);
    }
    them.close();
    team.close();
  });

  it('a token refreshed on a socket is checked again against the topics it has joined', async () => {
    const w = await world();
    const topic = `doc:${w.repo}:docs/notes.md`;
    const them = await Phoenix.open(t.cloud);
    expect((await them.join(topic, w.person.token)).status).toBe('ok');
    // Access taken away behind the hub's back (no membership trigger would tell it); the next token
    // the client hands over is the moment it is looked at again.
    await t.db.query(`alter table public.membership disable trigger membership_access_changed`);
    await t.db.query(`alter table public.project_membership disable trigger project_membership_access_changed`);
    try {
      await t.db.query(`delete from public.project_membership where user_id = $1`, [w.person.id]);
      await t.db.query(`delete from public.membership where user_id = $1`, [w.person.id]);
    } finally {
      await t.db.query(`alter table public.membership enable trigger membership_access_changed`);
      await t.db.query(`alter table public.project_membership enable trigger project_membership_access_changed`);
    }
    expect(them.closedOn(topic)).toBe(false);
    const { data } = await w.person.client.auth.refreshSession();
    await them.push(`realtime:${topic}`, 'access_token', { access_token: data.session!.access_token });
    await until(() => them.closedOn(topic));
    them.close();
  });
});

describe('channel memberships and the inbox end with access', () => {
  it('a removed member leaves the private channels of the workspace and gets no more of their messages', async () => {
    const w = await world();
    const { data, error } = await owner.functions.invoke('chat', { body: { action: 'create_dm', projectId: w.project, memberIds: [w.person.id] } });
    expect(error).toBeNull();
    const dm = data.channelId as string;
    const post = async (body: string) => {
      const res = await owner.from('message').insert({ channel_id: dm, author_id: DEMO.userA, body });
      expect(res.error).toBeNull();
    };
    const inbox = async () =>
      (await t.db.query<{ snippet: string }>(`select snippet from public.notification where recipient_user_id = $1 order by created_at`, [w.person.id]))
        .rows.map((r) => r.snippet);
    const memberships = async () =>
      (await t.db.query(`select 1 from public.channel_membership where user_id = $1`, [w.person.id])).rows.length;

    await post('while a member');
    expect(await inbox()).toEqual(['while a member']);
    expect(await memberships()).toBe(1);
    await t.db.query(`insert into public.channel_read_state (channel_id, user_id, last_read_at) values ($1, $2, now())`, [dm, w.person.id]);

    await manage(owner, { action: 'remove_from_workspace', workspaceId: DEMO.workspace, targetUserId: w.person.id });
    expect(await memberships()).toBe(0);
    expect((await t.db.query(`select 1 from public.channel_read_state where user_id = $1`, [w.person.id])).rows).toEqual([]);
    await post('after the removal');
    expect(await inbox()).toEqual(['while a member']);
  });

  it('keeps the inbox of a member whose stale channel membership outlived the access', async () => {
    // Rows left over from before (no trigger removed them): the audience still needs the project.
    const w = await world();
    const { data } = await owner.functions.invoke('chat', { body: { action: 'create_dm', projectId: w.project, memberIds: [w.person.id] } });
    await t.db.query(`alter table public.membership disable trigger membership_access_changed`);
    await t.db.query(`alter table public.project_membership disable trigger project_membership_access_changed`);
    try {
      await t.db.query(`delete from public.project_membership where user_id = $1`, [w.person.id]);
      await t.db.query(`delete from public.membership where user_id = $1`, [w.person.id]);
    } finally {
      await t.db.query(`alter table public.membership enable trigger membership_access_changed`);
      await t.db.query(`alter table public.project_membership enable trigger project_membership_access_changed`);
    }
    expect((await owner.from('message').insert({ channel_id: data.channelId, author_id: DEMO.userA, body: 'secret text' })).error).toBeNull();
    expect((await t.db.query(`select 1 from public.notification where recipient_user_id = $1`, [w.person.id])).rows).toEqual([]);
  });
});

/** A signalling connection of the call service, keeping what it receives. */
class Signal {
  readonly received: SignalResponse['message'][] = [];
  closed = false;
  constructor(readonly ws: WebSocket) {
    ws.on('message', (data) => this.received.push(SignalResponse.fromBinary(new Uint8Array(data as Buffer)).message));
    ws.on('close', () => (this.closed = true));
  }
  static open(token: string): Promise<Signal> {
    const ws = new WebSocket(`${server.url.replace('http', 'ws')}/livekit/rtc?access_token=${encodeURIComponent(token)}&protocol=16`);
    return new Promise((resolve, reject) => {
      ws.once('open', () => resolve(new Signal(ws)));
      ws.once('unexpected-response', (_req, res) => reject(new Error(`HTTP ${res.statusCode}`)));
      ws.once('error', reject);
    });
  }
}

describe('calls end with access', () => {
  it('drops a participant whose access ends, and their earlier token opens no new connection', async () => {
    const w = await world();
    const channel = (await t.db.query<{ id: string }>(
      `insert into public.channel (project_id, kind, name) values ($1, 'public', 'standup') returning id`, [w.project])).rows[0].id;
    const call = async (client: SupabaseClient, body: Record<string, unknown>) => {
      const { data, error } = await client.functions.invoke('call', { body });
      if (error) throw new Error(await (error as { context: Response }).context.text());
      return data.result;
    };
    const host = await call(owner, { action: 'start', channelId: channel });
    const theirs = await call(w.person.client, { action: 'join', channelId: channel, expectedCallId: host.call.id });
    const hostSignal = await Signal.open(host.token);
    const theirSignal = await Signal.open(theirs.token);
    await until(() => theirSignal.received.some((m) => m.case === 'join'));
    expect(t.cloud.livekit.room(host.call.id)!.identities().sort()).toEqual([DEMO.userA, w.person.id].sort());

    await manage(owner, { action: 'remove_from_workspace', workspaceId: DEMO.workspace, targetUserId: w.person.id });
    await until(() => theirSignal.closed);
    expect(theirSignal.received.some((m) => m.case === 'leave')).toBe(true);
    expect(t.cloud.livekit.room(host.call.id)!.identities()).toEqual([DEMO.userA]);
    // The token is still unexpired and signed by the service; the connection is refused all the same.
    await expect(Signal.open(theirs.token)).rejects.toThrow(/HTTP 403/);
    expect(hostSignal.closed).toBe(false);
    hostSignal.ws.close();
    await call(owner, { action: 'end', callId: host.call.id });
  });
});
