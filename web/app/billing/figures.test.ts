// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { breakdownByFeature, breakdownByMember, isLiveSubscription, overageAmountJpy, paymentUrl, trialDaysLeft, usagePercent, yen, type UsageRow } from './figures';

describe('credit usage percentage', () => {
  it.each([
    [0, 0, 0, 100],
    [0, 0, 50, 100],
    [100, -100, 0, 100],
    [1000, 0, 0, 0],
    [1000, 0, 333, 33],
    [1000, 0, 805, 81],
    [1000, 0, 1500, 100],
    [1000, 500, 750, 50],
    [1000, -200, 400, 50],
    [1000, 0, -10, 0],
  ])('included %d, carried over %d, used %d → %d', (included, carriedOver, used, percent) => {
    expect(usagePercent({ included, carriedOver, used })).toBe(percent);
  });
});

describe('overage amount', () => {
  it.each([
    [0, 1, 0],
    [120, undefined, 120],
    [120, null, 120],
    [120, 3, 360],
  ])('%d credits at %s yen → %d', (overage, unit, amount) => expect(overageAmountJpy(overage, unit)).toBe(amount));
});

describe('trial days left', () => {
  const now = Date.parse('2026-03-10T12:00:00Z');
  it.each([
    ['2026-03-10T12:00:00Z', 0],
    ['2026-03-10T12:00:01Z', 1],
    ['2026-03-11T12:00:00Z', 1],
    ['2026-03-13T13:00:00Z', 4],
    ['2026-03-01T00:00:00Z', 0],
    [null, 0],
    ['not a date', 0],
  ])('%j → %d', (end, days) => expect(trialDaysLeft(end, now)).toBe(days));
});

describe('breakdowns', () => {
  const row = (userId: string | null, feature: UsageRow['feature'], credits: number, displayName: string | null = userId): UsageRow =>
    ({ userId, displayName, accountName: userId, avatarUrl: null, feature, credits });
  const rows = [
    row('a', 'agent', 100, 'Ann'),
    row('b', 'meeting_stt', 250),
    row(null, 'agent', 30, null),
    row('a', 'meeting_minutes', 200, 'Ann (renamed)'),
    row(null, 'meeting_minutes', 20, null),
  ];

  it('groups by member, keeps the first names, sorts largest first', () => {
    expect(breakdownByMember(rows).map(({ userId, displayName, credits, share }) => [userId, displayName, credits, share])).toEqual([
      ['a', 'Ann', 300, 50],
      ['b', 'b', 250, 42],
      [null, null, 50, 8],
    ]);
  });

  it('sums by purpose, largest first', () => {
    expect(breakdownByFeature(rows)).toEqual([
      { feature: 'agent', credits: 130, share: 22 },
      { feature: 'meeting_stt', credits: 250, share: 42 },
      { feature: 'meeting_minutes', credits: 220, share: 37 },
    ].sort((x, y) => y.credits - x.credits));
  });

  it('gives shares of 0 when nothing was used', () => {
    expect(breakdownByMember([row('a', 'agent', 0)])).toMatchObject([{ credits: 0, share: 0 }]);
    expect(breakdownByFeature([row('a', 'agent', 0)])).toMatchObject([{ credits: 0, share: 0 }]);
    expect(breakdownByFeature([])).toEqual([]);
  });
});

describe('payment addresses', () => {
  it.each([
    ['https://pay.example/checkout?session=1', 'https://pay.example/checkout?session=1'],
    ['http://127.0.0.1:54321/payments/v1/checkout?session=x', 'http://127.0.0.1:54321/payments/v1/checkout?session=x'],
    ['javascript:alert(1)', null],
    ['vexlor-app://localhost/billing', null],
    ['data:text/html,hi', null],
    ['/payments/v1/checkout', null],
    [42, null],
  ])('%j → %j', (value, url) => expect(paymentUrl(value)).toBe(url));
});

describe('plans and money', () => {
  it.each([
    [{ plan: 'pro', status: 'trialing' }, true],
    [{ plan: 'pro', status: 'past_due' }, true],
    [{ plan: 'pro', status: 'canceled' }, false],
    [{ plan: 'free', status: 'active' }, false],
    [null, false],
  ])('live subscription %j → %s', (s, live) =>
    expect(isLiveSubscription(s && { ...s, cancelAtPeriodEnd: false, currentPeriodEnd: null, trialEnd: null } as never)).toBe(live));
  it('groups yen in thousands', () => expect([yen(4980), yen(14800), yen(0)]).toEqual(['¥4,980', '¥14,800', '¥0']));
});
