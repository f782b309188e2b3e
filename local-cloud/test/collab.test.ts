import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { RealtimeChannel, SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { FOLD_ROWS, hexUpdateDecodes, isYjsUpdate } from '../src/docs/collab.js';
import { DEMO, startCloud, until, type TestCloud } from './support.js';

// The durable shared documents of cloud documents: opening, appending and relaying updates,
// checkpoints into the version store, moves and deletions, reviews and recovery.

let t: TestCloud;
let a: SupabaseClient;
let b: SupabaseClient;
let outsider: SupabaseClient;
let repo: string;
const scratch = mkdtempSync(join(tmpdir(), 'vexlor-collab-test-'));

function gitHashObject(text: string): string {
  const file = join(scratch, 'blob');
  writeFileSync(file, text);
  return execFileSync('git', ['hash-object', file]).toString().trim();
}

interface Answer {
  status: number;
  body: any;
}

async function invoke(client: SupabaseClient, name: string, body: Record<string, unknown>, method: 'POST' | 'PUT' | 'DELETE' = 'POST'): Promise<Answer> {
  const { data, error } = await client.functions.invoke(name, { method, body });
  if (!error) return { status: 200, body: data };
  const response = (error as { context?: Response }).context;
  if (!response) throw error;
  return { status: response.status, body: await response.json() };
}
const collab = (client: SupabaseClient, body: Record<string, unknown>) => invoke(client, 'collab-update', body);
const openDoc = (client: SupabaseClient, path: string, extra: Record<string, unknown> = {}) =>
  collab(client, { action: 'open', projectId: DEMO.project, repositoryId: repo, path, ...extra });
const putDoc = (client: SupabaseClient, body: Record<string, unknown>) => invoke(client, 'document', { repositoryId: repo, ...body }, 'PUT');
const deleteDoc = (client: SupabaseClient, body: Record<string, unknown>) => invoke(client, 'document', { repositoryId: repo, ...body }, 'DELETE');

const fromHex = (hex: string) => new Uint8Array(Buffer.from(hex.slice(2), 'hex'));
const b64 = (bytes: Uint8Array) => Buffer.from(bytes).toString('base64');

/** A client-side replica: applies what "open" returned; edits produce updates to send. */
class Replica {
  doc = new Y.Doc();
  constructor(open: { state: string | null; updates: string[] }) {
    if (open.state) Y.applyUpdate(this.doc, fromHex(open.state));
    for (const u of open.updates) Y.applyUpdate(this.doc, fromHex(u));
  }
  get text() {
    return this.doc.getText('content').toString();
  }
  edit(fn: (text: Y.Text) => void): Uint8Array {
    const before = Y.encodeStateVector(this.doc);
    fn(this.doc.getText('content'));
    return Y.encodeStateAsUpdate(this.doc, before);
  }
}

/** The shared text as the server has it now. */
async function serverText(id: string): Promise<string> {
  const open = await openDoc(a, 'docs/ignored.md', { expectedDocId: id });
  expect(open.status).toBe(200);
  return new Replica(open.body.result).text;
}

type Got = { event: string; payload: any };
async function listen(client: SupabaseClient, topic: string): Promise<{ got: Got[]; status: string; channel: RealtimeChannel }> {
  const got: Got[] = [];
  const channel = client.channel(topic, { config: { private: true } }).on('broadcast', { event: '*' }, (m) => got.push(m as unknown as Got));
  const status = await new Promise<string>((resolve) => channel.subscribe((s) => s !== 'CLOSED' && resolve(s)));
  return { got, status, channel };
}

async function checkpointNow(client: SupabaseClient, id: string) {
  const { error } = await client.rpc('enqueue_doc_checkpoint', { p_yjs_doc_id: id });
  expect(error).toBeNull();
  await t.cloud.checkpoints.idle();
  await t.cloud.realtime.settled();
}

/** A fresh document in git and its durable document, seeded with the git text as a client would. */
async function freshDoc(path: string, markdown: string) {
  const put = await putDoc(a, { path, markdown });
  expect(put.status).toBe(200);
  const open = await openDoc(a, path, { baseline: { markdown, blobSha: put.body.result.sha } });
  expect(open.status).toBe(200);
  const replica = new Replica(open.body.result);
  const seed = replica.edit((text) => text.insert(0, markdown));
  const res = await collab(a, { docId: open.body.result.id, clientPath: path, pathEpoch: open.body.result.pathEpoch, update: b64(seed), expectedUserId: DEMO.userA });
  expect(res.body).toEqual({ result: { saved: true } });
  return { id: open.body.result.id as string, epoch: open.body.result.pathEpoch as number, replica, sha: put.body.result.sha as string };
}

beforeAll(async () => {
  t = await startCloud();
  a = await t.signedIn(DEMO.emailA);
  b = await t.signedIn(DEMO.emailB);
  outsider = t.client();
  await outsider.auth.signUp({ email: 'collab-outsider@example.test', password: 'outsider-pw' });
  for (const c of [a, b, outsider]) c.realtime.setAuth((await c.auth.getSession()).data.session!.access_token);
  repo = (await t.db.query<{ id: string }>(`select id from public.repository where name = 'demo-docs'`)).rows[0].id;
});
afterAll(async () => {
  await t.close();
  rmSync(scratch, { recursive: true, force: true });
});

describe('opening and appending', () => {
  it('opens one live document per path, with bytea hex and the epoch', async () => {
    const first = await openDoc(a, 'docs/collab/open.md');
    expect(first.status).toBe(200);
    expect(first.body.result).toEqual({ id: expect.any(String), path: 'docs/collab/open.md', pathEpoch: 0, state: null, updates: [], deletedAt: null });
    const again = await openDoc(b, 'docs/collab/open.md');
    expect(again.body.result.id).toBe(first.body.result.id);
    const bad = await openDoc(a, 'docs/collab/x.md', { baseline: { markdown: 'x', blobSha: 'f'.repeat(40) } });
    expect(bad.status).toBe(400);
  });

  it('relays updates appended through the function to the other member, and takes none through REST', async () => {
    const { id, epoch, replica } = await freshDoc('docs/collab/relay.md', 'hello\n');
    const listener = await listen(b, `doc-durable:${id}`);
    expect(listener.status).toBe('SUBSCRIBED');
    const viaFunction = replica.edit((text) => text.insert(0, 'A '));
    expect((await collab(a, { docId: id, clientPath: 'docs/collab/relay.md', pathEpoch: epoch, update: b64(viaFunction) })).status).toBe(200);
    const second = replica.edit((text) => text.insert(0, 'B '));
    const { error } = await a.from('yjs_doc_update').insert({ yjs_doc_id: id, update: `\\x${Buffer.from(second).toString('hex')}` });
    expect(error).not.toBeNull();
    expect((await collab(a, { docId: id, clientPath: 'docs/collab/relay.md', pathEpoch: epoch, update: b64(second) })).status).toBe(200);
    await t.cloud.realtime.settled();
    await until(() => listener.got.length === 2);
    expect(listener.got.map((m) => m.event)).toEqual(['yjs-update', 'yjs-update']);
    expect(listener.got[0].payload).toEqual({ data: b64(viaFunction), clientPath: 'docs/collab/relay.md', pathEpoch: epoch });
    // The relayed updates bring a replica of the seeded text to the same text.
    const other = new Replica({ state: null, updates: [] });
    Y.applyUpdate(other.doc, Y.encodeStateAsUpdate(new Replica((await openDoc(b, 'docs/collab/relay.md')).body.result).doc));
    expect(other.text).toBe('B A hello\n');
    expect(await serverText(id)).toBe('B A hello\n');
    const { data: rows } = await b.from('yjs_doc_update').select('id, update').eq('yjs_doc_id', id).order('id');
    expect(rows).toHaveLength(3);
    expect(rows![0].update).toMatch(/^\\x[0-9a-f]+$/);
    await b.removeChannel(listener.channel);
  });

  it.each([
    ['bad base64', { update: 'AAA' }, 400],
    ['base64 with stray bits', { update: 'AB==' }, 400],
    ['bytes that are no update', { update: Buffer.from('not an update at all').toString('base64') }, 400],
    ['another path', { clientPath: 'docs/collab/other.md' }, 409],
    ['an older epoch', { pathEpoch: -1 }, 400],
    ['a newer epoch', { pathEpoch: 7 }, 409],
    ['another account', { expectedUserId: DEMO.userB }, 403],
  ])('refuses %s and stores nothing', async (_name, change, status) => {
    const { id, epoch, replica } = await freshDoc(`docs/collab/refuse-${status}-${Math.random().toString(36).slice(2)}.md`, 'keep\n');
    const row = (await t.db.query<{ path: string }>(`select path from public.yjs_doc where id = $1`, [id])).rows[0];
    const update = b64(replica.edit((text) => text.insert(0, 'no ')));
    const res = await collab(a, { docId: id, clientPath: row.path, pathEpoch: epoch, update, ...change });
    expect(res.status).toBe(status);
    expect(await serverText(id)).toBe('keep\n');
  });

  it('keeps an outsider from reading, joining and appending', async () => {
    const { id, epoch, replica } = await freshDoc('docs/collab/private.md', 'secret\n');
    expect((await outsider.from('yjs_doc').select('id').eq('id', id)).data).toEqual([]);
    expect((await outsider.from('yjs_doc_update').select('id').eq('yjs_doc_id', id)).data).toEqual([]);
    expect((await listen(outsider, `doc-durable:${id}`)).status).toBe('CHANNEL_ERROR');
    expect((await listen(outsider, `doc:${repo}:docs/collab/private.md`)).status).toBe('CHANNEL_ERROR');
    expect((await listen(b, `doc:${repo}:docs/collab/private.md`)).status).toBe('SUBSCRIBED');
    const update = replica.edit((text) => text.insert(0, 'x'));
    const insert = await outsider.from('yjs_doc_update').insert({ yjs_doc_id: id, update: `\\x${Buffer.from(update).toString('hex')}` });
    expect(insert.error).not.toBeNull();
    expect((await collab(outsider, { docId: id, clientPath: 'docs/collab/private.md', pathEpoch: epoch, update: b64(update) })).status).toBe(404);
    expect((await openDoc(outsider, 'docs/collab/private.md')).status).toBe(404);
    expect((await outsider.rpc('enqueue_doc_checkpoint', { p_yjs_doc_id: id })).error).not.toBeNull();
    // A member cannot append in someone else's name.
    const forged = await b.from('yjs_doc_update').insert({ yjs_doc_id: id, update: `\\x${Buffer.from(update).toString('hex')}`, author_id: DEMO.userA });
    expect(forged.error).not.toBeNull();
    expect(await serverText(id)).toBe('secret\n');
    await outsider.removeAllChannels();
    await b.removeAllChannels();
  });

  it.each([
    ['its appended updates', false],
    ['its appended updates past one that does not decode', true],
  ])('folds %s into the state and keeps the text', async (_what, badRow) => {
    const path = `docs/collab/fold${badRow ? '-past-bad-row' : ''}.md`;
    const { id, epoch, replica } = await freshDoc(path, '');
    if (badRow) {
      await t.db.query(`insert into public.yjs_doc_update (yjs_doc_id, project_id, update) values ($1, $2, decode('deadbeef00ff', 'hex'))`, [id, DEMO.project]);
    }
    for (let i = 0; i < FOLD_ROWS + 1; i++) {
      const u = replica.edit((text) => text.insert(text.length, `${i % 10}`));
      expect((await collab(a, { docId: id, clientPath: path, pathEpoch: epoch, update: b64(u) })).status).toBe(200);
    }
    const open = (await openDoc(a, path)).body.result;
    expect(open.state).not.toBeNull();
    expect(open.updates.length).toBeLessThan(FOLD_ROWS);
    expect(new Replica(open).text).toBe(replica.text);
  });
});

describe('checkpoints', () => {
  it('commits the shared text with both trailers and tells the editors its blob id', async () => {
    const { id, epoch, replica } = await freshDoc('docs/collab/commit.md', '# Commit\n');
    const listener = await listen(a, `doc-durable:${id}`);
    const edit = replica.edit((text) => text.insert(text.length, '\nmore\n'));
    await collab(b, { docId: id, clientPath: 'docs/collab/commit.md', pathEpoch: epoch, update: b64(edit) });
    await checkpointNow(b, id);
    const { data: row } = await a.from('document').select('body, git_blob_sha, last_commit_message').eq('repository_id', repo).eq('path', 'docs/collab/commit.md').single();
    expect(row!.body).toBe('# Commit\n\nmore\n');
    expect(row!.git_blob_sha).toBe(gitHashObject('# Commit\n\nmore\n'));
    expect(row!.last_commit_message).toBe(`Update docs/collab/commit.md\n\nVexlor-Editor: ${DEMO.userB}\nCo-authored-by: Team Mate <teammate@vexlor.local>`);
    await until(() => listener.got.some((m) => m.event === 'doc-committed'));
    const committed = listener.got.find((m) => m.event === 'doc-committed')!.payload;
    expect(committed).toEqual({ path: 'docs/collab/commit.md', sha: gitHashObject(committed.markdown), markdown: '# Commit\n\nmore\n' });
    // Nothing changed since: a second checkpoint makes no commit.
    const commits = async () => (await t.db.query(`select 1 from public.doc_commit_change where path = 'docs/collab/commit.md'`)).rows.length;
    const before = await commits();
    await checkpointNow(b, id);
    expect(await commits()).toBe(before);
    await a.removeChannel(listener.channel);
  });

  it('fast-forwards the shared text when only git moved', async () => {
    const { id, sha } = await freshDoc('docs/collab/ff.md', 'one\n');
    const listener = await listen(b, `doc-durable:${id}`);
    expect((await putDoc(b, { path: 'docs/collab/ff.md', markdown: 'one\ntwo\n', sha })).status).toBe(200);
    await checkpointNow(a, id);
    expect(await serverText(id)).toBe('one\ntwo\n');
    await until(() => listener.got.some((m) => m.event === 'yjs-update'));
    await b.removeChannel(listener.channel);
  });

  it('asks for a review when both changed, refuses a stale one and commits the resolution', async () => {
    const { id, epoch, replica, sha } = await freshDoc('docs/collab/conflict.md', 'base\n');
    await collab(a, { docId: id, clientPath: 'docs/collab/conflict.md', pathEpoch: epoch, update: b64(replica.edit((t) => t.insert(0, 'shared '))) });
    await putDoc(b, { path: 'docs/collab/conflict.md', markdown: 'base\ngit\n', sha });
    await checkpointNow(a, id);
    expect((await collab(a, { action: 'checkpointStatus', expectedUserId: DEMO.userA, docId: id })).body.result).toEqual({ status: 'attention' });
    const review = (await collab(a, { action: 'reviewCheckpoint', expectedUserId: DEMO.userA, docId: id })).body.result;
    expect(review).toMatchObject({ docId: id, path: 'docs/collab/conflict.md', localText: 'shared base\n', remoteText: 'base\ngit\n', pendingText: 'base\n' });
    expect(review.stateHash).toMatch(/^[0-9a-f]{64}$/);
    const resolve = (extra: Record<string, unknown>) => collab(a, {
      action: 'resolveCheckpoint', expectedUserId: DEMO.userA, docId: id, operationId: review.operationId, head: review.head,
      remoteSha: review.remoteSha, stateHash: review.stateHash, resolvedText: 'shared base\ngit\n', ...extra,
    });
    expect((await resolve({ stateHash: '0'.repeat(64) })).status).toBe(409);
    expect((await resolve({ remoteSha: sha })).status).toBe(409);
    expect((await resolve({})).body).toEqual({ result: { resolved: true } });
    expect(await serverText(id)).toBe('shared base\ngit\n');
    const { data: row } = await a.from('document').select('body').eq('repository_id', repo).eq('path', 'docs/collab/conflict.md').single();
    expect(row!.body).toBe('shared base\ngit\n');
    expect((await collab(a, { action: 'checkpointStatus', expectedUserId: DEMO.userA, docId: id })).body.result).toEqual({ status: 'ok' });
    // A shared text changed after the review: the same review is refused.
    await checkpointNow(a, id);
    expect((await resolve({})).status).toBe(409);
  });

  it('migrates a legacy session into a linked one; the old one stays recoverable', async () => {
    const { id, sha } = await freshDoc('docs/collab/legacy.md', 'old\n');
    await t.db.query(`update public.yjs_doc set legacy = true where id = $1`, [id]);
    expect((await collab(a, { action: 'checkpointStatus', expectedUserId: DEMO.userA, docId: id })).body.result.status).toBe('legacy');
    const review = (await collab(a, { action: 'reviewLegacy', expectedUserId: DEMO.userA, docId: id })).body.result;
    expect(review).toMatchObject({ docId: id, path: 'docs/collab/legacy.md', localText: 'old\n', remoteText: 'old\n', remoteSha: sha, identityId: expect.any(String) });
    const migrated = await collab(a, {
      action: 'migrateLegacy', expectedUserId: DEMO.userA, docId: id, identityId: review.identityId, path: review.path,
      head: review.head, remoteSha: review.remoteSha, stateHash: review.stateHash, resolvedText: 'new\n',
    });
    const next = migrated.body.result.docId;
    expect(next).not.toBe(id);
    expect(await serverText(next)).toBe('new\n');
    expect((await collab(a, { action: 'recover', docId: id })).body.result).toEqual({ id, path: 'docs/collab/legacy.md', markdown: 'old\n', reason: 'replaced' });
    expect((await openDoc(a, 'docs/collab/legacy.md', { expectedDocId: id })).status).toBe(409);
  });
});

describe('moves and deletions', () => {
  it('moves the live document along, raises the epoch and refuses the old metadata', async () => {
    const { id, epoch, replica } = await freshDoc('docs/collab/move-a.md', 'moving\n');
    const listener = await listen(b, `doc-durable:${id}`);
    expect((await putDoc(a, { move: { fromPath: 'docs/collab/move-a.md', toPath: 'docs/collab/move-b.md' } })).status).toBe(200);
    await t.cloud.realtime.settled();
    await until(() => listener.got.some((m) => m.event === 'doc-relocated'));
    expect(listener.got.find((m) => m.event === 'doc-relocated')!.payload).toEqual({ fromPath: 'docs/collab/move-a.md', toPath: 'docs/collab/move-b.md' });
    const reopened = (await openDoc(a, 'docs/collab/move-b.md')).body.result;
    expect(reopened).toMatchObject({ id, path: 'docs/collab/move-b.md', pathEpoch: epoch + 1 });
    const update = b64(replica.edit((t) => t.insert(0, 'x')));
    expect((await collab(a, { docId: id, clientPath: 'docs/collab/move-a.md', pathEpoch: epoch, update })).status).toBe(409);
    expect((await collab(a, { docId: id, clientPath: 'docs/collab/move-b.md', pathEpoch: epoch, update })).status).toBe(409);
    expect((await collab(a, { docId: id, clientPath: 'docs/collab/move-b.md', pathEpoch: epoch + 1, update })).status).toBe(200);
    await b.removeChannel(listener.channel);
  });

  it('ends the live document on delete; recovery gives the text back', async () => {
    const { id, sha } = await freshDoc('docs/collab/gone.md', 'last words\n');
    const listener = await listen(b, `doc-durable:${id}`);
    expect((await deleteDoc(a, { path: 'docs/collab/gone.md', sha })).status).toBe(200);
    await t.cloud.realtime.settled();
    await until(() => listener.got.some((m) => m.event === 'doc-deleted'));
    expect((await openDoc(a, 'docs/collab/gone.md', { expectedDocId: id })).status).toBe(409);
    const list = await collab(b, { action: 'listRecovery', projectId: DEMO.project, repositoryId: repo, path: 'docs/collab/gone.md' });
    expect(list.body.result).toEqual({ candidates: [{ id, deletedAt: expect.stringMatching(/Z$/) }], nextCursor: null });
    const expected = { id, path: 'docs/collab/gone.md', markdown: 'last words\n', reason: 'deleted' };
    expect((await collab(b, { action: 'recover', docId: id })).body.result).toEqual(expected);
    expect((await collab(b, { action: 'recoverPath', projectId: DEMO.project, repositoryId: repo, path: 'docs/collab/gone.md' })).body.result).toEqual(expected);
    expect((await collab(outsider, { action: 'recover', docId: id })).status).toBe(404);
    await b.removeChannel(listener.channel);
  });

  it('pages deleted sessions 50 at a time, newest first', async () => {
    await t.db.query(
      `insert into public.yjs_doc (project_id, repository_id, path, deleted_at, deleted_reason)
       select $1, $2, 'docs/collab/many.md', now() - make_interval(secs => g), 'deleted' from generate_series(1, 60) g`,
      [DEMO.project, repo]);
    const page = (after?: string) => collab(a, { action: 'listRecovery', projectId: DEMO.project, repositoryId: repo, path: 'docs/collab/many.md', after });
    const first = (await page()).body.result;
    expect(first.candidates).toHaveLength(50);
    expect(first.nextCursor).toBe(first.candidates[49].id);
    const second = (await page(first.nextCursor)).body.result;
    expect(second.candidates).toHaveLength(10);
    expect(second.nextCursor).toBeNull();
    const all = [...first.candidates, ...second.candidates].map((c: { deletedAt: string }) => c.deletedAt);
    expect(all).toEqual([...all].sort().reverse());
  });
});

describe('the check that an update decodes', () => {
  const edit = new Y.Doc();
  edit.getText('content').insert(0, 'checked\n');
  it.each([
    ['an update', Y.encodeStateAsUpdate(edit), true],
    ['bytes that are not one', new Uint8Array([0xde, 0xad, 0xbe, 0xef, 0x00, 0xff]), false],
    ['no bytes', new Uint8Array(), false],
  ])('answers the same for %s each time it meets it', (_what, bytes, decodes) => {
    const hex = Buffer.from(bytes).toString('hex');
    expect(isYjsUpdate(bytes)).toBe(decodes);
    expect(hexUpdateDecodes(hex, bytes)).toBe(decodes);
    expect(hexUpdateDecodes(hex)).toBe(decodes);
  });
});
