// Reads and actions of the plan and billing page; the new-project dialog reads the project limit.
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect } from 'react';
import { OPEN_URL_COMMAND } from '../auth/oauth';
import { invokeEdgeFunction } from '../cloud/functions';
import { invokeCommand, isDesktop } from '../desktop/bridge';
import { useWorkspaceProjects } from '../work/hooks';
import { workKeys } from '../work/keys';
import { useIsAuthenticated, workClient } from '../work/session';
import { paymentUrl, type BillingStatus, type Plan, type UsageRow } from './figures';

/** Where the payment pages come back to. */
export const BILLING_RETURN_PATH = '/billing';

const billing = <T>(body: Record<string, unknown>) => invokeEdgeFunction<T>(workClient(), 'billing', body);
const messageOf = (error: unknown) => (error instanceof Error ? error.message : error ? String(error) : null);

export function useBillingStatus(workspaceId: string | undefined) {
  const signedIn = useIsAuthenticated();
  const query = useQuery({
    queryKey: workKeys.workspaceBilling(workspaceId ?? ''),
    queryFn: async () => (await billing<BillingStatus>({ action: 'status', workspaceId })) ?? null,
    enabled: signedIn && !!workspaceId,
  });
  return { status: query.data ?? null, isLoading: query.isLoading, errorMessage: messageOf(query.error) };
}

export function useUsageBreakdown(workspaceId: string | undefined, enabled: boolean) {
  const signedIn = useIsAuthenticated();
  const query = useQuery({
    queryKey: workKeys.workspaceBillingBreakdown(workspaceId ?? ''),
    queryFn: async () => (await billing<{ rows: UsageRow[] }>({ action: 'usage-breakdown', workspaceId }))?.rows ?? [],
    enabled: signedIn && !!workspaceId && enabled,
  });
  return { rows: query.data ?? null, isLoading: query.isLoading };
}

/** The plan's project limit against the workspace's projects. */
export function useProjectLimit(workspaceId: string | undefined) {
  const { status, isLoading } = useBillingStatus(workspaceId);
  const count = useWorkspaceProjects(workspaceId).length;
  const limit = status?.planConfig.projectLimit ?? null;
  return {
    limit,
    count,
    remaining: limit === null ? null : Math.max(0, limit - count),
    reached: limit !== null && count >= limit,
    isLoading,
  };
}

/** Sends the user to a payment page: the system browser inside the desktop shell, this window elsewhere. */
export async function goToPaymentPage(value: unknown): Promise<void> {
  const url = paymentUrl(value);
  if (!url) throw new Error('the payment provider answered no web address');
  if (isDesktop()) await invokeCommand(OPEN_URL_COMMAND, { url });
  else window.location.assign(url);
}

/** Inside the desktop shell the payment happens in the browser: re-read billing whenever the app comes back to the front. */
export function useBillingRefreshOnReturn(workspaceId: string | undefined) {
  const queryClient = useQueryClient();
  useEffect(() => {
    if (!workspaceId || !isDesktop()) return;
    const refresh = () => {
      if (document.visibilityState === 'hidden') return;
      void queryClient.invalidateQueries({ queryKey: workKeys.workspaceBilling(workspaceId) });
      void queryClient.invalidateQueries({ queryKey: workKeys.workspaceBillingBreakdown(workspaceId) });
    };
    window.addEventListener('focus', refresh);
    document.addEventListener('visibilitychange', refresh);
    return () => {
      window.removeEventListener('focus', refresh);
      document.removeEventListener('visibilitychange', refresh);
    };
  }, [queryClient, workspaceId]);
}

export type BillingAction =
  | { kind: 'checkout'; plan: Plan }
  | { kind: 'payg-checkout' }
  | { kind: 'portal' }
  | { kind: 'change-plan'; plan: Plan }
  | { kind: 'cancel' };

export function useBillingAction(workspaceId: string | undefined) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: async (action: BillingAction) => {
      if (!workspaceId) throw new Error('workspace is not selected');
      if (action.kind === 'change-plan' || action.kind === 'cancel') {
        await billing({ action: action.kind, workspaceId, ...(action.kind === 'change-plan' ? { plan: action.plan } : {}) });
        await queryClient.invalidateQueries({ queryKey: workKeys.workspaceBilling(workspaceId) });
        return;
      }
      const reply = await billing<{ url: string }>({
        action: action.kind,
        workspaceId,
        returnPath: BILLING_RETURN_PATH,
        ...(action.kind === 'checkout' ? { plan: action.plan } : {}),
      });
      await goToPaymentPage(reply?.url);
    },
  });
}
