import { useQueryClient } from '@tanstack/react-query';
import { AlertTriangleIcon } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useTranslations } from 'use-intl';
import { useCurrentWorkspace } from '../context/hooks';
import { useRouter } from '../router/nav-adapter';
import { Button } from '../ui/button';
import { cn } from '../ui/cn';
import { SettingsCard, SettingsRow, SettingsSectionHeader } from '../ui/settings';
import { colorForId } from '../work/colors';
import { workKeys } from '../work/keys';
import {
  isBillingManager,
  isLiveSubscription,
  isProjectLimitError,
  isoDay,
  overageAmountJpy,
  trialDaysLeft,
  usageBreakdown,
  usagePercent,
  yen,
  type BillingStatus,
  type Plan,
} from './figures';
import { BILLING_RETURN_PATH, useBillingAction, useBillingRefreshOnReturn, useBillingStatus, useUsageBreakdown, type BillingAction } from './hooks';

const PLAN_NAMES: Record<Plan, string> = { free: 'Free', pro: 'Pro', business: 'Business', enterprise: 'Enterprise' };
const OFFERS: { plan: Plan; price: number; features: string[] }[] = [
  { plan: 'pro', price: 4980, features: ['proF1', 'proF2', 'proF4', 'proF3'] },
  { plan: 'business', price: 14800, features: ['bizF1', 'bizF2', 'bizF4', 'bizF3'] },
];
const FEATURE_KEYS = { agent: 'featureAgent', meeting_stt: 'featureMeetingStt', meeting_minutes: 'featureMeetingMinutes' } as const;

/** The outcome a payment page came back with ("?billing=…"), read once. */
function useReturnOutcome(workspaceId: string | undefined): 'success' | 'canceled' | null {
  const router = useRouter();
  const queryClient = useQueryClient();
  const [outcome] = useState<'success' | 'canceled' | null>(() => {
    const value = new URLSearchParams(window.location.search).get('billing');
    return value === 'success' || value === 'canceled' ? value : null;
  });
  useEffect(() => {
    if (!outcome) return;
    router.replace(BILLING_RETURN_PATH);
    if (outcome === 'success' && workspaceId) {
      void queryClient.invalidateQueries({ queryKey: workKeys.workspaceBilling(workspaceId) });
      void queryClient.invalidateQueries({ queryKey: workKeys.workspaceBillingBreakdown(workspaceId) });
    }
  }, [outcome, queryClient, router, workspaceId]);
  return outcome;
}

function Bar({ percent, tone }: { percent: number; tone: 'primary' | 'warning' | 'destructive' }) {
  const colour = tone === 'destructive' ? 'bg-destructive' : tone === 'warning' ? 'bg-warning' : 'bg-primary';
  return (
    <div className="h-2 w-full overflow-hidden rounded-full bg-muted">
      <div data-slot="usage-bar" data-percent={percent} className={cn('h-full rounded-full', colour)} style={{ width: `${percent}%` }} />
    </div>
  );
}

function CreditsSection({ status }: { status: BillingStatus }) {
  const t = useTranslations('Billing');
  const { credits } = status;
  const percent = usagePercent(credits);
  const exhausted = !status.overageEnabled && credits.remaining <= 0;
  const tone = exhausted ? 'destructive' : percent >= 80 ? 'warning' : 'primary';
  return (
    <SettingsCard className="flex flex-col gap-2 px-4 py-3" data-slot="credits">
      <div className="flex items-baseline justify-between text-sm">
        <span className="font-medium">{t('creditsUsageLabel')}</span>
        <span className={cn(exhausted && 'text-destructive')}>{t('creditsRemaining', { count: credits.remaining })}</span>
      </div>
      <Bar percent={percent} tone={tone} />
      <div className="flex justify-between text-xs text-muted-foreground">
        <span>{t('creditsUsedOfIncluded', { used: credits.used, included: credits.included + credits.carriedOver })}</span>
        <span>{t('resetOn', { date: isoDay(credits.periodEnd) })}</span>
      </div>
      {credits.carriedOver < 0 && <p className="text-xs text-muted-foreground">{t('carriedOverNote', { count: -credits.carriedOver })}</p>}
      {credits.overage > 0 && (
        <p className={cn('text-xs', status.overageEnabled ? 'text-muted-foreground' : 'text-destructive')}>
          {t('overageLine', { count: credits.overage, amount: yen(overageAmountJpy(credits.overage, status.overageUnitPriceJpy)) })}{' '}
          {status.overageEnabled ? t('overageBilledNote') : t('overageDebtNote')}
        </p>
      )}
    </SettingsCard>
  );
}

