import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { authStore } from '../../app/auth/auth-store';
import { setOpenFileHandler } from '../../app/desktop/hooks';
import {
  DocBlobLfsPointerError,
  DocBlobTooLargeError,
  resetDocSourceForTests,
  setDocSource,
  type DocAttachmentRef,
  type DocEntry,
  type DocSource,
} from '../../app/docs/source';
import { TranslationsProvider } from '../../app/i18n/translations-provider';
import { workKeys } from '../../app/work/keys';
import en from '../../i18n/web/en.json';
import { DocFilePreview } from './DocFilePreview';

// The whole preview over an in-memory document source: which panel each file
// and failure leads to, and what the buttons hand on.

const T = en.DocFilePreview;
const PROJECT = 'p1';
const REPO = 'r1';
const WORKSPACE = { id: 'w1', name: 'acme org', tenantId: 't', accountId: 'a', mark: 'A', hasCustomAvatar: false };

const files = new Map<string, Uint8Array | Error>();
const entries = (): DocEntry[] => [...files.keys()].map((path) => ({ path, title: path, updatedIso: '', gitBlobSha: `sha-${path}` }));

const refuse = () => Promise.reject(new Error('not used here'));
const memorySource: DocSource = {
  kind: 'local',
  listDocEntries: async () => entries(),
  listDocBodies: refuse,
  fetchDocBody: refuse,
  fetchDocumentSource: refuse,
  fetchDocHistory: refuse,
  fetchDocumentAtRef: refuse,
  async fetchDocAttachment(ref: DocAttachmentRef) {
    const file = files.get(ref.path);
    if (file instanceof Error) throw file;
    return file ? { repositoryId: REPO, path: ref.path, mime: '', bytes: file.slice().buffer as ArrayBuffer, sha: ref.sha } : null;
  },
  async resolveDocAttachmentUrl(ref: DocAttachmentRef) {
    const file = files.get(ref.path);
    if (file instanceof Error) throw file;
    return `https://files.test/${ref.path}`;
  },
  putDocument: refuse,
  putAttachment: refuse,
  moveDocument: refuse,
  putFolder: refuse,
  deleteFolder: refuse,
  deleteDocument: refuse,
};

beforeAll(() => {
  setDocSource(memorySource);
  authStore.getState().setAuth({ access_token: 'x', user: { id: 'user-1' } } as never);
});
afterAll(() => {
  resetDocSourceForTests();
  authStore.getState().reset();
});
beforeEach(() => {
  files.clear();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  setOpenFileHandler(null);
  vi.restoreAllMocks();
});

function show(path: string) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false, staleTime: Infinity } } });
  client.setQueryData(workKeys.workspaces(), [WORKSPACE]);
  client.setQueryData(workKeys.workspaceRepos(WORKSPACE.id), [{ id: REPO, name: 'demo docs', projectId: PROJECT }]);
  const wrapper = ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={client}>
      <TranslationsProvider>{children}</TranslationsProvider>
    </QueryClientProvider>
  );
  return render(<DocFilePreview projectId={PROJECT} repositoryId={REPO} path={path} />, { wrapper });
}

const bytesOf = (text: string) => new TextEncoder().encode(text);

describe('DocFilePreview', () => {
  it('shows a text file with its size and downloads its bytes', async () => {
    files.set('docs/notes.txt', bytesOf('x'.repeat(1536)));
    const created: Blob[] = [];
    vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => {
      created.push(blob as Blob);
      return 'blob:test';
    });
    vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => {});
    show('docs/notes.txt');
    await waitFor(() => expect(screen.getByTestId('doc-file-size').textContent).toBe('1.5 KB'));
    expect(screen.getByTestId('text-preview').textContent).toBe('x'.repeat(1536));
    fireEvent.click(screen.getByRole('button', { name: T.download }));
    await waitFor(() => expect(click).toHaveBeenCalled());
    expect(created[0].type).toBe('text/plain');
    expect(await created[0].text()).toBe('x'.repeat(1536));
  });

  it.each([
    ['too large', new DocBlobTooLargeError(200_000_000), T.tooLarge],
    ['Git LFS', new DocBlobLfsPointerError(), T.lfsPointer],
  ])('%s: explains and links to the file on GitHub', async (_name, error, message) => {
    files.set('docs/big dir/data #1.csv', error);
    show('docs/big dir/data #1.csv');
    await screen.findByText(message);
    screen.getByText('data #1.csv');
    expect(screen.getByRole('link', { name: T.openOnGithub }).getAttribute('href')).toBe(
      'https://github.com/acme%20org/demo%20docs/blob/HEAD/docs/big%20dir/data%20%231.csv',
    );
  });

  it('other failures read as a load failure, a missing entry as not found', async () => {
    files.set('docs/broken.txt', new Error('boom'));
    show('docs/broken.txt');
    await screen.findByText(T.loadFailed);
    cleanup();
    show('docs/absent.png');
    await screen.findByText(T.notFound);
  });

  it('offers "Open in app" only with a registered handler, and hands it the file', async () => {
    files.set('docs/deck.ppt', bytesOf('legacy'));
    show('docs/deck.ppt');
    await screen.findByText(T.legacyOffice);
    expect(screen.queryByRole('button', { name: T.openInApp })).toBeNull();
    cleanup();

    const handler = vi.fn(async () => {});
    setOpenFileHandler(handler);
    show('docs/deck.ppt');
    fireEvent.click(await screen.findByRole('button', { name: T.openInApp }));
    await waitFor(() => expect(handler).toHaveBeenCalledTimes(1));
    const [request] = handler.mock.calls[0] as unknown as [{ fileName: string; mime: string; bytes: ArrayBuffer }];
    expect(request.fileName).toBe('deck.ppt');
    expect(request.mime).toBe('application/vnd.ms-powerpoint');
    expect(new TextDecoder().decode(request.bytes)).toBe('legacy');
  });

  it('a failing open shows the error notice', async () => {
    const { toastStore } = await import('../../app/ui/toast');
    files.set('docs/a.doc', bytesOf('doc'));
    setOpenFileHandler(async () => {
      throw new Error('no app');
    });
    show('docs/a.doc');
    await screen.findByText(T.legacyOffice);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: T.openInApp })));
    await waitFor(() => expect(toastStore.getState().message).toBe(T.openFailed));
  });

  it.each(['docs/Q3-report.html', 'docs/setup.sh', 'docs/tool.js', 'docs/tool.py', 'docs/drawing.svg', 'docs/bundle.zip'])(
    '%s is offered for download but never handed to its default application',
    async (path) => {
      files.set(path, bytesOf('x'));
      setOpenFileHandler(vi.fn(async () => {}));
      show(path);
      await screen.findByRole('heading', { name: path.slice('docs/'.length) });
      expect(screen.getAllByRole('button', { name: T.download }).length).toBeGreaterThan(0);
      expect(screen.queryByRole('button', { name: T.openInApp })).toBeNull();
    },
  );

  it('shows direction controls in a name as visible marks', async () => {
    const path = 'docs/Q3-report-\u202Efdp.html';
    files.set(path, bytesOf('x'));
    show(path);
    await screen.findByRole('heading', { name: 'Q3-report-[U+202E]fdp.html' });
  });
});
