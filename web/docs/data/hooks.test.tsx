import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, renderHook, waitFor } from '@testing-library/react';
import type { Session, SupabaseClient } from '@supabase/supabase-js';
import type { ReactNode } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { authStore } from '../../app/auth/auth-store';
import { createCloudClient, setSupabaseClientForTests } from '../../app/cloud/client';
import { LOCAL_CLOUD_CONFIG } from '../../app/cloud/config';
import { canvasKeys, useDocs, type CanvasRow } from '../../app/docs/queries';
import { resetDocSourceForTests, setDocSource, type DocAttachment, type DocEntry } from '../../app/docs/source';
import { memorySessionStorage } from '../../app/testing/loopback';
import { DEMO_PASSWORD, DEMO_USERS, startLocalCloud, type EdgeFunction, type LocalCloud } from '../../app/testing/local-cloud';
import { workKeys } from '../../app/work/keys';
import { createCloudDocSource } from '../source/cloud-source';
import { useCreateDocFolder, useDeleteDocument, useDuplicateDocument, useMoveDocument, useUploadAttachment, useWriteDocument } from './mutations';
import { DocumentWriteConflictError } from '../../app/docs/source';
import { resolveAttachmentUrlForPath, useDocBlobUrl, useDocTree } from './queries';
import { getDocSource } from '../../app/docs/source';

const PROJECT = '00000000-0000-4000-8000-0000000000c0';
const CANVAS_ID = '33333333-3333-4333-8333-333333333333';

let cloud: LocalCloud;
let client: SupabaseClient;
let sessions: Record<'a' | 'b', Session>;
let repo: string;
const requests: Array<{ method: string; url: string; body: string }> = [];
/** Runs around the next request that the test picks; may replace the answer. */
let intercept: ((request: Request, pass: () => Promise<Response>) => Promise<Response>) | null = null;

// The canvas service as the documents area uses it: `lookup` and `delete`; a delete waits for the test's gate.
const canvasCalls: Array<Record<string, unknown>> = [];
let canvasGate: Promise<void> = Promise.resolve();
const canvasStandIn: EdgeFunction = {
  actions: {
    lookup: (args) => ({ id: CANVAS_ID, path: args.path, state: '', generation: 3, revision: 7, canvas: { nodes: [], edges: [] } }),
    delete: async (args) => {
      canvasCalls.push(args);
      await canvasGate;
      return null;
    },
  },
};

beforeAll(async () => {
  cloud = await startLocalCloud({ canvas: canvasStandIn });
  const tracking: typeof fetch = async (input, init) => {
    const request = new Request(input, init);
    const body = request.method === 'GET' ? '' : await request.clone().text();
    requests.push({ method: request.method, url: request.url, body });
    const pass = () => cloud.fetch(request);
    const hook = intercept;
    return hook ? hook(request, pass) : pass();
  };
  const signIn = async (email: string) => {
    const c = createCloudClient(
      { url: LOCAL_CLOUD_CONFIG.url, publishableKey: cloud.settings.publishableKey },
      { storage: memorySessionStorage(), fetch: tracking, webSocket: cloud.WebSocket },
    );
    const { data, error } = await c.auth.signInWithPassword({ email, password: DEMO_PASSWORD });
    if (error) throw error;
    return { c, session: data.session! };
  };
  const a = await signIn(DEMO_USERS.a.email);
  const b = await signIn(DEMO_USERS.b.email);
  client = a.c;
  sessions = { a: a.session, b: b.session };
  setSupabaseClientForTests(client);
  setDocSource(createCloudDocSource({ client: () => client, cache: null, fetch: tracking }));
  repo = (await cloud.db.query<{ id: string }>(`select id from public.repository where name = 'demo-docs'`)).rows[0].id;
}, 180_000);

afterAll(async () => {
  setSupabaseClientForTests(null);
  resetDocSourceForTests();
  await cloud.close();
});

