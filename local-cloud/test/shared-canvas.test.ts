import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { exportCanvas } from '../src/canvas/format.js';
import { gitBlobSha } from '../src/docs/store.js';
import { SEED_REPOS_DIR } from '../src/standins/git-host.js';
import { DEMO, startCloud, type TestCloud } from './support.js';

// Share links of canvases: the identity of a canvas path, and the read by identity answering the
// canvas as the JSON text of its last checkpoint.

let t: TestCloud;
let a: SupabaseClient;
let b: SupabaseClient;
let outsider: SupabaseClient;
let repo: string;

interface Answer {
  status: number;
  body: any;
}

async function invoke(client: SupabaseClient, name: string, init: { method?: 'GET' | 'PUT'; body?: Record<string, unknown> }): Promise<Answer> {
  const { data, error } = await client.functions.invoke(name, init);
  if (!error) return { status: 200, body: data };
  const response = (error as { context?: Response }).context;
  if (!response) throw error;
  return { status: response.status, body: await response.json() };
}

const getDocument = (client: SupabaseClient, query: Record<string, string>) =>
  invoke(client, `document?${new URLSearchParams(query)}`, { method: 'GET' });

async function canvasCall(body: Record<string, unknown>) {
  const res = await invoke(a, 'canvas', { body });
  expect(res, JSON.stringify(res.body)).toMatchObject({ status: 200 });
  return res.body.result;
}

async function identityOf(path: string): Promise<string> {
  const res = await getDocument(a, { action: 'share_identity', repositoryId: repo, path });
  expect(res, JSON.stringify(res.body)).toMatchObject({ status: 200 });
  return res.body.id;
}

const BOARD = {
  nodes: [
    { id: 'n1', type: 'text', text: 'Plan', x: 0, y: 0, width: 200, height: 100 },
    { id: 'n2', type: 'text', kind: 'sticky', text: 'Risk', x: 300, y: 0, width: 200, height: 200, color: '3' },
  ],
  edges: [{ id: 'e1', fromNode: 'n1', toNode: 'n2' }],
};

let counter = 0;
const op = () => `00000000-0000-4000-9000-${String(++counter).padStart(12, '0')}`;

beforeAll(async () => {
  t = await startCloud();
  a = await t.signedIn(DEMO.emailA);
  b = await t.signedIn(DEMO.emailB);
  outsider = t.client();
  await outsider.auth.signUp({ email: 'shared-canvas-outsider@example.test', password: 'outsider-pw' });
  repo = (await t.db.query<{ id: string }>(`select id from public.repository where name = 'demo-docs'`)).rows[0].id;
});
afterAll(async () => {
  await t.close();
});

describe('canvas share links', () => {
  it('gives the demo board an identity and reads it as a canvas for members only', async () => {
    const path = 'docs/Demo board.canvas';
    const text = readFileSync(join(SEED_REPOS_DIR, 'vexlor-demo/demo-docs', path), 'utf8');
    const id = await identityOf(path);
    const read = await getDocument(b, { identityId: id });
    expect(read.body.document).toEqual({
      repositoryId: repo,
      projectId: DEMO.project,
      workspaceId: DEMO.workspace,
      path,
      title: 'Demo board.canvas',
      sha: gitBlobSha(new TextEncoder().encode(text)),
      kind: 'canvas',
      canvas: text,
    });
    expect((await getDocument(outsider, { identityId: id })).status).toBe(404);
    // The download stays the raw file.
    const { data } = await b.functions.invoke(`document?${new URLSearchParams({ identityId: id, download: '1' })}`, { method: 'GET' });
    expect(await (data as Blob).text()).toBe(text);
  });

  it('answers the last checkpoint, not a file written over it meanwhile, and follows a move', async () => {
    const path = 'docs/shared/board.canvas';
    const docId = crypto.randomUUID();
    await canvasCall({ action: 'create', repositoryId: repo, path, docId, operationId: op(), canvas: BOARD });
    const id = await identityOf(path);
    expect(JSON.parse((await getDocument(a, { identityId: id })).body.document.canvas)).toEqual(BOARD);

    // An edit reaches Git with the next checkpoint, and the shared read with it.
    const doc = new Y.Doc();
    Y.applyUpdate(doc, new Uint8Array(Buffer.from((await canvasCall({ action: 'read', docId })).state, 'base64')));
    const before = Y.encodeStateVector(doc);
    doc.transact(() => (doc.getMap('canvas:nodes').get('n1') as Y.Map<unknown>).set('\0position', { x: 40, y: 50 }));
    const update = Buffer.from(Y.encodeStateAsUpdate(doc, before)).toString('base64');
    await canvasCall({ action: 'update', docId, generation: 0, operationId: op(), update, pathEpoch: 0 });
    expect(await a.rpc('enqueue_doc_checkpoint', { p_yjs_doc_id: docId })).toMatchObject({ error: null });
    await t.cloud.checkpoints.idle();
    const checkpoint = exportCanvas((await canvasCall({ action: 'read', docId })).canvas);
    const edited = (await getDocument(a, { identityId: id })).body.document;
    expect(edited.canvas).toBe(checkpoint);
    expect(JSON.parse(edited.canvas).nodes[0]).toMatchObject({ id: 'n1', x: 40, y: 50 });
    expect(edited.sha).toBe(gitBlobSha(new TextEncoder().encode(checkpoint)));

    // A file written through the documents area is not the canvas until the conflict is resolved.
    const theirs = JSON.stringify({ nodes: [], edges: [], by: 'git' });
    const put = await invoke(a, 'document', { method: 'PUT', body: { repositoryId: repo, path, contentBase64: Buffer.from(theirs).toString('base64') } });
    expect(put.status).toBe(200);
    expect((await getDocument(a, { identityId: id })).body.document).toMatchObject({ kind: 'canvas', canvas: checkpoint, sha: edited.sha });

    // Moved by the canvas service, the same identity names the new path.
    const moved = await canvasCall({ action: 'move', docId, generation: 0, revision: 1, operationId: op(), target: 'docs/shared/moved.canvas' });
    expect(moved).toEqual({ path: 'docs/shared/moved.canvas' });
    expect(await identityOf('docs/shared/moved.canvas')).toBe(id);
    expect((await getDocument(a, { identityId: id })).body.document).toMatchObject({ path: 'docs/shared/moved.canvas', kind: 'canvas' });
  });

  it('reads an old canvas that has only an unverified session from its file', async () => {
    const path = 'docs/Old board.canvas';
    const text = readFileSync(join(SEED_REPOS_DIR, 'vexlor-demo/demo-docs', path), 'utf8');
    const read = await getDocument(a, { identityId: await identityOf(path) });
    expect(read.body.document).toMatchObject({ kind: 'canvas', canvas: text });
  });
});
