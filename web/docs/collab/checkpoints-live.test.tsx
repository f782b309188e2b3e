import { act, renderHook, waitFor } from '@testing-library/react';
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { createCloudClient } from '../../app/cloud/client';
import { LOCAL_CLOUD_CONFIG } from '../../app/cloud/config';
import { memorySessionStorage } from '../../app/testing/loopback';
import { DEMO_PASSWORD, DEMO_USERS, startLocalCloud, type LocalCloud } from '../../app/testing/local-cloud';
import { CONTENT_TEXT } from './codecs';
import { enqueueCheckpoint, fetchDurableDoc, openDurableDoc, sendGuardedUpdate } from './durable';
import { useCheckpointReview, useCheckpointStatus, useRecoveryCandidates, useServerRecoveryDraft } from './use-checkpoints';

// Reviews and recovery through the hooks, against the in-process cloud's checkpoint worker.

const PROJECT = '00000000-0000-4000-8000-0000000000c0';
const USER = DEMO_USERS.a.id;
let cloud: LocalCloud;
let client: SupabaseClient;
let repo: string;

beforeAll(async () => {
  cloud = await startLocalCloud();
  client = createCloudClient(
    { url: LOCAL_CLOUD_CONFIG.url, publishableKey: cloud.settings.publishableKey },
    { storage: memorySessionStorage(), fetch: cloud.fetch, webSocket: cloud.WebSocket },
  );
  const { error } = await client.auth.signInWithPassword({ email: DEMO_USERS.a.email, password: DEMO_PASSWORD });
  if (error) throw error;
  repo = (await cloud.db.query<{ id: string }>(`select id from public.repository where name = 'demo-docs'`)).rows[0].id;
}, 60_000);
afterAll(() => cloud.close());

async function put(path: string, markdown: string, sha?: string): Promise<string> {
  const { data, error } = await client.functions.invoke('document', { method: 'PUT', body: { repositoryId: repo, path, markdown, ...(sha ? { sha } : {}) } });
  if (error) throw error;
  return (data as { result: { sha: string } }).result.sha;
}

/** A durable document whose shared text and git text both moved away from the base. */
async function conflicted(path: string) {
  const sha = await put(path, 'base\n');
  const opened = await openDurableDoc(client, { projectId: PROJECT, repositoryId: repo, path, baseline: { markdown: 'base\n', blobSha: sha } });
  const local = new Y.Doc();
  local.getText(CONTENT_TEXT).insert(0, 'base\n');
  local.getText(CONTENT_TEXT).insert(0, 'shared ');
  const m = { clientPath: path, pathEpoch: opened.pathEpoch };
  await sendGuardedUpdate(client, opened.id, Y.encodeStateAsUpdate(local), m, USER);
  await put(path, 'base\ngit\n', sha);
  await enqueueCheckpoint(client, opened.id);
  await cloud.checkpoints.idle();
  return { id: opened.id, local, m };
}

const text = (doc: Y.Doc) => doc.getText(CONTENT_TEXT).toString();

describe('checkpoint reviews', () => {
  it('shows attention, refuses a review whose shared text changed, and resolves an unchanged one', async () => {
    const path = 'docs/review/conflict.md';
    const { id, local, m } = await conflicted(path);
    const status = renderHook(() => useCheckpointStatus(USER, id, client));
    await waitFor(() => expect(status.result.current.attention).toBe(true));

    let flushes = 0;
    const flush = async () => void flushes++;
    const review = renderHook(() => useCheckpointReview({ userId: USER, docId: id, path, flush, getLocalText: () => text(local), client }));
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
    await sendGuardedUpdate(client, id, Y.encodeStateAsUpdate(local), m, USER);
    await act(() => review.result.current.open());
    expect(review.result.current.review?.localText).toBe('!shared base\n');
    await act(async () => {
      ok = await review.result.current.resolve('final\n');
    });
    expect(ok).toBe(true);
    expect(review.result.current.review).toBeNull();
    const persisted = await fetchDurableDoc(id, client);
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
    const opened = await openDurableDoc(client, { projectId: PROJECT, repositoryId: repo, path, baseline: { markdown: 'kept words\n', blobSha: sha } });
    const local = new Y.Doc();
    local.getText(CONTENT_TEXT).insert(0, 'kept words\n');
    await sendGuardedUpdate(client, opened.id, Y.encodeStateAsUpdate(local), { clientPath: path, pathEpoch: opened.pathEpoch }, USER);
    const { error } = await client.functions.invoke('document', { method: 'DELETE', body: { repositoryId: repo, path, sha } });
    expect(error).toBeNull();

    const list = renderHook(() => useRecoveryCandidates({ userId: USER, projectId: PROJECT, repositoryId: repo, path, enabled: true, client }));
    await waitFor(() => expect(list.result.current.candidates.map((c) => c.id)).toEqual([opened.id]));
    expect(list.result.current.hasMore).toBe(false);
    const byId = renderHook(() => useServerRecoveryDraft(USER, opened.id, true, {}, client));
    await waitFor(() => expect(byId.result.current.draft).toBe('kept words\n'));
    const byPath = renderHook(() => useServerRecoveryDraft(USER, null, true, { projectId: PROJECT, repositoryId: repo, path }, client));
    await waitFor(() => expect(byPath.result.current.docId).toBe(opened.id));
    expect(byPath.result.current.draft).toBe('kept words\n');
    const none = renderHook(() => useServerRecoveryDraft(USER, null, true, { projectId: PROJECT, repositoryId: repo, path: 'docs/review/never.md' }, client));
    await new Promise((r) => setTimeout(r, 100));
    expect(none.result.current.draft).toBeNull();
    for (const h of [list, byId, byPath, none]) h.unmount();
  });
});
