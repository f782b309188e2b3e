import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { guestLinkPath, linkOrigin, useGuestLinkCopy, type GuestLinkDeps } from './guest-link';
import type { GuestLink } from './records';

const CALL = '22222222-2222-4222-8222-222222222222';

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function setup(guestAccess = true) {
  const requests: Array<ReturnType<typeof deferred<GuestLink>>> = [];
  const written: string[] = [];
  let clipboardFails = false;
  const deps: GuestLinkDeps = {
    create: vi.fn(() => {
      const request = deferred<GuestLink>();
      requests.push(request);
      return request.promise;
    }),
    writeClipboard: vi.fn(async (text: string) => {
      if (clipboardFails) throw new Error('denied');
      written.push(text);
    }),
    address: (link) => guestLinkPath('https://app.example.com/', 'en', link.callId, link.token),
  };
  const view = renderHook(({ access }) => useGuestLinkCopy(CALL, access, deps), { initialProps: { access: guestAccess } });
  return {
    view,
    deps,
    requests,
    written,
    refuseClipboard: () => (clipboardFails = true),
    state: () => view.result.current.state,
  };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('copying the guest link', () => {
  it('ignores a second press while the first request runs, then shows "Copied" for 2 s', async () => {
    const { view, deps, requests, written, state } = setup();
    act(() => view.result.current.copy());
    act(() => view.result.current.copy());
    expect(deps.create).toHaveBeenCalledTimes(1);
    expect(state()).toMatchObject({ pending: true, copied: false });
    await act(async () => requests[0].resolve({ callId: CALL, token: 'a b/c' }));
    expect(written).toEqual([`https://app.example.com/en/call/guest/${CALL}?t=a%20b%2Fc`]);
    expect(state()).toEqual({ copied: true, pending: false, manualLink: null, failed: false });
    act(() => vi.advanceTimersByTime(1_999));
    expect(state().copied).toBe(true);
    act(() => vi.advanceTimersByTime(1));
    expect(state().copied).toBe(false);
  });

  it('discards a copy under way when guest access is turned off, and copies anew once it is back on', async () => {
    const { view, deps, requests, written, state } = setup();
    act(() => view.result.current.copy());
    view.rerender({ access: false });
    await act(async () => requests[0].resolve({ callId: CALL, token: 'old' }));
    expect(written).toEqual([]);
    expect(state()).toEqual({ copied: false, pending: false, manualLink: null, failed: false });
    view.rerender({ access: true });
    act(() => view.result.current.copy());
    expect(deps.create).toHaveBeenCalledTimes(2);
    await act(async () => requests[1].resolve({ callId: CALL, token: 'new' }));
    expect(written).toEqual([`https://app.example.com/en/call/guest/${CALL}?t=new`]);
  });

  it('offers the address to copy by hand when the clipboard refuses, and says so when the link cannot be made', async () => {
    const { view, requests, refuseClipboard, state } = setup();
    refuseClipboard();
    act(() => view.result.current.copy());
    await act(async () => requests[0].resolve({ callId: CALL, token: 't' }));
    expect(state()).toEqual({ copied: false, pending: false, manualLink: `https://app.example.com/en/call/guest/${CALL}?t=t`, failed: false });
    act(() => view.result.current.copy());
    expect(state().manualLink).toBeNull();
    await act(async () => requests[1].reject(new Error('403')));
    expect(state()).toEqual({ copied: false, pending: false, manualLink: null, failed: true });
  });
});

describe('where links point', () => {
  it.each<[boolean, string | null, string, string]>([
    [true, 'http://127.0.0.1:1420', 'https://app.example.com//', 'https://app.example.com'],
    [false, 'http://127.0.0.1:1420', 'https://app.example.com', 'http://127.0.0.1:1420'],
    [false, null, 'https://app.example.com/', 'https://app.example.com'],
  ])('desktop %s, page %s', (desktop, page, web, expected) => {
    expect(linkOrigin(desktop, page, web)).toBe(expected);
  });
});
