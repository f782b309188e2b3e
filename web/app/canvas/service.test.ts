// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { canvasFunction } from '../../../local-cloud/src/functions/canvas';
import { setSupabaseClientForTests } from '../cloud/client';
import { createCanvasRemote, deleteCanvasRemote, lookupCanvas, moveCanvasRemote } from '../docs/canvas-calls';
import { DEMO_USERS, signedInClient, startLocalCloud, type EdgeFunction, type LocalCloud } from '../testing/local-cloud';
import type { CanvasDocument } from './format';
import {
  CanvasDeletedError, CanvasNotFoundError, canvasHistory, canvasRequest, canvasVersion, createCanvas, listCanvasRecovery, lookupCanvasSnapshot,
  migrateLegacyCanvas, openSharedCanvas, readCanvasSnapshot, recoverCanvas, recoverCanvasState, replaceCanvasRemote, reviewLegacyCanvas,
  sendCanvasUpdate,
} from './service';

// The canvas calls through the real client against the in-process cloud's canvas service. A test may
// put its own answer in front of the service (`override`) to show how malformed answers are refused.

vi.setConfig({ testTimeout: 30_000, hookTimeout: 120_000 });

const PROJECT = '00000000-0000-4000-8000-0000000000c0';
let cloud: LocalCloud;
let repo: string;
const seen: Array<Record<string, unknown>> = [];
let override: ((args: Record<string, unknown>) => unknown) | null = null;

const front: EdgeFunction = {
  actions: Object.fromEntries(Object.entries(canvasFunction.actions!).map(([name, handler]) => [name, async (args, ctx) => {
    seen.push(args);
    return override ? override(args) : handler(args, ctx);
  }])),
};

const BOARD: CanvasDocument = {
  nodes: [{ id: 'n1', type: 'text', text: 'One', x: 0, y: 0, width: 100, height: 50, extra: { kept: true } }],
  edges: [],
  theme: 'dark',
};

const scope = (path: string) => ({ projectId: PROJECT, repositoryId: repo, path, expectedUserId: DEMO_USERS.a.id });

beforeAll(async () => {
  cloud = await startLocalCloud({ canvas: front });
  setSupabaseClientForTests(await signedInClient(cloud, DEMO_USERS.a.email));
  repo = (await cloud.db.query<{ id: string }>(`select id from public.repository where name = 'demo-docs'`)).rows[0].id;
});
afterAll(async () => {
  setSupabaseClientForTests(null);
  await cloud.close();
});
beforeEach(() => {
  override = null;
  seen.length = 0;
});

async function fresh(path: string): Promise<string> {
  const docId = crypto.randomUUID();
  await createCanvas({ repositoryId: repo, path, docId, operationId: crypto.randomUUID(), canvas: BOARD, expectedUserId: DEMO_USERS.a.id });
  return docId;
}

