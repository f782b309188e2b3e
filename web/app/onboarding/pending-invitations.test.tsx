// @vitest-environment node
import '../testing/dom-in-node';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import en from '../../i18n/web/en.json';
import { authStore } from '../auth/auth-store';
import { setSupabaseClientForTests, type CloudClient } from '../cloud/client';
import { TranslationsProvider } from '../i18n/translations-provider';
import { localeStore } from '../i18n/locale-store';
import { pendingShareStore } from '../share/pending-share';
import { memorySessionStorage } from '../testing/loopback';
import { DEMO_USERS, localCloudClient, signedInClient, startLocalCloud, type LocalCloud } from '../testing/local-cloud';
import { toastStore } from '../ui/toast';
import { PendingInvitations } from './pending-invitations';

// The workspace step's invitations against the in-process local cloud: the
// invitee accepts, and the follow-up checks where the invitation points.

vi.setConfig({ testTimeout: 30_000, hookTimeout: 120_000 });

const PROJECT = '00000000-0000-4000-8000-0000000000c0';
const GONE_ISSUE = '00000000-0000-4000-8000-00000000fff7';

let cloud: LocalCloud;
let demo: CloudClient;
const invitees: CloudClient[] = [];

beforeAll(async () => {
  cloud = await startLocalCloud();
  demo = await signedInClient(cloud, DEMO_USERS.a.email);
  localeStore.setState({ locale: 'en' });
}, 120_000);

afterEach(() => {
  cleanup();
  toastStore.getState().clear();
  authStore.getState().reset();
  setSupabaseClientForTests(null);
});

afterAll(async () => {
  for (const client of [demo, ...invitees]) await client?.removeAllChannels();
  await cloud?.close();
});

/** A newly signed-up user invited by the demo owner to the demo project, pointing at `destination`. */
async function invitee(email: string, destination: string): Promise<CloudClient> {
  const { error: inviteError } = await demo.functions.invoke('manage', {
    body: { action: 'invite', scope: 'project', projectId: PROJECT, email, role: 'developer', destination },
  });
  if (inviteError) throw inviteError;
  const client = localCloudClient(cloud, memorySessionStorage());
  const { data, error } = await client.auth.signUp({ email, password: 'Invited-pw1' });
  if (error) throw error;
  invitees.push(client);
  authStore.getState().setAuth(data.session);
  setSupabaseClientForTests(client);
  pendingShareStore.getState().reset();
  return client;
}

function renderList(onAccepted: () => Promise<void>) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <TranslationsProvider>
      <QueryClientProvider client={client}>
        <PendingInvitations onAccepted={onAccepted} />
      </QueryClientProvider>
    </TranslationsProvider>,
  );
}

describe('accepting an invitation during setup', () => {
  it('says so when the item it points at is gone, and still goes on', async () => {
    await invitee('gone-target@example.test', `/l/issue/${GONE_ISSUE}`);
    const onAccepted = vi.fn(async () => {});
    renderList(onAccepted);
    fireEvent.click(await screen.findByRole('button', { name: en.Invitations.bannerAccept }));
    await waitFor(() => expect(onAccepted).toHaveBeenCalledTimes(1));
    expect(toastStore.getState()).toMatchObject({ message: en.Onboarding.destinationFailed, variant: 'error' });
    expect(pendingShareStore.getState().pending).toBeNull();
  });

  it('retries a failed follow-up without checking a destination that was checked already', async () => {
    await invitee('retry-follow-up@example.test', `/l/issue/${GONE_ISSUE}`);
    const onAccepted = vi.fn<() => Promise<void>>().mockRejectedValueOnce(new Error('status unavailable')).mockResolvedValue(undefined);
    renderList(onAccepted);
    fireEvent.click(await screen.findByRole('button', { name: en.Invitations.bannerAccept }));
    const retry = await screen.findByRole('button', { name: en.Onboarding.invitationsRetry });
    expect(screen.getByRole('alert').textContent).toContain(en.Onboarding.invitationActionFailed);
    toastStore.getState().clear();
    fireEvent.click(retry);
    await waitFor(() => expect(onAccepted).toHaveBeenCalledTimes(2));
    await waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
    expect(toastStore.getState().message).toBeNull();
  });
});