beforeEach(() => {
  authStore.getState().setAuth(sessions.a);
  requests.length = 0;
  intercept = null;
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

function setup(options: { retry?: number } = {}) {
  const queryClient = new QueryClient({
    defaultOptions: { queries: { retry: false }, mutations: { retry: options.retry ?? 0, retryDelay: 0 } },
  });
  const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={queryClient}>{children}</QueryClientProvider>;
  return { queryClient, wrapper };
}

const docsOf = (queryClient: QueryClient) => queryClient.getQueryData<DocEntry[]>(workKeys.docs(PROJECT))!;
const pathsOf = (queryClient: QueryClient) => docsOf(queryClient).map((e) => e.path);
const functionCalls = (method: string) => requests.filter((r) => r.method === method && r.url.includes('/functions/v1/document'));

async function loadedList(queryClient: QueryClient) {
  await queryClient.fetchQuery({ queryKey: workKeys.docs(PROJECT), queryFn: () => createCloudDocSource({ client: () => client, cache: null }).listDocEntries(PROJECT) });
  return docsOf(queryClient);
}

describe('reads', () => {
  it('asks nothing while signed out', async () => {
    authStore.getState().reset();
    const { wrapper } = setup();
    const { result } = renderHook(() => useDocs(PROJECT), { wrapper });
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(result.current).toEqual([]);
    expect(requests).toEqual([]);
  });

  it('builds the tree of the demo project', async () => {
    const { wrapper } = setup();
    const { result } = renderHook(() => useDocTree(PROJECT), { wrapper });
    await waitFor(() => expect(result.current.length).toBeGreaterThan(0));
    expect(result.current.map((n) => `${'  '.repeat(n.depth)}${n.name}`)).toEqual(
      expect.arrayContaining(['assets/', '  architecture-overview.png', 'product/', '  metrics.csv', 'welcome.md']),
    );
    // The folder known only from its marker is not a row of the tree.
    expect(result.current.some((n) => n.path.startsWith('drafts'))).toBe(false);
  });

  it('resolves attachment URLs by path', async () => {
    const { queryClient } = setup();
    const url = await resolveAttachmentUrlForPath(queryClient, { projectId: PROJECT, repositoryId: repo, path: 'docs/assets/architecture-overview.png' });
    expect(url).toMatch(/\/storage\/v1\/object\/sign\/docs-blobs\//);
    expect(await resolveAttachmentUrlForPath(queryClient, { projectId: PROJECT, repositoryId: repo, path: 'docs/none.png' })).toBeNull();
  });
});

describe('attachment URLs', () => {
  it('asks again on every mount without a blob id, and once with one', async () => {
    const cloudSource = getDocSource();
    const asked: string[] = [];
    // A source of the local kind, whose attachments carry no blob id, stands beside the cloud's.
    setDocSource({ ...cloudSource, resolveDocAttachmentUrl: async (ref) => (asked.push(ref.sha), `blob:${ref.path}`) });
    try {
      const { wrapper } = setup();
      const mounts: Array<[string, number]> = [
        ['', 1],
        ['', 2],
        ['f'.repeat(40), 3],
        ['f'.repeat(40), 3],
      ];
      for (const [sha, askedSoFar] of mounts) {
        const ref = { repositoryId: repo, projectId: PROJECT, path: `docs/${sha || 'local'}.png`, sha };
        const { result, unmount } = renderHook(() => useDocBlobUrl(ref), { wrapper });
        await waitFor(() => expect(result.current.data).toBe(`blob:${ref.path}`));
        await waitFor(() => expect(asked).toHaveLength(askedSoFar));
        await new Promise((resolve) => setTimeout(resolve, 20));
        unmount();
      }
      expect(asked).toEqual(['', '', 'f'.repeat(40)]);
    } finally {
      setDocSource(cloudSource);
    }
  });
});

describe('writes', () => {
  it('shows a new document at its place before the write finishes, and takes it back when it fails', async () => {
    const { queryClient, wrapper } = setup();
    await loadedList(queryClient);
    const { result } = renderHook(() => useWriteDocument(PROJECT), { wrapper });
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    intercept = async (request, pass) => {
      if (request.method !== 'PUT') return pass();
      await held;
      return pass();
    };
    // A name the service refuses: the write fails after the tree showed it.
    act(() => result.current.mutate({ repositoryId: repo, path: 'docs/engineering/a:b.md', markdown: '# Plan\n' }));
    await waitFor(() => expect(pathsOf(queryClient)).toContain('docs/engineering/a:b.md'));
    const paths = pathsOf(queryClient);
    // Before its neighbour by plain comparison (":" sorts before "r").
    expect(paths.indexOf('docs/engineering/a:b.md') + 1).toBe(paths.indexOf('docs/engineering/architecture.md'));
    expect(docsOf(queryClient).find((e) => e.path === 'docs/engineering/a:b.md')?.title).toBe('Plan');
    release();
    await waitFor(() => expect(result.current.isError).toBe(true));
    expect(result.current.error?.message).toMatch(/\(invalid markdown document path: docs\/engineering\/a:b\.md\)$/);
    expect(pathsOf(queryClient)).not.toContain('docs/engineering/a:b.md');
  });

  it('refuses a write for another account before any request', async () => {
    const { wrapper } = setup();
    const { result } = renderHook(() => useWriteDocument(PROJECT), { wrapper });
    await act(() => result.current.mutateAsync({ repositoryId: repo, path: 'docs/x.md', markdown: 'x', expectedUserId: DEMO_USERS.b.id }).catch(() => {}));
    await waitFor(() => expect(result.current.error?.message).toBe('Document account changed'));
    expect(functionCalls('PUT')).toEqual([]);
  });

  it('retries a move with the same operation id, and the service moves once', async () => {
    const source = createCloudDocSource({ client: () => client, cache: null });
    await source.putDocument({ repositoryId: repo, path: 'docs/retry-me.md', markdown: 'r' });
    const { queryClient, wrapper } = setup({ retry: 1 });
    await loadedList(queryClient);
    const { result } = renderHook(() => useMoveDocument(PROJECT), { wrapper });
    // The first answer is lost on the way back: the move happened, the client saw a network failure.
    requests.length = 0;
    let lost = false;
    intercept = async (request, pass) => {
      const answer = await pass();
      if (request.method === 'PUT' && !lost) {
        lost = true;
        throw new TypeError('network connection lost');
      }
      return answer;
    };
    const onOptimistic = vi.fn();
    await act(() => result.current.mutateAsync({ repositoryId: repo, fromPath: 'docs/retry-me.md', toPath: 'docs/retried.md', onOptimistic }));
    await waitFor(() => expect(result.current.data).toEqual({ path: 'docs/retried.md' }));
    const moves = functionCalls('PUT').map((r) => JSON.parse(r.body).move as { operationId: string });
    expect(moves).toHaveLength(2);
    expect(moves[0].operationId).toMatch(/^[0-9a-f-]{36}$/);
    expect(moves[1].operationId).toBe(moves[0].operationId);
    expect(onOptimistic).toHaveBeenCalledTimes(1);
    expect(await source.fetchDocumentSource(repo, 'docs/retried.md')).toMatchObject({ markdown: 'r' });
  });

  it('refreshes the list once after a burst of moves, and puts a refused move back', async () => {
    const source = createCloudDocSource({ client: () => client, cache: null });
    for (const name of ['one', 'two', 'three']) await source.putDocument({ repositoryId: repo, path: `docs/burst/${name}.md`, markdown: name });
    const { queryClient, wrapper } = setup();
    await loadedList(queryClient);
    const invalidate = vi.spyOn(queryClient, 'invalidateQueries');
    const { result } = renderHook(() => useMoveDocument(PROJECT), { wrapper });
    await act(() =>
      Promise.all(
        ['one', 'two', 'three'].map((name) =>
          result.current.mutateAsync({ repositoryId: repo, fromPath: `docs/burst/${name}.md`, toPath: `docs/moved-burst/${name}.md` }),
        ),
      ),
    );
    expect(invalidate.mock.calls.filter(([filters]) => JSON.stringify(filters?.queryKey) === JSON.stringify(workKeys.docs(PROJECT)))).toHaveLength(1);
    expect(pathsOf(queryClient)).toEqual(expect.arrayContaining(['docs/moved-burst/one.md', 'docs/moved-burst/two.md', 'docs/moved-burst/three.md']));

    // Onto an existing file: the service refuses, the tree shows the file where it was.
    const before = pathsOf(queryClient);
    const refused = await act(() =>
      result.current.mutateAsync({ repositoryId: repo, fromPath: 'docs/moved-burst/one.md', toPath: 'docs/welcome.md' }).catch((e: unknown) => e),
    );
    expect(refused).toBeInstanceOf(DocumentWriteConflictError);
    expect(pathsOf(queryClient)).toEqual(before);
  });

  it('duplicates a document and shows the copy at once', async () => {
    const { queryClient, wrapper } = setup();
    await loadedList(queryClient);
    const { result } = renderHook(() => useDuplicateDocument(PROJECT), { wrapper });
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    intercept = async (request, pass) => {
      if (request.method === 'PUT') await held;
      return pass();
    };
    act(() => result.current.mutate({ repositoryId: repo, fromPath: 'docs/product/roadmap.md', toPath: 'docs/product/roadmap-copy.md' }));
    await waitFor(() => expect(pathsOf(queryClient)).toContain('docs/product/roadmap-copy.md'));
    const copy = docsOf(queryClient).find((e) => e.path === 'docs/product/roadmap-copy.md')!;
    expect(copy).toMatchObject({ title: 'Roadmap' });
    expect(copy).not.toHaveProperty('identityId');
    release();
    await waitFor(() => expect(result.current.isSuccess).toBe(true));
    const source = createCloudDocSource({ client: () => client, cache: null });
    expect((await source.fetchDocumentSource(repo, 'docs/product/roadmap-copy.md'))?.markdown).toMatch(/^# Roadmap/);
  });

  it('shows a new folder by its marker', async () => {
    const { queryClient, wrapper } = setup();
    await loadedList(queryClient);
    const { result } = renderHook(() => useCreateDocFolder(PROJECT), { wrapper });
    await act(() => result.current.mutateAsync({ repositoryId: repo, path: 'plans/2027' }));
    expect(pathsOf(queryClient)).toContain('docs/plans/2027/.gitkeep');
  });

  it('deletes a document that is already gone without a delete request', async () => {
    const { queryClient, wrapper } = setup();
    await loadedList(queryClient);
    queryClient.setQueryData(workKeys.docs(PROJECT), [...docsOf(queryClient), { path: 'docs/zz-gone.md', title: 'gone', updatedIso: '', gitBlobSha: '' }]);
    const invalidate = vi.spyOn(queryClient, 'invalidateQueries');
    const { result } = renderHook(() => useDeleteDocument(PROJECT), { wrapper });
    await act(() => result.current.mutateAsync({ repositoryId: repo, path: 'docs/zz-gone.md' }));
    expect(functionCalls('DELETE')).toEqual([]);
    expect(functionCalls('GET')).toHaveLength(1);
    expect(invalidate).toHaveBeenCalledWith({ queryKey: workKeys.docs(PROJECT) });
  });

  it('refuses to delete an attachment missing from the cached list, and deletes a listed one by its blob id', async () => {
    const { queryClient, wrapper } = setup();
    const { result } = renderHook(() => useDeleteDocument(PROJECT), { wrapper });
    await act(() => result.current.mutateAsync({ repositoryId: repo, path: 'docs/none.png' }).catch(() => {}));
    await waitFor(() => expect(result.current.error?.message).toBe('attachment sha unavailable: docs/none.png'));

    const source = createCloudDocSource({ client: () => client, cache: null });
    await source.putAttachment({ repositoryId: repo, path: 'docs/delete-me.png', contentBase64: 'AAEC' });
    await loadedList(queryClient);
    const sha = docsOf(queryClient).find((e) => e.path === 'docs/delete-me.png')!.gitBlobSha;
    requests.length = 0;
    await act(() => result.current.mutateAsync({ repositoryId: repo, path: 'docs/delete-me.png' }));
    expect(JSON.parse(functionCalls('DELETE')[0].body)).toMatchObject({ path: 'docs/delete-me.png', sha });
  });

  it('fills the bytes of a merged upload, so a preview needs no download', async () => {
    const source = createCloudDocSource({ client: () => client, cache: null });
    const b64 = (text: string) => btoa(text);
    const base = await source.putAttachment({ repositoryId: repo, path: 'docs/merge.csv', contentBase64: b64('a\nb\nc\n') });
    await source.putAttachment({ repositoryId: repo, path: 'docs/merge.csv', contentBase64: b64('A\nb\nc\n'), sha: base.sha });
    const { queryClient, wrapper } = setup();
    await loadedList(queryClient);
    const { result } = renderHook(() => useUploadAttachment(PROJECT), { wrapper });
    const written = await act(() =>
      result.current.mutateAsync({ repositoryId: repo, path: 'docs/merge.csv', contentBase64: b64('a\nb\nC\n'), sha: base.sha, baseSha: base.sha }),
    );
    expect(written).toMatchObject({ merged: true, content: 'A\nb\nC\n' });
    const bytes = queryClient.getQueryData<DocAttachment>(workKeys.docBlobBytes(PROJECT, written.sha, 'docs/merge.csv'))!;
    expect(new TextDecoder().decode(bytes.bytes)).toBe('A\nb\nC\n');
    expect(docsOf(queryClient).find((e) => e.path === 'docs/merge.csv')?.gitBlobSha).toBe(written.sha);
  });
});

describe('canvases', () => {
  it('leaves the cache and the caller alone when the account changes during a delete', async () => {
    const { queryClient, wrapper } = setup();
    const canvas: DocEntry = { path: 'docs/board.canvas', title: 'board', updatedIso: '', gitBlobSha: '' };
    const rows: CanvasRow[] = [{ id: CANVAS_ID, path: 'docs/board.canvas', updated_at: '' }];
    queryClient.setQueryData(workKeys.docs(PROJECT), [canvas]);
    queryClient.setQueryData(canvasKeys.project(PROJECT), rows);
    const invalidate = vi.spyOn(queryClient, 'invalidateQueries');
    let open!: () => void;
    canvasGate = new Promise((resolve) => (open = resolve));
    canvasCalls.length = 0;
    const { result } = renderHook(() => useDeleteDocument(PROJECT), { wrapper });
    const callbacks = { onSuccess: vi.fn(), onError: vi.fn(), onSettled: vi.fn() };
    act(() => result.current.mutate({ repositoryId: repo, path: 'docs/board.canvas' }, callbacks));
    await waitFor(() => expect(canvasCalls).toHaveLength(1));
    expect(canvasCalls[0]).toMatchObject({ expectedUserId: DEMO_USERS.a.id, docId: CANVAS_ID, generation: 3, revision: 7, operationId: expect.any(String) });
    act(() => authStore.getState().setAuth(sessions.b));
    open();
    await waitFor(() => expect(result.current.isSuccess).toBe(true));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(callbacks.onSuccess).not.toHaveBeenCalled();
    expect(callbacks.onSettled).not.toHaveBeenCalled();
    expect(queryClient.getQueryData(workKeys.docs(PROJECT))).toEqual([canvas]);
    expect(queryClient.getQueryData(canvasKeys.project(PROJECT))).toEqual(rows);
    expect(invalidate).not.toHaveBeenCalled();
  });

  it('removes the canvas from both lists when the same user is still signed in', async () => {
    const { queryClient, wrapper } = setup();
    queryClient.setQueryData(workKeys.docs(PROJECT), [{ path: 'docs/board.canvas', title: 'board', updatedIso: '', gitBlobSha: '' }]);
    queryClient.setQueryData(canvasKeys.project(PROJECT), [{ id: CANVAS_ID, path: 'docs/board.canvas', updated_at: '' }]);
    canvasGate = Promise.resolve();
    const { result } = renderHook(() => useDeleteDocument(PROJECT), { wrapper });
    const onSuccess = vi.fn();
    act(() => result.current.mutate({ repositoryId: repo, path: 'docs/board.canvas' }, { onSuccess }));
    await waitFor(() => expect(onSuccess).toHaveBeenCalled());
    expect(queryClient.getQueryData(workKeys.docs(PROJECT))).toEqual([]);
    expect(queryClient.getQueryData(canvasKeys.project(PROJECT))).toEqual([]);
  });
});
