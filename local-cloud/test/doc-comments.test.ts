import type { RealtimeChannel, SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEMO, startCloud, until, type TestCloud } from './support.js';

let t: TestCloud;
let a: SupabaseClient;
let b: SupabaseClient;
let outsider: SupabaseClient;
let repo: string;

beforeAll(async () => {
  t = await startCloud();
  a = await t.signedIn(DEMO.emailA);
  b = await t.signedIn(DEMO.emailB);
  outsider = t.client();
  const { error } = await outsider.auth.signUp({ email: 'stranger@example.test', password: 'stranger-pw' });
  if (error) throw error;
  for (const c of [a, b, outsider]) c.realtime.setAuth((await c.auth.getSession()).data.session!.access_token);
  repo = (await t.db.query<{ id: string }>(`select id from public.repository where name = 'demo-docs'`)).rows[0].id;
});
afterAll(() => t.close());

const comment = (extra: Record<string, unknown> = {}) => ({
  project_id: DEMO.project,
  repository_id: repo,
  path: 'docs/plan.md',
  author_id: DEMO.userA,
  body: 'a note',
  ...extra,
});

async function post(client: SupabaseClient, extra: Record<string, unknown> = {}): Promise<string> {
  const { data, error } = await client.from('doc_comment').insert(comment(extra)).select('id').single();
  if (error) throw new Error(error.message);
  return data.id as string;
}

function subscribe(channel: RealtimeChannel): Promise<string> {
  return new Promise((resolve) => {
    channel.subscribe((status) => {
      if (status !== 'CLOSED') resolve(status);
    });
  });
}

describe('doc_comment access', () => {
  it('lets a teammate read with the author embedded but not resolve or delete', async () => {
    const id = await post(a, { anchor_quote: 'Plan', anchor_prefix: '', anchor_suffix: ' for Q3', anchor_start: 0, anchor_end: 4 });
    const { data, error } = await b
      .from('doc_comment')
      .select('id, body, anchor_quote, author:users!doc_comment_author_id_fkey(display_name, account_name)')
      .eq('id', id)
      .single();
    expect(error).toBeNull();
    expect(data).toMatchObject({ id, body: 'a note', anchor_quote: 'Plan' });
    expect((data as unknown as { author: { account_name: string } }).author.account_name).toBeTruthy();

    const resolved = await b.from('doc_comment').update({ resolved: true }).eq('id', id).select('id');
    expect(resolved.data).toEqual([]);
    const deleted = await b.from('doc_comment').delete().eq('id', id).select('id');
    expect(deleted.data).toEqual([]);
    const row = await t.db.query<{ resolved: boolean }>('select resolved from public.doc_comment where id = $1', [id]);
    expect(row.rows).toEqual([{ resolved: false }]);

    const own = await a.from('doc_comment').update({ resolved: true }).eq('id', id).select('resolved');
    expect(own.data).toEqual([{ resolved: true }]);
  });

  it('refuses a comment posted as someone else, on a foreign repository or under a reply', async () => {
    const forged = await b.from('doc_comment').insert(comment()).select('id');
    expect(forged.error?.code).toBe('42501');
    const parent = await post(a);
    const reply = await post(b, { author_id: DEMO.userB, parent_id: parent });
    const nested = await a.from('doc_comment').insert(comment({ parent_id: reply })).select('id');
    expect(nested.error).not.toBeNull();
    const elsewhere = await a.from('doc_comment').insert(comment({ parent_id: parent, path: 'docs/other.md' })).select('id');
    expect(elsewhere.error).not.toBeNull();
  });

  it('hides everything from a non-member, who cannot post either', async () => {
    await post(a, { body: 'members only' });
    const read = await outsider.from('doc_comment').select('id');
    expect(read.error).toBeNull();
    expect(read.data).toEqual([]);
    const { data: user } = await outsider.auth.getUser();
    const write = await outsider.from('doc_comment').insert(comment({ author_id: user.user!.id })).select('id');
    expect(write.error?.code).toBe('42501');
  });

  it('deletes the replies with their parent', async () => {
    const parent = await post(a);
    const reply = await post(b, { author_id: DEMO.userB, parent_id: parent });
    await a.from('doc_comment').delete().eq('id', parent);
    const left = await t.db.query('select id from public.doc_comment where id = any($1)', [[parent, reply]]);
    expect(left.rows).toEqual([]);
  });
});

describe('doc_comment changes', () => {
  it('reach members of the repository topic with the path; strangers cannot join', async () => {
    const seen: { eventType: string; path: unknown }[] = [];
    const channel = b
      .channel(`doc-comment:${repo}:docs/plan.md`, { config: { private: true } })
      .on('postgres_changes', { event: '*', schema: 'public', table: 'doc_comment', filter: `repository_id=eq.${repo}` }, (p) =>
        seen.push({ eventType: p.eventType, path: (p.new as { path?: string }).path }),
      );
    expect(await subscribe(channel)).toBe('SUBSCRIBED');
    const stranger = outsider.channel(`doc-comment:${repo}:docs/plan.md`, { config: { private: true } });
    expect(await subscribe(stranger)).toBe('CHANNEL_ERROR');

    const id = await post(a, { body: 'live' });
    await post(a, { path: 'docs/other.md' });
    await a.from('doc_comment').update({ resolved: true }).eq('id', id);
    await t.cloud.realtime.settled();
    await until(() => seen.length === 3);
    expect(seen).toEqual([
      { eventType: 'INSERT', path: 'docs/plan.md' },
      { eventType: 'INSERT', path: 'docs/other.md' },
      { eventType: 'UPDATE', path: 'docs/plan.md' },
    ]);
    await b.removeChannel(channel);
  });
});
