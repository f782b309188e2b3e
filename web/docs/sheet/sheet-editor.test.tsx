import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import type { SupabaseClient } from '@supabase/supabase-js';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { authStore } from '../../app/auth/auth-store';
import { createCloudClient, setSupabaseClientForTests } from '../../app/cloud/client';
import { LOCAL_CLOUD_CONFIG } from '../../app/cloud/config';
import { bytesToBase64 } from '../../app/desktop/bytes';
import { resetDocSourceForTests, setDocSource, type DocSource } from '../../app/docs/source';
import { TranslationsProvider } from '../../app/i18n/translations-provider';
import { randomId } from '../../app/ids/random-id';
import { memorySessionStorage } from '../../app/testing/loopback';
import { DEMO_PASSWORD, DEMO_USERS, startLocalCloud, type LocalCloud } from '../../app/testing/local-cloud';
import { createCloudDocSource } from '../source/cloud-source';
import { DocSheetEditor, NewSheetEditor } from './DocSheetEditor';

// The sheet editors in the app's providers against the in-process local cloud.

vi.setConfig({ testTimeout: 60_000, hookTimeout: 120_000 });

const PROJECT = '00000000-0000-4000-8000-0000000000c0';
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
  source = createCloudDocSource({ client: () => client, cache: null, fetch: cloud.fetch });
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

const encode = (text: string) => bytesToBase64(new TextEncoder().encode(text));

async function put(path: string, text: string, sha?: string) {
  return source.putAttachment({ repositoryId: repo, path, contentBase64: encode(text), ...(sha !== undefined ? { sha } : {}) });
}

async function stored(path: string): Promise<string | null> {
  const entries = await source.listDocEntries(PROJECT);
  const entry = entries.find((e) => e.path === path);
  if (!entry) return null;
  const file = await source.fetchDocAttachment({ repositoryId: repo, projectId: PROJECT, path, sha: entry.gitBlobSha });
  return file ? new TextDecoder().decode(file.bytes) : null;
}

const cell = (ref: string) => screen.getByLabelText(`Cell ${ref}`) as HTMLInputElement;
const type = (ref: string, value: string) => act(() => fireEvent.change(cell(ref), { target: { value } }));
const status = () => screen.getByTestId('sheet-status').textContent;

/** Opens the sheet and waits until it can be edited: a large file shows its first rows read-only before. */
async function openSheet(path: string) {
  render(<DocSheetEditor projectId={PROJECT} repositoryId={repo} path={path} onClose={() => {}} />, { wrapper: providers() });
  await waitFor(() => expect(cell('A1')).toBeInstanceOf(HTMLInputElement));
}

const unique = (name: string) => `docs/${name}-${randomId().slice(0, 8)}`;

