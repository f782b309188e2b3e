import 'fake-indexeddb/auto';
import { cleanup, render, screen, waitFor } from '@testing-library/react';
import { del, set } from 'idb-keyval';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CACHE_OWNER_KEY, QUERY_CACHE_BUSTER, QUERY_CACHE_KEY } from './persisted-cache';

// The session the window's client finds in storage at start (plain browser: local storage).
const SESSION_KEY = 'sb-127-auth-token';

function storedRecord(owner: string) {
  const now = Date.now();
  return {
    buster: QUERY_CACHE_BUSTER,
    timestamp: now,
    owner,
    clientState: {
      mutations: [],
      queries: [
        {
          queryKey: ['work', 'workspaces'],
          queryHash: '["work","workspaces"]',
          state: { data: [`workspace of ${owner}`], dataUpdatedAt: now, status: 'success', fetchStatus: 'idle', error: null, errorUpdatedAt: 0, dataUpdateCount: 1, errorUpdateCount: 0, fetchFailureCount: 0, fetchFailureReason: null, fetchMeta: null, isInvalidated: false },
          dehydratedAt: now,
        },
      ],
    },
  };
}

/** A fresh window: new module instances, so a new query client and a new restore. */
async function renderWindow() {
  vi.resetModules();
  const { QueryProvider } = await import('./query-provider');
  const { useIsRestoring, useQuery } = await import('@tanstack/react-query');
  function Workspaces() {
    const restoring = useIsRestoring();
    const { data } = useQuery<string[]>({ queryKey: ['work', 'workspaces'], queryFn: () => new Promise(() => {}) });
    return <p data-testid="workspaces">{restoring ? 'restoring' : (data?.join(',') ?? 'none')}</p>;
  }
  render(
    <QueryProvider>
      <Workspaces />
    </QueryProvider>,
  );
  await waitFor(() => expect(screen.getByTestId('workspaces').textContent).not.toBe('restoring'));
  return screen.getByTestId('workspaces').textContent;
}

beforeEach(async () => {
  localStorage.clear();
  await del(QUERY_CACHE_KEY);
});
afterEach(cleanup);

describe('QueryProvider', () => {
  it("shows the stored lists to the user who owns them", async () => {
    localStorage.setItem(CACHE_OWNER_KEY, 'user-a');
    localStorage.setItem(SESSION_KEY, JSON.stringify({ access_token: 'x', user: { id: 'user-a' } }));
    await set(QUERY_CACHE_KEY, storedRecord('user-a'));
    expect(await renderWindow()).toBe('workspace of user-a');
  });

  it("never shows one user's stored lists to another", async () => {
    localStorage.setItem(CACHE_OWNER_KEY, 'user-a');
    localStorage.setItem(SESSION_KEY, JSON.stringify({ access_token: 'x', user: { id: 'user-b' } }));
    await set(QUERY_CACHE_KEY, storedRecord('user-a'));
    expect(await renderWindow()).toBe('none');
  });
});
