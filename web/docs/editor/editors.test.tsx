import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import type { SupabaseClient } from '@supabase/supabase-js';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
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
import { createCloudDocSource } from '../source/cloud-source';
import { DocCreateEditor, DocEditorSwitch, LocalDocEditor } from './DocEditors';

giveRangesClientRects();

// The local cloud and the editor take a while on a busy machine.
vi.setConfig({ testTimeout: 60_000, hookTimeout: 120_000 });

// The editors in the app's providers against the in-process local cloud.

const PROJECT = '00000000-0000-4000-8000-0000000000c0';
const cm = await loadEditor();
let cloud: LocalCloud;
let client: SupabaseClient;
let source: DocSource;
let repo: string;

beforeAll(async () => {
  cloud = await startLocalCloud();
  client = createCloudClient(
    { url: LOCAL_CLOUD_CONFIG.url, publishableKey: cloud.settings.publishableKey },
    { storage: memorySessionStorage(), fetch: cloud.fetch, webSocket: cloud.WebSocket },
  );
  const { data, error } = await client.auth.signInWithPassword({ email: DEMO_USERS.a.email, password: DEMO_PASSWORD });
  if (error) throw error;
  authStore.getState().setAuth(data.session!);
  setSupabaseClientForTests(client);
  source = createCloudDocSource({ client: () => client, cache: null });
  setDocSource(source);
  repo = (await cloud.db.query<{ id: string }>(`select id from public.repository where name = 'demo-docs'`)).rows[0].id;
}, 180_000);

afterAll(async () => {
  setSupabaseClientForTests(null);
  resetDocSourceForTests();
  await cloud.close();
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

function providers() {
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false }, mutations: { retry: 0 } } });
  return ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={queryClient}>
      <TranslationsProvider>{children}</TranslationsProvider>
    </QueryClientProvider>
  );
}

async function editorView() {
  const content = await waitFor(() => {
    const el = document.querySelector('.cm-content');
    expect(el).not.toBeNull();
    return el as HTMLElement;
  });
  return cm.EditorView.findFromDOM(content)!;
}

const statusText = () => screen.getByTestId('doc-editor-status').textContent;
const stored = async (path: string) => (await source.fetchDocumentSource(repo, path))?.markdown ?? null;

describe('new document editor', () => {
  it('writes nothing while blank, then saves to the path of its title', async () => {
    const title = `Note ${randomId().slice(0, 6)}`;
    const onCreated = vi.fn();
    render(<DocCreateEditor projectId={PROJECT} repositoryId={repo} onCreated={onCreated} onClose={() => {}} />, { wrapper: providers() });
    const view = await editorView();
    expect(screen.getByRole('textbox', { name: 'Markdown editor' })).toBeTruthy();
    act(() => view.dispatch({ changes: { from: 0, insert: '  ' } }));
    expect(statusText()).toBe('');
    act(() => view.dispatch({ changes: { from: 0, to: 2, insert: `# ${title}\n\nbody` } }));
    expect(statusText()).toBe('Saving…');
    expect(screen.getByTestId('doc-editor-path').textContent).toBe(`docs / ${title}.md`);
    await waitFor(() => expect(statusText()).toBe('Saved'));
    expect(onCreated).toHaveBeenCalledWith(`docs/${title}.md`);
    expect(await stored(`docs/${title}.md`)).toBe(`# ${title}\n\nbody`);
  });
});

describe('existing document editor', () => {
  async function openDoc(markdown: string) {
    const path = `docs/edit-${randomId().slice(0, 8)}.md`;
    const first = await source.putDocument({ repositoryId: repo, path, markdown });
    const onClose = vi.fn();
    // The plain editor (the switch sends cloud documents to the shared one).
    render(<LocalDocEditor projectId={PROJECT} repositoryId={repo} path={path} onClose={onClose} />, { wrapper: providers() });
    const view = await editorView();
    expect(view.state.doc.toString()).toBe(markdown);
    return { path, first, onClose, view };
  }

  it('merges another writer\'s change after a conflict and saves it against the latest version', async () => {
    const { path, first, view } = await openDoc('one\ntwo\nthree\n');
    await source.putDocument({ repositoryId: repo, path, markdown: 'one\ntwo\nthree theirs\n', sha: first.sha });
    act(() => view.dispatch({ changes: { from: 3, insert: ' mine' } }));
    await screen.findByText(/This document was updated by someone else/, undefined);
    await waitFor(async () => expect((await editorView()).state.doc.toString()).toBe('one mine\ntwo\nthree theirs\n'));
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(statusText()).toBe('Saved'));
    expect(await stored(path)).toBe('one mine\ntwo\nthree theirs\n');
  });

  it('closing in conflict keeps the text as a draft, and a second close closes', async () => {
    const { path, first, view, onClose } = await openDoc('a\n');
    await source.putDocument({ repositoryId: repo, path, markdown: 'b\n', sha: first.sha });
    act(() => view.dispatch({ changes: { from: 0, insert: 'mine ' } }));
    await screen.findByText(/This document was updated by someone else/, undefined);
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    const draft = (await screen.findByLabelText('Unsent document draft')) as HTMLTextAreaElement;
    expect(draft.readOnly).toBe(true);
    expect(draft.value).toContain('mine');
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(await stored(path)).toBe('b\n');
  });

  it('closing waits for the save and then closes', async () => {
    const { path, view, onClose } = await openDoc('x\n');
    act(() => view.dispatch({ changes: { from: 1, insert: 'y' } }));
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(await stored(path)).toBe('xy\n');
  });

  it('offers only a retry when the document has no version', async () => {
    render(<DocEditorSwitch projectId={PROJECT} repositoryId={repo} path="docs/never-there.md" onClose={() => {}} />, { wrapper: providers() });
    await screen.findByRole('button', { name: 'Retry loading' });
    expect(document.querySelector('.cm-content')).toBeNull();
  });
});

