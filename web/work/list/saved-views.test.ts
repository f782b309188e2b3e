// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { parseCriteria, parseScope, parseSort, savedViewFromRow, savedViewInsert, scopeLabel, scopeText, spansProjects } from './saved-views';

const ids = (count: number) => Array.from({ length: count }, (_, index) => `p-${index}`);

describe('saved view scope', () => {
  it.each([
    ['empty object', {}, { kind: 'current' }],
    ['all workspaces', { allWorkspaces: true }, { kind: 'all-workspaces' }],
    ['tenant', { tenant: true }, { kind: 'tenant' }],
    ['one project', { projects: ['abc_1-x'] }, { kind: 'projects', ids: ['abc_1-x'] }],
    ['1,000 projects', { projects: ids(1000) }, { kind: 'projects', ids: ids(1000) }],
    ['1,001 projects', { projects: ids(1001) }, null],
    ['a repeated id', { projects: ['a', 'b', 'a'] }, null],
    ['no ids', { projects: [] }, null],
    ['an id with a space', { projects: ['a b'] }, null],
    ['an id of 129 characters', { projects: ['x'.repeat(129)] }, null],
    ['tenant false', { tenant: false }, null],
    ['two keys', { tenant: true, allWorkspaces: true }, null],
    ['another key', { workspace: 'w' }, null],
    ['a list', [], null],
    ['null', null, null],
  ])('%s', (_name, scope, expected) => {
    expect(parseScope(scope)).toEqual(expected);
  });

  it('describes the scope in words', () => {
    expect(scopeText({ projects: ['a', 'b'] })).toBe('scope: a, b');
    expect(scopeText({ allWorkspaces: true })).toBe('scope: all');
    expect(scopeText('x')).toBe('scope: all');
  });

  it('names the projects of a scope, an unknown one by its id', () => {
    const projects = [{ id: 'p-1', name: 'Demo project' }, { id: 'p-2', name: 'Website' }];
    const view = (scope: unknown) => savedViewFromRow({ id: 'v', tenant_id: 't', name: 'V', layout: 'list', scope, filter: {}, sort: [] });
    expect(scopeLabel(view({ projects: ['p-2', 'p-1', 'p-9'] }), projects)).toBe('scope: Website, Demo project, p-9');
    expect(scopeLabel(view({ tenant: true }), projects)).toBe('scope: all');
  });

  it('tells single-project views from cross-project ones', () => {
    expect(spansProjects(parseScope({ projects: ['a', 'b'] }))).toBe(true);
    expect(spansProjects(parseScope({ tenant: true }))).toBe(true);
    expect(spansProjects(parseScope({ projects: ['a'] }))).toBe(false);
    expect(spansProjects(parseScope({}))).toBe(false);
    expect(spansProjects(null)).toBe(false);
  });
});

describe('saved view filter and sort', () => {
  it.each([
    ['not an object', 'status', {}],
    ['unknown priority lost', { priority: ['urgent', 'critical', 3] }, { priority: ['urgent'] }],
    ['only unknown priorities: dropped', { priority: ['critical'] }, {}],
    ['assignee keeps text and null', { assignee: ['u1', null, 7] }, { assignee: ['u1', null] }],
    ['statuses and labels keep text', { status: ['todo', 1], labels: [true, 'bug'] }, { status: ['todo'], labels: ['bug'] }],
    ['blank text dropped', { text: '  ' }, {}],
    ['text kept as stored', { text: ' login ' }, { text: ' login ' }],
  ])('%s', (_name, filter, expected) => {
    expect(parseCriteria(filter)).toEqual(expected);
  });

  it.each([
    ['first element of an array', [{ field: 'points', dir: 'asc' }, { field: 'number', dir: 'desc' }], { field: 'points', dir: 'asc' }],
    ['field title gives no sort', [{ field: 'title', dir: 'asc' }], null],
    ['unknown direction', [{ field: 'number', dir: 'up' }], null],
    ['empty array', [], null],
    ['a plain object', { field: 'updated', dir: 'desc' }, { field: 'updated', dir: 'desc' }],
  ])('%s', (_name, sort, expected) => {
    expect(parseSort(sort)).toEqual(expected);
  });
});

describe('saved view rows', () => {
  it('maps a row into a view', () => {
    const view = savedViewFromRow({
      id: 'v1',
      tenant_id: 't1',
      name: 'Urgent',
      layout: 'board',
      scope: { projects: ['p1'] },
      filter: { priority: ['urgent'] },
      sort: [{ field: 'priority', dir: 'desc' }],
    });
    expect(view).toMatchObject({
      layout: 'Board',
      scope: 'scope: p1',
      scopeSupported: true,
      scopeProjectId: 'p1',
      criteria: { priority: ['urgent'] },
      sort: { field: 'priority', dir: 'desc' },
    });
    expect(['◷', '✦', '◎', '▲']).toContain(view.glyph);
    const list = savedViewFromRow({ id: 'v2', tenant_id: null, name: 'x', layout: 'grid', scope: { tenant: true }, filter: null, sort: null });
    expect(list).toMatchObject({ layout: 'List', scopeSupported: false, criteria: {}, sort: null });
    expect(list.scopeProjectId).toBeUndefined();
  });

  it.each([
    ['/board', 'board'],
    ['/board?shared=x', 'board'],
    ['/issues', 'list'],
    ['/views', 'list'],
  ])('saving from %s stores the layout %s', (path, layout) => {
    const row = savedViewInsert({ tenantId: 't', name: '  Mine ', path, projectId: 'p', criteria: { status: [], text: ' a ' }, sort: null }, 'u');
    expect(row).toEqual({ tenant_id: 't', owner_id: 'u', name: 'Mine', layout, filter: { text: 'a' }, sort: [], scope: { projects: ['p'] } });
  });
});
