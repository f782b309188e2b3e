// @vitest-environment node
import '../testing/dom-in-node';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { cleanup, renderHook, waitFor } from '@testing-library/react';
import type { SupabaseClient } from '@supabase/supabase-js';
import type { ReactNode } from 'react';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { authStore } from '../auth/auth-store';
import { setSupabaseClientForTests } from '../cloud/client';
import { DEMO_USERS, signedInClient, startLocalCloud, type LocalCloud } from '../testing/local-cloud';
import { useChannelMessages, useChannels, useChannelUnreadStates, useChatBadge, useNotifyPref } from './hooks';
import { useUnreadBadgeCount } from './notifications';
import { useChatRealtime } from './realtime';

// The chat hooks of a signed-in window against the in-process local cloud: what the demo data
// counts as unread, and live refreshes when the other member writes.

vi.setConfig({ testTimeout: 30_000, hookTimeout: 120_000 });

const PROJECT = '00000000-0000-4000-8000-0000000000c0';
const GENERAL = '00000000-0000-4000-8000-0000000000d0';
const DM = '00000000-0000-4000-8000-0000000000d3';

let cloud: LocalCloud;
let demo: SupabaseClient;
let teammate: SupabaseClient;

const signedIn = (email: string) => signedInClient(cloud, email);

beforeAll(async () => {
  cloud = await startLocalCloud();
  demo = await signedIn(DEMO_USERS.a.email);
  teammate = await signedIn(DEMO_USERS.b.email);
  authStore.getState().setAuth((await demo.auth.getSession()).data.session);
  setSupabaseClientForTests(demo);
}, 120_000);
afterAll(async () => {
  setSupabaseClientForTests(null);
  authStore.getState().reset();
  for (const client of [demo, teammate]) await client?.removeAllChannels();
  await cloud?.close();
});
afterEach(cleanup);

function wrapper() {
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return ({ children }: { children: ReactNode }) => <QueryClientProvider client={queryClient}>{children}</QueryClientProvider>;
}

describe('chat hooks of a signed-in window', () => {
  it('derive the unread states, the chat badge and the desktop badge from the demo data', async () => {
    const { result } = renderHook(
      () => {
        const channels = useChannels(PROJECT);
        return {
          channels,
          states: useChannelUnreadStates(channels),
          badge: useChatBadge(PROJECT),
          desktop: useUnreadBadgeCount(),
          dmPref: useNotifyPref(DM, 'dm'),
          generalPref: useNotifyPref(GENERAL, 'public'),
        };
      },
      { wrapper: wrapper() },
    );
    await waitFor(() => expect(result.current.badge.count).toBe(1));
    const byName = Object.fromEntries(result.current.channels.map((c) => [c.name ?? c.kind, result.current.states.get(c.id)]));
    expect(byName).toEqual({ general: { kind: 'mention', count: 1 }, random: { kind: 'none' }, leads: { kind: 'none' }, dm: { kind: 'none' } });
    expect(result.current.badge).toEqual({ count: 1, dot: false });
    expect(result.current.desktop).toBe(1);
    expect([result.current.dmPref, result.current.generalPref]).toEqual(['all', 'mentions']);
  });

  it('refresh the open channel and the unread state when the other member writes', async () => {
    const { result } = renderHook(
      () => {
        useChatRealtime(PROJECT);
        const channels = useChannels(PROJECT);
        return { messages: useChannelMessages(DM), states: useChannelUnreadStates(channels) };
      },
      { wrapper: wrapper() },
    );
    await waitFor(() => expect(result.current.messages.length).toBeGreaterThan(0));
    await waitFor(() => expect(result.current.states.get(DM)).toEqual({ kind: 'none' }));
    const before = result.current.messages.length;
    // The wake-up topics are joined by now once a first write comes through; write until one does.
    let sent = 0;
    await waitFor(
      async () => {
        sent += 1;
        const { error } = await teammate.from('message').insert({ channel_id: DM, author_id: DEMO_USERS.b.id, body: `live ${sent}` });
        if (error) throw error;
        await new Promise((r) => setTimeout(r, 300));
        expect(result.current.messages.length).toBeGreaterThan(before);
      },
      { interval: 50 },
    );
    await waitFor(() => expect(result.current.messages.length).toBe(before + sent));
    expect(result.current.messages.at(-1)?.body).toBe(`live ${sent}`);
    // A direct message counts every unread message like a mention (the inbox rows are not refetched here).
    await waitFor(() => expect(result.current.states.get(DM)).toEqual({ kind: 'mention', count: sent }));
  });
});
