// Figures of the plan and billing page, and the rule for the payment provider's addresses.

export type Plan = 'free' | 'pro' | 'business' | 'enterprise';
export type Feature = 'agent' | 'meeting_stt' | 'meeting_minutes';

export interface Subscription {
  plan: Plan;
  status: string;
  cancelAtPeriodEnd: boolean;
  currentPeriodEnd: string | null;
  trialEnd: string | null;
}

export interface Credits {
  included: number;
  carriedOver: number;
  used: number;
  remaining: number;
  overage: number;
  periodEnd: string | null;
}

export interface BillingStatus {
  plan: Plan;
  planConfig: { priceJpy: number | null; projectLimit: number | null };
  subscription: Subscription | null;
  role: string;
  credits: Credits;
  overageEnabled: boolean;
  overageUnitPriceJpy?: number | null;
  canStartSession: boolean;
  trialEligible: boolean;
}

export interface UsageRow {
  userId: string | null;
  displayName: string | null;
  accountName: string | null;
  avatarUrl: string | null;
  feature: Feature;
  credits: number;
}

const LIVE = ['trialing', 'active', 'past_due', 'unpaid', 'paused'];

/** A subscription of a paid plan that still runs. */
export const isLiveSubscription = (s: Subscription | null | undefined): s is Subscription => !!s && s.plan !== 'free' && LIVE.includes(s.status);

export const isBillingManager = (role: string | null | undefined) => role === 'owner' || role === 'admin';

/** Credits used as a whole percentage of what this period grants: 100 when nothing is granted, kept within 0–100. */
export function usagePercent(credits: Pick<Credits, 'included' | 'carriedOver' | 'used'>): number {
  const available = credits.included + credits.carriedOver;
  if (available <= 0) return 100;
  return Math.min(100, Math.max(0, Math.round((credits.used / available) * 100)));
}

/** The overage in yen: credits beyond the grant times the unit price (1 yen when none is given). */
export const overageAmountJpy = (overage: number, unitPrice: number | null | undefined) => overage * (unitPrice ?? 1);

/** Whole days left until the trial ends, rounded up, never below 0. */
export function trialDaysLeft(trialEnd: string | null | undefined, now: number = Date.now()): number {
  if (!trialEnd) return 0;
  const end = Date.parse(trialEnd);
  if (Number.isNaN(end)) return 0;
  return Math.max(0, Math.ceil((end - now) / 86_400_000));
}

/** "¥" and the amount grouped in thousands. */
export const yen = (amount: number) => `¥${Math.round(amount).toLocaleString('en-US')}`;

/** The first ten characters of an ISO date. */
export const isoDay = (iso: string | null | undefined) => (iso ?? '').slice(0, 10);

export interface MemberShare {
  userId: string | null;
  displayName: string | null;
  accountName: string | null;
  avatarUrl: string | null;
  credits: number;
  share: number;
}

export interface FeatureShare {
  feature: Feature;
  credits: number;
  share: number;
}

const shareOf = (credits: number, total: number) => (total > 0 ? Math.round((credits / total) * 100) : 0);

const FEATURES: readonly Feature[] = ['agent', 'meeting_stt', 'meeting_minutes'];

/**
 * Both breakdowns in one pass: credits per member (a missing id is one group; the first row's names
 * kept) and per purpose, each largest first with its share of the total. Rows of one member usually
 * come together (the cloud answers them so), so a run of them costs one lookup.
 */
export function usageBreakdown(rows: readonly UsageRow[]): { byMember: MemberShare[]; byFeature: FeatureShare[] } {
  const groups = new Map<string | null, MemberShare>();
  let agent = 0;
  let stt = 0;
  let minutes = 0;
  let seen = 0;
  let total = 0;
  let current: MemberShare | undefined;
  let currentId: string | null | undefined;
  for (let i = 0; i < rows.length; i++) {
    const row = rows[i];
    const credits = row.credits;
    const feature = row.feature;
    if (feature === 'agent') {
      agent += credits;
      seen |= 1;
    } else if (feature === 'meeting_stt') {
      stt += credits;
      seen |= 2;
    } else {
      minutes += credits;
      seen |= 4;
    }
    if (current === undefined || row.userId !== currentId) {
      currentId = row.userId;
      current = groups.get(currentId);
      if (current === undefined) {
        current = { userId: row.userId, displayName: row.displayName, accountName: row.accountName, avatarUrl: row.avatarUrl, credits: 0, share: 0 };
        groups.set(currentId, current);
      }
    }
    current.credits += credits;
  }
  total = agent + stt + minutes;
  const perFeature = [agent, stt, minutes];
  const byMember = [...groups.values()].sort((a, b) => b.credits - a.credits);
  for (const entry of byMember) entry.share = shareOf(entry.credits, total);
  const byFeature = FEATURES.flatMap((feature, f) => (seen & (1 << f) ? [{ feature, credits: perFeature[f], share: shareOf(perFeature[f], total) }] : []))
    .sort((a, b) => b.credits - a.credits);
  return { byMember, byFeature };
}

/** Credits per member, largest first, with each share of the total. */
export const breakdownByMember = (rows: readonly UsageRow[]) => usageBreakdown(rows).byMember;

/** Credits per purpose, largest first, with each share of the total. */
export const breakdownByFeature = (rows: readonly UsageRow[]) => usageBreakdown(rows).byFeature;

/** The payment provider's address as given when it is an http(s) address, else null. */
export function paymentUrl(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  try {
    const url = new URL(value);
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.toString() : null;
  } catch {
    return null;
  }
}

/** Whether a failed action's message is the plan's project limit. */
export const isProjectLimitError = (message: string) => message.includes('project_limit_exceeded');