describe('the editor calls', () => {
  it('creates, reads, updates once per operation id and replaces, with the fields in order', async () => {
    const docId = await fresh('docs/client/one.canvas');
    expect(Object.keys(seen[0])).toEqual(['action', 'repositoryId', 'path', 'docId', 'operationId', 'canvas', 'expectedUserId']);
    const snap = await readCanvasSnapshot(docId);
    expect(snap).toMatchObject({ id: docId, generation: 0, revision: 0, canvas: BOARD });
    const doc = new Y.Doc();
    Y.applyUpdate(doc, Uint8Array.from(atob(snap.state), (c) => c.charCodeAt(0)));
    const before = Y.encodeStateVector(doc);
    (doc.getMap('canvas:nodes').get('n1') as Y.Map<unknown>).set('\0position', { x: 9, y: 9 });
    const update = btoa(String.fromCharCode(...Y.encodeStateAsUpdate(doc, before)));
    const operationId = crypto.randomUUID();
    seen.length = 0;
    await sendCanvasUpdate({ docId, generation: 0, operationId, update });
    await sendCanvasUpdate({ docId, generation: 0, operationId, update, expectedUserId: DEMO_USERS.a.id });
    expect(Object.keys(seen[0])).toEqual(['action', 'docId', 'generation', 'operationId', 'update', 'pathEpoch']);
    expect(seen[0].pathEpoch).toBe(0);
    const after = await readCanvasSnapshot(docId);
    expect(after.revision).toBe(1);
    expect(after.canvas.nodes[0]).toMatchObject({ x: 9, y: 9 });
    const next = { nodes: [], edges: [] };
    await expect(replaceCanvasRemote({ docId, generation: 0, revision: 0, operationId: crypto.randomUUID(), canvas: next }))
      .rejects.toThrow(/\(canvas revision conflict\)$/);
    await replaceCanvasRemote({ docId, generation: 0, revision: 1, operationId: crypto.randomUUID(), canvas: next });
    expect((await readCanvasSnapshot(docId)).canvas).toEqual(next);
    const history = await canvasHistory(docId);
    expect(history.commits.at(-1)?.message).toMatch(/^Create docs\/client\/one.canvas/);
    const version = await canvasVersion(docId, history.commits.at(-1)!.sha);
    expect(version.canvas).toEqual(BOARD);
    const recovered = await recoverCanvas(docId, scope('docs/client/one.canvas'));
    expect(recovered).toMatchObject({ id: docId, reason: 'replaced' });
    expect((await listCanvasRecovery(scope('docs/client/one.canvas'))).candidates.map((c) => c.id)).toEqual([docId]);
  });

  it('raises the typed errors only for a deleted read and a missing lookup', async () => {
    await expect(lookupCanvasSnapshot(repo, 'docs/client/missing.canvas')).rejects.toBeInstanceOf(CanvasNotFoundError);
    await expect(lookupCanvas(repo, 'docs/client/missing.canvas')).rejects.toThrow(/ \(not found\)$/);
    const docId = await fresh('docs/client/deleted.canvas');
    await deleteCanvasRemote({ expectedUserId: DEMO_USERS.a.id, docId, generation: 0, revision: 0, operationId: crypto.randomUUID() });
    const read = readCanvasSnapshot(docId);
    await expect(read).rejects.toBeInstanceOf(CanvasDeletedError);
    await expect(read).rejects.toThrow('canvas deleted');
    // Other actions answered 410 are generic errors.
    await expect(sendCanvasUpdate({ docId, generation: 0, operationId: crypto.randomUUID(), update: 'AAA=' })).rejects.toThrow(/ \(canvas deleted\)$/);
  });

  it.each([
    ['a 410 with another text on read', { action: 'read', docId: 'x' }, 410, 'gone for good'],
    ['a lookup answered 410', { action: 'lookup', repositoryId: 'r', path: 'p' }, 410, 'canvas deleted'],
    ['a read answered 404', { action: 'read', docId: 'x' }, 404, 'not found'],
  ])('turns %s into the generic error', async (_name, body, status, text) => {
    const { FunctionError } = await import('../testing/local-cloud');
    override = () => {
      throw new FunctionError(status, text);
    };
    const failure = canvasRequest(body);
    await expect(failure).rejects.toThrow(`(${text})`);
    await expect(failure).rejects.not.toBeInstanceOf(CanvasDeletedError);
    await expect(failure).rejects.not.toBeInstanceOf(CanvasNotFoundError);
  });

  it('fails with "Canvas request timed out" and ignores the late answer', async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    override = async () => {
      await gate;
      return { late: true };
    };
    await expect(canvasRequest({ action: 'read', docId: 'x' }, 50)).rejects.toThrow('Canvas request timed out');
    release();
  });

  it('opens a shared canvas by identity and reviews and migrates the seeded old session', async () => {
    const docId = await fresh('docs/client/shared.canvas');
    const identity = (await cloud.db.query<{ id: string }>(
      `select id from public.document_identity where repository_id = $1 and path = 'docs/client/shared.canvas' and deleted_at is null`, [repo])).rows[0].id;
    const shared = await openSharedCanvas({ expectedUserId: DEMO_USERS.a.id, projectId: PROJECT, repositoryId: repo, path: 'docs/client/shared.canvas', identityId: identity });
    expect(shared.id).toBe(docId);
    const legacy = await lookupCanvasSnapshot(repo, 'docs/Old board.canvas');
    const review = await reviewLegacyCanvas(legacy.id, 'docs/Old board.canvas', DEMO_USERS.a.id);
    const state = await recoverCanvasState(legacy.id, scope('docs/Old board.canvas'));
    expect(state).toMatchObject({ id: legacy.id, reason: 'unverified', deleted: false, generation: 0 });
    const newId = await migrateLegacyCanvas(review, review.localCanvas, DEMO_USERS.a.id);
    expect((await lookupCanvasSnapshot(repo, 'docs/Old board.canvas')).id).toBe(newId);
  });
});

