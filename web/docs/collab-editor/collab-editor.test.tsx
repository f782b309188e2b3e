import 'fake-indexeddb/auto';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import type { SupabaseClient } from '@supabase/supabase-js';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { authStore } from '../../app/auth/auth-store';
import { createCloudClient, setSupabaseClientForTests } from '../../app/cloud/client';
import { LOCAL_CLOUD_CONFIG } from '../../app/cloud/config';
import { resetDocSourceForTests, setDocSource, type DocSource } from '../../app/docs/source';
import { TranslationsProvider } from '../../app/i18n/translations-provider';
import { randomId } from '../../app/ids/random-id';
import { giveRangesClientRects } from '../../app/testing/dom-layout';
import { memorySessionStorage } from '../../app/testing/loopback';
import { DEMO_PASSWORD, DEMO_USERS, startLocalCloud, type LocalCloud } from '../../app/testing/local-cloud';
import { loadEditor } from '../../app/vendor';
import { workKeys } from '../../app/work/keys';
import { CONTENT_TEXT } from '../collab/codecs';
import { enqueueCheckpoint, fetchDurableDoc, openDurableDoc, sendGuardedUpdate } from '../collab/durable';
import { DocumentOutbox, outboxKey, parseStoredList, unresolvedDocId } from '../collab/outbox';
import { createIndexedDbOutboxStorage } from '../collab/outbox-storage';
import { createCloudDocSource } from '../source/cloud-source';
import { CollaborativeDocLoader } from './CollaborativeDocLoader';
import { movedDocFor } from './moved-docs';

giveRangesClientRects();
// Waits, not limits: a busy machine answers slowly.
vi.setConfig({ testTimeout: 60_000, hookTimeout: 180_000 });

// The shared editor in the app's providers against the in-process cloud: the demo user edits, the
// teammate's client moves, deletes and writes beside it. Unsent edits live in IndexedDB (in memory).

const PROJECT = '00000000-0000-4000-8000-0000000000c0';
const USER = DEMO_USERS.a.id;
const T = {
  saved: 'Saved',
  moved: 'This document moved. If you have unsent changes, copy the draft below before closing or opening the new location.',
  snapshot: 'The document changed while edits were unsent. Copy the draft below before closing and reopening it.',
  deleted: 'This document was deleted by another participant. Close the editor, or save your copy as a new document.',
  attention: 'Git synchronization needs attention. Copy the draft or retry.',
  reviewFailed: 'Could not confirm the current versions. Check your connection and refresh before trying again.',
  copyFailed: 'Could not copy the draft. Check clipboard permissions and try again.',
};
const cm = await loadEditor();
let cloud: LocalCloud;
/** The demo user, whose function calls fail while `offline` is set. */
let a: SupabaseClient;
let b: SupabaseClient;
let source: DocSource;
let repo: string;
let offline = false;
const storage = createIndexedDbOutboxStorage();

async function signedIn(email: string, flaky: boolean): Promise<SupabaseClient> {
  const fetchFn: typeof fetch = (input, init) =>
    flaky && offline && String(input instanceof Request ? input.url : input).includes('/functions/v1/')
      ? Promise.reject(new TypeError('network down'))
      : cloud.fetch(input, init);
  const c = createCloudClient(
    { url: LOCAL_CLOUD_CONFIG.url, publishableKey: cloud.settings.publishableKey },
    { storage: memorySessionStorage(), fetch: fetchFn, webSocket: cloud.WebSocket },
  );
  const { error } = await c.auth.signInWithPassword({ email, password: DEMO_PASSWORD });
  if (error) throw error;
  return c;
}

beforeAll(async () => {
  cloud = await startLocalCloud();
  a = await signedIn(DEMO_USERS.a.email, true);
  b = await signedIn(DEMO_USERS.b.email, false);
  authStore.getState().setAuth((await a.auth.getSession()).data.session);
  setSupabaseClientForTests(a);
  source = createCloudDocSource({ client: () => a, cache: null });
  setDocSource(source);
  repo = (await cloud.db.query<{ id: string }>(`select id from public.repository where name = 'demo-docs'`)).rows[0].id;
});

