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
import { fetchDurableDoc, openDurableDoc, type PersistedDoc } from './durable';
import { createUnresolvedDraftStore, DocumentOutbox } from './outbox';
import { createIndexedDbOutboxStorage, type OutboxStorage } from './outbox-storage';
import { OUTBOX_RETRY_MS, useDocumentOutbox, type UseDocumentOutboxOptions } from './use-document-outbox';

// The outbox hook against the in-process cloud and an IndexedDB in memory.

const PROJECT = '00000000-0000-4000-8000-0000000000c0';
const USER = DEMO_USERS.a.id;
let cloud: LocalCloud;
let client: SupabaseClient;
let repo: string;
let offline = false;
const storage: OutboxStorage = createIndexedDbOutboxStorage();

beforeAll(async () => {
  cloud = await startLocalCloud();
  const flaky: typeof fetch = (input, init) =>
    offline && String(input instanceof Request ? input.url : input).includes('/functions/v1/')
      ? Promise.reject(new TypeError('network down'))
      : cloud.fetch(input, init);
  client = createCloudClient(
    { url: LOCAL_CLOUD_CONFIG.url, publishableKey: cloud.settings.publishableKey },
    { storage: memorySessionStorage(), fetch: flaky, webSocket: cloud.WebSocket },
  );
  const { error } = await client.auth.signInWithPassword({ email: DEMO_USERS.a.email, password: DEMO_PASSWORD });
  if (error) throw error;
  repo = (await cloud.db.query<{ id: string }>(`select id from public.repository where name = 'demo-docs'`)).rows[0].id;
}, 60_000);
afterAll(() => cloud.close());

async function opened(path: string): Promise<PersistedDoc> {
  return openDurableDoc(client, { projectId: PROJECT, repositoryId: repo, path });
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
      client,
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
  const p = await fetchDurableDoc(id, client);
  const d = new Y.Doc();
  if (p.state) Y.applyUpdate(d, p.state);
  for (const u of p.updates) Y.applyUpdate(d, u);
  return d.getText(CONTENT_TEXT).toString();
}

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