function Breakdown({ workspaceId }: { workspaceId: string }) {
  const t = useTranslations('Billing');
  const { rows, isLoading } = useUsageBreakdown(workspaceId, true);
  if (isLoading || !rows) return <p className="text-sm text-muted-foreground">{t('breakdownLoading')}</p>;
  if (!rows.length) return <p className="text-sm text-muted-foreground">{t('breakdownEmpty')}</p>;
  const { byMember, byFeature } = usageBreakdown(rows);
  return (
    <div className="grid gap-4 sm:grid-cols-2" data-slot="breakdown">
      <SettingsCard className="flex flex-col gap-3 px-4 py-3">
        <h4 className="text-sm font-medium">{t('breakdownByMember')}</h4>
        {byMember.map((entry) => {
          const name = entry.displayName || entry.accountName || t('breakdownDeletedUser');
          return (
            <div key={entry.userId ?? 'deleted'} data-slot="breakdown-member" className="flex flex-col gap-1">
              <div className="flex items-center gap-2 text-sm">
                <span className="inline-flex size-5 items-center justify-center rounded-full text-[10px] font-semibold text-white" style={{ background: colorForId(entry.userId ?? 'deleted') }}>
                  {name.charAt(0).toUpperCase()}
                </span>
                <span className="min-w-0 flex-1 truncate">{name}</span>
                <span className="text-xs text-muted-foreground">{t('breakdownCredits', { count: entry.credits })}</span>
              </div>
              <Bar percent={entry.share} tone="primary" />
            </div>
          );
        })}
      </SettingsCard>
      <SettingsCard className="flex flex-col gap-3 px-4 py-3">
        <h4 className="text-sm font-medium">{t('breakdownByPurpose')}</h4>
        {byFeature.map((entry) => (
          <div key={entry.feature} data-slot="breakdown-feature" className="flex flex-col gap-1">
            <div className="flex justify-between text-sm">
              <span>{t(FEATURE_KEYS[entry.feature])}</span>
              <span className="text-xs text-muted-foreground">{t('breakdownCredits', { count: entry.credits })}</span>
            </div>
            <Bar percent={entry.share} tone="primary" />
          </div>
        ))}
      </SettingsCard>
    </div>
  );
}

