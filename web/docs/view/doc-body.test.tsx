import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, render, renderHook, waitFor } from '@testing-library/react';
import type { SupabaseClient } from '@supabase/supabase-js';
import { useState } from 'react';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { authStore } from '../../app/auth/auth-store';
import { setSupabaseClientForTests } from '../../app/cloud/client';
import { registerDocSourceKinds, resetDocSourceForTests, setDocSource } from '../../app/docs/source';
import { TranslationsProvider } from '../../app/i18n/translations-provider';
import { DEMO_USERS, signedInClient, startLocalCloud, type LocalCloud } from '../../app/testing/local-cloud';
import { CONTENT_TEXT } from '../collab/codecs';
import { takeWarmDocSession, warmSessionKey } from '../collab/durable';
import { createCollabPair, destroyCollabPair, type CollabPair } from '../collab/provider';
import { useDocCollab, type RemoteCaret } from '../collab/use-doc-collab';
import { useDurableDoc, useDurableSeed } from '../collab/use-durable';
import { createCloudDocSource } from '../source/cloud-source';
import { DocBody } from './DocBody';
import { pageProjectionText } from './live-view';
import { loadMarkdownPlugins } from './MarkdownView';
import { groupCaretsBySection } from './SectionCaretMarkers';


let cloud: LocalCloud;
let a: SupabaseClient;
let b: SupabaseClient;
/** The teammate again, in a second window. */
let b2: SupabaseClient;
let project: string;
let repo: string;

beforeAll(async () => {
  cloud = await startLocalCloud();
  a = await signedInClient(cloud, DEMO_USERS.a.email);
  b = await signedInClient(cloud, DEMO_USERS.b.email);
  b2 = await signedInClient(cloud, DEMO_USERS.b.email);
  const { data } = await a.auth.getSession();
  authStore.getState().setAuth(data.session!);
  setSupabaseClientForTests(a);
  setDocSource(createCloudDocSource({ client: () => a, cache: null, fetch: cloud.fetch }));
  const row = (await cloud.db.query<{ id: string; project_id: string }>(`select id, project_id from public.repository where name = 'demo-docs'`)).rows[0];
  repo = row.id;
  project = row.project_id;
  await loadMarkdownPlugins();
}, 180_000);

