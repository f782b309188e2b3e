// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  cappedCount,
  floatingAddAction,
  isMyWorkActive,
  isProjectPath,
  moveTile,
  pageHeaderFor,
  railHotkeyDigit,
  railOrder,
  showsChatSidebar,
  tileColor,
} from './rules';

describe('shell rules', () => {
  it.each([
    ['/issues/abc', 'issue', ['project']],
    ['/issues?x=1', 'navIssues', ['project']],
    ['/sprints', 'crumbSprints', ['project']],
    ['/workspace-settings', 'crumbWorkspaceSettings', ['workspace']],
    ['/settings', 'crumbSettings', ['project']],
    ['/views', 'crumbSavedViews', ['workspace']],
    ['/billing', 'crumbMyWork', [null]],
    ['/', 'crumbMyWork', [null]],
  ])('page header of %s', (path, title, [parent]) => {
    expect(pageHeaderFor(path)).toMatchObject({ title, parent });
  });

  it('puts the toolbar actions on their pages', () => {
    expect(pageHeaderFor('/issues').toolbar).toEqual(['newIssue']);
    expect(pageHeaderFor('/sprints').toolbar).toEqual(['sprintSettings', 'newSprint']);
    expect(pageHeaderFor('/members').toolbar).toEqual(['inviteMember']);
  });

  it('shows the chat sidebar only on the messages pages', () => {
    expect(showsChatSidebar('/messages')).toBe(true);
    expect(showsChatSidebar('/messages/c1')).toBe(true);
    expect(showsChatSidebar('/messagesfoo')).toBe(false);
  });

  it('tells My Work and project paths apart', () => {
    expect(isMyWorkActive('/')).toBe(true);
    expect(isMyWorkActive('/account')).toBe(true);
    expect(isMyWorkActive('/issues/1')).toBe(false);
    expect(isProjectPath('/drafts/1')).toBe(true);
    expect(isProjectPath('/docsx')).toBe(false);
    expect(isProjectPath('/docs?x=1')).toBe(true);
  });

  it('orders the rail by the stored order, then the rest, and moves dropped tiles', () => {
    const list = [{ id: 'a' }, { id: 'b' }, { id: 'c' }];
    expect(railOrder(list, ['c', 'gone', 'a']).map((w) => w.id)).toEqual(['c', 'a', 'b']);
    expect(moveTile(['a', 'b', 'c'], 'c', 'a')).toEqual(['c', 'a', 'b']);
    expect(moveTile(['a', 'b', 'c'], 'a', 'c')).toEqual(['b', 'c', 'a']);
    expect(moveTile(['a', 'b'], 'x', 'a')).toEqual(['a', 'b']);
  });

  it('colours tiles by position, caps counts, gives hotkeys to nine tiles', () => {
    expect(tileColor(8)).toBe(tileColor(0));
    expect(cappedCount(99)).toBe('99');
    expect(cappedCount(100)).toBe('99+');
    expect(railHotkeyDigit(8)).toBe(9);
    expect(railHotkeyDigit(9)).toBeNull();
  });

  it.each([
    ['/', 'newIssue'],
    ['/issues', 'newIssue'],
    ['/issues/7', null],
    ['/board?shared=1', 'newIssue'],
    ['/project', 'newIssue'],
    ['/sprints/x', 'newSprint'],
    ['/members', 'inviteMember'],
    ['/docs', null],
    ['/notifications', null],
  ])('the floating add button on %s opens %s', (path, action) => {
    expect(floatingAddAction(path)).toBe(action);
  });
});
