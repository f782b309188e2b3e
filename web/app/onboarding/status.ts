// The onboarding status of the signed-in user and the fixed rules of the flow.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback } from 'react';
import { logger } from '../log/logger';
import { useSessionUser, workClient } from '../work/session';

export interface OnboardingSnapshot {
  display_name: string | null;
  membership: readonly unknown[];
  project_membership: readonly unknown[];
}

export interface OnboardingStatus {
  needsProfile: boolean;
  needsWorkspace: boolean;
  required: boolean;
}

export const onboardingKey = (userId: string | undefined) => ['onboarding', 'status', userId ?? ''] as const;

export function statusFromSnapshot(snapshot: OnboardingSnapshot | null): OnboardingStatus {
  const needsProfile = !snapshot || !(snapshot.display_name ?? '').trim();
  const needsWorkspace = !snapshot || (snapshot.membership.length === 0 && snapshot.project_membership.length === 0);
  return { needsProfile, needsWorkspace, required: needsProfile || needsWorkspace };
}

export async function fetchOnboardingStatus(userId: string): Promise<OnboardingStatus> {
  const { data, error } = await workClient()
    .from('users')
    .select('display_name, membership(id), project_membership(id)')
    .eq('id', userId)
    .limit(1, { referencedTable: 'membership' })
    .limit(1, { referencedTable: 'project_membership' })
    .maybeSingle();
  if (error) {
    logger.error('Failed to fetch onboarding snapshot:', { error: error.message });
    throw new Error(error.message);
  }
  return statusFromSnapshot(data as OnboardingSnapshot | null);
}

/** The signed-in user's status, read again every time a screen asks for it. */
export function useOnboardingStatus() {
  const user = useSessionUser();
  const query = useQuery({
    queryKey: onboardingKey(user?.id),
    queryFn: () => fetchOnboardingStatus(user!.id),
    enabled: !!user,
    staleTime: 0,
    refetchOnMount: 'always',
  });
  const status = query.data ?? { needsProfile: false, needsWorkspace: false, required: false };
  return { ...status, isPending: query.isPending, isError: query.isError };
}

export function useRefreshOnboardingStatus(): () => Promise<void> {
  const user = useSessionUser();
  const queryClient = useQueryClient();
  return useCallback(() => queryClient.invalidateQueries({ queryKey: onboardingKey(user?.id) }), [queryClient, user?.id]);
}

export type OnboardingStep = 'welcome' | 'profile' | 'workspace';

export function onboardingSteps(needsProfile: boolean, needsWorkspace: boolean): OnboardingStep[] {
  return ['welcome', ...(needsProfile ? (['profile'] as const) : []), ...(needsWorkspace ? (['workspace'] as const) : [])];
}

/** The indicator beside the kicker: shown from the first step after the welcome when there are two or more. */
export function stepIndicator(steps: readonly OnboardingStep[], index: number): { current: number; total: number } | null {
  const total = steps.length - 1;
  if (total < 2 || index === 0) return null;
  return { current: index, total };
}

export const MAX_DISPLAY_NAME = 80;

/** The display name to save, or the error of the rule. */
export function checkDisplayName(value: string): { ok: true; name: string } | { ok: false; error: 'display-name-invalid' } {
  const name = value.trim();
  return name.length >= 1 && name.length <= MAX_DISPLAY_NAME ? { ok: true, name } : { ok: false, error: 'display-name-invalid' };
}
