// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { DEFAULT_STATUSES, optimisticIssue, type Issue } from '../../app/work/issues';
import { filterIssues, groupByStatus, hasActiveFilter, sortIssues, storedCriteria, textMatches } from './filters';
import { issueFilterStore } from './filter-store';

let serial = 0;
function issue(fields: Partial<Issue>): Issue {
  serial += 1;
  return {
    ...optimisticIssue({ projectId: 'p', repositoryId: 'r', repo: 'app', title: 'Untitled', statusKey: 'todo', priorityKey: 'medium' }),
    id: `i${serial}`,
    issueId: `row-${serial}`,
    ...fields,
  };
}

describe('textMatches', () => {
  const fortyTwo = issue({ number: 42, title: 'Board columns' });
  it.each([
    ['#42', true],
    ['42', true],
    ['  #42 ', true],
    ['4', false],
    ['##42', false],
    ['board', true],
    ['COLUMNS', true],
    ['', true],
    ['   ', true],
    ['lists', false],
  ])('%j finds issue 42: %s', (text, expected) => {
    expect(textMatches(fortyTwo, text)).toBe(expected);
  });

  it('never matches a draft by number', () => {
    expect(textMatches(issue({ number: null, title: 'x' }), '0')).toBe(false);
  });
});

describe('filterIssues', () => {
  const a = issue({ number: 1, statusKey: 'todo', priorityKey: 'high', assigneeId: 'u1', labels: ['bug'], title: 'Alpha' });
  const b = issue({ number: 2, statusKey: 'done', priorityKey: 'low', assigneeId: null, labels: [], title: 'Beta 4' });
  const c = issue({ number: 42, statusKey: 'todo', priorityKey: 'low', assigneeId: 'u2', labels: ['ui', 'bug'], title: 'Gamma' });
  const all = [a, b, c];
  const ids = (list: Issue[]) => list.map((entry) => entry.number);

  it.each([
    ['no criteria', {}, undefined, [1, 2, 42]],
    ['empty lists count as none', { status: [], priority: [], assignee: [], labels: [] }, undefined, [1, 2, 42]],
    ['status', { status: ['todo'] }, undefined, [1, 42]],
    ['priority', { priority: ['low' as const] }, undefined, [2, 42]],
    ['unassigned by null', { assignee: [null] }, undefined, [2]],
    ['assignee or unassigned', { assignee: ['u2', null] }, undefined, [2, 42]],
    ['labels share one', { labels: ['ui', 'missing'] }, undefined, [42]],
    ['all criteria at once', { status: ['todo'], priority: ['low' as const], labels: ['bug'] }, undefined, [42]],
    ['"4" does not find 42 by number', { text: '4' }, undefined, [2]],
    ['"4" finds 42 through the full-text search', { text: '4' }, new Set([c.issueId]), [2, 42]],
    ['"#42"', { text: '#42' }, undefined, [42]],
  ])('%s', (_name, criteria, search, expected) => {
    expect(ids(filterIssues(all, criteria, search))).toEqual(expected);
  });
});

describe('sortIssues', () => {
  const list = [
    issue({ number: 3, priorityKey: 'medium', points: null, agoMinutes: 30 }),
    issue({ number: 1, priorityKey: 'urgent', points: 5, agoMinutes: 5 }),
    issue({ number: null, priorityKey: 'medium', points: 1, agoMinutes: 90 }),
    issue({ number: 2, priorityKey: 'low', points: null, agoMinutes: 1 }),
    issue({ number: 4, priorityKey: 'medium', points: 8, agoMinutes: 60 }),
  ];
  const ids = (sorted: Issue[]) => sorted.map((entry) => entry.id);
  const [n3, n1, draft, n2, n4] = list.map((entry) => entry.id);

  it.each([
    ['no sort keeps the order', null, [n3, n1, draft, n2, n4]],
    ['priority desc, equal priorities keep list order', { field: 'priority', dir: 'desc' }, [n1, n3, draft, n4, n2]],
    ['priority asc', { field: 'priority', dir: 'asc' }, [n2, n3, draft, n4, n1]],
    ['points desc, unestimated last', { field: 'points', dir: 'desc' }, [n4, n1, draft, n3, n2]],
    ['points asc, unestimated last', { field: 'points', dir: 'asc' }, [draft, n1, n4, n3, n2]],
    ['number asc, a draft counts as 0', { field: 'number', dir: 'asc' }, [draft, n1, n2, n3, n4]],
    ['updated desc, most recent first', { field: 'updated', dir: 'desc' }, [n2, n1, n3, n4, draft]],
    ['updated asc', { field: 'updated', dir: 'asc' }, [draft, n4, n3, n1, n2]],
  ] as const)('%s', (_name, sort, expected) => {
    expect(ids(sortIssues(list, sort))).toEqual(expected);
  });
});

describe('grouping and stored criteria', () => {
  it('groups by the status list order and leaves out empty statuses', () => {
    const list = [issue({ statusKey: 'done' }), issue({ statusKey: 'todo' }), issue({ statusKey: 'done' }), issue({ statusKey: 'unknown' })];
    const groups = groupByStatus(list, DEFAULT_STATUSES);
    expect(groups.map((group) => [group.status.key, group.issues.length])).toEqual([
      ['todo', 1],
      ['done', 2],
    ]);
  });

  it('stores criteria without empty lists or blank text', () => {
    expect(storedCriteria({ status: [], priority: ['high'], text: '  ' })).toEqual({ priority: ['high'] });
    expect(storedCriteria({ text: ' login ', labels: ['bug'], assignee: [null] })).toEqual({ text: 'login', labels: ['bug'], assignee: [null] });
  });

  it('shows Clear only for statuses, priorities, non-blank text or a sort', () => {
    expect(hasActiveFilter({ text: '  ', labels: ['bug'] }, null)).toBe(false);
    expect(hasActiveFilter({ status: ['todo'] }, null)).toBe(true);
    expect(hasActiveFilter({}, { field: 'number', dir: 'asc' })).toBe(true);
  });

  it('toggles statuses and priorities in the shared store and clears everything', () => {
    const store = issueFilterStore.getState();
    store.toggleStatus('todo');
    store.toggleStatus('done');
    store.toggleStatus('todo');
    store.togglePriority('high');
    store.setText('abc');
    expect(issueFilterStore.getState().criteria).toEqual({ status: ['done'], priority: ['high'], text: 'abc' });
    store.clear();
    expect(issueFilterStore.getState()).toMatchObject({ criteria: {}, sort: null });
  });
});
