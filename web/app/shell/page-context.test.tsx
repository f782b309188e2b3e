import { cleanup, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { agentDrawerStore, usePageContext, type PageContext } from './page-context';

afterEach(() => {
  cleanup();
  agentDrawerStore.setState({ pageContext: null });
});

describe('page context', () => {
  it('publishes while mounted, follows changes and is withdrawn on unmount', () => {
    const { rerender, unmount } = renderHook((context: PageContext) => usePageContext(context), {
      initialProps: { type: 'issue', label: '#1 One', issueId: 'i1' },
    });
    expect(agentDrawerStore.getState().pageContext).toMatchObject({ type: 'issue', issueId: 'i1' });
    rerender({ type: 'issue', label: '#2 Two', issueId: 'i2' });
    expect(agentDrawerStore.getState().pageContext).toMatchObject({ issueId: 'i2' });
    unmount();
    expect(agentDrawerStore.getState().pageContext).toBeNull();
  });

  it('publishes nothing without a type and leaves a later page in place', () => {
    renderHook(() => usePageContext({ label: 'no type' }));
    expect(agentDrawerStore.getState().pageContext).toBeNull();
    const first = renderHook(() => usePageContext({ type: 'docs' }));
    renderHook(() => usePageContext({ type: 'doc', docPath: 'a.md' }));
    first.unmount();
    expect(agentDrawerStore.getState().pageContext).toMatchObject({ type: 'doc', docPath: 'a.md' });
  });
});

describe('page context republished with equal values', () => {
  it('keeps the store as it is', () => {
    const { rerender } = renderHook((context: PageContext) => usePageContext(context), {
      initialProps: { type: 'doc', label: 'a.md', docPath: 'notes/a.md' },
    });
    const first = agentDrawerStore.getState().pageContext;
    rerender({ type: 'doc', label: 'a.md', docPath: 'notes/a.md' });
    expect(agentDrawerStore.getState().pageContext).toBe(first);
  });
});
