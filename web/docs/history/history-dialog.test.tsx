import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { authStore } from '../../app/auth/auth-store';
import { setSupabaseClientForTests } from '../../app/cloud/client';
import { getDocSource, resetDocSourceForTests, setDocSource } from '../../app/docs/source';
import { TranslationsProvider } from '../../app/i18n/translations-provider';
import { DEMO_USERS, signedInClient, startLocalCloud, type LocalCloud } from '../../app/testing/local-cloud';
import en from '../../i18n/web/en.json';
import { createCloudDocSource } from '../source/cloud-source';
import { DocHistoryDialog } from './DocHistoryDialog';

const T = en.DocHistory;

let cloud: LocalCloud;
let client: SupabaseClient;
let project: string;
let repo: string;

beforeAll(async () => {
  cloud = await startLocalCloud();
  client = await signedInClient(cloud, DEMO_USERS.a.email);
  const { data } = await client.auth.getSession();
  authStore.getState().setAuth(data.session!);
  setSupabaseClientForTests(client);
  setDocSource(createCloudDocSource({ client: () => client, cache: null, fetch: cloud.fetch }));
  const row = (await cloud.db.query<{ id: string; project_id: string }>(`select id, project_id from public.repository where name = 'demo-docs'`)).rows[0];
  repo = row.id;
  project = row.project_id;
}, 180_000);

afterAll(async () => {
  setSupabaseClientForTests(null);
  resetDocSourceForTests();
  authStore.getState().reset();
  await cloud.close();
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function open(path: string) {
  const onOpenChange = vi.fn();
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false }, mutations: { retry: 0 } } });
  render(
    <QueryClientProvider client={queryClient}>
      <TranslationsProvider>
        <DocHistoryDialog open onOpenChange={onOpenChange} projectId={project} repositoryId={repo} path={path} />
      </TranslationsProvider>
    </QueryClientProvider>,
  );
  return { onOpenChange, dialog: screen.getByRole('dialog') };
}

/** Writes the versions one after another through the app's write; answers the last blob id. */
async function writeVersions(path: string, versions: string[]): Promise<string> {
  let sha: string | undefined = '';
  for (const markdown of versions) sha = (await getDocSource().putDocument({ repositoryId: repo, path, markdown, sha })).sha;
  return sha!;
}


describe('DocHistoryDialog', () => {
  it('tells app edits from git commits, newest first', async () => {
    const path = `docs/history-${Date.now()}.md`;
    await writeVersions(path, ['# One\n', '# One\n\nTwo\n']);
    const { dialog } = open(path);
    const rows = await waitFor(() => {
      const found = dialog.querySelectorAll('[data-slot="history-entry"]');
      expect(found).toHaveLength(2);
      return [...found];
    });
    expect(rows.map((row) => row.querySelector('[data-slot="history-editor"]')?.textContent)).toEqual(['Demo User', 'Demo User']);
    expect(dialog.querySelector('[data-slot="history-git"]')).toBeNull();
    expect(rows[0].textContent).toMatch(/· \d{4}-\d{2}-\d{2} ·[0-9a-f]{7}$/);
    cleanup();

    const seeded = open('docs/welcome.md').dialog;
    const badge = await within(seeded).findByText(T.viaGit);
    expect(badge.getAttribute('title')).toBe(T.viaGitHint);
    expect(seeded.querySelector('[data-slot="history-editor"]')?.textContent).toBe('Vexlor Demo');
    expect(within(seeded).getByText(T.selectHint)).toBeTruthy();
    expect(within(seeded).queryByRole('button', { name: T.restore })).toBeNull();
  });

  it('shows the change since a chosen version and restores it as a new version', async () => {
    const path = `docs/restore-${Date.now()}.md`;
    await writeVersions(path, ['a\nb\n', 'a\nc\n']);
    const { dialog, onOpenChange } = open(path);
    const rows = await waitFor(() => {
      const found = dialog.querySelectorAll<HTMLElement>('[data-slot="history-entry"]');
      expect(found).toHaveLength(2);
      return found;
    });
    fireEvent.click(rows[1]);
    await within(dialog).findByText(T.diffCaption);
    const lines = [...dialog.querySelectorAll('[data-slot="history-diff"] > div')].map((line) => line.textContent);
    expect(lines).toEqual(['  a', '- b', '+ c', '  ']);
    const restore = within(dialog).getByRole('button', { name: T.restore });
    await waitFor(() => expect((restore as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(restore);
    await waitFor(() => expect(onOpenChange).toHaveBeenCalledWith(false));
    const now = await getDocSource().fetchDocumentSource(repo, path);
    expect(now?.markdown).toBe('a\nb\n');
    expect(await getDocSource().fetchDocHistory(repo, path)).toHaveLength(3);
  });

  it('a restore over a version saved meanwhile fails as a conflict and changes nothing', async () => {
    const path = `docs/conflict-${Date.now()}.md`;
    const sha = await writeVersions(path, ['first\n', 'second\n']);
    const { dialog, onOpenChange } = open(path);
    const rows = await waitFor(() => {
      const found = dialog.querySelectorAll<HTMLElement>('[data-slot="history-entry"]');
      expect(found).toHaveLength(2);
      return found;
    });
    fireEvent.click(rows[1]);
    await within(dialog).findByText(T.diffCaption);
    // Someone else saves after the dialog read the current version.
    const teammate = await signedInClient(cloud, DEMO_USERS.b.email);
    const other = createCloudDocSource({ client: () => teammate, cache: null, fetch: cloud.fetch });
    await other.putDocument({ repositoryId: repo, path, markdown: 'third\n', sha });
    const restore = within(dialog).getByRole('button', { name: T.restore });
    await waitFor(() => expect((restore as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(restore);
    await within(dialog).findByRole('alert');
    expect(onOpenChange).not.toHaveBeenCalledWith(false);
    expect((await getDocSource().fetchDocumentSource(repo, path))?.markdown).toBe('third\n');
    await teammate.auth.signOut();
  });

  it('a document without commits has no history', async () => {
    const { dialog } = open(`docs/never-written-${Date.now()}.md`);
    await within(dialog).findByText(T.empty);
  });
});
