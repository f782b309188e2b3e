import type { SupabaseClient } from '@supabase/supabase-js';
import { randomUUID } from 'node:crypto';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEMO, startCloud, type TestCloud } from './support.js';

// Sharing an item into chat through the `chat` function: access checks, the stored message and
// its reference, and idempotency per actor and key.

const GENERAL = '00000000-0000-4000-8000-0000000000d0';
const LEADS = '00000000-0000-4000-8000-0000000000d2'; // private, demo user only
const ISSUE = '00000000-0000-4000-8002-000000000001';
const LEADS_MESSAGE_QUERY = `select id from public.message where channel_id = '${LEADS}' limit 1`;

let t: TestCloud;
let a: SupabaseClient; // demo
let b: SupabaseClient; // teammate, not in #leads

beforeAll(async () => {
  t = await startCloud();
  a = await t.signedIn(DEMO.emailA);
  b = await t.signedIn(DEMO.emailB);
});
afterAll(() => t.close());

async function share(client: SupabaseClient, share: Record<string, unknown>) {
  const { data, error } = await client.functions.invoke('chat', { body: { action: 'share_reference', share } });
  if (!error) return { status: 200, body: data as { messageId: string; duplicate: boolean } };
  const response = (error as { context?: Response }).context!;
  return { status: response.status, body: await response.json() };
}

const request = (over: Record<string, unknown> = {}) => ({
  target: { kind: 'issue', id: ISSUE },
  destinationChannelId: GENERAL,
  note: 'Have a look',
  idempotencyKey: randomUUID(),
  ...over,
});

async function storedMessage(id: string) {
  const { data, error } = await a.from('message').select('body, author_id, share_reference, channel_id').eq('id', id).single();
  if (error) throw error;
  return data as { body: string; author_id: string; share_reference: unknown; channel_id: string };
}

describe('share_reference', () => {
  it('stores a message ending with the share address and carrying the reference', async () => {
    const reply = await share(a, request({ target: { kind: 'issue', id: ISSUE.toUpperCase() } }));
    expect(reply.status).toBe(200);
    expect(reply.body.duplicate).toBe(false);
    const stored = await storedMessage(reply.body.messageId);
    expect(stored.author_id).toBe(DEMO.userA);
    expect(stored.channel_id).toBe(GENERAL);
    expect(stored.body.split('\n')[0]).toBe('Have a look');
    expect(stored.body.endsWith(`/l/issue/${ISSUE}`)).toBe(true);
    expect(stored.share_reference).toEqual({ version: 1, target: { kind: 'issue', id: ISSUE } });
  });

  it('keeps the further key of a target in the address, and an empty note leaves only the address', async () => {
    const leadsMessage = ((await t.db.query<{ id: string }>(LEADS_MESSAGE_QUERY)).rows[0]).id;
    const reply = await share(a, request({ target: { kind: 'message', id: leadsMessage, openThread: true }, note: '' }));
    expect(reply.status).toBe(200);
    const stored = await storedMessage(reply.body.messageId);
    expect(stored.body).toMatch(new RegExp(`^https?://[^\\s]+/l/message/${leadsMessage}\\?thread=1$`));
  });

  it('answers a repeat of the same request with its first message, and a reused key with other content with 409', async () => {
    const first = request({ note: `Once only ${randomUUID()}` });
    const one = await share(a, first);
    const two = await share(a, first);
    expect(two).toEqual({ status: 200, body: { messageId: one.body.messageId, duplicate: true } });
    const { count } = await a.from('message').select('id', { count: 'exact', head: true }).eq('body', (await storedMessage(one.body.messageId)).body);
    expect(count).toBe(1);
    expect((await share(a, { ...first, note: 'Changed' })).status).toBe(409);
    // The key belongs to its actor: the teammate's request with the same key is a new share.
    const other = await share(b, first);
    expect(other.status).toBe(200);
    expect(other.body.messageId).not.toBe(one.body.messageId);
  });

  it.each([
    ['an unknown kind', { target: { kind: 'page', id: ISSUE } }],
    ['an id that is no UUID', { target: { kind: 'issue', id: '42' } }],
    ['a key the kind does not take', { target: { kind: 'issue', id: ISSUE, board: true } }],
    ['a note of 4001 bytes', { note: 'é'.repeat(2000) + 'x' }],
    ['a note with NUL', { note: 'a\0b' }],
    ['a missing idempotency key', { idempotencyKey: undefined }],
  ])('refuses %s with 400', async (_name, over) => {
    expect((await share(a, request(over))).status).toBe(400);
  });

  it('takes a note of exactly 4000 bytes', async () => {
    expect((await share(a, request({ note: 'é'.repeat(2000) }))).status).toBe(200);
  });

  it('answers 404 for a destination or target the caller cannot see, 403 for an archived destination', async () => {
    expect((await share(b, request({ destinationChannelId: LEADS }))).status).toBe(404);
    const leadsMessage = ((await t.db.query<{ id: string }>(LEADS_MESSAGE_QUERY)).rows[0]).id;
    expect((await share(b, request({ target: { kind: 'message', id: leadsMessage } }))).status).toBe(404);
    expect((await share(a, request({ target: { kind: 'issue', id: randomUUID() } }))).status).toBe(404);
    const archived = (await t.db.query<{ id: string }>(
      `insert into public.channel (project_id, kind, name, archived) values ('${DEMO.project}', 'public', 'old-news', true) returning id`,
    )).rows[0].id;
    expect((await share(a, request({ destinationChannelId: archived }))).status).toBe(403);
  });

  it('keeps the share records away from clients', async () => {
    const { data } = await a.from('chat_share_request').select('*');
    expect(data ?? []).toEqual([]);
  });
});
