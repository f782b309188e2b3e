import { useMemo } from 'react';
import { useSwitcherWorkspaces } from '../accounts/use-switcher-workspaces';
import { workNavStore } from '../context/work-nav-store';
import { railOrder } from './rules';

/** The workspaces of every account on this device, in the order of the rail. */
export function useRailWorkspaces() {
  const workspaces = useSwitcherWorkspaces();
  const order = workNavStore((state) => state.workspaceOrder);
  return useMemo(() => railOrder(workspaces, order), [workspaces, order]);
}
