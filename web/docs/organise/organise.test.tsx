import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, renderHook, screen, waitFor } from '@testing-library/react';
import type { SupabaseClient } from '@supabase/supabase-js';
import type { ReactNode } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { authStore } from '../../app/auth/auth-store';
import { createCloudClient, setSupabaseClientForTests } from '../../app/cloud/client';
import { LOCAL_CLOUD_CONFIG } from '../../app/cloud/config';
import { getDocSource, resetDocSourceForTests, setDocSource } from '../../app/docs/source';
import { TranslationsProvider } from '../../app/i18n/translations-provider';
import { memorySessionStorage } from '../../app/testing/loopback';
import { DEMO_PASSWORD, DEMO_USERS, startLocalCloud, type LocalCloud } from '../../app/testing/local-cloud';
import { toastStore } from '../../app/ui/toast';
import { createCloudDocSource } from '../source/cloud-source';
import { RenameDocDialog, RenameFolderDialog } from './dialogs';
import { withImpliedFolders } from './implied-folders';
import { useFolderRename, useTreeMove, type OrganiseContext } from './moves';
import { DocRowActions } from './row-actions';

const PROJECT = '00000000-0000-4000-8000-0000000000c0';

describe('withImpliedFolders', () => {
  it('adds marker-only folders and their ancestors at their sorted places', () => {
    const rows = [
      { path: 'a.md', name: 'a.md', kind: 'file' as const, depth: 0 },
      { path: 'z.md', name: 'z.md', kind: 'file' as const, depth: 0 },
    ];
    expect(withImpliedFolders(rows, ['x/y']).map((r) => [r.path, r.name, r.depth])).toEqual([
      ['a.md', 'a.md', 0],
      ['x', 'x/', 0],
      ['x/y', 'y/', 1],
      ['z.md', 'z.md', 0],
    ]);
    const copy = withImpliedFolders(rows, []);
    expect(copy).toEqual(rows);
    expect(copy).not.toBe(rows);
  });
});

let cloud: LocalCloud;
let client: SupabaseClient;
let repo: string;
let failMoves = false;
const toasts: [string, string][] = [];

beforeAll(async () => {
  cloud = await startLocalCloud();
  const fetcher: typeof fetch = async (input, init) => {
    const request = new Request(input, init);
    if (failMoves && request.method === 'PUT' && request.url.includes('/functions/v1/document') && (await request.clone().text()).includes('"move"')) {
      return new Response(JSON.stringify({ error: 'disk full' }), { status: 500, headers: { 'content-type': 'application/json' } });
    }
    return cloud.fetch(request);
  };
  client = createCloudClient(
    { url: LOCAL_CLOUD_CONFIG.url, publishableKey: cloud.settings.publishableKey },
    { storage: memorySessionStorage(), fetch: fetcher, webSocket: cloud.WebSocket },
  );
  const { data, error } = await client.auth.signInWithPassword({ email: DEMO_USERS.a.email, password: DEMO_PASSWORD });
  if (error) throw error;
  authStore.getState().setAuth(data.session!);
  setSupabaseClientForTests(client);
  setDocSource(createCloudDocSource({ client: () => client, cache: null, fetch: fetcher }));
  repo = (await cloud.db.query<{ id: string }>(`select id from public.repository where name = 'demo-docs'`)).rows[0].id;
  for (const path of ['docs/a/b/note.md', 'docs/open.md', 'docs/pics/pic.png']) {
    if (path.endsWith('.md')) await getDocSource().putDocument({ repositoryId: repo, path, markdown: `# ${path}\n` });
    else await getDocSource().putAttachment({ repositoryId: repo, path, contentBase64: 'AAEC' });
  }
}, 180_000);

afterAll(async () => {
  setSupabaseClientForTests(null);
  resetDocSourceForTests();
  await cloud.close();
});

beforeEach(() => {
  failMoves = false;
  toasts.length = 0;
  toastStore.setState({ show: (message: string, variant: 'success' | 'error' = 'success') => void toasts.push([message, variant]) });
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function Providers({ children }: { children: ReactNode }) {
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false }, mutations: { retry: 0 } } });
  return (
    <QueryClientProvider client={queryClient}>
      <TranslationsProvider>{children}</TranslationsProvider>
    </QueryClientProvider>
  );
}

const paths = async () => (await getDocSource().listDocEntries(PROJECT)).map((e) => e.path);

