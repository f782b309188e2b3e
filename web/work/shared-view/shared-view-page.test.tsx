import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, render, screen, waitFor, within } from '@testing-library/react';
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import en from '../../i18n/web/en.json';
import { authStore } from '../../app/auth/auth-store';
import { setSupabaseClientForTests } from '../../app/cloud/client';
import { workNavStore } from '../../app/context/work-nav-store';
import { TranslationsProvider } from '../../app/i18n/translations-provider';
import { NavAdapterProvider, type LinkProps, type NavAdapter } from '../../app/router/nav-adapter';
import { DEMO_USERS, signedInClient, startLocalCloud, type LocalCloud } from '../../app/testing/local-cloud';
import { issueFilterStore } from '../list/filter-store';
import { SharedViewPage } from './shared-view-page';

// Opening a saved view from a link, against the in-process local cloud and its demo views.

vi.setConfig({ testTimeout: 60_000 });
const T = en.ShareLink;
const TENANT = '00000000-0000-4000-8000-0000000000a0';
const LABS_WORKSPACE = '00000000-0000-4000-8000-0000000000b1';
const LABS = '00000000-0000-4000-8000-0000000000c2';

let cloud: LocalCloud;
let client: SupabaseClient;

beforeAll(async () => {
  cloud = await startLocalCloud();
  client = await signedInClient(cloud, DEMO_USERS.a.email);
  authStore.getState().setAuth((await client.auth.getSession()).data.session!);
  setSupabaseClientForTests(client);
}, 180_000);
afterAll(async () => {
  setSupabaseClientForTests(null);
  authStore.getState().reset();
  await cloud.close();
});
afterEach(cleanup);

async function savedView(name: string, scope: unknown, layout = 'list', filter: unknown = {}): Promise<string> {
  const { data, error } = await client
    .from('saved_view')
    .insert({ tenant_id: TENANT, owner_id: DEMO_USERS.a.id, name, layout, scope, filter, sort: [{ field: 'number', dir: 'asc' }] })
    .select('id')
    .single();
  if (error) throw error;
  return (data as { id: string }).id;
}

function show(viewId: string) {
  const replace = vi.fn();
  const adapter: NavAdapter = {
    pathname: '/views',
    push: vi.fn(),
    replace,
    back: vi.fn(),
    LinkComponent: ({ href, ...rest }: LinkProps) => <a href={href} {...rest} />,
  };
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <NavAdapterProvider adapter={adapter}>
        <TranslationsProvider>
          <SharedViewPage viewId={viewId} />
        </TranslationsProvider>
      </NavAdapterProvider>
    </QueryClientProvider>,
  );
  return { replace };
}

describe('SharedViewPage', () => {
  it('an unknown view is "unavailable"', async () => {
    show('00000000-0000-4000-8000-00000000dead');
    expect((await screen.findByRole('alert')).textContent).toBe(T.unavailable);
  });

  it('a view of a project the user cannot reach is "unavailable"', async () => {
    const id = await savedView('Hidden project', { projects: ['00000000-0000-4000-8000-0000000000ff'] });
    show(id);
    expect((await screen.findByRole('alert')).textContent).toBe(T.unavailable);
  });

  it('a view of another project asks for its scope, then applies its filters once it is current', async () => {
    workNavStore.getState().clearPendingScope();
    const id = await savedView('Labs urgent', { projects: [LABS] }, 'board', { priority: ['urgent'] });
    const { replace } = show(id);
    await waitFor(() => expect(workNavStore.getState().pendingScope).toEqual({ workspaceId: LABS_WORKSPACE, projectId: LABS }));
    expect(replace).not.toHaveBeenCalled();
    act(() => {
      workNavStore.getState().setProject(LABS);
    });
    await waitFor(() => expect(replace).toHaveBeenCalledWith('/board'));
    expect(issueFilterStore.getState().criteria).toMatchObject({ priority: ['urgent'] });
    expect(replace).toHaveBeenCalledTimes(1);
  });

  it('a view across the tenant shows a read-only result with each issue linked under its project', async () => {
    show((await client.from('saved_view').select('id').eq('name', 'Everything in review').single()).data!.id);
    const result = await screen.findByRole('heading', { name: 'Everything in review' });
    const page = result.parentElement!;
    const links = within(page).getAllByRole('link');
    expect(links.length).toBe(4);
    for (const link of links) {
      expect(link.getAttribute('href')).toMatch(/^\/issues\/[0-9a-f-]{36}$/);
      expect(link.querySelector('[data-slot="cross-issue-project"]')?.textContent).not.toBe('');
    }
  });

  it('a scope it cannot open shows "viewScopeUnsupported"', async () => {
    const id = await savedView('Odd scope', { somethingElse: true });
    show(id);
    expect((await screen.findByRole('alert')).textContent).toBe(T.viewScopeUnsupported);
  });
});
