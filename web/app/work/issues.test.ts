// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { attachmentRequest } from './issue-hooks';
import {
  DEFAULT_STATUSES,
  doneStatusKeys,
  groupReactions,
  isBotLogin,
  issueDetailFromRow,
  issueFromRow,
  issuePatchFromRow,
  statusOptionsFromRows,
  violatesBacklogSprintRule,
  type IssueRow,
} from './issues';
import { filterLabels, labelColor } from './labels';
import { draftUpdateCalls, sprintMoveRequest } from './issue-writes';
import { epicFromRow, milestoneFromRow, milestonesForIssue } from './planning';

const NOW = Date.parse('2026-05-01T12:00:00Z');

function row(fields: Partial<IssueRow> = {}): IssueRow {
  return {
    id: 'row-1',
    repository_id: 'repo-1',
    project_id: 'project-row',
    provider: 'github',
    external_id: 'I_1',
    number: 7,
    sync_state: 'synced',
    title: 'Title',
    state: 'open',
    status_label: 'todo',
    priority_label: 'high',
    assignees: [],
    labels: [],
    milestone_id: null,
    author_external_id: '1001',
    author_login: 'octo',
    created_by: null,
    story_points: 3,
    backlog_rank: 'a0',
    assignee_user_id: null,
    source_updated_at: '2026-05-01T11:00:30Z',
    source_created_at: '2026-04-01T00:00:00Z',
    repository: { name: 'app', project_id: 'project-repo' },
    sprint_item: [],
    ...fields,
  };
}

describe('issue records from rows', () => {
  it.each<[string, Partial<IssueRow>, Record<string, unknown>]>([
    ['a mirrored issue', {}, { id: 'github:I_1', issueId: 'row-1', repositoryId: 'repo-1', number: 7, projectId: 'project-repo', repo: 'app', agoMinutes: 59, authorId: '1001', authorLogin: 'octo' }],
    ['a draft', { external_id: null, state: 'closed', repository: null, repository_id: null, created_by: 'u-9', assignee_user_id: 'u-2', labels: ['agent:claude'] },
      { id: 'draft:row-1', repositoryId: '', number: null, projectId: 'project-row', state: 'open', repo: '', isDraft: true, authorId: 'u-9', authorLogin: null, assigneeId: 'u-2', agentKey: null }],
    ['an empty status', { status_label: '' }, { statusKey: 'backlog' }],
    ['a null status', { status_label: null }, { statusKey: 'backlog' }],
    ['an unknown priority', { priority_label: 'critical' }, { priorityKey: 'medium' }],
    ['an unknown sync state', { sync_state: 'weird' }, { syncState: 'synced' }],
    ['a closed issue', { state: 'closed' }, { state: 'closed' }],
    ['labels with an agent', { labels: ['bug', 'agent:claude', 3, 'agent:other'] }, { labels: ['bug'], agentKey: 'claude' }],
    ['assignees without a user id', { assignees: [{ login: 'x' }, { externalId: 42 }, { externalId: '77', login: 'dev' }] }, { assigneeId: '77', assigneeLogin: 'dev' }],
    ['an assignee user id first', { assignee_user_id: 'u-1', assignees: [{ externalId: '77', login: 7 }] }, { assigneeId: 'u-1', assigneeLogin: null }],
    ['the creator as author', { created_by: 'u-5' }, { authorId: 'u-5' }],
    ['a completed and a planned sprint', { sprint_item: [{ sprint: { id: 's-old', state: 'completed' } }, { sprint: { id: 's-next', state: 'planned' } }] },
      { sprint: 'next', completedSprintIds: ['s-old'] }],
    ['an active sprint', { sprint_item: [{ sprint: { id: 's-1', state: 'planned' } }, { sprint: { id: 's-2', state: 'active' } }, { sprint: null }] }, { sprint: 'active' }],
    ['an update in the future', { source_updated_at: '2026-05-02T00:00:00Z' }, { agoMinutes: 0 }],
  ])('maps %s', (_name, fields, expected) => {
    expect(issueFromRow(row(fields), NOW)).toMatchObject(expected);
  });

  it('leaves the optional fields out rather than setting them', () => {
    expect('isDraft' in issueFromRow(row(), NOW)).toBe(false);
    expect('assigneeLogin' in issueFromRow(row({ external_id: null }), NOW)).toBe(false);
  });

  it('patches only the columns a changed row holds', () => {
    expect(issuePatchFromRow({ id: 'x', title: 'New', status_label: null, labels: ['agent:a', 'ui'] }, NOW)).toEqual({
      title: 'New',
      statusKey: 'backlog',
      labels: ['ui'],
      agentKey: 'a',
    });
    expect(issuePatchFromRow({ assignees: [{ login: 'no-id' }], priority_label: 'critical', milestone_id: null, state: 'closed' }, NOW)).toEqual({
      priorityKey: 'medium',
      milestoneId: null,
      state: 'closed',
    });
  });
});

