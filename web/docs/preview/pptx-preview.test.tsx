import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { authStore } from '../../app/auth/auth-store';
import { createCloudClient, setSupabaseClientForTests } from '../../app/cloud/client';
import { LOCAL_CLOUD_CONFIG } from '../../app/cloud/config';
import { bytesToBase64 } from '../../app/desktop/bytes';
import { getDocSource, resetDocSourceForTests, setDocSource } from '../../app/docs/source';
import { TranslationsProvider } from '../../app/i18n/translations-provider';
import { memorySessionStorage } from '../../app/testing/loopback';
import { DEMO_PASSWORD, DEMO_USERS, startLocalCloud, type LocalCloud } from '../../app/testing/local-cloud';
import { toastStore } from '../../app/ui/toast';
import { PRESENTATION_PART, PptxPackage } from '../pptx/package';
import { estimateTextWidth } from '../pptx/render';
import { createPptxEditorSession } from '../pptx/session';
import { buildDeck, deckParts } from '../pptx/testing/deck';
import { writeZip } from '../pptx/zip';
import { createCloudDocSource } from '../source/cloud-source';
import { PptxPreview, type PptxEditContext } from './pptx-preview';

const PROJECT = '00000000-0000-4000-8000-0000000000c0';
const JPEG = Uint8Array.from([0xff, 0xd8, 0xff, 0xe0, 0, 16, 0x4a, 0x46, 0x49, 0x46]);

let cloud: LocalCloud;
let client: SupabaseClient;
let repo: string;
// Rendering in the test DOM is slow on a busy machine.

const loadSession = (bytes: Uint8Array) => createPptxEditorSession(bytes, { lazy: true, measure: estimateTextWidth });

beforeAll(async () => {
  URL.createObjectURL = () => 'blob:slide';
  URL.revokeObjectURL = () => {};
  cloud = await startLocalCloud();
  client = createCloudClient(
    { url: LOCAL_CLOUD_CONFIG.url, publishableKey: cloud.settings.publishableKey },
    { storage: memorySessionStorage(), fetch: cloud.fetch, webSocket: cloud.WebSocket },
  );
  const { data, error } = await client.auth.signInWithPassword({ email: DEMO_USERS.a.email, password: DEMO_PASSWORD });
  if (error) throw error;
  authStore.getState().setAuth(data.session!);
  setSupabaseClientForTests(client);
  setDocSource(createCloudDocSource({ client: () => client, cache: null, fetch: cloud.fetch }));
  repo = (await cloud.db.query<{ id: string }>(`select id from public.repository where name = 'demo-docs'`)).rows[0].id;
}, 180_000);

afterAll(async () => {
  setSupabaseClientForTests(null);
  resetDocSourceForTests();
  await cloud.close();
});

beforeEach(() => {
  toastStore.getState().clear();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function show(bytes: Uint8Array, editContext?: PptxEditContext) {
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false }, mutations: { retry: 0 } } });
  return render(
    <QueryClientProvider client={queryClient}>
      <TranslationsProvider>
        <PptxPreview bytes={bytes} editContext={editContext} loadSession={loadSession} />
      </TranslationsProvider>
    </QueryClientProvider>,
  );
}

/** Puts a deck into the demo repository and gives the edit context of the stored version. */
async function storedDeck(path: string): Promise<{ bytes: Uint8Array; context: PptxEditContext }> {
  const bytes = buildDeck();
  const written = await getDocSource().putAttachment({ repositoryId: repo, path, contentBase64: bytesToBase64(bytes) });
  return { bytes, context: { projectId: PROJECT, repositoryId: repo, path, sha: written.sha } };
}

const toast = () => toastStore.getState().message;

async function enterEdit() {
  fireEvent.click(await screen.findByRole('button', { name: 'Edit' }));
}

/** Selects a shape of the current slide by pressing it on the overlay. */
function press(container: HTMLElement, id: string) {
  const rect = container.querySelector(`rect[data-shape="${id}"]`)!;
  fireEvent.pointerDown(rect, { pointerId: 1, clientX: 0, clientY: 0 });
  fireEvent.pointerUp(window, { pointerId: 1, clientX: 0, clientY: 0 });
}

/** Makes the body text of the second slide bold. */
async function boldBodyRun(container: HTMLElement) {
  const second = await screen.findByRole('button', { name: 'Slide 2' });
  fireEvent.click(second);
  press(container, '5');
  fireEvent.click(await screen.findByRole('button', { name: 'Bold' }));
  await waitFor(() => expect(screen.getByText('Unsaved changes')).toBeTruthy());
}

