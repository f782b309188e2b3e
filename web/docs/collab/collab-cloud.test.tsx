import 'fake-indexeddb/auto';
import { act, renderHook, waitFor } from '@testing-library/react';
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { createCloudClient } from '../../app/cloud/client';
import { LOCAL_CLOUD_CONFIG } from '../../app/cloud/config';
import { memorySessionStorage } from '../../app/testing/loopback';
import { DEMO_PASSWORD, DEMO_USERS, startLocalCloud, type LocalCloud } from '../../app/testing/local-cloud';
import { CONTENT_TEXT, type UpdateMetadata } from './codecs';
import { appendUpdateRow, enqueueCheckpoint, fetchDurableDoc, openDurableDoc, sendGuardedUpdate, type PersistedDoc } from './durable';
import { createUnresolvedDraftStore, DocumentOutbox } from './outbox';
import { createIndexedDbOutboxStorage, type OutboxStorage } from './outbox-storage';
import { createCollabPair, destroyCollabPair, type CollabPair } from './provider';
import { useCheckpointReview, useCheckpointStatus, useRecoveryCandidates, useServerRecoveryDraft } from './use-checkpoints';
import { useDocCollab } from './use-doc-collab';
import { OUTBOX_RETRY_MS, useDocumentOutbox, type UseDocumentOutboxOptions } from './use-document-outbox';
import { useDurableDoc, useDurableSeed } from './use-durable';

// The collaborative document hooks against one in-process cloud with two real clients: editors
// converging through the relay and catching up after a dropped channel, the durable queue, the
// outbox (IndexedDB in memory) and the review and recovery hooks over the checkpoint worker.

const PROJECT = '00000000-0000-4000-8000-0000000000c0';
const USER = DEMO_USERS.a.id;
let cloud: LocalCloud;
/** The demo user; its function calls fail while `offline` is set. */
let a: SupabaseClient;
/** The teammate; its sockets are kept to drop them. */
let b: SupabaseClient;
let repo: string;
let offline = false;
const storage: OutboxStorage = createIndexedDbOutboxStorage();
const socketsOfB: Array<{ close(code?: number, reason?: string): void; readyState: number }> = [];

async function signedIn(email: string, track = false): Promise<SupabaseClient> {
  const Base = cloud.WebSocket;
  const Tracked = class extends Base {
    constructor(url: string | URL, protocols?: string | string[]) {
      super(url, protocols);
      socketsOfB.push(this);
    }
  };
  const flaky: typeof fetch = (input, init) =>
    offline && String(input instanceof Request ? input.url : input).includes('/functions/v1/')
      ? Promise.reject(new TypeError('network down'))
      : cloud.fetch(input, init);
  const c = createCloudClient(
    { url: LOCAL_CLOUD_CONFIG.url, publishableKey: cloud.settings.publishableKey },
    { storage: memorySessionStorage(), fetch: track ? cloud.fetch : flaky, webSocket: track ? Tracked : Base },
  );
  const { error } = await c.auth.signInWithPassword({ email, password: DEMO_PASSWORD });
  if (error) throw error;
  return c;
}

beforeAll(async () => {
  cloud = await startLocalCloud();
  a = await signedIn(DEMO_USERS.a.email);
  b = await signedIn(DEMO_USERS.b.email, true);
  repo = (await cloud.db.query<{ id: string }>(`select id from public.repository where name = 'demo-docs'`)).rows[0].id;
}, 120_000);

afterAll(async () => {
  await a?.removeAllChannels();
  await b?.removeAllChannels();
  await cloud?.close();
});

async function putDoc(path: string, markdown: string): Promise<string> {
  const { data, error } = await a.functions.invoke('document', { method: 'PUT', body: { repositoryId: repo, path, markdown } });
  if (error) throw error;
  return (data as { result: { sha: string } }).result.sha;
}

/** The hooks of a collaborative editor, wired as the editor wires them. */
function useEditor(client: SupabaseClient, collab: CollabPair, path: string, markdown: string, sha: string, name: string) {
  const durable = useDurableDoc({ projectId: PROJECT, repositoryId: repo, path, baseline: { markdown, blobSha: sha }, guarded: true, client });
  const live = useDocCollab({
    repositoryId: repo,
    path,
    self: { name, color: '#123456' },
    editing: true,
    collab,
    authoritative: true,
    durableDocId: durable.yjsDocId,
    onLocalUpdate: durable.persistLocalUpdate,
    onDurableUpdate: (metadata, apply) => {
      durable.setSnapshotMetadata(metadata);
      apply();
    },
    client,
  });
  const seed = useDurableSeed({
    collab,
    yjsDocId: durable.yjsDocId,
    initialPersisted: durable.initialPersisted,
    fallbackMarkdown: markdown,
    seedKey: sha,
    persistSeed: durable.persistLocalUpdate,
    onSnapshot: durable.setSnapshotMetadata,
    sync: live.sync,
    client,
  });
  return { durable, live, seed };
}