describe('statuses', () => {
  it('keeps the first row of a key and maps categories', () => {
    const statuses = statusOptionsFromRows([
      { key: 'todo', display_name: 'To do', color: '#111', category: 'todo' },
      { key: 'ready-for-agent', display_name: 'Agents', color: '#222', category: 'in_progress' },
      { key: 'todo', display_name: 'Other project', color: '#333', category: 'done' },
      { key: 'dropped', display_name: 'Dropped', color: '#444', category: 'canceled' },
      { key: 'odd', display_name: 'Odd', color: '#555', category: 'whatever' },
      { key: 'ice', display_name: 'Ice', color: '#666', category: 'backlog' },
    ]);
    expect(statuses).toEqual([
      { key: 'todo', name: 'To do', category: 'TODO', color: '#111', fill: 0 },
      { key: 'ready-for-agent', name: 'Agents', category: 'IN_PROGRESS', color: '#222', fill: 0.55, agent: true },
      { key: 'dropped', name: 'Dropped', category: 'DONE', color: '#444', fill: 1 },
      { key: 'odd', name: 'Odd', category: 'TODO', color: '#555', fill: 0 },
      { key: 'ice', name: 'Ice', category: 'BACKLOG', color: '#666', fill: 0, dashed: true },
    ]);
    expect([...doneStatusKeys(statuses)]).toEqual(['dropped']);
    expect([...doneStatusKeys([])]).toEqual(['done']);
  });

  it('refuses a backlog status in a sprint slot', () => {
    expect(violatesBacklogSprintRule('backlog', 'active', [])).toBe(true);
    expect(violatesBacklogSprintRule('backlog', 'backlog', [])).toBe(false);
    expect(violatesBacklogSprintRule('todo', 'next', DEFAULT_STATUSES)).toBe(false);
  });

});

describe('detail, reactions and labels', () => {
  it('builds the timeline with authors and bot flags', () => {
    const detail = issueDetailFromRow(
      {
        body: null,
        comment: [
          { id: 'c1', body: 'hi', author_external_id: '9', author_login: 'ci-agent', author_user_id: null, source_created_at: '2026-05-01T11:58:00Z' },
          { id: 'c2', body: 'yo', author_external_id: null, author_login: 'x[bot]', author_user_id: 'u-1', source_created_at: '2026-05-01T12:00:00Z' },
          { id: 'c3', body: '?', author_external_id: null, author_login: null, author_user_id: null, source_created_at: 'nope' },
        ],
      },
      NOW,
    );
    expect(detail).toEqual({
      body: '',
      timeline: [
        { commentId: 'c1', authorId: '9', authorLogin: 'ci-agent', agoMinutes: 2, text: 'hi', bot: true },
        { commentId: 'c2', authorId: 'u-1', authorLogin: null, agoMinutes: 0, text: 'yo', bot: false },
        { commentId: 'c3', authorId: '', authorLogin: null, agoMinutes: 0, text: '?', bot: false },
      ],
    });
    expect(issueDetailFromRow(null, NOW)).toEqual({ body: '', timeline: [] });
    expect([isBotLogin('dependabot[bot]'), isBotLogin('my-agent'), isBotLogin('octo')]).toEqual([true, true, false]);
  });

  it('groups reactions by emoji in order of first appearance', () => {
    const reaction = (emoji: string, userId: string) => ({ id: `${emoji}${userId}`, commentId: 'c', userId, emoji, createdAt: '' });
    expect(groupReactions([reaction('👍', 'a'), reaction('🎉', 'b'), reaction('👍', 'me')], 'me')).toEqual([
      { emoji: '👍', count: 2, reactedByMe: true },
      { emoji: '🎉', count: 1, reactedByMe: false },
    ]);
  });

  it.each([
    ['d73a4a', '#d73a4a'],
    ['#ABC', '#ABC'],
    ['fff', '#fff'],
    ['nothex', '#f59e42'],
    ['', '#f59e42'],
    ['12345', '#f59e42'],
  ])('shows the label colour %s as %s', (color, shown) => {
    expect(labelColor('bug', color)).toBe(shown === '#f59e42' ? labelColor('bug', null) : shown);
  });

  it('filters labels by name or description', () => {
    const labels = [
      { name: 'bug', description: '' },
      { name: 'infra', description: 'Build ToolS' },
      { name: 'docs', description: 'writing' },
    ];
    expect(filterLabels(labels, ' BU ').map((l) => l.name)).toEqual(['bug', 'infra']);
    expect(filterLabels(labels, '')).toHaveLength(3);
  });
});