describe('existing sheet', () => {
  it('typing into the spare column widens every row of the written text', async () => {
    const path = `${unique('wide')}.csv`;
    await put(path, 'a,b\n"x,1",y\nz,');
    await openSheet(path);
    expect(cell('A2').value).toBe('x,1');
    expect(cell('B3').value).toBe('');
    await type('C2', 'new "q"');
    await waitFor(() => expect(status()).toBe('Saved'));
    expect(await stored(path)).toBe('a,b,\n"x,1",y,"new ""q"""\nz,,');
  });

  it('shows the first rows of a large file read-only while it reads the rest in slices, then writes it whole with the edit', async () => {
    const path = `${unique('large')}.csv`;
    const body = Array.from({ length: 5_000 }, (_, i) => `"r${i}, quoted",${'y'.repeat(30)},${i}`).join('\n');
    const text = `h1,h2\n${body}\nlast`;
    expect(text.length).toBeGreaterThan(128 * 1024);
    await put(path, text);
    // What the sheet first shows, seen as the page changes (before any later task of the page runs).
    let first: string[] | null = null;
    const watch = new MutationObserver(() => {
      const a2 = screen.queryByLabelText('Cell A2');
      if (a2 && !first) first = [a2.tagName, a2.textContent ?? '', screen.getByRole('grid').getAttribute('aria-readonly') ?? '', status() ?? ''];
    });
    watch.observe(document.body, { childList: true, subtree: true, characterData: true });
    await openSheet(path);
    watch.disconnect();
    expect(first).toEqual(['SPAN', 'r0, quoted', 'true', 'Loading…']);
    expect(screen.getByRole('grid').hasAttribute('aria-readonly')).toBe(false);
    expect(status()).toBe('Saved');
    expect(cell('A2').value).toBe('r0, quoted');
    expect(cell('C1').value).toBe('');
    await type('A1', 'H');
    await waitFor(() => expect(status()).toBe('Saved'));
    const written = (await stored(path))!.split('\n');
    expect(written).toHaveLength(5_002);
    expect(written[0]).toBe('H,h2,');
    expect(written[1]).toBe(`"r0, quoted",${'y'.repeat(30)},0`);
    expect(written[5_001]).toBe('last,,');
  });

  it('writes a tab-separated file with tabs', async () => {
    const path = `${unique('tabs')}.TSV`;
    await put(path, 'a\tb');
    await openSheet(path);
    await type('A2', 'c,d');
    await waitFor(() => expect(status()).toBe('Saved'));
    expect(await stored(path)).toBe('a\tb\nc,d\t');
  });

  it('merges a stale save that does not overlap and shows the merged text', async () => {
    const path = `${unique('merge')}.csv`;
    const first = await put(path, 'h1,h2\nr1,a\nr2,b\nr3,c');
    await openSheet(path);
    await put(path, 'h1,h2\nr1,SERVER\nr2,b\nr3,c', first.sha);
    await type('B4', 'MINE');
    await waitFor(() => expect(status()).toBe('Saved'));
    expect(await stored(path)).toBe('h1,h2\nr1,SERVER\nr2,b\nr3,MINE');
    await waitFor(() => expect(cell('B2').value).toBe('SERVER'));
    expect(cell('B4').value).toBe('MINE');
  });

  describe('overlapping edits', () => {
    async function conflicted(name: string) {
      const path = `${unique(name)}.csv`;
      const first = await put(path, 'k,v\none,1');
      await openSheet(path);
      await put(path, 'k,v\none,THEIRS', first.sha);
      await type('B2', 'MINE');
      await waitFor(() => expect(status()).toBe('Edit conflict'));
      expect(screen.getByTestId('sheet-conflict-ours').textContent).toBe('k,v\none,MINE');
      expect(screen.getByTestId('sheet-conflict-theirs').textContent).toBe('k,v\none,THEIRS');
      return path;
    }

    it('"Keep mine" overwrites the server version', async () => {
      const path = await conflicted('mine');
      await act(() => fireEvent.click(screen.getByRole('button', { name: 'Keep mine' })));
      await waitFor(() => expect(status()).toBe('Saved'));
      expect(screen.queryByTestId('sheet-conflict')).toBeNull();
      expect(await stored(path)).toBe('k,v\none,MINE');
    });

    it('"Take GitHub\'s" shows the server version and writes nothing', async () => {
      const path = await conflicted('theirs');
      await act(() => fireEvent.click(screen.getByRole('button', { name: "Take GitHub's" })));
      await waitFor(() => expect(cell('B2').value).toBe('THEIRS'));
      expect(status()).toBe('Saved');
      expect(await stored(path)).toBe('k,v\none,THEIRS');
      // Editing goes on from the server's version.
      await type('A3', 'more');
      await waitFor(() => expect(status()).toBe('Saved'));
      expect(await stored(path)).toBe('k,v\none,THEIRS\nmore,');
    });

    it('"Keep both" writes mine to the next free copy name and shows the server version', async () => {
      const path = await conflicted('both');
      const base = path.slice(0, -'.csv'.length);
      // Taken after the editor cached the list: the copy must not overwrite it.
      await put(`${base}-conflict-copy.csv`, 'someone else');
      await act(() => fireEvent.click(screen.getByRole('button', { name: 'Keep both (save mine as a copy)' })));
      await waitFor(() => expect(cell('B2').value).toBe('THEIRS'));
      expect(screen.queryByTestId('sheet-conflict')).toBeNull();
      expect(await stored(`${base}-conflict-copy.csv`)).toBe('someone else');
      expect(await stored(`${base}-conflict-copy-2.csv`)).toBe('k,v\none,MINE');
      expect(await stored(path)).toBe('k,v\none,THEIRS');
    });
  });

  it('deleting rows and columns writes the smaller grid', async () => {
    const path = `${unique('delete')}.csv`;
    await put(path, 'a,b,c\nd,e,f');
    await openSheet(path);
    await act(() => fireEvent.click(screen.getByRole('button', { name: 'Delete column B' })));
    await act(() => fireEvent.click(screen.getByRole('button', { name: 'Delete row 1' })));
    expect(screen.queryByRole('button', { name: /Delete row/ })).toBeNull();
    await waitFor(() => expect(status()).toBe('Saved'));
    expect(await stored(path)).toBe('d,f');
  });

  it('names cells by column and row, the 27th column AA', async () => {
    const path = `${unique('names')}.csv`;
    await put(path, Array.from({ length: 27 }, (_, i) => `c${i}`).join(','));
    await openSheet(path);
    expect(cell('B1').value).toBe('c1');
    expect(cell('AA1').value).toBe('c26');
    expect(cell('AB2').value).toBe('');
  });

  it('says so when the sheet does not exist', async () => {
    render(<DocSheetEditor projectId={PROJECT} repositoryId={repo} path="docs/never-there.csv" onClose={() => {}} />, { wrapper: providers() });
    await screen.findByText('Could not load this sheet.', undefined);
  });
});

describe('new sheet', () => {
  it('writes to the folder\'s Untitled.csv at the first change, then numbers the next', async () => {
    const folder = `x${randomId().slice(0, 6)}`;
    const created = vi.fn();
    render(<NewSheetEditor projectId={PROJECT} repositoryId={repo} folder={folder} onCreated={created} onClose={() => {}} />, { wrapper: providers() });
    await waitFor(() => expect(cell('A1')).toBeTruthy());
    await type('A1', 'hello');
    await type('A1', '');
    // Back to the empty grid: nothing to write.
    expect(status()).not.toBe('Saving…');
    await type('B2', 'v');
    await waitFor(() => expect(created).toHaveBeenCalledWith(`docs/${folder}/Untitled.csv`));
    expect(await stored(`docs/${folder}/Untitled.csv`)).toBe(',,\n,v,\n,,');
    cleanup();

    const second = vi.fn();
    render(<NewSheetEditor projectId={PROJECT} repositoryId={repo} folder={folder} onCreated={second} onClose={() => {}} />, { wrapper: providers() });
    await waitFor(() => expect(screen.getByRole('heading').textContent).toBe(`docs / ${folder} / Untitled-1.csv`));
    await type('A1', 'x');
    await waitFor(() => expect(second).toHaveBeenCalledWith(`docs/${folder}/Untitled-1.csv`));
  });
});
