import type { RealtimeChannel, SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEMO, startCloud, type TestCloud } from './support.js';

let t: TestCloud;
let a: SupabaseClient;
let b: SupabaseClient;
let outsider: SupabaseClient;

beforeAll(async () => {
  t = await startCloud();
  a = await t.signedIn(DEMO.emailA);
  b = await t.signedIn(DEMO.emailB);
  outsider = t.client();
  const { error } = await outsider.auth.signUp({ email: 'stranger@example.test', password: 'stranger-pw' });
  if (error) throw error;
  for (const c of [a, b, outsider]) await c.realtime.setAuth((await c.auth.getSession()).data.session!.access_token);
});
afterAll(() => t.close());

const upsert = (c: SupabaseClient, row: Record<string, unknown>) =>
  c.from('user_preference').upsert({ updated_at: new Date().toISOString(), ...row }, { onConflict: 'user_id' });

describe('user preferences', () => {
  it('keeps one row per user, replaced by each upsert', async () => {
    expect((await upsert(a, { user_id: DEMO.userA, status_emoji: '🍙', status_text: 'At lunch', dnd_until: null })).error).toBeNull();
    expect((await upsert(a, { user_id: DEMO.userA, status_emoji: '📅', status_text: 'In a meeting', dnd_until: '2030-01-02T09:00:00Z' })).error).toBeNull();
    const { data, error } = await a.from('user_preference').select('user_id, status_emoji, status_text, dnd_until');
    expect(error).toBeNull();
    expect(data).toHaveLength(1);
    expect(data![0]).toMatchObject({ user_id: DEMO.userA, status_emoji: '📅', status_text: 'In a meeting' });
    expect(Date.parse(data![0].dnd_until)).toBe(Date.parse('2030-01-02T09:00:00Z'));
  });

  it("lets nobody read or write another user's row", async () => {
    await upsert(a, { user_id: DEMO.userA, status_emoji: '🤒', status_text: 'Out sick' });
    // A teammate sees only their own row (none yet), never A's.
    expect((await b.from('user_preference').select('user_id')).data).toEqual([]);
    expect((await b.from('user_preference').select('user_id').eq('user_id', DEMO.userA)).data).toEqual([]);
    // Writing A's row as B is refused, as an insert and as an update.
    expect((await upsert(b, { user_id: DEMO.userA, status_emoji: '🏝️', status_text: 'forged' })).error).not.toBeNull();
    const update = await b.from('user_preference').update({ status_text: 'forged' }).eq('user_id', DEMO.userA).select('user_id');
    expect(update.data ?? []).toEqual([]);
    // Without a session there is nothing to read.
    expect((await t.client().from('user_preference').select('user_id')).data ?? []).toEqual([]);
    const own = await a.from('user_preference').select('status_text').eq('user_id', DEMO.userA).maybeSingle();
    expect(own.data).toEqual({ status_text: 'Out sick' });
  });

  it('refuses statuses beyond the length limits', async () => {
    const { error } = await upsert(a, { user_id: DEMO.userA, status_emoji: '💬', status_text: 'x'.repeat(201) });
    expect(error).not.toBeNull();
  });
});

function subscribe(channel: RealtimeChannel): Promise<string> {
  return new Promise((resolve) => {
    channel.subscribe((status) => {
      if (status !== 'CLOSED') resolve(status);
    });
  });
}

describe('project presence topic', () => {
  it('lets the people of the project in and keeps others out', async () => {
    const topic = `project:${DEMO.project}:presence`;
    const member = b.channel(topic, { config: { private: true, presence: { key: DEMO.userB } } });
    expect(await subscribe(member)).toBe('SUBSCRIBED');
    const stranger = outsider.channel(topic, { config: { private: true, presence: { key: 'x' } } });
    expect(await subscribe(stranger)).toBe('CHANNEL_ERROR');
    const anonymous = t.client().channel(topic, { config: { private: true } });
    expect(await subscribe(anonymous)).toBe('CHANNEL_ERROR');
    await b.removeAllChannels();
    await outsider.removeAllChannels();
  });
});
