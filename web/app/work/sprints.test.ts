// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  defaultSprintStart,
  optimisticSprint,
  sortCompletedSprints,
  sprintEndDate,
  sprintPoints,
  sprintSummaryFromRow,
  velocityOf,
  workingDays,
  type CompletedSprint,
  type SprintRow,
} from './sprints';

const completed = (id: string, projectId: string, end: string | null, points: number | null): CompletedSprint => ({
  id, projectId, name: id, goal: '', range: '', endedAtIso: end, committedPoints: null, completedPoints: points,
});

describe('sprint records', () => {
  it.each([
    ['Monday to the next week\'s Friday', '2026-05-04T00:00:00Z', '2026-05-15T00:00:00Z', 10],
    ['no end date', '2026-05-04T00:00:00Z', null, 10],
    ['end before start', '2026-05-15T00:00:00Z', '2026-05-04T00:00:00Z', 10],
    ['a weekend only', '2026-05-09T00:00:00Z', '2026-05-10T00:00:00Z', 0],
    ['one Wednesday', '2026-05-06T00:00:00Z', '2026-05-06T00:00:00Z', 1],
  ])('working days: %s', (_name, start, end, days) => {
    expect(workingDays(start, end)).toBe(days);
  });

  it.each([
    ['a Monday start chosen on a Monday gives the next Monday', '2026-05-04T09:00:00Z', 'monday', '2026-05-11'],
    ['a Sunday evening gives the next day', '2026-05-03T23:59:00Z', 'monday', '2026-05-04'],
    ['a Tuesday start chosen on a Monday', '2026-05-04T09:00:00Z', 'tuesday', '2026-05-05'],
    ['a Wednesday start chosen on a Thursday', '2026-05-07T09:00:00Z', 'wednesday', '2026-05-13'],
  ] as const)('default start: %s', (_name, now, day, start) => {
    expect(defaultSprintStart(Date.parse(now), day)).toBe(start);
  });

  it.each([
    ['2026-06-01', 2, '2026-06-14'],
    ['2026-06-01', 1, '2026-06-07'],
    ['2026-02-23', 1, '2026-03-01'],
    ['2026-12-28', 4, '2027-01-24'],
  ])('a sprint from %s of %i weeks ends on %s', (start, weeks, end) => {
    expect(sprintEndDate(start, weeks)).toBe(end);
  });

  it('draws the burndown in date order whatever order the snapshots arrive in, and counts the days left', () => {
    const row: SprintRow = {
      id: 's', project_id: 'p', name: 'Sprint 1', goal: null, state: 'active',
      start_date: '2026-05-04T00:00:00Z', end_date: '2026-05-15T00:00:00Z', committed_points: 20, completed_points: null,
      sprint_snapshot: [
        { snapshot_on: '2026-05-06', remaining_points: 14 },
        { snapshot_on: '2026-05-04', remaining_points: 20 },
        { snapshot_on: '2026-05-05', remaining_points: 18 },
      ],
    };
    expect(sprintSummaryFromRow(row, Date.parse('2026-05-13T12:00:00Z'))).toMatchObject({
      slot: 'active', goal: '', range: '5/4 – 5/15', burndown: [20, 18, 14], remainingDays: 2, workingDays: 10,
    });
    expect(sprintSummaryFromRow(row, Date.parse('2026-06-01T00:00:00Z')).remainingDays).toBe(0);
  });

  it('takes the velocity from the three most recently ended sprints of the project', () => {
    const sprints = [
      completed('a', 'p', '2026-01-10T00:00:00Z', 30),
      completed('b', 'p', '2026-02-10T00:00:00Z', 10),
      completed('c', 'p', '2026-03-10T00:00:00Z', 11),
      completed('d', 'p', '2026-04-10T00:00:00Z', null),
      completed('e', 'q', '2026-05-10T00:00:00Z', 99),
      completed('f', 'p', null, 50),
    ];
    expect(sortCompletedSprints(sprints).map((s) => s.id)).toEqual(['e', 'd', 'c', 'b', 'a', 'f']);
    // d, c and b are the latest; d has no points: (11 + 10) / 2 rounds to 11.
    expect(velocityOf(sprints, 'p')).toBe(11);
    expect(velocityOf(sprints, 'none')).toBeNull();
    expect(velocityOf([completed('x', 'p', '2026-01-01T00:00:00Z', null)], 'p')).toBeNull();
  });

  it('sums points with none as 0 and the done ones by status', () => {
    const issues = [
      { points: 5, statusKey: 'done' },
      { points: null, statusKey: 'done' },
      { points: 3, statusKey: 'todo' },
      { points: 8, statusKey: 'shipped' },
    ];
    expect(sprintPoints(issues, new Set(['done', 'shipped']))).toEqual({ committed: 16, done: 13, remaining: 3 });
    expect(sprintPoints([], new Set(['done']))).toEqual({ committed: 0, done: 0, remaining: 0 });
  });

  it('shapes the optimistic sprint of the new-sprint dialog', () => {
    expect(optimisticSprint({ projectId: 'p', name: 'Sprint  Four', goal: '', startDate: '2026-06-01T00:00:00.000Z', endDate: '2026-06-14T00:00:00.000Z' }))
      .toMatchObject({ id: 'sprint-sprint-four', slot: 'next', range: '', remainingDays: 14, workingDays: 10, burndown: [], committedPoints: null });
  });
});