describe('PptxPreview without an edit context', () => {
  it('shows slides, thumbnails and zoom, but no Edit', async () => {
    show(buildDeck());
    expect(screen.getByText('Rendering slides…')).toBeTruthy();
    await waitFor(() => expect(screen.getByTestId('pptx-position').textContent).toBe('1 / 3'));
    expect(screen.queryByRole('button', { name: 'Edit' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Save' })).toBeNull();
    const list = screen.getByRole('list', { name: 'Slides' });
    await waitFor(() => expect(list.querySelectorAll('button')).toHaveLength(3));
    fireEvent.click(screen.getByRole('button', { name: 'Slide 3' }));
    expect(screen.getByTestId('pptx-position').textContent).toBe('3 / 3');
    expect(screen.getByRole('button', { name: 'Slide 3' }).getAttribute('aria-current')).toBe('true');

    const reset = screen.getByRole('button', { name: 'Reset zoom to fit' });
    expect(reset.textContent).toBe('100%');
    fireEvent.click(screen.getByRole('button', { name: 'Zoom in' }));
    expect(reset.textContent).toBe('125%');
    fireEvent.click(screen.getByRole('button', { name: 'Zoom in' }));
    expect(reset.textContent).toBe('150%');
    fireEvent.click(reset);
    expect(reset.textContent).toBe('100%');
    const zoomOut = screen.getByRole('button', { name: 'Zoom out' });
    for (let i = 0; i < 3; i++) fireEvent.click(zoomOut);
    expect(reset.textContent).toBe('50%');
    expect((zoomOut as HTMLButtonElement).disabled).toBe(true);
  });

  it('says so when the file cannot be rendered', async () => {
    show(new TextEncoder().encode('this is not a presentation at all'));
    expect(await screen.findByText('Failed to render this presentation.')).toBeTruthy();
  });

  it('fails a presentation whose presentation.xml is white space without parsing that part', async () => {
    const spaces = ' '.repeat(1024 * 1024);
    const parse = vi.spyOn(DOMParser.prototype, 'parseFromString');
    show(writeZip(new Map([...deckParts(), [PRESENTATION_PART, new TextEncoder().encode(spaces)]])));
    expect(await screen.findByText('Failed to render this presentation.')).toBeTruthy();
    expect(parse.mock.calls.map(([text]) => text.length).filter((length) => length >= spaces.length)).toEqual([]);
  });
});

describe('PptxPreview editing', () => {
  it('refuses a JPEG for a PNG picture, naming image/png', async () => {
    const { bytes, context } = await storedDeck('docs/pptx-image.pptx');
    const view = show(bytes, context);
    await enterEdit();
    await waitFor(() => expect(screen.getAllByRole('button', { name: /^Slide \d$/ })).toHaveLength(3));
    fireEvent.click(screen.getByRole('button', { name: 'Slide 3' }));
    press(view.container, '13');
    const input = screen.getByTestId('pptx-image-input') as HTMLInputElement;
    expect(input.accept).toBe('image/png,.png');
    await act(async () => {
      fireEvent.change(input, { target: { files: [new File([JPEG], 'photo.jpg', { type: 'image/jpeg' })] } });
    });
    await waitFor(() => expect(toast()).toBe('The replacement image must be a image/png file.'));
    expect(toastStore.getState().variant).toBe('error');
    expect(screen.queryByText('Unsaved changes')).toBeNull();
  });

  it('clears "Unsaved changes" when undo reaches the saved state', async () => {
    const { bytes, context } = await storedDeck('docs/pptx-undo.pptx');
    const view = show(bytes, context);
    await enterEdit();
    await boldBodyRun(view.container);
    fireEvent.click(screen.getByRole('button', { name: 'Undo' }));
    await waitFor(() => expect(screen.queryByText('Unsaved changes')).toBeNull());
    expect((screen.getByRole('button', { name: 'Save' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('keeps the edits after a save answered by a conflict', async () => {
    const { bytes, context } = await storedDeck('docs/pptx-conflict.pptx');
    const view = show(bytes, context);
    await enterEdit();
    await boldBodyRun(view.container);
    // Someone else writes the file meanwhile.
    await getDocSource().putAttachment({ repositoryId: repo, path: context.path, contentBase64: bytesToBase64(buildDeck({ order: [1, 2, 3] })), sha: context.sha });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(toast()).toBe('Someone else updated this file. Reopen it to load the latest version, then edit again.'));
    expect(screen.getByText('Unsaved changes')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Undo' }) as HTMLButtonElement).disabled).toBe(false);
  });

  it('saves twice in a row, each save replacing the one before', async () => {
    const { bytes, context } = await storedDeck('docs/pptx-twice.pptx');
    const view = show(bytes, context);
    await enterEdit();
    await boldBodyRun(view.container);
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(toast()).toBe('Saved the presentation.'));
    await waitFor(() => expect(screen.queryByText('Unsaved changes')).toBeNull());
    toastStore.getState().clear();

    fireEvent.click(screen.getByRole('button', { name: 'Add text box' }));
    await waitFor(() => expect(screen.getByText('Unsaved changes')).toBeTruthy());
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(toast()).toBe('Saved the presentation.'));

    const entry = (await getDocSource().listDocEntries(PROJECT)).find((candidate) => candidate.path === context.path);
    expect(entry?.gitBlobSha).not.toBe(context.sha);
    const stored = await getDocSource().fetchDocAttachment({ repositoryId: repo, projectId: PROJECT, path: context.path, sha: entry!.gitBlobSha });
    const pkg = await PptxPackage.load(new Uint8Array(stored!.bytes));
    const secondSlide = new TextDecoder().decode(pkg.partBytes('ppt/slides/slide1.xml'));
    expect(secondSlide).toContain('name="TextBox 6"');
    expect(secondSlide).toContain('b="1"');
  });
});