const textOf = (pair: CollabPair) => pair.doc.getText(CONTENT_TEXT).toString();

async function opened(path: string): Promise<PersistedDoc> {
  return openDurableDoc(a, { projectId: PROJECT, repositoryId: repo, path });
}

function render(doc: Y.Doc, docId: string | null, path: string, metadata: () => UpdateMetadata | null, extra: Partial<UseDocumentOutboxOptions> = {}) {
  return renderHook((props: { docId: string | null }) =>
    useDocumentOutbox({
      doc,
      storage,
      userId: USER,
      projectId: PROJECT,
      repositoryId: repo,
      docId: props.docId,
      getMetadata: metadata,
      expectedPath: path,
      client: a,
      ...extra,
    }), { initialProps: { docId } });
}

function edit(doc: Y.Doc, text: string): Uint8Array {
  doc.getText(CONTENT_TEXT).insert(doc.getText(CONTENT_TEXT).length, text);
  return Y.encodeStateAsUpdate(doc);
}

/** Polls with the real timeout (the test fakes intervals, which waitFor polls with). */
async function until(check: () => boolean): Promise<void> {
  for (let i = 0; i < 500 && !check(); i++) await act(() => new Promise<void>((r) => setTimeout(r, 10)));
  expect(check()).toBe(true);
}

async function serverText(id: string): Promise<string> {
  const p = await fetchDurableDoc(id, a);
  const d = new Y.Doc();
  if (p.state) Y.applyUpdate(d, p.state);
  for (const u of p.updates) Y.applyUpdate(d, u);
  return d.getText(CONTENT_TEXT).toString();
}

async function put(path: string, markdown: string, sha?: string): Promise<string> {
  const { data, error } = await a.functions.invoke('document', { method: 'PUT', body: { repositoryId: repo, path, markdown, ...(sha ? { sha } : {}) } });
  if (error) throw error;
  return (data as { result: { sha: string } }).result.sha;
}

/** A durable document whose shared text and git text both moved away from the base. */
async function conflicted(path: string) {
  const sha = await put(path, 'base\n');
  const opened = await openDurableDoc(a, { projectId: PROJECT, repositoryId: repo, path, baseline: { markdown: 'base\n', blobSha: sha } });
  const local = new Y.Doc();
  local.getText(CONTENT_TEXT).insert(0, 'base\n');
  local.getText(CONTENT_TEXT).insert(0, 'shared ');
  const m = { clientPath: path, pathEpoch: opened.pathEpoch };
  await sendGuardedUpdate(a, opened.id, Y.encodeStateAsUpdate(local), m, USER);
  await put(path, 'base\ngit\n', sha);
  await enqueueCheckpoint(a, opened.id);
  await cloud.checkpoints.idle();
  return { id: opened.id, local, m };
}

const text = (doc: Y.Doc) => doc.getText(CONTENT_TEXT).toString();