/** The workspace's plan, subscription and AI credits ("/billing"). */
export function BillingPage() {
  const t = useTranslations('Billing');
  const workspace = useCurrentWorkspace();
  const workspaceId = workspace?.id;
  const { status, isLoading, errorMessage } = useBillingStatus(workspaceId);
  const outcome = useReturnOutcome(workspaceId);
  useBillingRefreshOnReturn(workspaceId);
  const action = useBillingAction(workspaceId);
  const queryClient = useQueryClient();
  // A plan changed at the payment provider: the workspace list (sidebar, settings) reads it again.
  const workspacePlan = workspace?.plan;
  useEffect(() => {
    if (status && workspacePlan && status.plan !== workspacePlan) void queryClient.invalidateQueries({ queryKey: workKeys.workspaces() });
  }, [queryClient, status, workspacePlan]);
  const [confirmCancel, setConfirmCancel] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);

  const manager = isBillingManager(status?.role);
  const subscription = status?.subscription ?? null;
  const live = isLiveSubscription(subscription);
  const busy = action.isPending;
  const run = (next: BillingAction) => {
    setFailure(null);
    action.mutate(next, { onError: (error) => setFailure(error.message), onSuccess: () => setConfirmCancel(false) });
  };
  const statusTone = !subscription ? 'neutral' : subscription.status === 'active' || subscription.status === 'trialing' ? 'good' : 'bad';

  return (
    <div data-slot="billing-page" className="mx-auto flex w-full max-w-3xl flex-col gap-3 p-6">
      <header className="flex flex-col gap-1">
        <h1 className="text-xl font-semibold">{t('title')}</h1>
        <p className="text-sm text-muted-foreground">{workspace?.name}</p>
      </header>
      {outcome === 'success' && <div data-slot="billing-banner" data-tone="success" className="rounded-md border border-primary/40 bg-primary/10 px-3 py-2 text-sm">{t('checkoutSuccess')}</div>}
      {outcome === 'canceled' && <div data-slot="billing-banner" data-tone="neutral" className="rounded-md border border-border bg-muted px-3 py-2 text-sm">{t('checkoutCanceled')}</div>}
      {errorMessage && <div role="alert" className="rounded-md border border-destructive/40 bg-destructive/10 px-3 py-2 text-sm">{t('errorLoad')}</div>}
      {failure && (
        <div role="alert" data-slot="billing-action-error" className="rounded-md border border-destructive/40 bg-destructive/10 px-3 py-2 text-sm">
          {isProjectLimitError(failure) ? t('downgradeBlockedProjects') : failure}
        </div>
      )}
      {status && !status.canStartSession && (
        <div role="alert" className="flex gap-2 rounded-md border border-destructive/40 bg-destructive/10 px-3 py-2 text-sm">
          <AlertTriangleIcon className="mt-0.5 size-4 shrink-0 text-destructive" />
          <div>
            <div className="font-medium">{t('creditsExhaustedTitle')}</div>
            <div className="text-muted-foreground">{t('creditsExhaustedBody')}</div>
          </div>
        </div>
      )}

      <SettingsSectionHeader>{t('planSection')}</SettingsSectionHeader>
      <SettingsCard className="flex flex-col gap-2 px-4 py-3" data-slot="plan">
        {isLoading || !status ? (
          <p className="text-sm text-muted-foreground">{t('creditsLoading')}</p>
        ) : (
          <>
            <div className="flex items-center gap-3">
              <span data-slot="plan-name" className="text-lg font-semibold">{PLAN_NAMES[status.plan] ?? status.plan}</span>
              <span className="text-sm text-muted-foreground">
                {status.planConfig.priceJpy === null ? t('customPricing') : `${yen(status.planConfig.priceJpy)} ${t('perMonth')}`}
              </span>
              <span
                data-slot="subscription-status"
                data-tone={statusTone}
                className={cn(
                  'rounded-full px-2 py-0.5 text-xs font-medium',
                  statusTone === 'good' ? 'bg-primary/15 text-primary' : statusTone === 'bad' ? 'bg-destructive/15 text-destructive' : 'bg-muted text-muted-foreground',
                )}
              >
                {t(subscription ? `status_${subscription.status}` : 'status_none')}
              </span>
            </div>
            {subscription?.status === 'trialing' && <p className="text-sm">{t('trialDaysLeft', { count: trialDaysLeft(subscription.trialEnd) })}</p>}
            {subscription && (
              <p className="text-sm text-muted-foreground">
                {subscription.cancelAtPeriodEnd ? t('cancelsOn', { date: isoDay(subscription.currentPeriodEnd) }) : t('renewsOn', { date: isoDay(subscription.currentPeriodEnd) })}
              </p>
            )}
            {manager && subscription ? (
              <div className="flex items-center gap-3">
                <Button variant="outline" size="sm" disabled={busy} onClick={() => run({ kind: 'portal' })}>{t('managePortal')}</Button>
                <span className="text-xs text-muted-foreground">{t('portalHint')}</span>
              </div>
            ) : (
              !manager && <p className="text-xs text-muted-foreground">{t('memberOnlyNote')}</p>
            )}
          </>
        )}
      </SettingsCard>

      {manager && live && !subscription.cancelAtPeriodEnd && (
        <div className="flex items-center gap-2">
          {confirmCancel ? (
            <>
              <span className="text-sm">{t('cancelConfirm')}</span>
              <Button variant="destructive" size="sm" disabled={busy} onClick={() => run({ kind: 'cancel' })}>{t('cancelConfirmYes')}</Button>
              <Button variant="ghost" size="sm" disabled={busy} onClick={() => setConfirmCancel(false)}>{t('cancelConfirmNo')}</Button>
            </>
          ) : (
            <Button variant="ghost" size="sm" disabled={busy} onClick={() => setConfirmCancel(true)}>{t('cancelSubscription')}</Button>
          )}
        </div>
      )}

      <SettingsSectionHeader>{t('creditsSection')}</SettingsSectionHeader>
      {isLoading || !status ? <p className="text-sm text-muted-foreground">{t('creditsLoading')}</p> : <CreditsSection status={status} />}

      {manager && workspaceId && (
        <>
          <SettingsSectionHeader>{t('breakdownSection')}</SettingsSectionHeader>
          <Breakdown workspaceId={workspaceId} />
        </>
      )}

      {status && status.plan === 'free' && !status.overageEnabled && (
        <>
          <SettingsSectionHeader>{t('paygSection')}</SettingsSectionHeader>
          <SettingsCard>
            <SettingsRow
              label={t('paygLabel')}
              hint={t('paygHint')}
              control={<Button size="sm" variant="outline" disabled={!manager || busy} onClick={() => run({ kind: 'payg-checkout' })}>{t('paygEnable')}</Button>}
            />
          </SettingsCard>
        </>
      )}

      {status && status.plan !== 'enterprise' && (
        <>
          <SettingsSectionHeader>{t('upgradeSection')}</SettingsSectionHeader>
          <div className="grid gap-4 sm:grid-cols-2">
            {OFFERS.map((offer) => (
              <SettingsCard key={offer.plan} data-slot="plan-offer" data-plan={offer.plan} className="flex flex-col gap-3 px-4 py-4">
                <div className="flex items-baseline justify-between">
                  <span className="font-semibold">{PLAN_NAMES[offer.plan]}</span>
                  <span className="text-sm">{yen(offer.price)} {t('perMonth')}</span>
                </div>
                <ul className="flex list-disc flex-col gap-1 pl-5 text-sm text-muted-foreground">
                  {offer.features.map((feature) => <li key={feature}>{t(feature)}</li>)}
                </ul>
                {status.plan === offer.plan ? (
                  <span className="self-start rounded-full bg-primary/15 px-2 py-0.5 text-xs font-medium text-primary">{t('currentPlanBadge')}</span>
                ) : (
                  <Button
                    size="sm"
                    disabled={!manager || busy}
                    onClick={() => run(live ? { kind: 'change-plan', plan: offer.plan } : { kind: 'checkout', plan: offer.plan })}
                  >
                    {live ? t('changePlanCta') : status.trialEligible ? t('upgradeCtaTrial') : t('upgradeCta')}
                  </Button>
                )}
              </SettingsCard>
            ))}
          </div>
          <p className="text-xs text-muted-foreground">{live ? t('changePlanNote') : t('trialNote')}</p>
        </>
      )}
    </div>
  );
}