describe('toolbar and dialogs', () => {
  it('labels every button, inserts an anchor and refuses a taken name, links a section of the page', async () => {
    render(<DocCreateEditor projectId={PROJECT} repositoryId={repo} initialContent={'# Intro\n\ntext\n'} onClose={() => {}} />, { wrapper: providers() });
    const view = await editorView();
    const toolbar = screen.getByRole('toolbar', { name: 'Formatting toolbar' });
    expect([...toolbar.querySelectorAll('button')].map((b) => b.getAttribute('aria-label'))).toEqual([
      'Bold', 'Italic', 'Strikethrough', 'Inline code', 'Highlight', 'Heading 1', 'Heading 2', 'Heading 3',
      'Bullet list', 'Numbered list', 'Task list', 'Quote', 'Link', 'Code block', 'Link to a document', 'Insert link target (anchor)',
    ]);
    act(() => view.dispatch({ selection: { anchor: view.state.doc.length } }));
    fireEvent.click(screen.getByRole('button', { name: 'Insert link target (anchor)' }));
    const name = await screen.findByLabelText('Name of this spot');
    fireEvent.change(name, { target: { value: 'Intro' } });
    expect(screen.getByText('This name is already used on this page.')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Insert' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(name, { target: { value: 'Billing Notes' } });
    expect(screen.getByText('Link target: #billing-notes')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Insert' }));
    await waitFor(() => expect(view.state.doc.toString()).toBe('# Intro\n\ntext\n<a name="billing-notes"></a>'));

    fireEvent.click(screen.getByRole('button', { name: 'Link to a document' }));
    fireEvent.click(await screen.findByRole('option', { name: 'This page — link to a section' }));
    expect((screen.getByRole('button', { name: 'Insert link' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('option', { name: '#billing-notes' }));
    fireEvent.click(screen.getByRole('button', { name: 'Insert link' }));
    await waitFor(() => expect(view.state.doc.toString()).toContain('[billing-notes](#billing-notes)'));
  });
});

describe('attachments', () => {
  it('uploads a picked PNG to docs/assets and links it; refuses archives and oversized files', async () => {
    const { toastStore } = await import('../../app/ui/toast');
    render(<DocCreateEditor projectId={PROJECT} repositoryId={repo} folder="guide" initialContent={'# Setup\n'} onClose={() => {}} />, { wrapper: providers() });
    const view = await editorView();
    act(() => view.dispatch({ selection: { anchor: view.state.doc.length } }));
    const input = screen.getByTestId('doc-editor-file') as HTMLInputElement;
    const png = new File([new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])], 'My Photo.PNG', { type: 'image/png' });
    fireEvent.change(input, { target: { files: [png] } });
    await waitFor(() => expect(view.state.doc.toString()).toMatch(/^# Setup\n!\[My Photo\.PNG\]\(\.\.\/assets\/my-photo-\d{14}\.png\)\n$/));
    expect(toastStore.getState().message).toBe('Attached My Photo.PNG');
    const uploaded = /\.\.\/(assets\/my-photo-\d{14}\.png)/.exec(view.state.doc.toString())![1];
    expect((await source.listDocEntries(PROJECT)).map((e) => e.path)).toContain(`docs/${uploaded}`);

    fireEvent.change(input, { target: { files: [new File(['x'], 'bundle.7z')] } });
    await waitFor(() => expect(toastStore.getState().message).toBe('Unsupported file type. Allowed: png, jpg, jpeg, gif, webp, svg, pdf, mp4, webm, mov.'));
    const big = new File(['x'], 'clip.mp4');
    Object.defineProperty(big, 'size', { value: 26 * 1000 * 1000 + 214_401 });
    fireEvent.change(input, { target: { files: [big] } });
    await waitFor(() => expect(toastStore.getState().message).toBe('Attachments must be 25 MB or smaller.'));
    expect(view.state.doc.toString().match(/!\[/g)).toHaveLength(1);
  });
});
