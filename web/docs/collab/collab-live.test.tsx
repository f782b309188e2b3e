import { act, renderHook, waitFor } from '@testing-library/react';
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { createCloudClient } from '../../app/cloud/client';
import { LOCAL_CLOUD_CONFIG } from '../../app/cloud/config';
import { memorySessionStorage } from '../../app/testing/loopback';
import { DEMO_PASSWORD, DEMO_USERS, startLocalCloud, type LocalCloud } from '../../app/testing/local-cloud';
import { CONTENT_TEXT, encodeByteaHex } from './codecs';
import { fetchDurableDoc, openDurableDoc } from './durable';
import { createCollabPair, destroyCollabPair, type CollabPair } from './provider';
import { useDocCollab } from './use-doc-collab';
import { useDurableDoc, useDurableSeed } from './use-durable';

// Two real clients against the in-process cloud, each running the hooks of an editor: updates go
// through `collab-update`, come back through the relay, and a dropped channel catches up.

const PROJECT = '00000000-0000-4000-8000-0000000000c0';
let cloud: LocalCloud;
let a: SupabaseClient;
let b: SupabaseClient;
let repo: string;
/** The sockets of client b, to drop them. */
const socketsOfB: Array<{ close(code?: number, reason?: string): void; readyState: number }> = [];

async function signedIn(email: string, track = false): Promise<SupabaseClient> {
  const Base = cloud.WebSocket;
  const Tracked = class extends Base {
    constructor(url: string | URL, protocols?: string | string[]) {
      super(url, protocols);
      socketsOfB.push(this);
    }
  };
  const c = createCloudClient(
    { url: LOCAL_CLOUD_CONFIG.url, publishableKey: cloud.settings.publishableKey },
    { storage: memorySessionStorage(), fetch: cloud.fetch, webSocket: track ? Tracked : Base },
  );
  const { error } = await c.auth.signInWithPassword({ email, password: DEMO_PASSWORD });
  if (error) throw error;
  return c;
}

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

beforeAll(async () => {
  cloud = await startLocalCloud();
  a = await signedIn(DEMO_USERS.a.email);
  b = await signedIn(DEMO_USERS.b.email, true);
  repo = (await cloud.db.query<{ id: string }>(`select id from public.repository where name = 'demo-docs'`)).rows[0].id;
}, 60_000);

afterAll(async () => {
  await a.removeAllChannels();
  await b.removeAllChannels();
  await cloud.close();
});

describe('two editors on one cloud document', () => {
  it('seed once, converge through the relay, see each other, and catch up after a dropped channel', async () => {
    const path = 'docs/live/together.md';
    const markdown = '# Together\n\nfirst line\n';
    const sha = await putDoc(path, markdown);
    const pa = createCollabPair();
    const pb = createCollabPair();
    const ea = renderHook(() => useEditor(a, pa, path, markdown, sha, 'Ann'));
    const eb = renderHook(() => useEditor(b, pb, path, markdown, sha, 'Bob'));
    await waitFor(() => expect(ea.result.current.seed.ready && eb.result.current.seed.ready).toBe(true), { timeout: 5000 });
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
    await waitFor(() => expect(textOf(pa)).toBe(textOf(pb)), { timeout: 5000 });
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
    // An update appended while b is away (as a third client would, through the table).
    const away = new Y.Doc();
    Y.applyUpdate(away, Y.encodeStateAsUpdate(pa.doc));
    const sv = Y.encodeStateVector(away);
    away.getText(CONTENT_TEXT).insert(0, 'while away\n');
    const { error } = await a.from('yjs_doc_update').insert({ yjs_doc_id: docId, update: encodeByteaHex(Y.encodeStateAsUpdate(away, sv)) });
    expect(error).toBeNull();
    await waitFor(() => expect(textOf(pa).startsWith('while away\n')).toBe(true));
    await waitFor(() => expect(eb.result.current.live.sync.reconnects).toBeGreaterThan(before), { timeout: 15_000 });
    await waitFor(() => expect(textOf(pb)).toBe(textOf(pa)), { timeout: 5000 });

    ea.unmount();
    eb.unmount();
    destroyCollabPair(pa);
    destroyCollabPair(pb);
  }, 30_000);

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