describe('rename dialog', () => {
  function renderRename(path: string, existing: string[]) {
    const onRename = vi.fn();
    render(
      <Providers>
        <RenameDocDialog open onOpenChange={() => {}} path={path} existingPaths={existing} onRename={onRename} />
      </Providers>,
    );
    return { onRename, field: screen.getByRole('textbox', { name: 'New name' }) as HTMLInputElement, submit: () => screen.getByRole('button', { name: 'Rename' }) as HTMLButtonElement };
  }

  it('starts with the bare name and keeps "Rename" off for an unchanged one without an error', () => {
    const { field, submit } = renderRename('docs/plan.md', ['docs/plan.md']);
    expect(field.value).toBe('plan');
    expect(submit().disabled).toBe(true);
    fireEvent.change(field, { target: { value: 'plan.md' } });
    expect(submit().disabled).toBe(true);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it.each([
    ["another file's name in other letter case", 'NOTES', 'A document with this name already exists.'],
    ['a forbidden character', 'a/b', "This name can't be used (characters like / \\ : | # ^ [ ] are not allowed)."],
  ])('refuses %s', (_name, value, message) => {
    const { field, submit, onRename } = renderRename('docs/plan.md', ['docs/plan.md', 'docs/notes.md']);
    fireEvent.change(field, { target: { value } });
    expect(screen.getByRole('alert').textContent).toBe(message);
    expect(submit().disabled).toBe(true);
    fireEvent.submit(field.form!);
    expect(onRename).not.toHaveBeenCalled();
  });

  it('renames to a free name on Enter', () => {
    const { field, onRename } = renderRename('docs/.hidden', []);
    expect(field.value).toBe('.hidden');
    fireEvent.change(field, { target: { value: 'visible' } });
    fireEvent.submit(field.form!);
    expect(onRename).toHaveBeenCalledWith('docs/visible');
  });

  it('refuses a folder name another folder has', () => {
    render(
      <Providers>
        <RenameFolderDialog open onOpenChange={() => {}} folderRel="a/b" existingFolders={['a/b', 'a/C']} onRename={() => {}} />
      </Providers>,
    );
    const field = screen.getByRole('textbox', { name: 'New folder name' });
    expect(screen.queryByRole('alert')).toBeNull();
    fireEvent.change(field, { target: { value: 'c' } });
    expect(screen.getByRole('alert').textContent).toBe('A document with this name already exists.');
  });
});

describe('row actions', () => {
  function renderRow(path: string, onMoved = vi.fn(), existing: string[] = []) {
    render(
      <Providers>
        <DocRowActions
          projectId={PROJECT}
          repositoryId={repo}
          path={path}
          existingPaths={existing}
          folders={['a', 'a/b', 'pics']}
          menuOpen
          onMenuOpenChange={() => {}}
          onMoved={onMoved}
          onDeleted={() => {}}
        />
      </Providers>,
    );
    return onMoved;
  }

  it('offers no copy for attachments', () => {
    renderRow('docs/pics/pic.png');
    expect(screen.getAllByRole('menuitem').map((m) => m.textContent)).toEqual(['Rename', 'Move file to...', 'Delete']);
    cleanup();
    renderRow('docs/open.md');
    expect(screen.getAllByRole('menuitem').map((m) => m.textContent)).toEqual(['Rename', 'Make a copy', 'Move file to...', 'Delete']);
  });

  it('moves a file into a new folder made inside its own', async () => {
    const onMoved = renderRow('docs/a/b/note.md', vi.fn(), await paths());
    fireEvent.click(screen.getByRole('menuitem', { name: 'Move file to...' }));
    const current = screen.getByRole('button', { name: /a\/b.*Current/ }) as HTMLButtonElement;
    expect(current.disabled).toBe(true);
    fireEvent.change(screen.getByRole('textbox', { name: 'Folder name' }), { target: { value: 'c' } });
    fireEvent.click(screen.getByRole('button', { name: 'Move' }));
    await waitFor(() => expect(onMoved).toHaveBeenCalledWith('docs/a/b/c/note.md'));
    await waitFor(() => expect(toasts).toEqual([['Moved to a/b/c/note.md', 'success']]));
    expect(await paths()).toContain('docs/a/b/c/note.md');
  });
});

describe('useTreeMove', () => {
  function setup(ctx: Partial<OrganiseContext> = {}) {
    const onRoute = vi.fn();
    const hook = renderHook(
      () => useTreeMove({ projectId: PROJECT, repositoryId: repo, existingPaths: [], folderRels: ['a', 'a/b', 'pics'], activePath: 'open.md', onRoute, ...ctx }),
      { wrapper: Providers },
    );
    return { onRoute, tree: () => hook.result.current };
  }

  it.each([
    ['a folder onto itself', { path: 'a/b', kind: 'folder' }, 'a/b', false],
    ['a folder into its own subfolder', { path: 'a', kind: 'folder' }, 'a/b', false],
    ['a folder onto its parent', { path: 'a/b', kind: 'folder' }, 'a', false],
    ['a folder elsewhere', { path: 'a/b', kind: 'folder' }, 'pics', true],
    ['a file into its own folder', { path: 'pics/pic.png', kind: 'file' }, 'pics', false],
    ['a file to the top level', { path: 'pics/pic.png', kind: 'file' }, '', true],
  ])('%s', (_name, node, target, allowed) => {
    expect(setup().tree().canDrop(node, target)).toBe(allowed);
  });

  it('follows the open document at once and returns when its move fails', async () => {
    const { onRoute, tree } = setup({ existingPaths: await paths() });
    failMoves = true;
    await act(() => tree().move({ path: 'open.md', kind: 'file' }, 'pics'));
    expect(onRoute.mock.calls).toEqual([['pics/open.md'], ['open.md']]);
    expect(toasts).toHaveLength(1);
    expect(toasts[0][0]).toMatch(/^Action failed: /);
    expect(await paths()).toContain('docs/open.md');
  });

  it('refuses a drop onto a taken name before writing', async () => {
    const { onRoute, tree } = setup({ existingPaths: ['docs/open.md', 'docs/pics/OPEN.md'] });
    await act(() => tree().move({ path: 'open.md', kind: 'file' }, 'pics'));
    expect(onRoute).not.toHaveBeenCalled();
    expect(toasts).toEqual([['A document with this name already exists.', 'error']]);
  });
});

describe('useFolderRename', () => {
  async function seed(folder: string) {
    await getDocSource().putDocument({ repositoryId: repo, path: `docs/${folder}/x.md`, markdown: '# x\n' });
    await getDocSource().putDocument({ repositoryId: repo, path: `docs/${folder}/sub/y.md`, markdown: '# y\n' });
    await getDocSource().putFolder({ repositoryId: repo, path: folder });
    await getDocSource().putFolder({ repositoryId: repo, path: `${folder}/sub` });
  }

  async function rename(folder: string, to: string) {
    const onRoute = vi.fn();
    const existingPaths = await paths();
    const { result } = renderHook(
      () => useFolderRename({ projectId: PROJECT, repositoryId: repo, existingPaths, folderRels: [folder, `${folder}/sub`], activePath: `${folder}/x.md`, onRoute }),
      { wrapper: Providers },
    );
    await act(() => result.current(folder, to));
    return onRoute;
  }

  it('moves every file and folder marker to the new name and follows the open document', async () => {
    await seed('ren');
    const onRoute = await rename('ren', 'done');
    const after = await paths();
    expect(after.filter((p) => p.startsWith('docs/done/')).sort()).toEqual(['docs/done/.gitkeep', 'docs/done/sub/.gitkeep', 'docs/done/sub/y.md', 'docs/done/x.md']);
    expect(after.filter((p) => p.startsWith('docs/ren/'))).toEqual([]);
    expect(onRoute.mock.calls).toEqual([['done/x.md']]);
    expect(toasts).toEqual([]);
  });

  it('stops at a failed move and brings the open document back', async () => {
    await seed('keep');
    failMoves = true;
    const onRoute = await rename('keep', 'lost');
    expect(onRoute.mock.calls.at(-1)).toEqual(['keep/x.md']);
    expect(toasts).toHaveLength(1);
    expect(toasts[0][0]).toMatch(/^Action failed: /);
    expect(await paths()).toEqual(expect.arrayContaining(['docs/keep/x.md', 'docs/keep/sub/y.md']));
  });

  it('refuses a name another folder has before writing', async () => {
    await seed('one');
    await getDocSource().putFolder({ repositoryId: repo, path: 'two' });
    const onRoute = vi.fn();
    const existingPaths = await paths();
    const { result } = renderHook(
      () => useFolderRename({ projectId: PROJECT, repositoryId: repo, existingPaths, folderRels: ['one', 'one/sub', 'two'], activePath: null, onRoute }),
      { wrapper: Providers },
    );
    await act(() => result.current('one', 'two'));
    expect(toasts).toEqual([['A document with this name already exists.', 'error']]);
    expect(await paths()).toContain('docs/one/x.md');
  });
});