describe('write requests', () => {
  it('sends every given draft field in order, title and body in one update', () => {
    expect(draftUpdateCalls('d1', { body: 'b', assigneeUserId: null, title: 't', statusKey: 'todo', storyPoints: 2 })).toEqual([
      { fn: 'work-item', body: { action: 'setStatus', issueId: 'd1', statusKey: 'todo' } },
      { fn: 'scrum', body: { action: 'set_story_points', issueId: 'd1', storyPoints: 2 } },
      { fn: 'work-item', body: { action: 'setAssignees', issueId: 'd1', assigneeUserIds: [] } },
      { fn: 'work-item', body: { action: 'update', issueId: 'd1', title: 't', body: 'b' } },
    ]);
  });

  it('fails a sprint move without its sprint before anything is sent', () => {
    expect(() => sprintMoveRequest({ issueId: 'i', slot: 'backlog', currentSprintId: null })).toThrow();
    expect(() => sprintMoveRequest({ issueId: 'i', slot: 'active' })).toThrow();
    expect(sprintMoveRequest({ issueId: 'i', slot: 'backlog', currentSprintId: 's' }).body).toEqual({ action: 'remove_sprint_item', sprintId: 's', issueId: 'i' });
  });
});

describe('attachment addresses', () => {
  const config = { url: 'https://cloud.example.test', publishableKey: 'pk' };
  const own = 'https://cloud.example.test/functions/v1/work-item';
  it.each([
    ['https://github.com/user-attachments/assets/a b', `${own}?asset_url=${encodeURIComponent('https://github.com/user-attachments/assets/a b')}`],
    [`${own}?attachment=123`, `${own}?attachment=123`],
    ['https://evil.test/functions/v1/work-item?attachment=123', null],
    [`https://evil.test/?next=${own}?attachment=1`, null],
    ['https://evil.test/work-item?attachment=1', null],
    ['https://cloud.example.test.evil.test/functions/v1/work-item?attachment=1', null],
    ['https://cloud.example.test/functions/v1/work-item-other?attachment=1', null],
    ['https://user:pw@cloud.example.test/functions/v1/work-item?attachment=1', null],
    ['https://github.com.evil.test/user-attachments/x', null],
    ['https://gist.github.com/user-attachments/x', null],
    ['http://github.com/user-attachments/x', null],
    ['https://github.com/owner/repo/raw/x.png', null],
    ['not a url', null],
    ['/relative.png', null],
  ])('%s is fetched from %s', (address, expected) => {
    expect(attachmentRequest(address, config)).toBe(expected);
  });
});

describe('epics and milestones', () => {
  it('counts every linked issue but lists only the visible ones, and counts only the built-in done key', () => {
    const epic = epicFromRow({
      id: 'e', project_id: 'p', name: 'E', description: null, color: '#fff', start_date: null, target_date: null, order: 2, archived: false,
      epic_item: [{ issue: { id: 'i1', status_label: 'done' } }, { issue: null }, { issue: { id: 'i3', status_label: 'shipped' } }],
    });
    expect(epic).toMatchObject({ issueIds: ['i1', 'i3'], issueCount: 3, doneCount: 1, description: '' });
  });

  it('maps linked and unlinked milestones and offers an issue only its own', () => {
    const base = { number: 1, sync_state: null, description: null, state: 'closed', due_on: null };
    const linked = milestoneFromRow({ ...base, id: 'm1', repository_id: 'r1', project_id: null, external_id: 'MI', title: 'A', repository: { name: 'app', project_id: 'p' } });
    const unlinked = milestoneFromRow({ ...base, id: 'm2', repository_id: null, project_id: 'p', external_id: null, title: 'B', repository: null });
    const other = milestoneFromRow({ ...base, id: 'm3', repository_id: 'r2', project_id: null, external_id: 'MI2', title: 'C', repository: { name: 'web', project_id: 'p' } });
    expect(linked).toEqual({ id: 'm1', title: 'A', description: '', dueOn: null, syncState: 'synced', repositoryId: 'r1', state: 'closed', repo: 'app', projectId: 'p' });
    expect(unlinked).toEqual({ id: 'm2', title: 'B', description: '', dueOn: null, syncState: 'synced', repositoryId: '', state: 'open', repo: '', projectId: 'p', isDraft: true });
    expect(milestonesForIssue([linked, unlinked, other], { projectId: 'p', repositoryId: 'r1' }).map((m) => m.id)).toEqual(['m1', 'm2']);
    expect(milestonesForIssue([linked, unlinked, other], { projectId: 'p', repositoryId: '' }).map((m) => m.id)).toEqual(['m2']);
  });
});