describe('two editors on one cloud document', () => {
  it('seed once, converge through the relay, see each other, and catch up after a dropped channel', async () => {
    const path = 'docs/live/together.md';
    const markdown = '# Together\n\nfirst line\n';
    const sha = await putDoc(path, markdown);
    const pa = createCollabPair();
    const pb = createCollabPair();
    const ea = renderHook(() => useEditor(a, pa, path, markdown, sha, 'Ann'));
    const eb = renderHook(() => useEditor(b, pb, path, markdown, sha, 'Bob'));
    await waitFor(() => expect(ea.result.current.seed.ready && eb.result.current.seed.ready).toBe(true));
    expect(ea.result.current.durable.yjsDocId).toBe(eb.result.current.durable.yjsDocId);
    await waitFor(() => expect(ea.result.current.live.sync.healthy && eb.result.current.live.sync.healthy).toBe(true));
    await waitFor(() => expect(ea.result.current.live.peers.map((p) => p.name)).toEqual(['Bob']));
    expect(eb.result.current.live.peers).toEqual([{ key: ea.result.current.live.selfKey, name: 'Ann', color: '#123456', editing: true }]);

    // Both seeded the git text under its blob id: one copy, persisted once in effect.
    await waitFor(() => expect(ea.result.current.durable.status).toBe('saved'));
    await waitFor(() => expect(eb.result.current.durable.status).toBe('saved'));
    expect(textOf(pa)).toBe(markdown);

    act(() => {
      pa.doc.getText(CONTENT_TEXT).insert(markdown.length, 'from Ann\n');
      pb.doc.getText(CONTENT_TEXT).insert(0, '> Bob was here\n');
    });
    await waitFor(() => expect(textOf(pa)).toBe(textOf(pb)));
    expect(textOf(pa)).toBe(`> Bob was here\n${markdown}from Ann\n`);
    const docId = ea.result.current.durable.yjsDocId!;
    const server = new Y.Doc();
    const persisted = await fetchDurableDoc(docId, a);
    if (persisted.state) Y.applyUpdate(server, persisted.state);
    for (const u of persisted.updates) Y.applyUpdate(server, u);
    expect(server.getText(CONTENT_TEXT).toString()).toBe(textOf(pa));

    // Drop b's socket: its channels fail, and updates sent meanwhile never reach it by the relay.
    const before = eb.result.current.live.sync.reconnects;
    act(() => {
      for (const s of socketsOfB) if (s.readyState === 1) s.close(4000, 'dropped by the test');
    });
    await waitFor(() => expect(eb.result.current.live.channelFailed).toBe(true));
    // An update appended while b is away (as a third client would, through the function).
    const away = new Y.Doc();
    Y.applyUpdate(away, Y.encodeStateAsUpdate(pa.doc));
    const sv = Y.encodeStateVector(away);
    away.getText(CONTENT_TEXT).insert(0, 'while away\n');
    await appendUpdateRow(a, docId, Y.encodeStateAsUpdate(away, sv));
    await waitFor(() => expect(textOf(pa).startsWith('while away\n')).toBe(true));
    await waitFor(() => expect(eb.result.current.live.sync.reconnects).toBeGreaterThan(before));
    await waitFor(() => expect(textOf(pb)).toBe(textOf(pa)));

    ea.unmount();
    eb.unmount();
    destroyCollabPair(pa);
    destroyCollabPair(pb);
  });

  it('sends updates made before the opening answered after it, in order, under the opened id', async () => {
    const path = 'docs/live/early.md';
    const sha = await putDoc(path, '');
    const pair = createCollabPair();
    const { result, unmount } = renderHook(() =>
      useDurableDoc({ projectId: PROJECT, repositoryId: repo, path, baseline: { markdown: '', blobSha: sha }, client: a }));
    const updates: Uint8Array[] = [];
    pair.doc.on('update', (u: Uint8Array) => updates.push(u));
    act(() => {
      pair.doc.getText(CONTENT_TEXT).insert(0, 'one ');
      pair.doc.getText(CONTENT_TEXT).insert(4, 'two');
      for (const u of updates) result.current.persistLocalUpdate(u);
    });
    expect(result.current.yjsDocId).toBeNull();
    expect(result.current.status).toBe('pending');
    await waitFor(() => expect(result.current.status).toBe('saved'));
    const persisted = await fetchDurableDoc(result.current.yjsDocId!, a);
    expect(persisted.updates).toHaveLength(2);
    const check = new Y.Doc();
    for (const u of persisted.updates) Y.applyUpdate(check, u);
    expect(check.getText(CONTENT_TEXT).toString()).toBe('one two');
    unmount();
    destroyCollabPair(pair);
  });

  it('stops the queue at a failed update and resumes it in order on retry', async () => {
    const path = 'docs/live/retry.md';
    const sha = await putDoc(path, 'x');
    const opened = await openDurableDoc(a, { projectId: PROJECT, repositoryId: repo, path, baseline: { markdown: 'x', blobSha: sha } });
    const { result, unmount } = renderHook(() =>
      useDurableDoc({ projectId: PROJECT, repositoryId: repo, path, guarded: true, client: a }));
    await waitFor(() => expect(result.current.yjsDocId).toBe(opened.id));
    const doc = new Y.Doc();
    const updates: Uint8Array[] = [];
    doc.on('update', (u: Uint8Array) => updates.push(u));
    doc.getText(CONTENT_TEXT).insert(0, 'a');
    doc.getText(CONTENT_TEXT).insert(1, 'b');
    doc.getText(CONTENT_TEXT).insert(2, 'c');
    // The first goes with the right metadata; the second with a stale epoch fails and stays at the head.
    act(() => {
      result.current.setSnapshotMetadata({ clientPath: path, pathEpoch: opened.pathEpoch });
      result.current.persistLocalUpdate(updates[0]);
    });
    await waitFor(() => expect(result.current.status).toBe('saved'));
    await cloud.db.query(`update public.repository set docs_path_epoch = docs_path_epoch + 1 where id = $1`, [repo]);
    act(() => {
      result.current.persistLocalUpdate(updates[1]);
      result.current.persistLocalUpdate(updates[2]);
    });
    await waitFor(() => expect(result.current.status).toBe('error'));
    expect(result.current.isSettled()).toBe(false);
    await cloud.db.query(`update public.repository set docs_path_epoch = docs_path_epoch - 1 where id = $1`, [repo]);
    await act(() => result.current.retryPending());
    expect(result.current.status).toBe('saved');
    expect(result.current.isSettled()).toBe(true);
    const persisted = await fetchDurableDoc(opened.id, a);
    const check = new Y.Doc();
    for (const u of persisted.updates) Y.applyUpdate(check, u);
    expect(check.getText(CONTENT_TEXT).toString()).toBe('abc');
    expect(persisted.updates).toHaveLength(3);
    unmount();
  });
});

