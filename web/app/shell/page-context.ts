import { useEffect } from 'react';
import { create } from 'zustand';

/** What the page on screen shows, for the agent drawer. */
export interface PageContext {
  type?: string;
  label?: string;
  docPath?: string;
  issueId?: string;
  /** The page's own title in the page header's breadcrumb, where the header takes it from the page. */
  crumb?: string;
}

interface AgentDrawerState {
  isOpen: boolean;
  pageContext: PageContext | null;
  openPanel(): void;
  closePanel(): void;
  togglePanel(): void;
  setPageContext(context: PageContext | null): void;
}

export const agentDrawerStore = create<AgentDrawerState>()((set) => ({
  isOpen: false,
  pageContext: null,
  openPanel: () => set({ isOpen: true }),
  closePanel: () => set({ isOpen: false }),
  togglePanel: () => set((state) => ({ isOpen: !state.isOpen })),
  setPageContext: (pageContext) => set({ pageContext }),
}));

/**
 * Publishes the page's context while the page is mounted; it is withdrawn on
 * unmount or when it changes (unless another page has published since). A
 * context without `type` publishes nothing.
 */
export function usePageContext(context: PageContext | null | undefined): void {
  const type = context?.type;
  const label = context?.label;
  const docPath = context?.docPath;
  const issueId = context?.issueId;
  const crumb = context?.crumb;
  useEffect(() => {
    if (!type) return;
    const published: PageContext = { type, label, docPath, issueId, ...(crumb !== undefined ? { crumb } : {}) };
    agentDrawerStore.getState().setPageContext(published);
    return () => {
      if (agentDrawerStore.getState().pageContext === published) agentDrawerStore.getState().setPageContext(null);
    };
  }, [type, label, docPath, issueId, crumb]);
}

/** Whether the agent drawer is open. */
export function useAgentDrawerOpen(): boolean {
  return agentDrawerStore((state) => state.isOpen);
}

/** The context the page on display published, or null. */
export function useAgentPageContext(): PageContext | null {
  return agentDrawerStore((state) => state.pageContext);
}

export function useOpenAgentDrawer(): () => void {
  return agentDrawerStore((state) => state.openPanel);
}

export function useCloseAgentDrawer(): () => void {
  return agentDrawerStore((state) => state.closePanel);
}

export function useToggleAgentDrawer(): () => void {
  return agentDrawerStore((state) => state.togglePanel);
}

export function useSetPageContext(): (context: PageContext | null) => void {
  return agentDrawerStore((state) => state.setPageContext);
}
