// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { Issue } from '../../app/work/issues';
import { burndownGeometry, capacityOf, completionFigures, initialRollover, planningIssues } from './rules';

const issue = (fields: Partial<Issue>): Issue => ({
  id: fields.id ?? 'github:1', issueId: 'u', repositoryId: 'r', number: 1, projectId: 'p', title: 't', state: 'open',
  statusKey: 'todo', priorityKey: 'medium', assigneeId: null, authorId: null, authorLogin: null, points: null, backlogRank: null,
  labels: [], agentKey: null, milestoneId: null, syncState: 'synced', repo: 'demo-app', sprint: 'backlog', completedSprintIds: [],
  agoMinutes: 0, createdIso: '2026-01-01T00:00:00Z', ...fields,
});

describe('capacity', () => {
  it.each([
    [18, 20, 90, 'under'],
    [19, 20, 95, 'warn'],
    [20, 20, 100, 'warn'],
    [21, 20, 100, 'over'],
    [0, 20, 0, 'under'],
    [5, null, 0, null],
    [5, 0, 0, null],
  ] as const)('%i points at velocity %s: %i %% %s', (points, velocity, percent, state) => {
    expect(capacityOf(points, velocity)).toMatchObject({ percent, state });
  });
});

describe('burndown', () => {
  it('maps days and points into the 300 x 116 drawing', () => {
    const g = burndownGeometry(10, 20, [20, 15, 12]);
    expect(g.ideal).toEqual({ x1: 6, y1: 6, x2: 294, y2: 110 });
    expect(g.actual).toEqual([{ x: 6, y: 6 }, { x: 34.8, y: 32 }, { x: 63.6, y: 47.6 }]);
  });

  it('keeps snapshots past the working days inside the drawing', () => {
    const g = burndownGeometry(2, 10, [10, 8, 6, 4, 2]);
    expect(g.days).toBe(4);
    expect(Math.max(...g.actual.map((point) => point.x))).toBe(294);
  });

  it('draws an empty sprint without dividing by zero', () => {
    const g = burndownGeometry(0, 0, []);
    expect(g.ideal).toEqual({ x1: 6, y1: 110, x2: 294, y2: 110 });
  });
});

describe('planning issues', () => {
  it('leaves out mirrored backlog issues finished in a completed sprint, keeps drafts and open sprint work', () => {
    const issues = [
      issue({ id: 'done-earlier', completedSprintIds: ['s0'] }),
      issue({ id: 'draft:x', isDraft: true, completedSprintIds: ['s0'] }),
      issue({ id: 'carried', sprint: 'active', completedSprintIds: ['s0'] }),
      issue({ id: 'fresh' }),
    ];
    expect(planningIssues(issues).map((i) => i.id)).toEqual(['draft:x', 'carried', 'fresh']);
  });
});

describe('completion figures', () => {
  const done = new Set(['done']);
  it('uses the sprint\'s recorded points before the sums', () => {
    const issues = [issue({ points: 5, statusKey: 'done' }), issue({ points: 3 }), issue({ points: null, statusKey: 'done' })];
    expect(completionFigures(issues, done, { committedPoints: null })).toEqual({ committed: 8, delivered: 5, completion: 63, completed: 2, notDone: 1 });
    expect(completionFigures(issues, done, { committedPoints: 10, completedPoints: 9 })).toMatchObject({ committed: 10, delivered: 9, completion: 90 });
  });

  it('reports 0 % for a sprint with nothing committed', () => {
    expect(completionFigures([], done, { committedPoints: 0, completedPoints: 0 }).completion).toBe(0);
  });

  it.each([
    [true, true, 'next'],
    [true, false, 'backlog'],
    [false, true, 'backlog'],
  ] as const)('rollover %s with a next sprint %s starts on %s', (rollover, hasNext, target) => {
    expect(initialRollover(rollover, hasNext)).toBe(target);
  });
});
