// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { checkDisplayName, onboardingSteps, statusFromSnapshot, stepIndicator } from './status';

describe('onboarding status', () => {
  it.each([
    ['no row at all', null, { needsProfile: true, needsWorkspace: true, required: true }],
    ['a blank name, a workspace', { display_name: '  ', membership: [{}], project_membership: [] }, { needsProfile: true, needsWorkspace: false, required: true }],
    ['a name, no membership', { display_name: 'Ivy', membership: [], project_membership: [] }, { needsProfile: false, needsWorkspace: true, required: true }],
    ['a name, a project only (a guest)', { display_name: 'Ivy', membership: [], project_membership: [{}] }, { needsProfile: false, needsWorkspace: false, required: false }],
  ])('%s', (_, snapshot, expected) => {
    expect(statusFromSnapshot(snapshot)).toEqual(expected);
  });
});

describe('steps and their indicator', () => {
  // [needsProfile, needsWorkspace] -> steps, and the indicator at each position.
  it.each([
    [true, true, ['welcome', 'profile', 'workspace'], [null, { current: 1, total: 2 }, { current: 2, total: 2 }]],
    [true, false, ['welcome', 'profile'], [null, null]],
    [false, true, ['welcome', 'workspace'], [null, null]],
    [false, false, ['welcome'], [null]],
  ])('profile %s, workspace %s', (needsProfile, needsWorkspace, steps, indicators) => {
    const list = onboardingSteps(needsProfile, needsWorkspace);
    expect(list).toEqual(steps);
    expect(list.map((_, index) => stepIndicator(list, index))).toEqual(indicators);
  });
});

describe('the display name rule', () => {
  it.each([
    ['Ivy', { ok: true, name: 'Ivy' }],
    ['  Ivy Invitee  ', { ok: true, name: 'Ivy Invitee' }],
    ['x'.repeat(80), { ok: true, name: 'x'.repeat(80) }],
    [` ${'x'.repeat(80)} `, { ok: true, name: 'x'.repeat(80) }],
    ['x'.repeat(81), { ok: false, error: 'display-name-invalid' }],
    ['   ', { ok: false, error: 'display-name-invalid' }],
    ['', { ok: false, error: 'display-name-invalid' }],
  ])('%j', (value, expected) => {
    expect(checkDisplayName(value)).toEqual(expected);
  });
});
