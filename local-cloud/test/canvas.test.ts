import type { RealtimeChannel, SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { exportCanvas } from '../src/canvas/format.js';
import { DEMO, startCloud, until, type TestCloud } from './support.js';

// The canvas service through the real client: every action on real tables, repeated operation ids,
// the status of each refusal, checkpoints into the version store, recovery candidates, legacy
// sessions, the canvas topics, and outsiders.

let t: TestCloud;
let a: SupabaseClient;
let b: SupabaseClient;
let outsider: SupabaseClient;
let repo: string;

interface Answer {
  status: number;
  body: any;
}

async function call(client: SupabaseClient, body: Record<string, unknown>): Promise<Answer> {
  const { data, error } = await client.functions.invoke('canvas', { body });
  if (!error) return { status: 200, body: data };
  const response = (error as { context?: Response }).context;
  if (!response) throw error;
  return { status: response.status, body: await response.json() };
}
const ok = async (client: SupabaseClient, body: Record<string, unknown>) => {
  const res = await call(client, body);
  expect(res, JSON.stringify(res.body)).toMatchObject({ status: 200 });
  return res.body.result;
};

const b64 = (bytes: Uint8Array) => Buffer.from(bytes).toString('base64');
const fromB64 = (text: string) => new Uint8Array(Buffer.from(text, 'base64'));

const BOARD = {
  theme: { grid: true },
  nodes: [
    { id: 'n1', type: 'text', text: 'Hello', x: 0, y: 0, width: 200, height: 100, custom: { keep: 1 } },
    { id: 'n2', type: 'text', kind: 'sticky', text: 'Sticky', x: 300, y: 0, width: 200, height: 200, color: '3' },
    { id: 'n3', type: 'link', url: 'https://example.com', x: 0, y: 300, width: 200, height: 100 },
  ],
  edges: [{ id: 'e1', fromNode: 'n1', toNode: 'n2', label: 'to', fromSide: 'right' }],
};

let counter = 0;
const op = () => `00000000-0000-4000-9000-${String(++counter).padStart(12, '0')}`;
const newId = () => crypto.randomUUID();

/** A client's copy of a canvas: edits made here become the updates a device sends. */
class Replica {
  doc = new Y.Doc();
  constructor(state: string) {
    Y.applyUpdate(this.doc, fromB64(state));
  }
  edit(fn: (nodes: Y.Map<Y.Map<unknown>>, doc: Y.Doc) => void): string {
    const before = Y.encodeStateVector(this.doc);
    this.doc.transact(() => fn(this.doc.getMap('canvas:nodes'), this.doc));
    return b64(Y.encodeStateAsUpdate(this.doc, before));
  }
  move(id: string, x: number, y: number): string {
    return this.edit((nodes) => nodes.get(id)!.set('\0position', { x, y }));
  }
}

async function createCanvas(path: string, canvas: unknown = BOARD, client = a) {
  const docId = newId();
  await ok(client, { action: 'create', repositoryId: repo, path, docId, operationId: op(), canvas });
  return docId;
}

async function checkpointNow(id: string) {
  const { error } = await a.rpc('enqueue_doc_checkpoint', { p_yjs_doc_id: id });
  expect(error).toBeNull();
  await t.cloud.checkpoints.idle();
}

async function gitText(path: string): Promise<string | null> {
  const res = await t.db.query<{ hex: string }>(
    `select encode(o.content, 'hex') as hex from public.document d join public.doc_object o on o.project_id = d.project_id and o.sha = d.git_blob_sha
     where d.repository_id = $1 and d.path = $2`, [repo, path]);
  return res.rows[0] ? Buffer.from(res.rows[0].hex, 'hex').toString('utf8') : null;
}

type Got = { event: string; payload: any };
async function listen(client: SupabaseClient, topicName: string) {
  const got: Got[] = [];
  const channel: RealtimeChannel = client.channel(topicName, { config: { private: true } })
    .on('broadcast', { event: '*' }, (m) => got.push(m as unknown as Got));
  const status = await new Promise<string>((resolve) => channel.subscribe((s) => s !== 'CLOSED' && resolve(s)));
  return { got, status, channel };
}

beforeAll(async () => {
  t = await startCloud();
  a = await t.signedIn(DEMO.emailA);
  b = await t.signedIn(DEMO.emailB);
  outsider = t.client();
  await outsider.auth.signUp({ email: 'canvas-outsider@example.test', password: 'outsider-pw' });
  for (const c of [a, b, outsider]) c.realtime.setAuth((await c.auth.getSession()).data.session!.access_token);
  repo = (await t.db.query<{ id: string }>(`select id from public.repository where name = 'demo-docs'`)).rows[0].id;
});
afterAll(async () => {
  await t.close();
});

describe('creating, looking up and reading', () => {
  it('builds the first state in the shared layout, commits the file and answers lookups and reads', async () => {
    const docId = newId();
    const operationId = op();
    const body = { action: 'create', repositoryId: repo, path: 'docs/canvas/first.canvas', docId, operationId, canvas: BOARD, expectedUserId: DEMO.userA };
    expect(await ok(a, body)).toBeNull();
    // The same intent again is applied once.
    expect(await ok(a, body)).toBeNull();
    expect((await t.db.query(`select 1 from public.yjs_doc where path = 'docs/canvas/first.canvas'`)).rows).toHaveLength(1);

    const snap = await ok(b, { action: 'read', docId });
    expect(snap).toMatchObject({ id: docId, repositoryId: repo, path: 'docs/canvas/first.canvas', generation: 0, revision: 0, pathEpoch: 0, gitStatus: 'synced' });
    expect(snap.canvas).toEqual(BOARD);
    const doc = new Y.Doc();
    Y.applyUpdate(doc, fromB64(snap.state));
    expect(doc.getMap('canvas:meta').toJSON()).toEqual({ initialized: true, schemaVersion: 1, 'extension:theme': { grid: true } });
    expect((doc.getMap('canvas:nodes').get('n1') as Y.Map<unknown>).get('text')).toBeInstanceOf(Y.Text);
    expect(await gitText('docs/canvas/first.canvas')).toBe(exportCanvas(BOARD as never));

    const found = await ok(a, { action: 'lookup', repositoryId: repo, path: 'docs/canvas/first.canvas' });
    expect(found.id).toBe(docId);
  });

  it.each([
    ['another canvas under the same id', (existing: string) => ({ docId: existing, path: `docs/canvas/other-${counter}.canvas` }), 409],
    ['at a path that is taken', () => ({ docId: newId(), path: 'docs/canvas/taken.canvas' }), 409],
    ['at a Markdown path', () => ({ docId: newId(), path: 'docs/canvas/x.md' }), 400],
    ['outside docs/', () => ({ docId: newId(), path: 'src/x.canvas' }), 400],
    ['under a hidden folder', () => ({ docId: newId(), path: 'docs/.x/y.canvas' }), 400],
    ['under a docId that is not a UUID', () => ({ docId: 'abc', path: `docs/canvas/id-${counter}.canvas` }), 400],
  ])('refuses to create %s', async (_name, fields, status) => {
    const existing = await createCanvas(`docs/canvas/existing-${counter}.canvas`);
    await call(a, { action: 'create', repositoryId: repo, path: 'docs/canvas/taken.canvas', docId: newId(), operationId: op(), canvas: BOARD });
    const res = await call(a, { action: 'create', repositoryId: repo, operationId: op(), canvas: BOARD, ...fields(existing) });
    expect(res.status).toBe(status);
  });

  it('answers 404 "not found" for a path without a canvas and builds one from a canvas file that has none', async () => {
    const missing = await call(a, { action: 'lookup', repositoryId: repo, path: 'docs/canvas/none.canvas' });
    expect(missing).toEqual({ status: 404, body: { error: 'not found' } });
    const file = JSON.stringify({ nodes: [{ id: 'a', type: 'group', x: 0, y: 0, width: 10, height: 10, label: 'G' }], edges: [], extra: 1 });
    const { error } = await a.functions.invoke('document', { method: 'PUT', body: { repositoryId: repo, path: 'docs/canvas/written.canvas', contentBase64: Buffer.from(file).toString('base64') } });
    expect(error).toBeNull();
    const first = await ok(a, { action: 'lookup', repositoryId: repo, path: 'docs/canvas/written.canvas' });
    expect(first.canvas).toEqual(JSON.parse(file));
    expect((await ok(b, { action: 'lookup', repositoryId: repo, path: 'docs/canvas/written.canvas' })).id).toBe(first.id);
  });
});

describe('received documents', () => {
  const invalid: Array<[string, unknown]> = [
    ['text instead of a document', JSON.stringify(BOARD)],
    ['a dangling edge', { nodes: [BOARD.nodes[0]], edges: [{ id: 'e', fromNode: 'n1', toNode: 'zz' }] }],
    ['a node without size', { nodes: [{ id: 'x', type: 'text', text: '', x: 0, y: 0, width: 0, height: 10 }], edges: [] }],
    ['duplicate node ids', { nodes: [BOARD.nodes[0], BOARD.nodes[0]], edges: [] }],
  ];
  it.each(invalid)('answers 400 to %s in create, replace and resolve', async (_name, canvas) => {
    expect((await call(a, { action: 'create', repositoryId: repo, path: `docs/canvas/bad-${counter}.canvas`, docId: newId(), operationId: op(), canvas })).status).toBe(400);
    const id = await createCanvas(`docs/canvas/replace-bad-${counter}.canvas`);
    expect((await call(a, { action: 'replace', docId: id, generation: 0, revision: 0, operationId: op(), canvas })).status).toBe(400);
    expect((await call(a, { action: 'resolve', docId: id, generation: 0, revision: 0, conflictRevision: 0, remoteSha: 'x', operationId: op(), canvas })).status).toBe(400);
  });
});

describe('updates', () => {
  it('applies an update once, raises the revision and announces it on the generation topic', async () => {
    const id = await createCanvas('docs/canvas/update.canvas');
    const listener = await listen(b, `canvas:${id}:0`);
    expect(listener.status).toBe('SUBSCRIBED');
    const replica = new Replica((await ok(a, { action: 'read', docId: id })).state);
    const operationId = op();
    const body = { action: 'update', docId: id, generation: 0, operationId, update: replica.move('n1', 40, 50), pathEpoch: 0, expectedUserId: DEMO.userA };
    expect(await ok(a, body)).toBeNull();
    expect(await ok(a, body)).toBeNull();
    const after = await ok(a, { action: 'read', docId: id });
    expect(after.revision).toBe(1);
    expect(after.gitStatus).toBe('pending');
    expect(after.canvas.nodes[0]).toMatchObject({ id: 'n1', x: 40, y: 50 });
    await t.cloud.realtime.settled();
    await until(() => listener.got.length === 1);
    expect(listener.got[0].event).toBe('canvas-updated');
    await b.removeChannel(listener.channel);
  });

  it.each([
    ['a stale generation', (r: Replica) => ({ generation: 1, update: r.move('n1', 1, 1) }), 409],
    ['a path epoch ahead of the canvas', (r: Replica) => ({ pathEpoch: 3, update: r.move('n1', 1, 1) }), 409],
    ['a result that no longer reads', (r: Replica) => ({ update: r.edit((nodes) => nodes.get('n2')!.set('\0size', { width: -1, height: 2 })) }), 400],
    ['an update that depends on changes the service never had', () => {
      const other = new Y.Doc();
      other.getMap('canvas:meta').set('a', 1);
      const before = Y.encodeStateVector(other);
      other.getMap('canvas:meta').set('b', 2);
      return { update: b64(Y.encodeStateAsUpdate(other, before)) };
    }, 400],
    ['text that is not base64', () => ({ update: 'not base64!' }), 400],
  ])('refuses %s', async (_name, fields, status) => {
    const id = await createCanvas(`docs/canvas/refuse-${counter}.canvas`);
    const replica = new Replica((await ok(a, { action: 'read', docId: id })).state);
    const res = await call(a, { action: 'update', docId: id, generation: 0, operationId: op(), pathEpoch: 0, ...fields(replica) });
    expect(res.status).toBe(status);
    expect((await ok(a, { action: 'read', docId: id })).revision).toBe(0);
  });
});

describe('replace, move and delete', () => {
  it('replaces at the reviewed revision only, keeps the old state as a draft, and merges with concurrent copies', async () => {
    const path = 'docs/canvas/replace.canvas';
    const id = await createCanvas(path);
    const replica = new Replica((await ok(a, { action: 'read', docId: id })).state);
    await ok(a, { action: 'update', docId: id, generation: 0, operationId: op(), update: replica.move('n1', 5, 5), pathEpoch: 0 });
    const next = { nodes: [{ ...BOARD.nodes[2], x: 9 }, { id: 'n9', type: 'file', file: 'README.md', x: 1, y: 1, width: 5, height: 5 }], edges: [] };
    const stale = await call(a, { action: 'replace', docId: id, generation: 0, revision: 0, operationId: op(), canvas: next });
    expect(stale).toEqual({ status: 409, body: { error: 'canvas revision conflict' } });
    await ok(a, { action: 'replace', docId: id, generation: 0, revision: 1, operationId: op(), canvas: next, expectedUserId: DEMO.userA });
    const after = await ok(a, { action: 'read', docId: id });
    expect(after.canvas).toEqual(next);
    expect(after.revision).toBe(2);
    // A copy that held the old state reads the replacement after merging it.
    Y.applyUpdate(replica.doc, fromB64(after.state));
    expect(replica.doc.getMap('canvas:deletedNodes').get('n1')).toBe(true);
    const list = await ok(a, { action: 'listRecovery', projectId: DEMO.project, repositoryId: repo, path });
    expect(list.candidates).toEqual([{ id, reason: 'replaced', updatedAt: expect.any(String) }]);
    expect(list.nextCursor).toBeNull();
    const draft = await ok(a, { action: 'recover', docId: id, projectId: DEMO.project, repositoryId: repo, path });
    expect(draft.reason).toBe('replaced');
    expect(draft.canvas.nodes[0]).toMatchObject({ id: 'n1', x: 5, y: 5 });
  });

  it('never lifts a tombstone nor uses an id again: a replace that brings deleted cards back gives them new ids', async () => {
    const id = await createCanvas('docs/canvas/replace-back.canvas');
    // Without n1 and e1, then back to the first board (a restore of the old version).
    const without = { ...BOARD, nodes: BOARD.nodes.slice(1), edges: [] };
    await ok(a, { action: 'replace', docId: id, generation: 0, revision: 0, operationId: op(), canvas: without });
    await ok(a, { action: 'replace', docId: id, generation: 0, revision: 1, operationId: op(), canvas: BOARD });
    const after = await ok(a, { action: 'read', docId: id });
    const replica = new Replica(after.state);
    expect(replica.doc.getMap('canvas:deletedNodes').get('n1')).toBe(true);
    expect(replica.doc.getMap('canvas:deletedEdges').get('e1')).toBe(true);
    const [back, ...rest] = after.canvas.nodes;
    expect(back.id).not.toBe('n1');
    expect({ ...back, id: 'n1' }).toEqual(BOARD.nodes[0]);
    expect(rest).toEqual(BOARD.nodes.slice(1));
    expect(after.canvas.edges).toHaveLength(1);
    expect(after.canvas.edges[0].id).not.toBe('e1');
    expect(after.canvas.edges[0]).toMatchObject({ fromNode: back.id, toNode: 'n2', label: 'to', fromSide: 'right' });
  });

  it('moves a canvas with its file, raises the path epoch and announces it; a repeat answers the same path', async () => {
    const id = await createCanvas('docs/canvas/move-from.canvas');
    const listener = await listen(b, `canvas:${id}:0`);
    const body = { action: 'move', docId: id, generation: 0, revision: 0, operationId: op(), target: 'docs/canvas/moved/to.canvas' };
    expect(await ok(a, body)).toEqual({ path: 'docs/canvas/moved/to.canvas' });
    expect(await ok(a, body)).toEqual({ path: 'docs/canvas/moved/to.canvas' });
    const snap = await ok(a, { action: 'read', docId: id });
    expect(snap).toMatchObject({ path: 'docs/canvas/moved/to.canvas', pathEpoch: 1 });
    expect(await gitText('docs/canvas/move-from.canvas')).toBeNull();
    expect(await gitText('docs/canvas/moved/to.canvas')).toBe(exportCanvas(BOARD as never));
    await until(() => listener.got.length === 1);
    expect(listener.got[0].event).toBe('canvas-relocated');
    const taken = await createCanvas('docs/canvas/move-taken.canvas');
    expect((await call(a, { action: 'move', docId: taken, generation: 0, revision: 0, operationId: op(), target: 'docs/canvas/moved/to.canvas' })).status).toBe(409);
    await b.removeChannel(listener.channel);
  });

  it('deletes once: later reads answer 410, the draft of the next generation is kept, the file goes', async () => {
    const path = 'docs/canvas/delete.canvas';
    const id = await createCanvas(path);
    const listener = await listen(b, `canvas:${id}:0`);
    const body = { action: 'delete', docId: id, generation: 0, revision: 0, operationId: op(), expectedUserId: DEMO.userA };
    expect(await ok(a, body)).toBeNull();
    expect(await ok(a, body)).toBeNull();
    expect(await call(a, { action: 'read', docId: id })).toEqual({ status: 410, body: { error: 'canvas deleted' } });
    expect(await call(a, { action: 'lookup', repositoryId: repo, path })).toEqual({ status: 404, body: { error: 'not found' } });
    expect((await call(a, { action: 'update', docId: id, generation: 0, operationId: op(), update: 'AAA=' })).status).toBe(410);
    expect(await gitText(path)).toBeNull();
    await until(() => listener.got.length === 1);
    expect(listener.got[0].event).toBe('canvas-deleted');
    const draft = await ok(a, { action: 'recover', docId: id, projectId: DEMO.project, repositoryId: repo, path, expectedUserId: DEMO.userA, includeState: true });
    expect(draft).toMatchObject({ id, path, generation: 1, deleted: true, reason: 'deleted' });
    const doc = new Y.Doc();
    Y.applyUpdate(doc, fromB64(draft.state));
    expect(doc.getMap('canvas:nodes').size).toBe(3);
    await b.removeChannel(listener.channel);
  });
});

describe('checkpoints into the repository', () => {
  it('commits the file form a second after the last change and serves it through history and version', async () => {
    const path = 'docs/canvas/checkpoint.canvas';
    const id = await createCanvas(path);
    const replica = new Replica((await ok(a, { action: 'read', docId: id })).state);
    await ok(a, { action: 'update', docId: id, generation: 0, operationId: op(), update: replica.move('n2', 7, 8), pathEpoch: 0 });
    expect((await ok(a, { action: 'read', docId: id })).gitStatus).toBe('pending');
    // The delayed request falls due by itself.
    let snap: any;
    for (let tries = 0; tries < 100 && snap?.gitStatus !== 'synced'; tries++) {
      await new Promise((r) => setTimeout(r, 50));
      snap = await ok(a, { action: 'read', docId: id });
    }
    expect(snap.gitStatus).toBe('synced');
    expect(await gitText(path)).toBe(exportCanvas(snap.canvas));
    const history = await ok(a, { action: 'history', docId: id });
    expect(history.docId).toBe(id);
    expect(history.commits.map((c: any) => c.message.split('\n')[0])).toEqual([`Update ${path}`, `Create ${path}`]);
    expect(history.commits[0]).toMatchObject({ path, authorName: 'Vexlor' });
    const first = await ok(a, { action: 'version', docId: id, gitRevision: history.commits[1].sha });
    expect(first).toEqual({ docId: id, gitRevision: history.commits[1].sha, path, canvas: BOARD });
  });

  it('reports a conflict when the file was written through the documents area, and resolves it', async () => {
    const path = 'docs/canvas/conflict.canvas';
    const id = await createCanvas(path);
    const theirs = JSON.stringify({ nodes: [], edges: [], by: 'git' });
    const { error } = await a.functions.invoke('document', { method: 'PUT', body: { repositoryId: repo, path, contentBase64: Buffer.from(theirs).toString('base64') } });
    expect(error).toBeNull();
    const replica = new Replica((await ok(a, { action: 'read', docId: id })).state);
    await ok(a, { action: 'update', docId: id, generation: 0, operationId: op(), update: replica.move('n1', 1, 2), pathEpoch: 0 });
    const listener = await listen(b, `canvas:${id}:0`);
    await checkpointNow(id);
    const snap = await ok(a, { action: 'read', docId: id });
    expect(snap.gitStatus).toBe('conflict');
    // The editors hear of the conflict at once, not at their next periodic read.
    await t.cloud.realtime.settled();
    await until(() => listener.got.some((m) => m.event === 'canvas-updated' && m.payload?.gitStatus === 'conflict'));
    expect(snap.conflict).toEqual({ revision: 1, remoteSha: expect.stringMatching(/^[0-9a-f]{40}$/), theirs });
    expect(await gitText(path)).toBe(theirs);
    const resolved = { nodes: [BOARD.nodes[0]], edges: [], by: 'both' };
    const fields = { action: 'resolve', docId: id, generation: 0, revision: 1, conflictRevision: 1, canvas: resolved };
    expect((await call(a, { ...fields, remoteSha: 'f'.repeat(40), operationId: op() })).status).toBe(409);
    await ok(a, { ...fields, remoteSha: snap.conflict.remoteSha, operationId: op(), allowInvalidExternal: true });
    await checkpointNow(id);
    const after = await ok(a, { action: 'read', docId: id });
    expect(after.gitStatus).toBe('synced');
    expect(JSON.parse((await gitText(path))!)).toEqual(resolved);
    await t.cloud.realtime.settled();
    await until(() => listener.got.some((m) => m.event === 'canvas-updated' && m.payload?.gitStatus === 'synced'));
    await b.removeChannel(listener.channel);
  });
});

describe('who may call', () => {
  it.each(['update', 'create', 'replace', 'resolve', 'move', 'delete', 'openShared', 'recover', 'listRecovery', 'reviewLegacy', 'migrateLegacy'])(
    '%s with another expected user is 403', async (action) => {
      const id = await createCanvas(`docs/canvas/expected-${action}.canvas`);
      const res = await call(a, { action, docId: id, expectedUserId: DEMO.userB, repositoryId: repo, projectId: DEMO.project,
        path: `docs/canvas/expected-${action}.canvas`, generation: 0, revision: 0, operationId: op(), update: 'AAA=', canvas: BOARD,
        resolvedCanvas: BOARD, target: 'docs/canvas/x.canvas', conflictRevision: 0, remoteSha: 'x', identityId: newId(), head: 'h', stateHash: 'h' });
      expect(res.status).toBe(403);
    });

  it('keeps outsiders out of every action and both topics, and lets members join', async () => {
    const path = 'docs/canvas/private.canvas';
    const id = await createCanvas(path);
    const common = { docId: id, repositoryId: repo, projectId: DEMO.project, path, generation: 0, revision: 0, update: 'AAA=', canvas: BOARD,
      target: 'docs/canvas/stolen.canvas', gitRevision: 'x', identityId: newId(), head: 'h', remoteSha: 'r', stateHash: 's', resolvedCanvas: BOARD,
      conflictRevision: 0 };
    for (const action of ['lookup', 'openShared', 'read', 'update', 'replace', 'resolve', 'move', 'delete', 'history', 'version', 'recover',
      'listRecovery', 'reviewLegacy', 'migrateLegacy']) {
      const res = await call(outsider, { action, operationId: op(), ...common });
      expect([action, res.status]).toEqual([action, 404]);
    }
    expect((await call(outsider, { action: 'create', repositoryId: repo, path: 'docs/canvas/outsider.canvas', docId: newId(), operationId: op(), canvas: BOARD })).status).toBe(404);
    expect((await outsider.from('yjs_doc').select('id').eq('id', id)).data).toEqual([]);
    expect((await listen(outsider, `canvas:${id}:0`)).status).toBe('CHANNEL_ERROR');
    expect((await listen(outsider, `canvas-cursor:${id}:0`)).status).toBe('CHANNEL_ERROR');
    const member = await listen(b, `canvas-cursor:${id}:0`);
    expect(member.status).toBe('SUBSCRIBED');
    expect((await ok(a, { action: 'read', docId: id })).revision).toBe(0);
    await outsider.removeAllChannels();
    await b.removeChannel(member.channel);
  });

  it('lets only the service announce on the canvas topic', async () => {
    const id = await createCanvas('docs/canvas/announce.canvas');
    const listener = await listen(b, `canvas:${id}:0`);
    const sender = await listen(a, `canvas:${id}:0`);
    await sender.channel.send({ type: 'broadcast', event: 'canvas-deleted', payload: {} });
    await t.cloud.realtime.settled();
    expect(listener.got).toEqual([]);
    await a.removeChannel(sender.channel);
    await b.removeChannel(listener.channel);
  });
});

describe('shared links and recovery lists', () => {
  it('opens a canvas by its identity and path only together', async () => {
    const path = 'docs/canvas/shared.canvas';
    const id = await createCanvas(path);
    const identity = (await t.db.query<{ id: string }>(
      `select id from public.document_identity where repository_id = $1 and path = $2 and deleted_at is null`, [repo, path])).rows[0].id;
    const snap = await ok(b, { action: 'openShared', expectedUserId: DEMO.userB, projectId: DEMO.project, repositoryId: repo, path, identityId: identity });
    expect(snap).toMatchObject({ id, path, repositoryId: repo });
    expect((await call(b, { action: 'openShared', projectId: DEMO.project, repositoryId: repo, path: 'docs/canvas/first.canvas', identityId: identity })).status).toBe(404);
  });

  it('pages recovery candidates fifty at a time with the last id as cursor', async () => {
    const path = 'docs/canvas/many.canvas';
    const state = Buffer.from(Y.encodeStateAsUpdate(new Y.Doc())).toString('hex');
    await t.db.query(
      `insert into public.canvas_recovery (canvas_id, project_id, repository_id, path, reason, state, generation)
       select gen_random_uuid(), $1, $2, $3, 'deleted', decode($4, 'hex'), 1 from generate_series(1, 62)`, [DEMO.project, repo, path, state]);
    const first = await ok(a, { action: 'listRecovery', projectId: DEMO.project, repositoryId: repo, path });
    expect(first.candidates).toHaveLength(50);
    expect(first.nextCursor).toBe(first.candidates[49].id);
    const second = await ok(a, { action: 'listRecovery', projectId: DEMO.project, repositoryId: repo, path, after: first.nextCursor });
    expect(second.candidates).toHaveLength(12);
    expect(second.nextCursor).toBeNull();
    const ids = new Set([...first.candidates, ...second.candidates].map((c: any) => c.id));
    expect(ids.size).toBe(62);
  });
});

describe('unverified old sessions', () => {
  it('reviews the seeded old session against Git and migrates it to a new canvas once', async () => {
    const legacy = (await t.db.query<{ id: string; path: string }>(
      `select id, path from public.yjs_doc where content_kind = 'canvas' and legacy and deleted_at is null`)).rows[0];
    expect(legacy).toBeDefined();
    const list = await ok(a, { action: 'listRecovery', projectId: DEMO.project, repositoryId: repo, path: legacy.path });
    expect(list.candidates).toEqual([{ id: legacy.id, reason: 'unverified', updatedAt: expect.any(String) }]);
    const review = await ok(a, { action: 'reviewLegacy', docId: legacy.id, expectedUserId: DEMO.userA });
    expect(review).toMatchObject({ docId: legacy.id, path: legacy.path, stateHash: expect.stringMatching(/^[0-9a-f]{64}$/) });
    expect(review.localCanvas).not.toEqual(review.remoteCanvas);
    const result = { ...review.remoteCanvas, nodes: [...review.remoteCanvas.nodes, ...review.localCanvas.nodes.filter(
      (n: any) => !review.remoteCanvas.nodes.some((m: any) => m.id === n.id))] };
    const fields = { action: 'migrateLegacy', expectedUserId: DEMO.userA, docId: legacy.id, identityId: review.identityId, path: review.path,
      head: review.head, remoteSha: review.remoteSha, resolvedCanvas: result };
    expect((await call(a, { ...fields, stateHash: '0'.repeat(64) })).status).toBe(409);
    expect((await call(a, { ...fields, stateHash: review.stateHash, resolvedCanvas: { nodes: 'x' } })).status).toBe(400);
    const migrated = await ok(a, { ...fields, stateHash: review.stateHash });
    expect(migrated.docId).not.toBe(legacy.id);
    expect((await call(a, { ...fields, stateHash: review.stateHash })).status).toBe(410);
    expect((await ok(a, { action: 'lookup', repositoryId: repo, path: legacy.path })).id).toBe(migrated.docId);
    await t.cloud.checkpoints.idle();
    expect(JSON.parse((await gitText(legacy.path))!)).toEqual(result);
    const draft = await ok(a, { action: 'recover', docId: legacy.id, projectId: DEMO.project, repositoryId: repo, path: legacy.path });
    expect(draft).toMatchObject({ id: legacy.id, reason: 'unverified', canvas: review.localCanvas });
  });

  it('serves the demo board with every card form', async () => {
    const snap = await ok(a, { action: 'lookup', repositoryId: repo, path: 'docs/Demo board.canvas' });
    const forms = new Set(snap.canvas.nodes.map((n: any) => (n.type === 'text' ? n.kind ?? 'note' : n.type)));
    expect([...forms].sort()).toEqual(['draw', 'file', 'group', 'link', 'note', 'shape', 'sticky']);
  });
});
