import { act, cleanup, renderHook } from '@testing-library/react';
import type { User } from '@supabase/supabase-js';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useAutoMarkRead } from './read-marks';
import { typingName } from './realtime';

afterEach(cleanup);

function setVisibility(state: 'visible' | 'hidden') {
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => state });
  document.dispatchEvent(new Event('visibilitychange'));
}

describe('useAutoMarkRead', () => {
  afterEach(() => Reflect.deleteProperty(document, 'visibilityState'));

  it('marks read while visible, focused, at the bottom and unread; never again once suppressed', () => {
    vi.spyOn(document, 'hasFocus').mockReturnValue(true);
    const onRead = vi.fn();
    const { result, rerender } = renderHook((props: { hasUnread: boolean; atBottom: boolean }) => useAutoMarkRead({ ...props, onRead }), {
      initialProps: { hasUnread: true, atBottom: false },
    });
    expect(onRead).not.toHaveBeenCalled();
    rerender({ hasUnread: true, atBottom: true });
    expect(onRead).toHaveBeenCalledTimes(1);
    rerender({ hasUnread: false, atBottom: true });
    act(() => setVisibility('hidden'));
    rerender({ hasUnread: true, atBottom: true });
    expect(onRead).toHaveBeenCalledTimes(1);
    act(() => setVisibility('visible'));
    expect(onRead).toHaveBeenCalledTimes(2);
    act(() => window.dispatchEvent(new Event('blur')));
    rerender({ hasUnread: false, atBottom: true });
    rerender({ hasUnread: true, atBottom: true });
    expect(onRead).toHaveBeenCalledTimes(2);
    act(() => result.current.suppress());
    act(() => window.dispatchEvent(new Event('focus')));
    expect(onRead).toHaveBeenCalledTimes(2);
  });
});

describe('typingName', () => {
  const user = (meta: Record<string, unknown>) => ({ id: 'me', user_metadata: meta }) as unknown as User;
  it.each([
    [[{ userId: 'me', accountName: 'me', displayName: 'Member Me', avatarUrl: null }], user({ name: 'Meta' }), 'Member Me'],
    [[{ userId: 'me', accountName: 'me', displayName: '', avatarUrl: null }], user({ name: 'Meta' }), 'Meta'],
    [[], user({}), ''],
    [[], null, ''],
  ])('%#', (members, who, name) => {
    expect(typingName(members, who)).toBe(name);
  });
});
