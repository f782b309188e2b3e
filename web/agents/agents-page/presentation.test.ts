// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { AgentSchedule, ScheduleRun } from '../schedules/records';
import { recurrenceExpression, recurrenceOf, scheduleInputOf, editorValuesOf } from './schedule-editor';
import {
  averageRunCredits,
  canEditSchedule,
  clockText,
  formatDuration,
  needsAttention,
  pausedReasonKey,
  recurrenceSummary,
  runErrorKey,
  scheduleStatusLook,
  sortByAttention,
} from './presentation';

const schedule = (fields: Partial<AgentSchedule>): AgentSchedule => ({
  id: 's',
  projectId: 'p',
  ownerId: 'me',
  name: 'S',
  instruction: 'I',
  pageContext: null,
  executor: 'managed',
  model: 'sonnet',
  localAgent: '',
  unattended: true,
  cronExpression: '0 9 * * *',
  timezone: 'UTC',
  nextRunAt: null,
  lastRunAt: null,
  status: 'active',
  pausedReason: null,
  consecutiveFailures: 0,
  catchUp: false,
  claimWindowMinutes: 30,
  createdAt: '',
  ...fields,
});

describe('the Agents page presentation', () => {
  it.each([
    ['done', 'success', 'statusDone'],
    ['failed', 'danger', 'statusFailed'],
    ['working', 'agent', 'statusRunning'],
    ['awaiting_input', 'warning', 'statusNeedsInput'],
    ['queued', 'muted', 'statusQueued'],
    ['missed', 'muted', 'statusMissed'],
    ['something', 'muted', 'statusCanceled'],
  ])('status %s looks %s / %s', (status, tone, label) => {
    expect(scheduleStatusLook(status)).toEqual({ tone, label });
  });

  it.each([
    ['device_offline', 'errorDeviceOffline'],
    ['agent_error', 'errorAgent'],
    ['weird', null],
    [null, null],
  ])('run error %s shows %s', (error, key) => {
    expect(runErrorKey(error)).toBe(key);
  });

  it.each([
    ['plan_limit', 'pausedPlanLimit'],
    ['credits_exhausted', 'pausedCredits'],
    ['manual', 'paused'],
    [null, 'paused'],
  ])('paused reason %s shows %s', (reason, key) => {
    expect(pausedReasonKey(reason)).toBe(key);
  });

  it.each([
    ['0 9 * * 1,3', { key: 'weekly', values: { days: 'Mon・Wed', time: '09:00' } }],
    ['15 18 1 * *', { key: 'monthly', values: { day: 1, time: '18:15' } }],
    ['5 9 * * 1-5', { key: 'weekdays', values: { time: '09:05' } }],
    ['0 */2 * * *', { key: null, text: '0 */2 * * *' }],
  ])('summarises %s', (expression, summary) => {
    expect(recurrenceSummary(expression)).toEqual(summary);
  });

  it('formats durations and clock texts', () => {
    expect([formatDuration(75), formatDuration(59), formatDuration(60), clockText(9, 5)]).toEqual(['1m 15s', '59s', '1m 0s', '09:05']);
  });

  it('estimates credits from the newest five done runs that used any', () => {
    const runs = [10, 12, 0, 14, 20, 30, 99].map((credits) => ({ status: 'done', creditsUsed: credits }) as ScheduleRun);
    expect(averageRunCredits(runs)).toBe(17);
    expect(averageRunCredits([{ status: 'failed', creditsUsed: 5 } as ScheduleRun])).toBeNull();
  });

  it('puts the schedules that need attention first and lets only the owner change a local one', () => {
    const manual = schedule({ id: 'manual', status: 'paused', pausedReason: 'manual' });
    const limited = schedule({ id: 'limited', status: 'paused', pausedReason: 'plan_limit' });
    expect([needsAttention(manual), needsAttention(limited)]).toEqual([false, true]);
    expect(sortByAttention([manual, schedule({ id: 'a' }), limited]).map((s) => s.id)).toEqual(['limited', 'manual', 'a']);
    expect(canEditSchedule(schedule({ executor: 'local', ownerId: 'other' }), 'me')).toBe(false);
    expect(canEditSchedule(schedule({ executor: 'managed', ownerId: 'other' }), 'me')).toBe(true);
  });
});

describe('the editor values', () => {
  it('keeps Save disabled for a blank name, a weekly recurrence without days and a more-than-hourly expression', () => {
    const values = { ...editorValuesOf(null), name: 'Digest', instruction: 'Write it.' };
    expect(scheduleInputOf(values)).toMatchObject({ name: 'Digest', executor: 'managed', model: 'sonnet', localAgent: '', cronExpression: '0 9 * * 1-5' });
    expect(scheduleInputOf({ ...values, name: '   ' })).toBeNull();
    const weekly = { ...values.recurrence, preset: { ...values.recurrence.preset, preset: 'weekly' as const, weekdays: [] } };
    expect(recurrenceExpression(weekly)).toBeNull();
    expect(scheduleInputOf({ ...values, recurrence: weekly })).toBeNull();
    const custom = { ...values.recurrence, preset: { ...values.recurrence.preset, preset: 'custom' as const, expression: '0,30 * * * *' } };
    expect(scheduleInputOf({ ...values, recurrence: custom })).toBeNull();
    expect(scheduleInputOf({ ...values, executor: 'local' })).toMatchObject({ model: '', localAgent: 'claude' });
  });

  it('opens an expression with Monday and day 1 as the defaults of the other presets', () => {
    expect(recurrenceOf('0 9 * * *', 'UTC').preset).toMatchObject({ preset: 'daily', weekdays: [1], dayOfMonth: 1 });
    expect(recurrenceOf('0 9 * * 2,4', 'UTC').preset.weekdays).toEqual([2, 4]);
  });
});
