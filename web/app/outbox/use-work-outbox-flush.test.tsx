import { onlineManager, QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { cleanup, render, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { authStore } from '../auth/auth-store';
import { sessionStorageKey, setSupabaseClientForTests } from '../cloud/client';
import { TranslationsProvider } from '../i18n/translations-provider';
import { memorySessionStorage, sendJson, startLoopback, testCloudClient, type Loopback } from '../testing/loopback';
import { toastStore } from '../ui/toast';
import { enqueueWorkWrite, getWorkOutbox, reloadWorkOutboxForTests, useWorkOutboxFlush } from './work-outbox';

// A work function that refuses "setStatus" for good and accepts the rest; while `sessionRefused`
// holds it answers every call as a gateway does for an expired session.
let server: Loopback;
let sessionRefused = false;

beforeAll(async () => {
  server = await startLoopback((request, response) => {
    const { action } = JSON.parse(request.body) as { action: string };
    if (sessionRefused) sendJson(response, 401, { error: 'invalid token' });
    else if (action === 'setStatus') sendJson(response, 403, { error: 'not a member of this project' });
    else sendJson(response, 200, { result: null });
  });
  const storage = memorySessionStorage();
  storage.items.set(
    sessionStorageKey(server.url),
    JSON.stringify({
      access_token: 'token',
      refresh_token: 'refresh',
      token_type: 'bearer',
      expires_in: 3600,
      expires_at: Math.floor(Date.now() / 1000) + 3600,
      user: { id: 'user-1', aud: 'authenticated', app_metadata: {}, user_metadata: {}, created_at: '' },
    }),
  );
  setSupabaseClientForTests(testCloudClient(server.url, storage));
});

afterAll(async () => {
  setSupabaseClientForTests(null);
  await server.close();
});

beforeEach(() => {
  toastStore.setState({ message: null });
  localStorage.clear();
  reloadWorkOutboxForTests();
  server.requests.length = 0;
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  sessionRefused = false;
  authStore.getState().reset();
  cleanup();
  onlineManager.setOnline(true);
  vi.restoreAllMocks();
});

function Flusher() {
  useWorkOutboxFlush();
  return null;
}

function mount(client: QueryClient) {
  const wrapper = ({ children }: { children: ReactNode }) => (
    <TranslationsProvider>
      <QueryClientProvider client={client}>{children}</QueryClientProvider>
    </TranslationsProvider>
  );
  render(<Flusher />, { wrapper });
}

const write = (id: string, action: string) => ({
  id,
  userId: 'user-1',
  fn: 'work-item' as const,
  body: { action, issueId: 'issue-7' },
  issueId: 'issue-7',
  patch: { status: 'done' },
  inflight: false,
  enqueuedAt: 1,
});

describe('useWorkOutboxFlush', () => {
  it('rolls a refused write back and reports it as a failed action', async () => {
    const client = new QueryClient();
    const invalidate = vi.spyOn(client, 'invalidateQueries');
    enqueueWorkWrite(write('w1', 'setStatus'));
    mount(client);
    await waitFor(() => expect(toastStore.getState().message).toBe('Action failed: Edge Function returned a non-2xx status code (not a member of this project)'));
    expect(toastStore.getState().variant).toBe('error');
    expect(getWorkOutbox()).toEqual([]);
    expect(invalidate).toHaveBeenCalledWith({ queryKey: ['work', 'issues'] });
    expect(invalidate).toHaveBeenCalledWith({ queryKey: ['work', 'issue-detail', 'issue-7'] });
  });

  it('keeps writes refused with 401 without a toast, and sends them when a new session arrives', async () => {
    sessionRefused = true;
    enqueueWorkWrite(write('w3', 'setPriority'));
    mount(new QueryClient());
    await waitFor(() => expect(server.requests).toHaveLength(1));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(getWorkOutbox().map((entry) => entry.id)).toEqual(['w3']);
    expect(toastStore.getState().message).toBeNull();
    sessionRefused = false;
    authStore.getState().setAuth({ access_token: 'fresh', user: { id: 'user-1' } } as never);
    await waitFor(() => expect(getWorkOutbox()).toEqual([]));
    expect(server.requests).toHaveLength(2);
  });

  it('sends what was queued offline when the connection returns', async () => {
    onlineManager.setOnline(false);
    enqueueWorkWrite(write('w2', 'setPriority'));
    mount(new QueryClient());
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(server.requests).toHaveLength(0);
    onlineManager.setOnline(true);
    await waitFor(() => expect(getWorkOutbox()).toEqual([]));
    expect(server.requests).toHaveLength(1);
  });
});
