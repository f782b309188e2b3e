// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { queryKeysForRow, syncLogEvent, type SyncLogEvent } from './sync-events';

const ID = '5f0c6f3e-0000-4000-8000-000000000001';
const ISSUE = '5f0c6f3e-0000-4000-8000-0000000000aa';
const event = (table: string, row: Record<string, unknown> | null, eventType: SyncLogEvent['eventType'] = 'UPDATE'): SyncLogEvent => ({
  table,
  eventType,
  row,
});

describe('queryKeysForRow', () => {
  it.each<[string, SyncLogEvent, unknown[]]>([
    ['an issue', event('issue', { id: ID }), [['work', 'issues', 'all'], ['work', 'issue-detail', ID], ['work', 'shared-issue-access', ID]]],
    ['an issue without an id', event('issue', null, 'INSERT'), [['work', 'issues', 'all'], ['work', 'issue-detail'], ['work', 'shared-issue-access']]],
    ['an issue with an empty id', event('issue', { id: '' }), [['work', 'issues', 'all'], ['work', 'issue-detail'], ['work', 'shared-issue-access']]],
    ['an issue with a numeric id', event('issue', { id: 7 }), [['work', 'issues', 'all'], ['work', 'issue-detail'], ['work', 'shared-issue-access']]],
    ['a comment', event('comment', { id: ID, issue_id: ISSUE }), [['work', 'issue-detail', ISSUE], ['work', 'agent-feed']]],
    ['a comment without its issue', event('comment', { id: ID }, 'DELETE'), [['work', 'issue-detail'], ['work', 'agent-feed']]],
    ['a comment reaction', event('comment_reaction', { id: ID, issue_id: ISSUE }), [['work', 'comment-reactions']]],
    ['an issue relation', event('issue_relation', { id: ID }), [['work', 'issue-relations'], ['work', 'issues', 'all']]],
    ['a sprint', event('sprint', { id: ID }), [['work', 'sprints', 'all'], ['work', 'velocity'], ['work', 'completed-sprints']]],
    ['a sprint item', event('sprint_item', { id: ID }), [['work', 'sprints', 'all'], ['work', 'issues', 'all']]],
    ['an epic', event('epic', { id: ID }), [['work', 'epics', 'all']]],
    ['an epic item', event('epic_item', { id: ID }), [['work', 'epics', 'all'], ['work', 'issues', 'all']]],
    ['a milestone', event('milestone', { id: ID }), [['work', 'milestones']]],
    ['a project', event('project', { id: ID }), []],
    ['an unknown table', event('notification', { id: ID }), []],
  ])('%s', (_name, change, keys) => {
    expect(queryKeysForRow(change)).toEqual(keys);
  });
});

describe('syncLogEvent', () => {
  it.each([
    ['an update with its image', { table_name: 'issue', row_id: ID, op: 'UPDATE' as const, row: { id: ID, title: 'T' } }, { table: 'issue', eventType: 'UPDATE', row: { id: ID, title: 'T' } }],
    ['a deletion without an image', { table_name: 'issue', row_id: ID, op: 'DELETE' as const, row: null }, { table: 'issue', eventType: 'DELETE', row: { id: ID } }],
    ['an update without an image', { table_name: 'epic', row_id: ID, op: 'UPDATE' as const, row: null }, { table: 'epic', eventType: 'UPDATE', row: null }],
    ['an image that is not an object', { table_name: 'epic', row_id: ID, op: 'INSERT' as const, row: 'x' as never }, { table: 'epic', eventType: 'INSERT', row: null }],
  ])('%s', (_name, row, expected) => {
    expect(syncLogEvent(row)).toEqual(expected);
  });
});