describe('useDocumentOutbox', () => {
  it('goes offline, keeps the edits, and the 30 s retry sends them', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    try {
      const path = 'docs/outbox/offline.md';
      const durable = await opened(path);
      const doc = new Y.Doc();
      const m = { clientPath: path, pathEpoch: durable.pathEpoch };
      const { result, unmount } = render(doc, durable.id, path, () => m);
      await until(() => (result.current.ready));
      await until(() => (result.current.status === 'saved'));
      offline = true;
      act(() => result.current.enqueue(edit(doc, 'typed offline')));
      await until(() => (result.current.status === 'offline'));
      expect(await result.current.canRelocate()).toBe(false);
      offline = false;
      await act(async () => {
        vi.advanceTimersByTime(OUTBOX_RETRY_MS);
      });
      await until(() => (result.current.status === 'saved'));
      expect(await serverText(durable.id)).toBe('typed offline');
      expect(await result.current.canRelocate()).toBe(true);
      unmount();
    } finally {
      offline = false;
      vi.useRealTimers();
    }
  });

  it('appends only what the cloud lacks after the first send, and the cloud keeps the whole text across failures and deletions', async () => {
    const path = 'docs/outbox/increments.md';
    const durable = await opened(path);
    const doc = new Y.Doc();
    const m = { clientPath: path, pathEpoch: durable.pathEpoch };
    const { result, unmount } = render(doc, durable.id, path, () => m);
    const rowSizes = async () =>
      (await cloud.db.query<{ n: number }>(`select octet_length(update) as n from public.yjs_doc_update where yjs_doc_id = $1 order by id`, [durable.id]))
        .rows.map((r) => Number(r.n));
    const send = async (update: Uint8Array) => {
      act(() => result.current.enqueue(update));
      await until(() => result.current.status !== 'pending');
    };
    try {
      await until(() => result.current.ready && result.current.status === 'saved');
      await send(edit(doc, 'long line of the first session\n'.repeat(600)));
      expect(result.current.status).toBe('saved');
      expect((await rowSizes()).at(-1)).toBeGreaterThan(18_000);

      await send(edit(doc, 'one more word'));
      expect(result.current.status).toBe('saved');
      expect((await rowSizes()).at(-1)).toBeLessThan(200);

      // Unsent while offline: an insert and a deletion, both in the entry sent later.
      offline = true;
      await send(edit(doc, ' typed offline'));
      doc.getText(CONTENT_TEXT).delete(0, 'long line of the first session\n'.length * 2);
      await send(Y.encodeStateAsUpdate(doc));
      expect(result.current.status).toBe('offline');
      offline = false;
      await act(() => result.current.retry());
      expect(result.current.status).toBe('saved');
      expect(Math.max(...(await rowSizes()).slice(1))).toBeLessThan(200);
      expect(await serverText(durable.id)).toBe(text(doc));
    } finally {
      offline = false;
      unmount();
    }
  });

  it('replays stored entries of the same path and epoch into the document and sends them', async () => {
    const path = 'docs/outbox/replay.md';
    const durable = await opened(path);
    const m = { clientPath: path, pathEpoch: durable.pathEpoch };
    const earlier = new Y.Doc();
    const box = await DocumentOutbox.open(storage, { userId: USER, projectId: PROJECT, docId: durable.id }, () => Promise.reject(new Error('closed')));
    await box.enqueue(edit(earlier, 'from the last session'), m);
    const doc = new Y.Doc();
    const { result, unmount } = render(doc, durable.id, path, () => m);
    await waitFor(() => expect(result.current.status).toBe('saved'));
    expect(result.current.restoredEpoch).toBe(durable.pathEpoch);
    expect(doc.getText(CONTENT_TEXT).toString()).toBe('from the last session');
    expect(await serverText(durable.id)).toBe('from the last session');
    unmount();
  });

  it.each([
    ['made for another path', (d: PersistedDoc) => ({ clientPath: 'docs/outbox/elsewhere.md', pathEpoch: d.pathEpoch })],
    ['made at an older epoch', (d: PersistedDoc) => ({ clientPath: d.path, pathEpoch: d.pathEpoch + 1 })],
  ])('shows entries %s as a draft and sends nothing', async (_name, metadataOf) => {
    const path = `docs/outbox/draft-${Math.random().toString(36).slice(2)}.md`;
    const durable = await opened(path);
    const box = await DocumentOutbox.open(storage, { userId: USER, projectId: PROJECT, docId: durable.id }, () => Promise.reject(new Error('closed')));
    await box.enqueue(edit(new Y.Doc(), 'unsent words'), metadataOf(durable));
    const doc = new Y.Doc();
    const { result, unmount } = render(doc, durable.id, path, () => ({ clientPath: path, pathEpoch: durable.pathEpoch }));
    await waitFor(() => expect(result.current.recoveryDraft).toBe('unsent words'));
    expect(result.current.status).toBe('error');
    expect(result.current.ready).toBe(false);
    expect(doc.getText(CONTENT_TEXT).toString()).toBe('');
    expect(await serverText(durable.id)).toBe('');
    // Another window writes to the same outbox: discarding what was reviewed fails and keeps both.
    await box.enqueue(edit(new Y.Doc(), 'another window'), { clientPath: path, pathEpoch: durable.pathEpoch + 5 });
    await expect(act(() => result.current.discardRecovery())).rejects.toThrow('document recovery changed');
    expect(await box.pending()).toHaveLength(2);
    unmount();
  });

  it('keeps edits made before the durable id is known as a draft and offers it on the next opening', async () => {
    const path = 'docs/outbox/unknown-id.md';
    const doc = new Y.Doc();
    const first = render(doc, null, path, () => null);
    act(() => first.result.current.enqueue(edit(doc, 'before the id')));
    act(() => first.result.current.enqueue(edit(doc, ' and more')));
    await act(() => first.result.current.close());
    await waitFor(() => expect(first.result.current.recoveryDraft).toBe('before the id and more'));
    first.unmount();
    const drafts = await createUnresolvedDraftStore(storage, { userId: USER, projectId: PROJECT, repositoryId: repo, path }).pending();
    expect(drafts.entries).toHaveLength(1);

    const durable = await opened(path);
    const next = render(new Y.Doc(), durable.id, path, () => ({ clientPath: path, pathEpoch: durable.pathEpoch }));
    await waitFor(() => expect(next.result.current.recoveryDraft).toBe('before the id and more'));
    expect(next.result.current.recoveryChecked).toBe(true);
    expect(await serverText(durable.id)).toBe('');
    // Copying it and discarding the reviewed draft opens the outbox of the document.
    await act(() => next.result.current.discardRecovery());
    await waitFor(() => expect(next.result.current.ready).toBe(true));
    expect(next.result.current.recoveryDraft).toBeNull();
    next.unmount();
  });

  it('without storage sends through the durable queue and shows its status', async () => {
    const persisted: Uint8Array[] = [];
    const doc = new Y.Doc();
    const { result, rerender, unmount } = renderHook((props: { status: 'saved' | 'pending' | 'error' }) =>
      useDocumentOutbox({
        doc,
        storage: null,
        userId: USER,
        projectId: PROJECT,
        docId: 'x',
        withoutStorage: { persist: (u) => persisted.push(u), status: props.status },
      }), { initialProps: { status: 'saved' as 'saved' | 'pending' | 'error' } });
    expect(result.current.ready).toBe(true);
    act(() => result.current.enqueue(edit(doc, 'no storage')));
    expect(persisted).toHaveLength(1);
    rerender({ status: 'error' });
    expect(result.current.status).toBe('offline');
    rerender({ status: 'pending' });
    expect(result.current.status).toBe('pending');
    unmount();
  });
});

