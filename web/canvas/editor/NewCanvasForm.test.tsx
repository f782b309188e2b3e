// @vitest-environment node
import '../../app/testing/dom-in-node';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { IntlProvider } from 'use-intl';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { authStore } from '../../app/auth/auth-store';
import { setSupabaseClientForTests, type CloudClient } from '../../app/cloud/client';
import { lookupCanvasSnapshot } from '../../app/canvas/service';
import { canvasKeys } from '../../app/docs/queries';
import { DEMO_USERS, signedInClient, startLocalCloud, type LocalCloud } from '../../app/testing/local-cloud';
import en from '../../i18n/web/en.json';
import { NewCanvasForm, newCanvasPath, pendingCanvasFor } from './NewCanvasForm';

// The new-canvas form: where the file goes, the ids a retry reuses, and a creation against the
// in-process cloud that the documents page is then told about.

vi.setConfig({ testTimeout: 30_000, hookTimeout: 120_000 });

describe('the new canvas path', () => {
  it.each([
    ['team', 'Plan: Q3?', 'docs/team/Plan Q3.canvas'],
    ['', 'Board', 'docs/Board.canvas'],
    ['a/b/', '  ..Sketch  ', 'docs/a/b/Sketch.canvas'],
    ['', '???', 'docs/Untitled.canvas'],
  ])('in %j, %j becomes %s', (folder, name, path) => {
    expect(newCanvasPath(folder, name)).toBe(path);
  });

  it('keeps the ids while the path stays the same and makes new ones for another path', () => {
    let n = 0;
    const next = () => `id-${(n += 1)}`;
    const first = pendingCanvasFor(null, 'docs/A.canvas', next);
    expect(pendingCanvasFor(first, 'docs/A.canvas', next)).toBe(first);
    const other = pendingCanvasFor(first, 'docs/B.canvas', next);
    expect(other).toEqual({ path: 'docs/B.canvas', docId: 'id-3', operationId: 'id-4' });
  });
});

describe('creating a canvas', () => {
  let cloud: LocalCloud;
  let demo: CloudClient;
  let repositoryId: string;
  let projectId: string;

  beforeAll(async () => {
    cloud = await startLocalCloud();
    demo = await signedInClient(cloud, DEMO_USERS.a.email);
    setSupabaseClientForTests(demo);
    authStore.getState().setAuth((await demo.auth.getSession()).data.session);
    const row = (await cloud.db.query<{ id: string; project_id: string }>(`select id, project_id from public.repository where name = 'demo-docs'`)).rows[0];
    repositoryId = row.id;
    projectId = row.project_id;
  });
  afterEach(cleanup);
  afterAll(async () => {
    authStore.getState().reset();
    setSupabaseClientForTests(null);
    await cloud?.close();
  });

  function show(onCreated: (path: string) => void, repository = repositoryId, client = new QueryClient()) {
    return render(
      <QueryClientProvider client={client}>
        <IntlProvider locale="en" messages={en}>
          <NewCanvasForm projectId={projectId} repositoryId={repository} folder="team" onCreated={onCreated} onClose={() => {}} />
        </IntlProvider>
      </QueryClientProvider>,
    );
  }

  it('is disabled for a blank name, creates an empty canvas in the folder and reports its path', async () => {
    const created = vi.fn();
    show(created);
    const submit = screen.getByRole('button', { name: en.Canvas.create });
    expect(submit).toHaveProperty('disabled', true);
    fireEvent.change(screen.getByLabelText(en.Canvas.name), { target: { value: 'Plan: Q3?' } });
    fireEvent.click(submit);
    await waitFor(() => expect(created).toHaveBeenCalledWith('docs/team/Plan Q3.canvas'));
    const snapshot = await lookupCanvasSnapshot(repositoryId, 'docs/team/Plan Q3.canvas');
    expect(snapshot.canvas).toEqual({ nodes: [], edges: [] });
  });

  it('shows the error when the canvas cannot be created and opens nothing', async () => {
    const created = vi.fn();
    show(created, '00000000-0000-4000-8000-00000000dead');
    fireEvent.change(screen.getByLabelText(en.Canvas.name), { target: { value: 'Nowhere' } });
    fireEvent.click(screen.getByRole('button', { name: en.Canvas.create }));
    await screen.findByText(en.Canvas.createError);
    expect(created).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: en.Canvas.create })).toHaveProperty('disabled', false);
  });
  it('marks the canvas list stale, and opens nothing when the user changed while the canvas was made', async () => {
    const created = vi.fn();
    const client = new QueryClient();
    client.setQueryData(canvasKeys.project(projectId), []);
    show(created, repositoryId, client);
    fireEvent.change(screen.getByLabelText(en.Canvas.name), { target: { value: 'Signed out meanwhile' } });
    fireEvent.click(screen.getByRole('button', { name: en.Canvas.create }));
    const session = authStore.getState().session;
    act(() => authStore.getState().reset());
    try {
      await waitFor(async () => expect((await lookupCanvasSnapshot(repositoryId, 'docs/team/Signed out meanwhile.canvas')).canvas).toEqual({ nodes: [], edges: [] }));
      await waitFor(() => expect(client.getQueryState(canvasKeys.project(projectId))?.isInvalidated).toBe(true));
      expect(created).not.toHaveBeenCalled();
    } finally {
      act(() => authStore.getState().setAuth(session));
    }
  });
});
