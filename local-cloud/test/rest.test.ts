import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEMO, startCloud, type TestCloud } from './support.js';

let t: TestCloud;
let a: SupabaseClient;
let b: SupabaseClient;
let privateNoteId: string;

beforeAll(async () => {
  t = await startCloud();
  a = await t.signedIn(DEMO.emailA);
  b = await t.signedIn(DEMO.emailB);
  // A's notes: four in the shared project, one private (no project).
  const rows = [
    { project_id: DEMO.project, title: 'alpha', body: 'first 100% done', tags: ['x', 'y'], score: 1, reviewer_id: DEMO.userB },
    { project_id: DEMO.project, title: 'beta', body: 'under_score', tags: ['y'], score: 5 },
    { project_id: DEMO.project, title: 'gamma', body: null, tags: [], score: null },
    { project_id: DEMO.project, title: 'Delta', body: 'MiXeD case', tags: ['z'], score: 3 },
    { project_id: null, title: 'secret', body: 'only for A', tags: [], score: 9 },
  ];
  const ins = await a.from('note').insert(rows).select('id, title');
  expect(ins.error).toBeNull();
  privateNoteId = ins.data!.find((r) => r.title === 'secret')!.id;
});
afterAll(() => t.close());

const titles = (rows: { title: string }[] | null) => (rows ?? []).map((r) => r.title);