describe('checkpoint reviews', () => {
  it('shows attention, refuses a review whose shared text changed, and resolves an unchanged one', async () => {
    const path = 'docs/review/conflict.md';
    const { id, local, m } = await conflicted(path);
    const status = renderHook(() => useCheckpointStatus(USER, id, a));
    await waitFor(() => expect(status.result.current.attention).toBe(true));

    let flushes = 0;
    const flush = async () => void flushes++;
    const review = renderHook(() => useCheckpointReview({ userId: USER, docId: id, path, flush, getLocalText: () => text(local), client: a }));
    await act(() => review.result.current.open());
    expect(review.result.current.review).toMatchObject({ localText: 'shared base\n', remoteText: 'base\ngit\n', pendingText: 'base\n' });
    expect(flushes).toBe(1);

    // The shared text changes after the review was fetched: confirming fails and keeps the review.
    local.getText(CONTENT_TEXT).insert(0, '!');
    let ok = true;
    await act(async () => {
      ok = await review.result.current.resolve('final\n');
    });
    expect(ok).toBe(false);
    expect(review.result.current.error).toBe(true);
    expect(review.result.current.review).not.toBeNull();

    // Sent and reviewed again, the same result goes through and becomes the shared text and git.
    await sendGuardedUpdate(a, id, Y.encodeStateAsUpdate(local), m, USER);
    await act(() => review.result.current.open());
    expect(review.result.current.review?.localText).toBe('!shared base\n');
    await act(async () => {
      ok = await review.result.current.resolve('final\n');
    });
    expect(ok).toBe(true);
    expect(review.result.current.review).toBeNull();
    const persisted = await fetchDurableDoc(id, a);
    const server = new Y.Doc();
    if (persisted.state) Y.applyUpdate(server, persisted.state);
    for (const u of persisted.updates) Y.applyUpdate(server, u);
    expect(text(server)).toBe('final\n');
    act(() => status.result.current.refresh());
    await waitFor(() => expect(status.result.current.attention).toBe(false));
    status.unmount();
    review.unmount();
  });
});

