import { cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createHistoryStore } from './history-store';
import { HistoryNavAdapter, Link, usePathname } from './nav-adapter';

afterEach(cleanup);

describe('navigation adapter', () => {
  it('refuses to be used outside its provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => renderHook(() => usePathname())).toThrow(/NavAdapterProvider/);
    vi.restoreAllMocks();
  });

  it('takes over link clicks: the own handler runs, then the path is pushed', () => {
    const store = createHistoryStore();
    const onClick = vi.fn((event: { defaultPrevented: boolean }) => expect(event.defaultPrevented).toBe(true));
    function Current() {
      return <output>{usePathname()}</output>;
    }
    render(
      <HistoryNavAdapter store={store}>
        <Link href="/issues?x=1" onClick={onClick}>
          Issues
        </Link>
        <Current />
      </HistoryNavAdapter>,
    );
    const link = screen.getByRole('link', { name: 'Issues' });
    expect(fireEvent.click(link)).toBe(false);
    expect(onClick).toHaveBeenCalledOnce();
    expect(store.getState().pathname).toBe('/issues?x=1');
    expect(screen.getByRole('status').textContent).toBe('/issues?x=1');
  });
});