describe('reads', () => {
  it.each([
    ['eq', (q: any) => q.eq('title', 'beta'), ['beta']],
    ['neq', (q: any) => q.neq('title', 'beta').not('project_id', 'is', null), ['alpha', 'Delta', 'gamma']],
    ['gt / lte', (q: any) => q.gt('score', 1).lte('score', 5), ['beta', 'Delta']],
    ['gte / lt', (q: any) => q.gte('score', 1).lt('score', 3), ['alpha']],
    ['in', (q: any) => q.in('title', ['alpha', 'gamma', 'nope']), ['alpha', 'gamma']],
    ['is null', (q: any) => q.is('score', null), ['gamma']],
    ['like with *', (q: any) => q.like('title', '*lt*'), ['Delta']],
    ['ilike', (q: any) => q.ilike('body', '%mixed%'), ['Delta']],
    ['ilike escapes %', (q: any) => q.ilike('body', '%100\\%%'), ['alpha']],
    ['like escapes _', (q: any) => q.like('body', '%r\\_s%'), ['beta']],
    ['or', (q: any) => q.or('title.eq.alpha,score.gte.5'), ['alpha', 'beta', 'secret']],
    ['or with nested and', (q: any) => q.or('title.eq.gamma,and(score.gt.2,score.lt.4)'), ['Delta', 'gamma']],
    ['not', (q: any) => q.not('title', 'in', '(alpha,beta,gamma)'), ['Delta', 'secret']],
    ['contains', (q: any) => q.contains('tags', ['y']), ['alpha', 'beta']],
    ['quoted value with comma', (q: any) => q.in('title', ['a,b', 'beta']), ['beta']],
  ])('filters: %s', async (_name, apply, expected) => {
    const { data, error } = await apply(a.from('note').select('title')).order('title');
    expect(error).toBeNull();
    expect(titles(data)).toEqual([...expected].sort());
  });

  it('orders with nulls first or last, limits and ranges', async () => {
    const last = await a.from('note').select('title').eq('project_id', DEMO.project).order('score', { ascending: false, nullsFirst: false });
    expect(titles(last.data)).toEqual(['beta', 'Delta', 'alpha', 'gamma']);
    const first = await a.from('note').select('title').eq('project_id', DEMO.project).order('score', { ascending: true, nullsFirst: true });
    expect(titles(first.data)).toEqual(['gamma', 'alpha', 'Delta', 'beta']);
    const limited = await a.from('note').select('title').order('title').limit(2);
    expect(titles(limited.data)).toEqual(['Delta', 'alpha']);
    const ranged = await a.from('note').select('title', { count: 'exact' }).order('title').range(1, 2);
    expect(titles(ranged.data)).toEqual(['alpha', 'beta']);
    expect(ranged.count).toBe(5);
  });

  it('selects with aliases, casts and embedded resources', async () => {
    const { data, error } = await a
      .from('note')
      .select('name:title, score::text, owner:users!note_owner_id_fkey(account_name), project(name, workspace(name))')
      .eq('title', 'alpha')
      .single();
    expect(error).toBeNull();
    expect(data).toEqual({ name: 'alpha', score: '1', owner: { account_name: 'demo' }, project: { name: 'Demo project', workspace: { name: 'vexlor-demo' } } });
  });

  it('reads repository metadata with its workspace the way the documents area does', async () => {
    const { data, error } = await a
      .from('repository')
      .select('id, name, is_docs, default_branch, workspace!inner(name)')
      .eq('project_id', DEMO.project)
      .eq('is_docs', true);
    expect(error).toBeNull();
    expect(data).toEqual([{ id: expect.any(String), name: 'demo-docs', is_docs: true, default_branch: 'main', workspace: { name: 'vexlor-demo' } }]);
  });

  it('needs the key name where two keys lead to the same table', async () => {
    const { error } = await a.from('note').select('title, users(account_name)');
    expect(error?.code).toBe('PGRST201');
    const byColumn = await a.from('note').select('title, reviewer:reviewer_id(account_name)').eq('title', 'alpha').single();
    expect(byColumn.data).toEqual({ title: 'alpha', reviewer: { account_name: 'teammate' } });
  });

  it('filters parents through !inner embeds and filters embedded lists', async () => {
    const inner = await a.from('note').select('title, reviewer:users!note_reviewer_id_fkey!inner(account_name)').eq('reviewer.account_name', 'teammate');
    expect(titles(inner.data)).toEqual(['alpha']);
    const list = await a.from('project').select('name, note(title)').eq('id', DEMO.project).eq('note.score', 5);
    expect(list.data).toEqual([{ name: 'Demo project', note: [{ title: 'beta' }] }]);
    const ordered = await a.from('project').select('note(title)').eq('id', DEMO.project).order('title', { referencedTable: 'note', ascending: false }).limit(2, { referencedTable: 'note' });
    expect(ordered.data).toEqual([{ note: [{ title: 'gamma' }, { title: 'beta' }] }]);
  });

  it('answers single and maybe-single', async () => {
    const one = await a.from('note').select('title').eq('title', 'beta').single();
    expect(one.data).toEqual({ title: 'beta' });
    const many = await a.from('note').select('title').single();
    expect(many.error?.code).toBe('PGRST116');
    expect(many.status).toBe(406);
    const none = await a.from('note').select('title').eq('title', 'nope').maybeSingle();
    expect(none.error).toBeNull();
    expect(none.data).toBeNull();
  });

  it('answers PostgREST errors', async () => {
    const missing = await a.from('nope').select('*');
    expect(missing.error?.code).toBe('PGRST205');
    expect(missing.status).toBe(404);
    const column = await a.from('note').select('nope');
    expect(column.error?.code).toBe('42703');
    const badUuid = await a.from('note').select('title').eq('id', 'not-a-uuid');
    expect(badUuid.error?.code).toBe('22P02');
    const rel = await a.from('note').select('title, tenant(id)');
    expect(rel.error?.code).toBe('PGRST200');
  });

  it('calls remote procedures', async () => {
    const rows = await a.rpc('note_titles', { prefix: 'ga' });
    expect(rows.data).toEqual([{ id: expect.any(String), title: 'gamma' }]);
    const total = await a.rpc('note_total');
    expect(total.data).toBe(5);
    const picked = await a.rpc('note_pick', { ids: [privateNoteId], opts: { bonus: 10 } });
    expect(picked.data).toBe(11);
    const unknown = await a.rpc('note_titles', { nope: 1 });
    expect(unknown.error?.code).toBe('PGRST202');
  });
});