afterAll(async () => {
  await a?.removeAllChannels();
  await b?.removeAllChannels();
  await b2?.removeAllChannels();
  setSupabaseClientForTests(null);
  resetDocSourceForTests();
  authStore.getState().reset();
  await cloud?.close();
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

async function putDoc(path: string, markdown: string): Promise<string> {
  const { data, error } = await a.functions.invoke('document', { method: 'PUT', body: { repositoryId: repo, path, markdown } });
  if (error) throw error;
  return (data as { result: { sha: string } }).result.sha;
}

function showBody(repositoryId: string, path: string, markdown: string, sha: string, onText: (text: string) => void) {
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={queryClient}>
      <TranslationsProvider>
        <DocBody projectId={project} repositoryId={repositoryId} path={path} fallbackMarkdown={markdown} seedSha={sha} onText={onText} />
      </TranslationsProvider>
    </QueryClientProvider>,
  );
}

/** A teammate's collaborative editor, wired as the editor wires it, on the teammate's own client. */
function useTeammateEditor(client: SupabaseClient, path: string, markdown: string, sha: string, name: string) {
  const [collab] = useState<CollabPair>(() => createCollabPair());
  const durable = useDurableDoc({ projectId: project, repositoryId: repo, path, baseline: { markdown, blobSha: sha }, guarded: true, client });
  const live = useDocCollab({
    repositoryId: repo,
    path,
    self: { name, color: '#f59e42' },
    editing: true,
    collab,
    authoritative: true,
    durableDocId: durable.yjsDocId,
    onLocalUpdate: durable.persistLocalUpdate,
    onDurableUpdate: (metadata, apply) => {
      durable.setSnapshotMetadata(metadata);
      apply();
    },
    client,
  });
  const seed = useDurableSeed({
    collab,
    yjsDocId: durable.yjsDocId,
    initialPersisted: durable.initialPersisted,
    fallbackMarkdown: markdown,
    seedKey: sha,
    persistSeed: durable.persistLocalUpdate,
    onSnapshot: durable.setSnapshotMetadata,
    sync: live.sync,
    client,
  });
  return { collab, seed, live };
}

/** Puts the teammate's caret at `index` of the shared text. */
function placeCaret(collab: CollabPair, name: string, index: number): void {
  const text = collab.doc.getText(CONTENT_TEXT);
  const position = Y.relativePositionToJSON(Y.createRelativePositionFromTypeIndex(text, index));
  collab.awareness.setLocalState({ user: { name, color: '#f59e42' }, cursor: { anchor: position, head: position } });
}

describe('DocBody', () => {
  it('a cloud document follows a teammate live, with a badge per typist beside their section', async () => {
    const path = `docs/live-${Date.now()}.md`;
    const markdown = '# Intro\n\nHello there\n\n## Details\n\nMore text\n';
    const sha = await putDoc(path, markdown);
    const reported: string[] = [];
    const view = showBody(repo, path, markdown, sha, (text) => reported.push(text));
    const body = view.container.querySelector<HTMLElement>('[data-slot="doc-body"]')!;
    await waitFor(() => expect(body.dataset.live).toBe('yes'));
    expect(body.querySelector('h1')?.id).toBe('intro');

    const one = renderHook(() => useTeammateEditor(b, path, markdown, sha, 'Team Mate'));
    const two = renderHook(() => useTeammateEditor(b2, path, markdown, sha, 'Second Mate'));
    await waitFor(() => expect(one.result.current.seed.ready && two.result.current.seed.ready).toBe(true));
    await waitFor(() => expect(one.result.current.live.sync.healthy && two.result.current.live.sync.healthy).toBe(true));

    const at = markdown.indexOf('Hello there') + 'Hello there'.length;
    act(() => {
      one.result.current.collab.doc.getText(CONTENT_TEXT).insert(at, ', live edit');
    });
    await waitFor(() => expect(body.textContent).toContain('Hello there, live edit'));
    expect(reported.at(-1)).toBe(markdown.replace('Hello there', 'Hello there, live edit'));

    act(() => {
      placeCaret(one.result.current.collab, 'Team Mate', at);
      placeCaret(two.result.current.collab, 'Second Mate', at + 3);
    });
    const row = await waitFor(() => {
      const found = body.querySelector<HTMLElement>('[data-slot="section-carets"][data-anchor="intro"]');
      expect(found?.querySelectorAll('[data-slot="caret-badge"]')).toHaveLength(2);
      return found!;
    });
    const titles = [...row.querySelectorAll('[data-slot="caret-badge"]')].map((badge) => badge.getAttribute('title')).sort();
    expect(titles).toEqual(['Second Mate is editing here', 'Team Mate is editing here']);
    expect(row.textContent?.split('').sort()).toEqual(['S', 'T']);

    // A caret moved into the next section takes its badge there.
    act(() => placeCaret(two.result.current.collab, 'Second Mate', one.result.current.collab.doc.getText(CONTENT_TEXT).toString().indexOf('More text')));
    await waitFor(() => expect(body.querySelector('[data-slot="section-carets"][data-anchor="details"] [title="Second Mate is editing here"]')).not.toBeNull());

    // Leaving hands the durable id to the editor that opens next.
    view.unmount();
    const warm = takeWarmDocSession(warmSessionKey(project, repo, path));
    expect(warm?.docId).toBeTruthy();
    one.unmount();
    two.unmount();
    destroyCollabPair(one.result.current.collab);
    destroyCollabPair(two.result.current.collab);
  });

  it('a local vault document shows and reports the working text, front matter removed', async () => {
    const localRepo = '00000000-0000-4000-8000-00000000aa01';
    registerDocSourceKinds({ repos: [[localRepo, 'local']] });
    const reported: string[] = [];
    const markdown = '---\ntags: [a]\n---\n# Local note\n\nFrom disk\n';
    const view = showBody(localRepo, 'docs/local.md', markdown, '', (text) => reported.push(text));
    await waitFor(() => expect(view.container.querySelector('h1')?.textContent).toBe('Local note'));
    expect(view.container.textContent).not.toContain('tags:');
    expect(reported).toEqual([markdown]);
    expect(view.container.querySelector('[data-slot="doc-body"]')?.getAttribute('data-live')).toBe('no');
  });
});

describe('presence of a local vault document', () => {
  it('the reader joins the document\'s presence and reports a teammate viewing it', async () => {
    const path = `docs/local-presence-${Date.now()}.md`;
    registerDocSourceKinds({ repos: [[repo, 'local']] });
    try {
      const seen: string[][] = [];
      const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
      const view = render(
        <QueryClientProvider client={queryClient}>
          <TranslationsProvider>
            <DocBody projectId={project} repositoryId={repo} path={path} fallbackMarkdown={'# Shared\n'} seedSha="" onPeers={(peers) => seen.push(peers.map((peer) => peer.name))} />
          </TranslationsProvider>
        </QueryClientProvider>,
      );
      const mate = renderHook(() => useDocCollab({ repositoryId: repo, path, self: { name: 'Team Mate', color: '#f59e42' }, editing: false, client: b }));
      await waitFor(() => expect(seen.at(-1)).toEqual(['Team Mate']));
      await waitFor(() => expect(mate.result.current.peers.length).toBe(1));
      mate.unmount();
      view.unmount();
    } finally {
      registerDocSourceKinds({ repos: [[repo, 'cloud']] });
    }
  });
});

describe('caret groups and the page projection', () => {
  const caret = (clientId: number, head: number): RemoteCaret => ({ clientId, name: `m${clientId}`, color: '#000', head });
  it('groups carets by the section heading before them', () => {
    const text = 'lead\n# Intro\nbody\n## Intro\nmore\n```\n# not a heading\n```\n';
    const groups = groupCaretsBySection(text, [caret(1, 0), caret(2, 14), caret(3, text.indexOf('more')), caret(4, text.indexOf('not a'))]);
    expect(groups.map((g) => [g.anchor, g.carets.map((c) => c.clientId)])).toEqual([
      [null, [1]],
      ['intro', [2]],
      ['intro-1', [3, 4]],
    ]);
  });

  it.each([
    [{ editing: true, activePath: 'docs/a.md', reportedPath: 'docs/a.md', reportedText: 'live' }, 'body'],
    [{ editing: false, activePath: 'docs/a.md', reportedPath: 'docs/a.md', reportedText: 'live' }, 'live'],
    [{ editing: false, activePath: 'docs/a.md', reportedPath: 'docs/a.md', reportedText: '' }, ''],
    [{ editing: false, activePath: 'docs/b.md', reportedPath: 'docs/a.md', reportedText: 'live' }, 'body'],
    [{ editing: false, activePath: 'docs/a.md', reportedPath: null, reportedText: null }, 'body'],
  ])('%j → %s', (input, expected) => {
    expect(pageProjectionText({ ...input, projectionBody: 'body' })).toBe(expected);
  });
});