describe('answers that are refused', () => {
  const id = '11111111-1111-4111-8111-111111111111';
  const good = { id, repositoryId: 'R', path: 'docs/a.canvas', state: 'AAA=', generation: 0, revision: 0, canvas: BOARD };
  const candidate = (n: number) => ({ id: `c${String(n).padStart(3, '0')}`, reason: 'deleted', updatedAt: '2026-01-01T00:00:00Z' });
  const recoverScope = { projectId: PROJECT, repositoryId: 'R', path: 'docs/a.canvas', expectedUserId: 'u' };
  const reviewAnswer = { docId: id, path: 'docs/a.canvas', identityId: 'i', head: 'h', remoteSha: 's', stateHash: 'a'.repeat(64), localCanvas: BOARD, remoteCanvas: BOARD };
  const cases: Array<[string, unknown, () => Promise<unknown>, string]> = [
    ['an answer without result', undefined, () => readCanvasSnapshot(id), 'Invalid canvas server response'],
    ['a shared canvas of another path', { ...good, path: 'docs/b.canvas' }, () => openSharedCanvas({ expectedUserId: 'u', projectId: PROJECT, repositoryId: 'R', path: 'docs/a.canvas', identityId: 'i' }), 'Invalid shared canvas session'],
    ['a shared canvas that breaks the format', { ...good, canvas: { nodes: [{ id: 'x' }], edges: [] } }, () => openSharedCanvas({ expectedUserId: 'u', projectId: PROJECT, repositoryId: 'R', path: 'docs/a.canvas', identityId: 'i' }), 'Invalid shared canvas session'],
    ['a shared canvas with a negative path epoch', { ...good, pathEpoch: -1 }, () => openSharedCanvas({ expectedUserId: 'u', projectId: PROJECT, repositoryId: 'R', path: 'docs/a.canvas', identityId: 'i' }), 'Invalid shared canvas session'],
    ['a recovery state deleted but replaced', { id, path: 'docs/a.canvas', state: 'AAA=', generation: 1, deleted: true, reason: 'replaced' }, () => recoverCanvasState(id, recoverScope), 'Invalid canvas recovery state'],
    ['a recovery state of another canvas', { id: 'other', path: 'docs/a.canvas', state: 'AAA=', generation: 1, deleted: false, reason: 'active' }, () => recoverCanvasState(id, recoverScope), 'Invalid canvas recovery state'],
    ['a recovery with reason active', { id, path: 'docs/a.canvas', reason: 'active', canvas: BOARD }, () => recoverCanvas(id, recoverScope), 'Invalid canvas recovery'],
    ['a recovery page of 51', { candidates: Array.from({ length: 51 }, (_, i) => candidate(i)), nextCursor: null }, () => listCanvasRecovery(recoverScope), 'Invalid canvas recovery list'],
    ['a cursor that is not the last id', { candidates: [candidate(1), candidate(2)], nextCursor: 'c001' }, () => listCanvasRecovery(recoverScope), 'Invalid canvas recovery list'],
    ['a cursor with an empty page', { candidates: [], nextCursor: 'c001' }, () => listCanvasRecovery(recoverScope), 'Invalid canvas recovery list'],
    ['a candidate without a date', { candidates: [{ ...candidate(1), updatedAt: 'soon' }], nextCursor: null }, () => listCanvasRecovery(recoverScope), 'Invalid canvas recovery candidate'],
    ['a repeated candidate', { candidates: [candidate(1), candidate(1)], nextCursor: null }, () => listCanvasRecovery(recoverScope), 'Invalid canvas recovery list'],
    ['a review with an upper-case hash', { ...reviewAnswer, stateHash: 'A'.repeat(64) }, () => reviewLegacyCanvas(id, 'docs/a.canvas', 'u'), 'Invalid legacy canvas review'],
    ['a review of another path', { ...reviewAnswer, path: 'docs/b.canvas' }, () => reviewLegacyCanvas(id, 'docs/a.canvas', 'u'), 'Invalid legacy canvas review'],
    ['a migration that names the old canvas', { docId: id }, () => migrateLegacyCanvas(reviewAnswer as never, BOARD, 'u'), 'Invalid legacy canvas migration'],
  ];
  it.each(cases)('refuses %s', async (_name, answer, run, message) => {
    const { RawAnswer } = await import('../testing/local-cloud');
    override = () => (answer === undefined ? new RawAnswer({ nothing: true }) : answer);
    await expect(run()).rejects.toThrow(message);
  });

  it('takes null recoveries as no draft', async () => {
    override = () => null;
    expect(await recoverCanvas(id, recoverScope)).toBeNull();
    expect(await recoverCanvasState(id, recoverScope)).toBeNull();
  });
});

describe('the document tree calls', () => {
  it('copies from lookup text as a document, moves and deletes through the real service', async () => {
    const sourceId = await fresh('docs/client/tree-source.canvas');
    const source = await lookupCanvas(repo, 'docs/client/tree-source.canvas');
    expect(source).toMatchObject({ id: sourceId, generation: 0, revision: 0 });
    expect(typeof source.canvas).toBe('string');
    const copyId = crypto.randomUUID();
    seen.length = 0;
    await createCanvasRemote({ expectedUserId: DEMO_USERS.a.id, repositoryId: repo, path: 'docs/client/tree-copy.canvas', docId: copyId, operationId: crypto.randomUUID(), canvas: source.canvas });
    expect(typeof seen[0].canvas).toBe('object');
    expect((await readCanvasSnapshot(copyId)).canvas).toEqual(BOARD);
    const moved = await moveCanvasRemote({ expectedUserId: DEMO_USERS.a.id, docId: copyId, generation: 0, revision: 0, operationId: crypto.randomUUID(), target: 'docs/client/moved.canvas' });
    expect(moved).toEqual({ path: 'docs/client/moved.canvas' });
    await expect(moveCanvasRemote({ expectedUserId: DEMO_USERS.b.id, docId: copyId, generation: 0, revision: 0, operationId: crypto.randomUUID(), target: 'docs/client/x.canvas' }))
      .rejects.toThrow(/\(signed-in account does not match the expected user\)$/);
    await deleteCanvasRemote({ expectedUserId: DEMO_USERS.a.id, docId: copyId, generation: 0, revision: 0, operationId: crypto.randomUUID() });
    await expect(readCanvasSnapshot(copyId)).rejects.toBeInstanceOf(CanvasDeletedError);
  });
});
