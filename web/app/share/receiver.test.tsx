import type { User } from '@supabase/supabase-js';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { IntlProvider } from 'use-intl';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import en from '../../i18n/web/en.json';
import { authStore } from '../auth/auth-store';
import { NavAdapterProvider, type NavAdapter } from '../router/nav-adapter';
import type { ShareTarget } from './links';
import { createPendingShareStore, pendingShareStore } from './pending-share';
import { dropForeignPending, receiveShareLinks } from './receiver';
import { ShareLinkErrorDialog, useShareLinkResolver, type ShareResolverDeps } from './resolver';

const U = '0b6c3a2e-1f4d-4c8e-9a7b-2d5e6f708192';
const CH = '00000000-0000-4000-8000-0000000000d0';
const T0 = 1_800_000_000_000;

const memoryStore = () => createPendingShareStore({ storage: () => null, env: () => ['https://w.example', 'https://c.example'], now: () => T0 });

describe('receiveShareLinks', () => {
  it('takes the valid links of a batch in order, with their metrics', () => {
    const store = memoryStore();
    const track = vi.fn();
    const got = receiveShareLinks(['vexlor://auth/callback?code=x', 'nonsense', `vexlor://open/issue/${U}`, 'vexlor://messages/general?m=m1'], null, T0, store, track);
    expect(got).toBe(true);
    expect(store.getState().pending?.target).toEqual({ kind: 'channel-message', id: 'general', messageId: 'm1' });
    expect(track.mock.calls).toEqual([
      ['link_received', 'issue'],
      ['login_required', 'issue'],
      ['link_received', 'message'],
      ['login_required', 'message'],
    ]);
  });

  it('receives the same link once within a second, for the same account', () => {
    const store = memoryStore();
    const track = vi.fn();
    const link = `vexlor://open/project/${U}?board=1`;
    receiveShareLinks([link], 'user_a', T0, store, track);
    const first = store.getState().pending!.id;
    expect(receiveShareLinks([link], 'user_a', T0 + 999, store, track)).toBe(false);
    expect(store.getState().pending!.id).toBe(first);
    expect(receiveShareLinks([link], 'user_b', T0 + 999, store, track)).toBe(true);
    expect(receiveShareLinks([link], 'user_b', T0 + 2000, store, track)).toBe(true);
    expect(track.mock.calls.map(([name]) => name)).toEqual(['link_received', 'link_received', 'link_received']);
    expect(receiveShareLinks(['vexlor://messages/general'], 'user_b', T0 + 3000, store, track)).toBe(true);
    expect(track).toHaveBeenLastCalledWith('link_received', 'channel');
  });

  it('drops a target bound to another account, or bound while nobody is signed in', () => {
    const store = memoryStore();
    store.getState().receive({ kind: 'view', id: 'v' }, 'user_a', T0);
    dropForeignPending('user_a', store);
    expect(store.getState().pending).not.toBeNull();
    dropForeignPending(null, store);
    expect(store.getState().pending).toBeNull();
    store.getState().receive({ kind: 'view', id: 'v' }, null, T0);
    dropForeignPending('user_b', store);
    expect(store.getState().pending).not.toBeNull();
  });
});

describe('useShareLinkResolver', () => {
  const pushes: string[] = [];
  const adapter: NavAdapter = { pathname: '/', push: (p) => void pushes.push(p), replace: () => {}, back: () => {}, LinkComponent: (props) => <a {...props} /> };
  let resolve: ReturnType<typeof vi.fn>;
  let openCall: ReturnType<typeof vi.fn>;

  function Harness() {
    const deps: ShareResolverDeps = { resolve: resolve as never, openCall: openCall as never, now: () => T0 + 10 };
    const { error, close, retry } = useShareLinkResolver(deps);
    return <ShareLinkErrorDialog error={error} onClose={close} onRetry={retry} />;
  }
  const mount = () =>
    render(
      <IntlProvider locale="en" messages={en}>
        <NavAdapterProvider adapter={adapter}>
          <Harness />
        </NavAdapterProvider>
      </IntlProvider>,
    );
  const signIn = (id: string | null) => act(() => (id ? authStore.getState().setAuth({ user: { id } as User } as never) : authStore.getState().reset()));
  const receive = (target: ShareTarget, account: string | null, at = T0) => act(() => void pendingShareStore.getState().receive(target, account, at));

  beforeEach(() => {
    pushes.length = 0;
    resolve = vi.fn();
    openCall = vi.fn(async () => ({ ok: true }));
    pendingShareStore.getState().reset();
    authStore.getState().reset();
  });
  afterEach(cleanup);

  it('waits for a sign-in, binds the target to it, then opens its page', async () => {
    resolve.mockResolvedValue({ kind: 'path', path: `/board?shared=${U}` });
    mount();
    receive({ kind: 'project', id: U, board: true }, null);
    expect(resolve).not.toHaveBeenCalled();
    signIn('user_a');
    await waitFor(() => expect(pushes).toEqual([`/board?shared=${U}`]));
    expect(pendingShareStore.getState().pending).toBeNull();
  });

  it('drops a target for another account and one past its day', async () => {
    mount();
    signIn('user_b');
    receive({ kind: 'view', id: U }, 'user_a');
    expect(pendingShareStore.getState().pending).toBeNull();
    receive({ kind: 'view', id: U }, 'user_b', T0 - 86_400_001);
    expect(pendingShareStore.getState().pending).toBeNull();
    expect(resolve).not.toHaveBeenCalled();
  });

  it('shows "unavailable" and drops the target on close', async () => {
    resolve.mockResolvedValue({ kind: 'unavailable' });
    mount();
    signIn('user_a');
    receive({ kind: 'issue', id: U }, 'user_a');
    await screen.findByText(en.ShareLink.unavailable);
    expect(screen.getByText(en.ShareLink.accessHelp)).toBeTruthy();
    expect(screen.queryByRole('button', { name: en.ShareLink.retry })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: en.common.close }));
    expect(pendingShareStore.getState().pending).toBeNull();
    await waitFor(() => expect(screen.queryByText(en.ShareLink.unavailable)).toBeNull());
  });

  it('offers a retry after a failed lookup, then opens', async () => {
    resolve.mockResolvedValueOnce({ kind: 'failed', error: 'Issue lookup failed' }).mockResolvedValueOnce({ kind: 'path', path: '/issues/x' });
    mount();
    signIn('user_a');
    receive({ kind: 'issue', id: U }, 'user_a');
    fireEvent.click(await screen.findByRole('button', { name: en.ShareLink.retry }));
    await waitFor(() => expect(pushes).toEqual(['/issues/x']));
    expect(resolve).toHaveBeenCalledTimes(2);
  });

  it('opens a call in its window, and refuses a path of another call', async () => {
    resolve.mockResolvedValueOnce({ kind: 'path', path: `/call/${CH}?call=${U}` });
    mount();
    signIn('user_a');
    receive({ kind: 'call', id: U }, 'user_a');
    await waitFor(() => expect(openCall).toHaveBeenCalledWith(CH, U));
    await waitFor(() => expect(pendingShareStore.getState().pending).toBeNull());
    expect(pushes).toEqual([]);
    resolve.mockResolvedValueOnce({ kind: 'path', path: `/call/${CH}?call=${CH}` });
    receive({ kind: 'call', id: U }, 'user_a', T0 + 5);
    await screen.findByText(en.ShareLink.temporary);
    expect(openCall).toHaveBeenCalledTimes(1);
  });
});
