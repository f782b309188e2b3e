// @vitest-environment node
import '../../app/testing/dom-in-node';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { IntlProvider } from 'use-intl';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { authStore } from '../../app/auth/auth-store';
import { setSupabaseClientForTests } from '../../app/cloud/client';
import { memorySessionStorage } from '../../app/testing/loopback';
import { DEMO_PASSWORD, DEMO_USERS, localCloudClient, startLocalCloud, type LocalCloud } from '../../app/testing/local-cloud';
import { toastStore } from '../../app/ui/toast';
import { repoProvisioningStore, useRepoProvisioning } from '../../app/work/repo-provisioning';
import en from '../../i18n/web/en.json';
import { DocsVaultOffer } from './vault-offer';

// The docs-vault offer against the in-process cloud: one request for a double
// click, the created repository, and the GitHub message for a workspace without GitHub.

vi.setConfig({ testTimeout: 30_000, hookTimeout: 120_000 });

const T = en.CreateDocsVault;
const WEBSITE = '00000000-0000-4000-8000-0000000000c1';
const LABS = '00000000-0000-4000-8000-0000000000c2';
let cloud: LocalCloud;
let createRequests = 0;

beforeAll(async () => {
  cloud = await startLocalCloud();
  const counting = Object.create(cloud) as LocalCloud;
  Object.defineProperty(counting, 'fetch', {
    value: async (input: string | URL | Request, init?: RequestInit) => {
      const request = input instanceof Request ? input : new Request(input, init);
      if (request.url.includes('/functions/v1/work-item') && (await request.clone().text()).includes('createProjectRepo')) createRequests += 1;
      return cloud.fetch(request);
    },
  });
  const client = localCloudClient(counting, memorySessionStorage());
  const { data, error } = await client.auth.signInWithPassword({ email: DEMO_USERS.a.email, password: DEMO_PASSWORD });
  if (error) throw error;
  authStore.getState().setAuth(data.session);
  setSupabaseClientForTests(client);
}, 120_000);
afterAll(async () => {
  setSupabaseClientForTests(null);
  authStore.getState().reset();
  await cloud?.close();
});
afterEach(() => {
  cleanup();
  toastStore.getState().clear();
});

function mount(projectId: string, provisioning: boolean | 'live' = false) {
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={queryClient}>
      <IntlProvider locale="en" messages={en}>
        {provisioning === 'live' ? <LiveOffer projectId={projectId} /> : <DocsVaultOffer projectId={projectId} provisioning={provisioning} hint={en.Docs.noVaultHint} loadingText={en.Docs.vaultProvisioning} />}
      </IntlProvider>
    </QueryClientProvider>,
  );
}

/** The offer as the page mounts it: the button gives way to the provisioning text while the call runs. */
function LiveOffer({ projectId }: { projectId: string }) {
  const provisioning = useRepoProvisioning(projectId);
  return <DocsVaultOffer projectId={projectId} provisioning={provisioning} hint={en.Docs.noVaultHint} loadingText={en.Docs.vaultProvisioning} />;
}

describe('DocsVaultOffer', () => {
  it('creates the docs repository once for a double click and says so', async () => {
    createRequests = 0;
    mount(WEBSITE);
    expect(screen.getByText(en.Docs.noVaultHint)).toBeTruthy();
    const button = screen.getByRole('button', { name: T.cta });
    fireEvent.click(button);
    fireEvent.click(button);
    await waitFor(() => expect(toastStore.getState().message).toBe(T.toastCreated.replace('{name}', 'website-docs')));
    expect(createRequests).toBe(1);
    expect(repoProvisioningStore.getState().projectIds.has(WEBSITE)).toBe(false);
    const rows = await cloud.db.query<{ name: string }>(`select name from public.repository where project_id = $1 and is_docs`, [WEBSITE]);
    expect(rows.rows.map((row) => row.name)).toEqual(['website-docs']);

    // Asking again finds the repository that exists.
    fireEvent.click(screen.getByRole('button', { name: T.cta }));
    await waitFor(() => expect(toastStore.getState().message).toBe(T.toastExists.replace('{name}', 'website-docs')));
    expect(createRequests).toBe(2);
  });

  it('tells a workspace without GitHub that it needs one', async () => {
    mount(LABS);
    fireEvent.click(screen.getByRole('button', { name: T.cta }));
    await waitFor(() => expect(toastStore.getState()).toMatchObject({ message: T.githubNotConnected, variant: 'error' }));
  });

  it.each([
    [WEBSITE, T.toastExists.replace('{name}', 'website-docs'), 'success'],
    [LABS, T.githubNotConnected, 'error'],
  ])('tells the outcome for %s although the button was hidden while the call ran', async (projectId, message, variant) => {
    mount(projectId, 'live');
    fireEvent.click(screen.getByRole('button', { name: T.cta }));
    // The provisioning text stands where the button was.
    await screen.findByText(en.Docs.vaultProvisioning);
    await waitFor(() => expect(toastStore.getState()).toMatchObject({ message, variant }));
    await screen.findByRole('button', { name: T.cta });
  });

  it('shows the provisioning text instead of the hint and the button', () => {
    mount(WEBSITE, true);
    expect(screen.getByRole('status').textContent).toBe(en.Docs.vaultProvisioning);
    expect(screen.queryByText(en.Docs.noVaultHint)).toBeNull();
    expect(screen.queryByRole('button')).toBeNull();
  });
});
