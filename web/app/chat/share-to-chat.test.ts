// @vitest-environment node
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { randomId } from '../ids/random-id';
import { memorySessionStorage } from '../testing/loopback';
import { DEMO_PASSWORD, DEMO_USERS, localCloudClient, startLocalCloud, type LocalCloud } from '../testing/local-cloud';
import type { Channel, DmPeer } from './records';
import { createShareSender, isValidShareNote, ShareSendError, shareDestinations, type ShareInput } from './share-to-chat';

// The share sender against the in-process cloud: one post per content, the idempotency key kept
// for a retry, and every failure as its code.

vi.setConfig({ testTimeout: 30_000, hookTimeout: 120_000 });

const GENERAL = '00000000-0000-4000-8000-0000000000d0';
const LEADS = '00000000-0000-4000-8000-0000000000d2';
const ISSUE = '00000000-0000-4000-8002-000000000001';

let cloud: LocalCloud;
let demo: SupabaseClient;
let teammate: SupabaseClient;
let demoId: string;
let teammateId: string;
/** Answers a share request in place of the cloud (a fault to inject). */
let refuse: (() => Response | null) | null = null;
/** Runs after the cloud answered, before the client sees it; throwing loses the answer. */
let after: (() => void) | null = null;
const shareCalls: string[] = [];

function faultyClient(): SupabaseClient {
  const faulty = Object.create(cloud) as LocalCloud;
  Object.defineProperty(faulty, 'fetch', {
    value: async (input: string | URL | Request, init?: RequestInit) => {
      const request = input instanceof Request ? input : new Request(input, init);
      const isShare = request.url.includes('/functions/v1/chat');
      if (isShare) {
        shareCalls.push(await request.clone().text());
        const refused = refuse?.();
        if (refused) return refused;
      }
      const response = await cloud.fetch(request);
      if (isShare) after?.();
      return response;
    },
  });
  return localCloudClient(faulty, memorySessionStorage());
}

async function signedIn(email: string) {
  const client = faultyClient();
  const { data, error } = await client.auth.signInWithPassword({ email, password: DEMO_PASSWORD });
  if (error) throw error;
  return { client, id: data.user.id };
}

beforeAll(async () => {
  cloud = await startLocalCloud();
  ({ client: demo, id: demoId } = await signedIn(DEMO_USERS.a.email));
  ({ client: teammate, id: teammateId } = await signedIn(DEMO_USERS.b.email));
}, 120_000);
afterAll(async () => {
  await cloud?.close();
});

function keyedSender(client: SupabaseClient) {
  const keys: string[] = [];
  const sender = createShareSender(client, () => {
    const key = randomId();
    keys.push(key);
    return key;
  });
  return { sender, keys };
}

const input = (note: string, over: Partial<ShareInput> = {}): ShareInput => ({
  target: { kind: 'issue', id: ISSUE },
  destinationChannelId: GENERAL,
  note,
  ...over,
});

async function messagesWithBodyStarting(prefix: string): Promise<number> {
  const { data, error } = await demo.from('message').select('id').eq('channel_id', GENERAL).like('body', `${prefix}%`);
  if (error) throw error;
  return data.length;
}

const codeOf = (promise: Promise<unknown>) =>
  promise.then(
    () => 'ok',
    (error: unknown) => (error instanceof ShareSendError ? error.code : `not a ShareSendError: ${String(error)}`),
  );