describe('writes', () => {
  it('inserts, updates and deletes with representation', async () => {
    const ins = await a.from('note').insert({ project_id: DEMO.project, title: 'temp', score: 1 }).select('title, score').single();
    expect(ins.status).toBe(201);
    expect(ins.data).toEqual({ title: 'temp', score: 1 });
    const upd = await a.from('note').update({ score: 7 }).eq('title', 'temp').select('score');
    expect(upd.data).toEqual([{ score: 7 }]);
    const minimal = await a.from('note').update({ body: 'x' }).eq('title', 'temp');
    expect(minimal.status).toBe(204);
    const del = await a.from('note').delete().eq('title', 'temp').select('title');
    expect(del.data).toEqual([{ title: 'temp' }]);
    const unknownColumn = await a.from('note').insert({ title: 'x', nope: 1 });
    expect(unknownColumn.error?.code).toBe('PGRST204');
  });

  it('upserts on a named conflict target', async () => {
    const first = await a.from('note').upsert({ project_id: DEMO.project, title: 'up', score: 1 }, { onConflict: 'project_id,title' }).select('score');
    expect(first.data).toEqual([{ score: 1 }]);
    const second = await a.from('note').upsert({ project_id: DEMO.project, title: 'up', score: 2 }, { onConflict: 'project_id,title' }).select('score');
    expect(second.data).toEqual([{ score: 2 }]);
    const ignored = await a.from('note').upsert({ project_id: DEMO.project, title: 'up', score: 3 }, { onConflict: 'project_id,title', ignoreDuplicates: true }).select('score');
    expect(ignored.data).toEqual([]);
    const dup = await a.from('note').insert({ project_id: DEMO.project, title: 'up' });
    expect(dup.error?.code).toBe('23505');
    expect(dup.status).toBe(409);
  });
});

describe('row-level security', () => {
  it('lets B read team rows but not A private ones', async () => {
    const all = await b.from('note').select('title').order('title');
    expect(titles(all.data)).not.toContain('secret');
    const direct = await b.from('note').select('title').eq('id', privateNoteId);
    expect(direct.data).toEqual([]);
    const anon = await t.client().from('note').select('title');
    expect(anon.data ?? []).toEqual([]);
  });

  it('stops B from changing or deleting A rows', async () => {
    const upd = await b.from('note').update({ title: 'hijacked' }).eq('title', 'alpha').select('title');
    expect(upd.data).toEqual([]);
    const del = await b.from('note').delete().eq('title', 'beta').select('title');
    expect(del.data).toEqual([]);
    const still = await a.from('note').select('title').in('title', ['alpha', 'beta']).order('title');
    expect(titles(still.data)).toEqual(['alpha', 'beta']);
  });

  it('refuses a forged user id', async () => {
    const forged = await b.from('note').insert({ project_id: DEMO.project, title: 'forged', owner_id: DEMO.userA });
    expect(forged.error?.code).toBe('42501');
    expect(forged.status).toBe(403);
    const takeOver = await b.from('note').update({ owner_id: DEMO.userB }).eq('title', 'alpha').select('title');
    expect(takeOver.data).toEqual([]);
    const own = await b.from('note').insert({ project_id: DEMO.project, title: 'mine' }).select('owner_id').single();
    expect(own.data).toEqual({ owner_id: DEMO.userB });
  });

  it('keeps identifiers out of SQL and values bound', async () => {
    const inj = await a.from('note').select('title').eq('title', "alpha' or '1'='1");
    expect(inj.data).toEqual([]);
    const ident = await a.from('note').select('title').order('title; drop table note' as never);
    expect(ident.error).not.toBeNull();
    const still = await a.from('note').select('title', { count: 'exact', head: true });
    expect(still.count).toBeGreaterThan(0);
  });
});
