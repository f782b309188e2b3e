import { useMemo } from 'react';
import { workNavStore } from '../context/work-nav-store';
import { useWorkspaces } from '../work/hooks';
import { railOrder } from './rules';

/** The workspaces in the order of the rail. */
export function useRailWorkspaces() {
  const workspaces = useWorkspaces();
  const order = workNavStore((state) => state.workspaceOrder);
  return useMemo(() => railOrder(workspaces, order), [workspaces, order]);
}