describe('createShareSender', () => {
  it('posts once for a double submit: the second send joins the first', async () => {
    const { sender, keys } = keyedSender(demo);
    const note = `double ${randomId()}`;
    const before = shareCalls.length;
    const [one, two] = await Promise.all([sender.send(demoId, input(note)), sender.send(demoId, input(note))]);
    expect(two).toEqual(one);
    expect(one.duplicate).toBe(false);
    expect(shareCalls.length - before).toBe(1);
    expect(keys).toHaveLength(1);
    expect(await messagesWithBodyStarting(note)).toBe(1);
  });

  it('refuses other content while a send is in flight', async () => {
    const { sender } = keyedSender(demo);
    const first = sender.send(demoId, input(`first ${randomId()}`));
    expect(await codeOf(sender.send(demoId, input(`second ${randomId()}`)))).toBe('busy');
    await first;
  });

  it('retries a send whose answer was lost with the same key, and the service answers its first message', async () => {
    const { sender, keys } = keyedSender(demo);
    const note = `lost ${randomId()}`;
    after = () => {
      after = null;
      throw new TypeError('connection reset');
    };
    expect(await codeOf(sender.send(demoId, input(note)))).toBe('temporary');
    expect(await messagesWithBodyStarting(note)).toBe(1);
    const retried = await sender.send(demoId, input(note));
    expect(retried.duplicate).toBe(true);
    expect(keys).toHaveLength(1);
    expect(await messagesWithBodyStarting(note)).toBe(1);
  });

  it('uses a new key once the note changed after a failure', async () => {
    const { sender, keys } = keyedSender(demo);
    const note = `edited ${randomId()}`;
    refuse = () => {
      refuse = null;
      return new Response(JSON.stringify({ error: 'down' }), { status: 503, headers: { 'content-type': 'application/json' } });
    };
    expect(await codeOf(sender.send(demoId, input(note)))).toBe('temporary');
    const reply = await sender.send(demoId, input(`${note} and more`));
    expect(reply.duplicate).toBe(false);
    expect(keys).toHaveLength(2);
    expect(keys[0]).not.toBe(keys[1]);
    // After a success the next send of the same content is a new share with a new key.
    await sender.send(demoId, input(`${note} and more`));
    expect(keys).toHaveLength(3);
  });

  it.each([
    ['no user', () => keyedSender(demo).sender.send(null, input('x')), 'invalid'],
    ['a note over 4000 bytes (400)', () => keyedSender(demo).sender.send(demoId, input('é'.repeat(2001))), 'invalid'],
    ['a destination the user cannot see (404)', () => keyedSender(teammate).sender.send(teammateId, input('x', { destinationChannelId: LEADS })), 'unavailable'],
    ['a target that does not exist (404)', () => keyedSender(demo).sender.send(demoId, input('x', { target: { kind: 'issue', id: randomId() } })), 'unavailable'],
  ])('rejects %s with its code', async (_name, run, code) => {
    expect(await codeOf(run())).toBe(code);
  });

  it('rejects a key reused with other content (409) as "conflict"', async () => {
    const key = randomId();
    const note = `conflict ${randomId()}`;
    await createShareSender(demo, () => key).send(demoId, input(note));
    expect(await codeOf(createShareSender(demo, () => key).send(demoId, input(`${note}!`)))).toBe('conflict');
  });

  it.each([
    ['403', () => new Response(JSON.stringify({ error: 'no' }), { status: 403, headers: { 'content-type': 'application/json' } }), 'unavailable'],
    ['a reply without a message id', () => new Response(JSON.stringify({ duplicate: false }), { status: 200, headers: { 'content-type': 'application/json' } }), 'temporary'],
    ['a reply without the duplicate flag', () => new Response(JSON.stringify({ messageId: 'm' }), { status: 200, headers: { 'content-type': 'application/json' } }), 'temporary'],
  ])('maps %s to its code', async (_name, answer, code) => {
    refuse = () => {
      refuse = null;
      return answer();
    };
    expect(await codeOf(keyedSender(demo).sender.send(demoId, input(`mapped ${randomId()}`)))).toBe(code);
  });
});

describe('isValidShareNote', () => {
  it.each([
    ['empty', '', true],
    ['4000 bytes', 'é'.repeat(2000), true],
    ['1334 three-byte characters (4002 bytes)', '語'.repeat(1334), false],
    ['a NUL character', 'a\0', false],
  ])('%s', (_name, note, valid) => {
    expect(isValidShareNote(note)).toBe(valid);
  });
});

describe('shareDestinations', () => {
  const channel = (id: string, kind: Channel['kind'], name: string | null, archived = false): Channel => ({
    id, projectId: 'p', kind, name, topic: null, description: null, createdBy: null, archived, createdAt: '', updatedAt: '',
  });
  const channels = [
    channel('c1', 'public', 'general'),
    channel('c2', 'private', 'Leads'),
    channel('c3', 'public', 'old', true),
    channel('d1', 'dm', null),
    channel('d2', 'group_dm', null),
    channel('d3', 'dm', null),
  ];
  const peers: DmPeer[] = [
    { channelId: 'd1', userId: 'u2', displayName: 'Team Mate', accountName: 'teammate' },
    { channelId: 'd2', userId: 'u2', displayName: 'Team Mate', accountName: 'teammate' },
    { channelId: 'd2', userId: 'u3', displayName: '', accountName: 'third' },
  ];

  it.each([
    ['', ['general', 'Leads', 'Team Mate', 'Team Mate, third', 'Message yourself']],
    ['  LEA ', ['Leads']],
    ['mate', ['Team Mate', 'Team Mate, third']],
    ['old', []],
  ])('search %j', (search, labels) => {
    expect(shareDestinations(channels, peers, search, 'Message yourself').map((entry) => entry.label)).toEqual(labels);
  });
});
