// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { DEFAULT_STATUSES, type StatusOption } from '../work/issues';
import { deleteConfirmed, insertStatus, projectKeyOf, readProjectSettings, slugOf } from './rules';

describe('key and slug of a project name', () => {
  it.each([
    ['Growth Experiments', 'GROW', 'growth-experiments'],
    ['!!! ...', '', 'project'],
    ['a1 b2 c3', 'A1B2', 'a1-b2-c3'],
    ['  --Web--site  ', 'WEBS', 'web-site'],
    ['プロジェクト X', 'X', 'x'],
  ])('%j → key %j, slug %j', (name, key, slug) => {
    expect(projectKeyOf(name)).toBe(key);
    expect(slugOf(name)).toBe(slug);
  });
});

describe('project settings defaults', () => {
  const base = readProjectSettings({});
  it.each([
    ['nothing stored', undefined, {}],
    ['sprintWeeks 5', { sprintWeeks: 5 }, { sprintWeeks: 2 }],
    ['sprintWeeks 3', { sprintWeeks: 3 }, { sprintWeeks: 3 }],
    ['sprintWeeks as text', { sprintWeeks: '3' }, { sprintWeeks: 2 }],
    ['unknown start day', { startDay: 'friday' }, { startDay: 'monday' }],
    ['hours', { estimateUnit: 'hours' }, { estimateUnit: 'hours' }],
    ['rollover off', { rollover: false }, { rollover: false }],
    ['showVelocity as text', { showVelocity: 'no' }, { showVelocity: true }],
  ])('%s', (_, stored, expected) => {
    expect(readProjectSettings(stored)).toEqual({ ...base, ...expected });
  });

  it.each([
    ['null means do nothing', { onPrMerged: null }, null],
    ['empty text takes the default', { onPrMerged: '' }, 'done'],
    ['missing takes the default', {}, 'done'],
    ['a status key is kept', { onPrMerged: 'shipped' }, 'shipped'],
  ])('automation: %s', (_, devAutomation, expected) => {
    expect(readProjectSettings({ devAutomation }).devAutomation.onPrMerged).toBe(expected);
  });

  it('keeps the event choices when automation is off', () => {
    const automation = readProjectSettings({ devAutomation: { enabled: false, onPrOpened: 'review' } }).devAutomation;
    expect(automation).toMatchObject({ enabled: false, onPrOpened: 'review', onBranchCreated: 'in-progress' });
  });
});

describe('a new status goes before the first DONE status', () => {
  const status = (key: string, category: StatusOption['category']): StatusOption => ({ key, name: key, category, color: '#38bdf8', fill: 0.5 });
  const keys = (list: StatusOption[]) => list.map((entry) => entry.key);
  it.each([
    ['a DONE status', [status('todo', 'TODO'), status('done', 'DONE'), status('gone', 'DONE')], status('shipped', 'DONE'), ['todo', 'shipped', 'done', 'gone']],
    ['an IN_PROGRESS status', [status('todo', 'TODO'), status('done', 'DONE')], status('qa', 'IN_PROGRESS'), ['todo', 'qa', 'done']],
    ['no DONE status', [status('todo', 'TODO')], status('qa', 'IN_PROGRESS'), ['todo', 'qa']],
  ])('%s', (_, list, added, expected) => {
    expect(keys(insertStatus(list, added))).toEqual(expected);
  });

  it('goes into the built-in statuses when none are cached', () => {
    const list = insertStatus(undefined, status('qa', 'IN_PROGRESS'));
    const firstDone = DEFAULT_STATUSES.findIndex((entry) => entry.category === 'DONE');
    expect(list).toHaveLength(DEFAULT_STATUSES.length + 1);
    expect(list[firstDone].key).toBe('qa');
  });
});

describe('delete confirmation', () => {
  it.each([
    ['Website', 'Website', true],
    ['Website ', 'Website', false],
    ['website', 'Website', false],
    ['', 'Website', false],
  ])('%j for %j → %s', (typed, name, ok) => expect(deleteConfirmed(typed, name)).toBe(ok));
});
