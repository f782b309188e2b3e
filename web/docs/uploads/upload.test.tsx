import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, renderHook, waitFor } from '@testing-library/react';
import type { SupabaseClient } from '@supabase/supabase-js';
import type { ReactNode } from 'react';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { authStore } from '../../app/auth/auth-store';
import { createCloudClient, setSupabaseClientForTests } from '../../app/cloud/client';
import { LOCAL_CLOUD_CONFIG } from '../../app/cloud/config';
import { MAX_UPLOAD_BYTES } from '../../app/docs/paths';
import { getDocSource, resetDocSourceForTests, setDocSource } from '../../app/docs/source';
import { TranslationsProvider } from '../../app/i18n/translations-provider';
import { memorySessionStorage } from '../../app/testing/loopback';
import { DEMO_PASSWORD, DEMO_USERS, startLocalCloud, type LocalCloud } from '../../app/testing/local-cloud';
import { toastStore } from '../../app/ui/toast';
import { createCloudDocSource } from '../source/cloud-source';
import { planUpload } from './plan';
import { useDocFileUpload, useDocUploadPicker } from './upload';

const PROJECT = '00000000-0000-4000-8000-0000000000c0';

describe('planUpload', () => {
  it('rejects too large and unknown files and numbers names within the batch', () => {
    const plan = planUpload(
      [
        { name: 'big.pdf', size: MAX_UPLOAD_BYTES + 1 },
        { name: 'limit.pdf', size: MAX_UPLOAD_BYTES },
        { name: 'README', size: 10 },
        { name: 'a.png', size: 1 },
        { name: 'a.png', size: 2 },
        { name: 'A.PNG', size: 3 },
      ],
      'img',
      ['docs/img/a.png'],
    );
    expect(plan).toEqual({
      entries: [
        { name: 'limit.pdf', path: 'docs/img/limit.pdf' },
        { name: 'a.png', path: 'docs/img/a-1.png' },
        { name: 'a.png', path: 'docs/img/a-2.png' },
        { name: 'A.PNG', path: 'docs/img/A-3.PNG' },
      ],
      rejected: [
        { name: 'big.pdf', reason: 'too-large' },
        { name: 'README', reason: 'unsupported' },
      ],
    });
  });

  it('uploads to the top level without a folder', () => {
    expect(planUpload([{ name: 'x.csv', size: 1 }], '', []).entries).toEqual([{ name: 'x.csv', path: 'docs/x.csv' }]);
  });
});

let cloud: LocalCloud;
let client: SupabaseClient;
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
  setDocSource(createCloudDocSource({ client: () => client, cache: null, fetch: cloud.fetch }));
  repo = (await cloud.db.query<{ id: string }>(`select id from public.repository where name = 'demo-docs'`)).rows[0].id;
}, 180_000);

afterAll(async () => {
  setSupabaseClientForTests(null);
  resetDocSourceForTests();
  await cloud.close();
});
afterEach(() => cleanup());

function wrapper({ children }: { children: ReactNode }) {
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false }, mutations: { retry: 0 } } });
  return (
    <QueryClientProvider client={queryClient}>
      <TranslationsProvider>{children}</TranslationsProvider>
    </QueryClientProvider>
  );
}

const file = (name: string, text: string) => new File([text], name, { type: 'application/octet-stream' });

async function contentOf(path: string): Promise<string | null> {
  const entry = (await getDocSource().listDocEntries(PROJECT)).find((e) => e.path === path);
  if (!entry) return null;
  const attachment = await getDocSource().fetchDocAttachment({ projectId: PROJECT, repositoryId: repo, path, sha: entry.gitBlobSha });
  return attachment ? new TextDecoder().decode(attachment.bytes) : null;
}

describe('uploading files', () => {
  it('uploads the accepted files one by one, each with its own content, and tells of the rest', async () => {
    await getDocSource().putAttachment({ repositoryId: repo, path: 'docs/up/a.png', contentBase64: btoa('original') });
    const toasts: [string, string][] = [];
    const show = vi.spyOn(toastStore.getState(), 'show').mockImplementation((message, variant = 'success') => void toasts.push([message, variant]));
    toastStore.setState({ show });
    const big = file('huge.pdf', 'x');
    Object.defineProperty(big, 'size', { value: 26 * 1000 * 1000 + MAX_UPLOAD_BYTES });
    const { result } = renderHook(() => useDocFileUpload(PROJECT), { wrapper });
    await act(() => result.current.uploadFiles([big, file('README', 'r'), file('a.png', 'first ü'), file('a.png', 'second')], repo, 'up', ['docs/up/a.png']));
    expect(toasts).toEqual([
      ['huge.pdf: exceeds the 25 MB limit', 'error'],
      ['README: unsupported file type', 'error'],
      ['Uploaded a.png', 'success'],
      ['Uploaded a.png', 'success'],
    ]);
    expect(await contentOf('docs/up/a.png')).toBe('original');
    expect(await contentOf('docs/up/a-1.png')).toBe('first ü');
    expect(await contentOf('docs/up/a-2.png')).toBe('second');
    expect(result.current.isUploading).toBe(false);
  });

  it('lets the picker take the same file twice in a row', async () => {
    let paths: string[] = (await getDocSource().listDocEntries(PROJECT)).map((e) => e.path);
    const { result } = renderHook(() => useDocUploadPicker(PROJECT), { wrapper });
    const view = render(<>{result.current.input}</>, { wrapper });
    const input = view.container.querySelector('input[type="file"]') as HTMLInputElement;
    const click = vi.spyOn(input, 'click').mockImplementation(() => {});
    const same = file('twice.csv', 'a,b');
    for (let round = 0; round < 2; round += 1) {
      // Opening asks the input for the system dialog; the test then chooses the file on it.
      act(() => result.current.openFor({ repositoryId: repo, folder: '', existingPaths: paths }));
      Object.defineProperty(input, 'files', { value: [same], configurable: true });
      fireEvent.change(input);
      expect(input.value).toBe('');
      await waitFor(async () => expect(await contentOf(round === 0 ? 'docs/twice.csv' : 'docs/twice-1.csv')).toBe('a,b'));
      paths = (await getDocSource().listDocEntries(PROJECT)).map((e) => e.path);
    }
    expect(click).toHaveBeenCalledTimes(2);
  });
});
