// @vitest-environment node
import '../testing/dom-in-node';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import type { SupabaseClient } from '@supabase/supabase-js';
import { useState } from 'react';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { authStore } from '../auth/auth-store';
import { setSupabaseClientForTests } from '../cloud/client';
import { TranslationsProvider } from '../i18n/translations-provider';
import { createHistoryStore } from '../router/history-store';
import { HistoryNavAdapter } from '../router/nav-adapter';
import { memorySessionStorage } from '../testing/loopback';
import { DEMO_PASSWORD, DEMO_USERS, localCloudClient, startLocalCloud, type LocalCloud } from '../testing/local-cloud';
import en from '../../i18n/web/en.json';
import { ShareIssueToChat, ShareToChatDialog } from './share-to-chat-dialog';

// The share dialog in a small test host against the in-process cloud: choosing where to post,
// refusing a long note, posting once for a double click, and opening the destination.

vi.setConfig({ testTimeout: 30_000, hookTimeout: 120_000 });

const T = en.ShareToChat;
const ISSUE = '00000000-0000-4000-8002-000000000002';
const WORKSPACE = '00000000-0000-4000-8000-0000000000b0';
const PROJECT = '00000000-0000-4000-8000-0000000000c0';
const RANDOM = '00000000-0000-4000-8000-0000000000d1';
let cloud: LocalCloud;
let client: SupabaseClient;
let shareRequests = 0;

beforeAll(async () => {
  cloud = await startLocalCloud();
  const counting = Object.create(cloud) as LocalCloud;
  Object.defineProperty(counting, 'fetch', {
    value: async (input: string | URL | Request, init?: RequestInit) => {
      const request = input instanceof Request ? input : new Request(input, init);
      if (request.url.includes('/functions/v1/chat') && (await request.clone().text()).includes('share_reference')) shareRequests += 1;
      return cloud.fetch(request);
    },
  });
  client = localCloudClient(counting, memorySessionStorage());
  const { data, error } = await client.auth.signInWithPassword({ email: DEMO_USERS.a.email, password: DEMO_PASSWORD });
  if (error) throw error;
  authStore.getState().setAuth(data.session);
  setSupabaseClientForTests(client);
  // An archived channel that must never be offered.
  await cloud.db.query(`insert into public.channel (project_id, kind, name, archived) values ($1, 'public', 'attic', true)`, [PROJECT]);
}, 120_000);
afterAll(async () => {
  setSupabaseClientForTests(null);
  authStore.getState().reset();
  await cloud?.close();
});
afterEach(cleanup);

/** A host that holds the dialog for an issue, as a list or board row would. */
function Host() {
  const [open, setOpen] = useState(false);
  return (
    <>
      <ShareIssueToChat issueId={ISSUE} onShare={() => setOpen(true)} />
      <ShareToChatDialog target={{ kind: 'issue', id: ISSUE }} open={open} onOpenChange={setOpen} />
    </>
  );
}

function renderHost() {
  const history = createHistoryStore();
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={queryClient}>
      <TranslationsProvider>
        <HistoryNavAdapter store={history}>
          <Host />
        </HistoryNavAdapter>
      </TranslationsProvider>
    </QueryClientProvider>,
  );
  return history;
}

const select = (label: string) => screen.getByLabelText(label) as HTMLSelectElement;
const optionTexts = (label: string) => Array.from(select(label).options).map((option) => option.textContent);

async function choose(label: string, value: string) {
  await waitFor(() => expect(Array.from(select(label).options).some((option) => option.value === value)).toBe(true));
  fireEvent.change(select(label), { target: { value } });
}

describe('ShareToChatDialog', () => {
  it('posts once for a double click and opens the destination at the new message', async () => {
    const history = renderHost();
    fireEvent.click(screen.getByRole('button', { name: T.title }));
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText(T.noticeAccess)).toBeTruthy();
    expect(select(T.project).disabled).toBe(true);
    await choose(T.workspace, WORKSPACE);
    await choose(T.project, PROJECT);
    await choose(T.destination, RANDOM);
    expect(optionTexts(T.destination)).not.toContain('attic');
    expect(optionTexts(T.destination)).toContain('Team Mate');
    const note = `Worth a look ${Date.now()}`;
    fireEvent.change(screen.getByLabelText(T.note), { target: { value: note } });
    expect(dialog.querySelector('section')?.textContent).toContain(note);

    const before = shareRequests;
    const send = within(dialog).getByRole('button', { name: T.send });
    fireEvent.click(send);
    fireEvent.click(send);
    await within(dialog).findByText(T.success);
    expect(shareRequests - before).toBe(1);
    const stored = await cloud.db.query<{ id: string; body: string }>(`select id, body from public.message where channel_id = $1 and body like $2`, [RANDOM, `${note}%`]);
    expect(stored.rows).toHaveLength(1);
    expect(stored.rows[0].body.endsWith(`/l/issue/${ISSUE}`)).toBe(true);
    expect(within(dialog).queryByRole('button', { name: T.send })).toBeNull();
    expect(within(dialog).getByRole('button', { name: T.close })).toBeTruthy();

    fireEvent.click(within(dialog).getByRole('button', { name: T.openDestination }));
    expect(history.getState().pathname).toBe(`/messages/${RANDOM}?m=${stored.rows[0].id}`);
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });

  it('refuses a note over 4000 bytes and clears every field when closed', async () => {
    renderHost();
    fireEvent.click(screen.getByRole('button', { name: T.title }));
    const dialog = await screen.findByRole('dialog');
    await choose(T.workspace, WORKSPACE);
    await choose(T.project, PROJECT);
    await choose(T.destination, RANDOM);
    fireEvent.change(screen.getByLabelText(T.note), { target: { value: '語'.repeat(1334) } });
    expect(within(dialog).getByText(T.noteTooLong)).toBeTruthy();
    expect((within(dialog).getByRole('button', { name: T.send }) as HTMLButtonElement).disabled).toBe(true);
    // Another workspace empties project and destination.
    fireEvent.change(select(T.workspace), { target: { value: '' } });
    expect(select(T.project).value).toBe('');
    expect(select(T.destination).disabled).toBe(true);

    fireEvent.click(within(dialog).getByRole('button', { name: T.cancel }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    fireEvent.click(screen.getByRole('button', { name: T.title }));
    await screen.findByRole('dialog');
    expect(select(T.workspace).value).toBe('');
    expect((screen.getByLabelText(T.note) as HTMLTextAreaElement).value).toBe('');
  });
});