afterAll(async () => {
  setSupabaseClientForTests(null);
  resetDocSourceForTests();
  await a?.removeAllChannels();
  await b?.removeAllChannels();
  await cloud?.close();
});

beforeEach(() => {
  offline = false;
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

let queryClient: QueryClient;
function mount(path: string) {
  queryClient = new QueryClient({ defaultOptions: { queries: { retry: false }, mutations: { retry: 0 } } });
  const wrapper = ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={queryClient}>
      <TranslationsProvider>{children}</TranslationsProvider>
    </QueryClientProvider>
  );
  const onClose = vi.fn();
  const onRelocated = vi.fn();
  const view = render(<CollaborativeDocLoader projectId={PROJECT} repositoryId={repo} path={path} onClose={onClose} onRelocated={onRelocated} storage={storage} />, { wrapper });
  return { onClose, onRelocated, unmount: view.unmount };
}

async function editorView() {
  const content = await waitFor(
    () => {
      const el = document.querySelector('.cm-content');
      expect(el).not.toBeNull();
      return el as HTMLElement;
    },
  );
  return cm.EditorView.findFromDOM(content)!;
}

function type(view: ReturnType<typeof cm.EditorView.findFromDOM> & object, text: string) {
  act(() => view.dispatch({ changes: { from: view.state.doc.length, insert: text } }));
}

const statusText = () => screen.getByTestId('doc-editor-status').textContent;
const newPath = () => `docs/shared/${randomId().slice(0, 8)}.md`;

async function put(path: string, markdown: string): Promise<string> {
  const { data, error } = await b.functions.invoke('document', { method: 'PUT', body: { repositoryId: repo, path, markdown } });
  if (error) throw error;
  return (data as { result: { sha: string } }).result.sha;
}

async function liveDocId(path: string): Promise<string> {
  let id: string | undefined;
  await waitFor(async () => {
    id = (await cloud.db.query<{ id: string }>(`select id from public.yjs_doc where path = $1 and deleted_at is null`, [path])).rows[0]?.id;
    expect(id).toBeDefined();
  });
  return id!;
}

async function serverText(id: string): Promise<string> {
  const p = await fetchDurableDoc(id, b);
  const d = new Y.Doc();
  if (p.state) Y.applyUpdate(d, p.state);
  for (const u of p.updates) Y.applyUpdate(d, u);
  return d.getText(CONTENT_TEXT).toString();
}

/** What the outbox of the demo user holds for a durable document. */
async function stored(docId: string) {
  return parseStoredList(await storage.getItem(outboxKey({ userId: USER, projectId: PROJECT, docId })));
}

/** The teammate edits the shared text: appends `text` through the function. */
async function teammateWrites(docId: string, text: string) {
  const p = await fetchDurableDoc(docId, b);
  const d = new Y.Doc();
  if (p.state) Y.applyUpdate(d, p.state);
  for (const u of p.updates) Y.applyUpdate(d, u);
  const sv = Y.encodeStateVector(d);
  d.getText(CONTENT_TEXT).insert(d.getText(CONTENT_TEXT).length, text);
  await sendGuardedUpdate(b, docId, Y.encodeStateAsUpdate(d, sv), { clientPath: p.path, pathEpoch: p.pathEpoch }, DEMO_USERS.b.id);
}

async function teammateMoves(fromPath: string, toPath: string) {
  const { error } = await b.functions.invoke('document', { method: 'PUT', body: { repositoryId: repo, move: { fromPath, toPath } } });
  if (error) throw error;
}

function clipboard(write: (text: string) => Promise<void>) {
  const writeText = vi.fn(write);
  Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
  return writeText;
}

describe('editing a cloud document together', () => {
  it('opens on the git text, sends edits, shows the teammate\'s, checkpoints to git and leaves the page caches current', async () => {
    const path = newPath();
    await put(path, '# Shared\n\nfirst\n');
    const { onClose } = mount(path);
    const view = await editorView();
    expect(view.state.doc.toString()).toBe('# Shared\n\nfirst\n');
    const id = await liveDocId(path);
    type(view, 'mine\n');
    await waitFor(async () => expect(await serverText(id)).toBe('# Shared\n\nfirst\nmine\n'));
    await waitFor(() => expect(statusText()).toBe(T.saved));
    expect(await stored(id)).toEqual([]);

    await teammateWrites(id, 'theirs\n');
    await waitFor(() => expect(view.state.doc.toString()).toBe('# Shared\n\nfirst\nmine\ntheirs\n'));

    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(1));
    cleanup();
    expect(queryClient.getQueryData(workKeys.docBody(PROJECT, path))).toBe('# Shared\n\nfirst\nmine\ntheirs\n');
    // Unmounting asks for a checkpoint: git gets every edit, marked as the editor's.
    await waitFor(async () => {
      await cloud.checkpoints.idle();
      expect((await source.fetchDocumentSource(repo, path))?.markdown).toBe('# Shared\n\nfirst\nmine\ntheirs\n');
    });
    const commit = await cloud.db.query<{ message: string }>(
      `select message from public.doc_commit where repository_id = $1 order by seq desc limit 1`, [repo]);
    expect(commit.rows[0].message).toContain('Vexlor-Editor:');
  });

  it('keeps edits made offline, closes with them stored, and replays and sends them on reopening', async () => {
    const path = newPath();
    await put(path, 'base\n');
    const first = mount(path);
    const view = await editorView();
    const id = await liveDocId(path);
    await waitFor(async () => expect(await serverText(id)).toBe('base\n'));
    await waitFor(() => expect(statusText()).toBe(T.saved));
    offline = true;
    type(view, 'typed offline\n');
    await waitFor(async () => expect((await stored(id)).length).toBe(1));
    await waitFor(() => expect(statusText()).toBe(''));
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    await waitFor(() => expect(first.onClose).toHaveBeenCalled());
    first.unmount();
    expect(await serverText(id)).toBe('base\n');

    offline = false;
    mount(path);
    const again = await editorView();
    expect(again.state.doc.toString()).toBe('base\ntyped offline\n');
    await waitFor(async () => expect(await serverText(id)).toBe('base\ntyped offline\n'));
    await waitFor(async () => expect(await stored(id)).toEqual([]));
  });

  it('shows the draft and stays when the document moves with unsent edits', async () => {
    const path = newPath();
    await put(path, 'base\n');
    const { onRelocated } = mount(path);
    const view = await editorView();
    const id = await liveDocId(path);
    await waitFor(() => expect(statusText()).toBe(T.saved));
    offline = true;
    type(view, 'unsent\n');
    await waitFor(async () => expect((await stored(id)).length).toBe(1));
    const to = newPath();
    await teammateMoves(path, to);
    await screen.findByText(T.moved, undefined);
    const draft = screen.getByLabelText('Unsent document draft') as HTMLTextAreaElement;
    expect(draft.value).toBe('base\nunsent\n');
    expect(draft.readOnly).toBe(true);
    offline = false;
    // Sending now fails (the entry was made for the old path): it stays, and nothing follows.
    fireEvent.click(await screen.findByRole('button', { name: 'Save' }));
    await new Promise((r) => setTimeout(r, 300));
    expect(onRelocated).not.toHaveBeenCalled();
    expect((await stored(id)).length).toBe(1);
    expect(movedDocFor(PROJECT, repo, to)).toBeNull();
  });

  it('follows a move when everything was sent, and the editor at the new path keeps the same shared document', async () => {
    const path = newPath();
    await put(path, 'base\n');
    const first = mount(path);
    const view = await editorView();
    const id = await liveDocId(path);
    type(view, 'sent\n');
    await waitFor(async () => expect(await serverText(id)).toBe('base\nsent\n'));
    await waitFor(() => expect(statusText()).toBe(T.saved));
    const to = newPath();
    await teammateMoves(path, to);
    await waitFor(() => expect(first.onRelocated).toHaveBeenCalledWith(to));
    expect(movedDocFor(PROJECT, repo, to)).toBe(id);
    first.unmount();

    const second = mount(to);
    const moved = await editorView();
    expect(moved.state.doc.toString()).toBe('base\nsent\n');
    type(moved, 'after the move\n');
    await waitFor(async () => expect(await serverText(id)).toBe('base\nsent\nafter the move\n'));
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    await waitFor(() => expect(second.onClose).toHaveBeenCalled());
    expect(movedDocFor(PROJECT, repo, to)).toBeNull();
  });

  it('follows a move even when the first list read after it does not show the new path yet', async () => {
    const path = newPath();
    await put(path, 'base\n');
    const first = mount(path);
    const view = await editorView();
    const id = await liveDocId(path);
    type(view, 'sent\n');
    await waitFor(async () => expect(await serverText(id)).toBe('base\nsent\n'));
    await waitFor(() => expect(statusText()).toBe(T.saved));
    const to = newPath();
    const listDocEntries = source.listDocEntries.bind(source);
    const reads = vi.spyOn(source, 'listDocEntries').mockImplementationOnce(async (projectId) => (await listDocEntries(projectId)).filter((entry) => entry.path !== to));
    await teammateMoves(path, to);
    await waitFor(() => expect(first.onRelocated).toHaveBeenCalledWith(to));
    expect(reads.mock.calls.length).toBeGreaterThanOrEqual(2);
    first.unmount();
  });

  it('stops with the draft when a newer epoch arrives while edits are unsent', async () => {
    const path = newPath();
    await put(path, 'base\n');
    mount(path);
    const view = await editorView();
    const id = await liveDocId(path);
    await waitFor(() => expect(statusText()).toBe(T.saved));
    offline = true;
    type(view, 'pending\n');
    await waitFor(async () => expect((await stored(id)).length).toBe(1));
    // Another document of the repository moves: the epoch grows; the teammate's next update carries it.
    const other = newPath();
    await put(other, 'other\n');
    await teammateMoves(other, newPath());
    await teammateWrites(id, 'teammate\n');
    await screen.findByText(T.snapshot, undefined);
    expect((screen.getByLabelText('Unsent document draft') as HTMLTextAreaElement).value).toBe('base\npending\n');
    expect(document.querySelector('.cm-content')).toBeNull();
  });

  it('shows the text read-only when the document is deleted elsewhere', async () => {
    const path = newPath();
    const sha = await put(path, 'doomed\n');
    mount(path);
    const view = await editorView();
    type(view, 'last words\n');
    const id = await liveDocId(path);
    await waitFor(async () => expect(await serverText(id)).toBe('doomed\nlast words\n'));
    const { error } = await b.functions.invoke('document', { method: 'DELETE', body: { repositoryId: repo, path, sha } });
    expect(error).toBeNull();
    await screen.findByText(T.deleted, undefined);
    const text = screen.getByLabelText('Unsent document draft') as HTMLTextAreaElement;
    expect(text.readOnly).toBe(true);
    expect(text.value).toBe('doomed\nlast words\n');
    expect(document.querySelector('.cm-content')).toBeNull();
  });

  it('offers an outbox draft made for another path; copying discards exactly those entries and editing resumes', async () => {
    const path = newPath();
    const sha = await put(path, 'base\n');
    const durable = await openDurableDoc(a, { projectId: PROJECT, repositoryId: repo, path, baseline: { markdown: 'base\n', blobSha: sha } });
    const box = await DocumentOutbox.open(storage, { userId: USER, projectId: PROJECT, docId: durable.id }, () => Promise.reject(new Error('closed')));
    const old = new Y.Doc();
    old.getText(CONTENT_TEXT).insert(0, 'stale draft\n');
    await box.enqueue(Y.encodeStateAsUpdate(old), { clientPath: 'docs/shared/elsewhere.md', pathEpoch: durable.pathEpoch });
    const reviewed = await stored(durable.id);

    const refused = clipboard(() => Promise.reject(new Error('denied')));
    mount(path);
    const draft = (await screen.findByLabelText('Unsent document draft', undefined)) as HTMLTextAreaElement;
    expect(draft.value).toBe('stale draft\n');
    expect(screen.getByText(T.snapshot)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Copy draft and resume editing' }));
    await screen.findByText(T.copyFailed);
    expect(refused).toHaveBeenCalledWith('stale draft\n');
    expect(await stored(durable.id)).toEqual(reviewed);

    const writeText = clipboard(async () => {});
    fireEvent.click(screen.getByRole('button', { name: 'Copy draft and resume editing' }));
    const view = await editorView();
    expect(writeText).toHaveBeenCalledWith('stale draft\n');
    // The reviewed entry is gone (the reopened editor may already be storing its own seed).
    const ids = new Set(reviewed.map((e) => e.id));
    expect((await stored(durable.id)).filter((e) => ids.has(e.id))).toEqual([]);
    expect(view.state.doc.toString()).toBe('base\n');
    type(view, 'resumed\n');
    await waitFor(async () => expect(await serverText(durable.id)).toBe('base\nresumed\n'));
    await waitFor(async () => expect(await stored(durable.id)).toEqual([]));
  });

  it('fails the loading, with a retry, when stored drafts exist but none of them decodes', async () => {
    const path = newPath();
    await put(path, 'base\n');
    const draftScope = { userId: USER, projectId: PROJECT, docId: unresolvedDocId(repo, path) };
    const drafts = await DocumentOutbox.open(storage, draftScope, () => Promise.reject(new Error('closed')));
    // An update that depends on structures it does not carry.
    const doc = new Y.Doc();
    doc.getText(CONTENT_TEXT).insert(0, 'first ');
    const before = Y.encodeStateVector(doc);
    doc.getText(CONTENT_TEXT).insert(6, 'second');
    await drafts.enqueue(Y.encodeStateAsUpdate(doc, before));

    mount(path);
    await screen.findByText('Could not load the latest document. Check your connection and try again.', undefined);
    expect(screen.queryByText('Loading the latest version…')).toBeNull();
    // Once the broken draft is gone, "Retry loading" opens the editor.
    await storage.setItem(outboxKey(draftScope), '[]');
    fireEvent.click(screen.getByRole('button', { name: 'Retry loading' }));
    const view = await editorView();
    await waitFor(() => expect(view.state.doc.toString()).toBe('base\n'));
  });

  it('reviews a git conflict; confirming after the shared text changed fails, a fresh review lands in git', async () => {
    const path = newPath();
    const sha = await put(path, 'base\n');
    const opened = await openDurableDoc(a, { projectId: PROJECT, repositoryId: repo, path, baseline: { markdown: 'base\n', blobSha: sha } });
    const local = new Y.Doc();
    local.getText(CONTENT_TEXT).insert(0, 'base\n');
    local.getText(CONTENT_TEXT).insert(0, 'shared ');
    await sendGuardedUpdate(a, opened.id, Y.encodeStateAsUpdate(local), { clientPath: path, pathEpoch: opened.pathEpoch }, USER);
    const { error } = await a.functions.invoke('document', { method: 'PUT', body: { repositoryId: repo, path, markdown: 'base\ngit\n', sha } });
    expect(error).toBeNull();
    await enqueueCheckpoint(a, opened.id);
    await cloud.checkpoints.idle();

    const { onClose } = mount(path);
    const view = await editorView();
    expect(view.state.doc.toString()).toBe('shared base\n');
    await screen.findByText(T.attention, undefined);
    fireEvent.click(screen.getByRole('button', { name: 'Review conflict' }));
    const dialog = await screen.findByRole('dialog', undefined);
    const field = (name: string) => within(dialog).getByLabelText(name) as HTMLTextAreaElement;
    expect(field('Current shared draft').value).toBe('shared base\n');
    expect(field('Current Git version').value).toBe('base\ngit\n');
    expect(field('Previously pending Git version').value).toBe('base\n');
    expect(field('Final result').value).toBe('shared base\n');

    await teammateWrites(opened.id, 'late\n');
    await waitFor(() => expect(view.state.doc.toString()).toBe('shared base\nlate\n'));
    fireEvent.change(field('Final result'), { target: { value: 'resolved\n' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Confirm result' }));
    await within(dialog).findByText(T.reviewFailed);
    expect(onClose).not.toHaveBeenCalled();

    fireEvent.click(within(dialog).getByRole('button', { name: 'Refresh versions' }));
    await waitFor(() => expect((within(screen.getByRole('dialog')).getByLabelText('Current shared draft') as HTMLTextAreaElement).value).toBe('shared base\nlate\n'));
    const fresh = screen.getByRole('dialog');
    fireEvent.change(within(fresh).getByLabelText('Final result'), { target: { value: 'resolved\n' } });
    fireEvent.click(within(fresh).getByRole('button', { name: 'Confirm result' }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect((await source.fetchDocumentSource(repo, path))?.markdown).toBe('resolved\n');
  });
});

describe('a document without a version', () => {
  it('lists the deleted sessions of its path; choosing one shows its text to copy', async () => {
    const path = newPath();
    const sha = await put(path, 'kept\n');
    const first = mount(path);
    const view = await editorView();
    type(view, 'words\n');
    const id = await liveDocId(path);
    await waitFor(async () => expect(await serverText(id)).toBe('kept\nwords\n'));
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    await waitFor(() => expect(first.onClose).toHaveBeenCalled());
    first.unmount();
    // The closed session may still be committing its text: the other member deletes whatever
    // version is current when they do.
    await waitFor(async () => {
      const current = (await cloud.db.query<{ sha: string }>(
        `select git_blob_sha as sha from public.document where repository_id = $1 and path = $2`, [repo, path])).rows[0]?.sha;
      const { error } = await b.functions.invoke('document', { method: 'DELETE', body: { repositoryId: repo, path, sha: current ?? sha } });
      expect(error).toBeNull();
    });

    const { MissingDocEditor } = await import('./CollaborativeDocLoader');
    render(
      <QueryClientProvider client={new QueryClient()}>
        <TranslationsProvider>
          <MissingDocEditor projectId={PROJECT} repositoryId={repo} path={path} notFoundMessage="No such document." onClose={() => {}} storage={storage} />
        </TranslationsProvider>
      </QueryClientProvider>,
    );
    const list = await screen.findByTestId('recovery-candidates', undefined);
    expect(within(list).getByText('Deleted drafts: choose one to view')).toBeTruthy();
    const choice = within(list).getByRole('button', { name: /^Draft 1 · deleted / });
    // The recovery by path already shows the newest ended session.
    const draft = (await screen.findByLabelText('Unsent document draft', undefined)) as HTMLTextAreaElement;
    expect(draft.value).toBe('kept\nwords\n');
    fireEvent.click(choice);
    await waitFor(() => expect(choice.getAttribute('aria-pressed')).toBe('true'));
    expect(await screen.findByText('This older document session cannot be opened. Copy the draft below if you need it.', undefined)).toBeTruthy();
    const writeText = clipboard(async () => {});
    fireEvent.click(screen.getByRole('button', { name: 'Copy draft' }));
    await waitFor(() => expect(writeText).toHaveBeenCalledWith('kept\nwords\n'));
  });

  it('says the document is not found when nothing is left of it', async () => {
    const { MissingDocEditor } = await import('./CollaborativeDocLoader');
    render(
      <QueryClientProvider client={new QueryClient()}>
        <TranslationsProvider>
          <MissingDocEditor projectId={PROJECT} repositoryId={repo} path={newPath()} notFoundMessage="No such document." onClose={() => {}} storage={storage} />
        </TranslationsProvider>
      </QueryClientProvider>,
    );
    await screen.findByText('No such document.');
    expect(screen.queryByTestId('recovery-candidates')).toBeNull();
    expect(screen.queryByLabelText('Unsent document draft')).toBeNull();
  });
});