describe('recovery', () => {
  it('lists the deleted sessions of a path and gives back their text', async () => {
    const path = 'docs/review/gone.md';
    const sha = await put(path, 'kept words\n');
    const opened = await openDurableDoc(a, { projectId: PROJECT, repositoryId: repo, path, baseline: { markdown: 'kept words\n', blobSha: sha } });
    const local = new Y.Doc();
    local.getText(CONTENT_TEXT).insert(0, 'kept words\n');
    await sendGuardedUpdate(a, opened.id, Y.encodeStateAsUpdate(local), { clientPath: path, pathEpoch: opened.pathEpoch }, USER);
    const { error } = await a.functions.invoke('document', { method: 'DELETE', body: { repositoryId: repo, path, sha } });
    expect(error).toBeNull();

    const list = renderHook(() => useRecoveryCandidates({ userId: USER, projectId: PROJECT, repositoryId: repo, path, enabled: true, client: a }));
    await waitFor(() => expect(list.result.current.candidates.map((c) => c.id)).toEqual([opened.id]));
    expect(list.result.current.hasMore).toBe(false);
    const byId = renderHook(() => useServerRecoveryDraft(USER, opened.id, true, {}, a));
    await waitFor(() => expect(byId.result.current.draft).toBe('kept words\n'));
    const byPath = renderHook(() => useServerRecoveryDraft(USER, null, true, { projectId: PROJECT, repositoryId: repo, path }, a));
    await waitFor(() => expect(byPath.result.current.docId).toBe(opened.id));
    expect(byPath.result.current.draft).toBe('kept words\n');
    const none = renderHook(() => useServerRecoveryDraft(USER, null, true, { projectId: PROJECT, repositoryId: repo, path: 'docs/review/never.md' }, a));
    await new Promise((r) => setTimeout(r, 100));
    expect(none.result.current.draft).toBeNull();
    for (const h of [list, byId, byPath, none]) h.unmount();
  });
});
