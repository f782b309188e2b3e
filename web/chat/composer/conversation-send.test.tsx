// @vitest-environment node
import '../../app/testing/dom-in-node';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { authStore } from '../../app/auth/auth-store';
import { setSupabaseClientForTests } from '../../app/cloud/client';
import { TranslationsProvider } from '../../app/i18n/translations-provider';
import { memorySessionStorage } from '../../app/testing/loopback';
import { DEMO_PASSWORD, DEMO_USERS, localCloudClient, startLocalCloud, type LocalCloud } from '../../app/testing/local-cloud';
import { ToastViewport, toastStore } from '../../app/ui/toast';
import { chatDraftsStore } from '../drafts/drafts-store';
import { MessageComposer } from './message-composer';
import { useConversationComposer } from './use-conversation-composer';

// A channel's composer wired to the real send against the in-process local cloud.

vi.setConfig({ testTimeout: 30_000, hookTimeout: 120_000 });

const GENERAL = '00000000-0000-4000-8000-0000000000d0';
let cloud: LocalCloud;
let client: SupabaseClient;
let failAttachments = false;

beforeAll(async () => {
  cloud = await startLocalCloud();
  const faulty = Object.create(cloud) as LocalCloud;
  Object.defineProperty(faulty, 'fetch', {
    value: async (input: string | URL | Request, init?: RequestInit) => {
      const request = input instanceof Request ? input : new Request(input, init);
      if (failAttachments && request.method === 'POST' && request.url.includes('/rest/v1/message_attachment')) {
        return new Response(JSON.stringify({ message: 'attachments are unavailable', code: 'XX000', details: null, hint: null }), {
          status: 500,
          headers: { 'content-type': 'application/json' },
        });
      }
      return cloud.fetch(request);
    },
  });
  client = localCloudClient(faulty, memorySessionStorage());
  const { data, error } = await client.auth.signInWithPassword({ email: DEMO_USERS.a.email, password: DEMO_PASSWORD });
  if (error) throw error;
  authStore.getState().setAuth(data.session);
  setSupabaseClientForTests(client);
}, 120_000);
afterAll(async () => {
  setSupabaseClientForTests(null);
  authStore.getState().reset();
  await client?.removeAllChannels();
  await cloud?.close();
});
afterEach(cleanup);

function ChannelComposer() {
  const conversation = useConversationComposer(GENERAL);
  return <MessageComposer placeholder="Message general" {...conversation} />;
}

function renderComposer() {
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={queryClient}>
      <TranslationsProvider>
        <ChannelComposer />
        <ToastViewport />
      </TranslationsProvider>
    </QueryClientProvider>,
  );
}

const box = () => screen.getByRole('textbox', { name: 'Message general' }) as HTMLTextAreaElement;
const count = async (body: string) =>
  (await cloud.db.query<{ n: number }>(`select count(*)::int n from public.message where channel_id = $1 and body = $2`, [GENERAL, body])).rows[0].n;

describe('sending from a channel composer', () => {
  it('stores the message with its file and clears the draft', async () => {
    const { container } = renderComposer();
    fireEvent.change(box(), { target: { value: 'with a file', selectionStart: 11 } });
    expect(chatDraftsStore.getState().drafts[GENERAL]?.body).toBe('with a file');
    fireEvent.change(container.querySelector('input[type="file"]')!, { target: { files: [new File(['abc'], 'notes.txt', { type: 'text/plain' })] } });
    fireEvent.keyDown(box(), { key: 'Enter' });
    expect(box().value).toBe('');
    await waitFor(async () => expect(await count('with a file')).toBe(1));
    const { rows } = await cloud.db.query<{ file_name: string }>(
      `select a.file_name from public.message_attachment a join public.message m on m.id = a.message_id where m.body = 'with a file'`,
    );
    expect(rows).toEqual([{ file_name: 'notes.txt' }]);
    expect(chatDraftsStore.getState().drafts[GENERAL]).toBeUndefined();
  });

  it('gives text and files back when the cloud fails the send, and leaves no message behind', async () => {
    const { container } = renderComposer();
    fireEvent.change(box(), { target: { value: 'lost?', selectionStart: 5 } });
    fireEvent.change(container.querySelector('input[type="file"]')!, { target: { files: [new File(['abc'], 'a.txt', { type: 'text/plain' })] } });
    failAttachments = true;
    try {
      fireEvent.keyDown(box(), { key: 'Enter' });
      expect(box().value).toBe('');
      // Typed while the send was on its way.
      fireEvent.change(box(), { target: { value: 'and more', selectionStart: 8 } });
      await waitFor(() => expect(box().value).toBe('lost?\n\nand more'));
    } finally {
      failAttachments = false;
    }
    expect(container.querySelectorAll('[data-slot="attachment-tile"]')).toHaveLength(1);
    expect(toastStore.getState().message).toBe('Action failed: attachments are unavailable');
    expect(screen.getByRole('alert').textContent).toContain('Action failed: attachments are unavailable');
    expect(await count('lost?')).toBe(0);
  });
});
