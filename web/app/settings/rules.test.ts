// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { assignableRoles, connectionLevel, githubErrorText, isManageableRow, missingCount, type WorkspaceMemberRow } from './rules';

describe('manageable member rows', () => {
  const m = (userId: string, role: string): WorkspaceMemberRow => ({ userId, role });
  it.each([
    ['an admin cannot change the only owner', [m('o', 'owner'), m('me', 'admin')], 'o', false],
    ['an admin cannot change an owner of two either', [m('o', 'owner'), m('p', 'owner'), m('me', 'admin')], 'o', false],
    ['an admin can change a member', [m('o', 'owner'), m('me', 'admin'), m('x', 'member')], 'x', true],
    ['nobody changes their own row', [m('me', 'owner'), m('p', 'owner')], 'me', false],
    ['an owner can change another owner of two', [m('me', 'owner'), m('p', 'owner')], 'p', true],
    ['a developer changes nothing', [m('o', 'owner'), m('me', 'developer'), m('x', 'member')], 'x', false],
    ['a non-member changes nothing', [m('o', 'owner'), m('x', 'member')], 'x', false],
  ])('%s', (_, members, target, manageable) => {
    expect(isManageableRow(members.find((row) => row.userId === target)!, members, 'me')).toBe(manageable);
  });

  it.each([
    ['owner', ['owner', 'admin', 'developer', 'member']],
    ['admin', ['admin', 'developer', 'member']],
  ])('an %s may give the roles %j', (role, roles) => {
    expect(assignableRoles([m('me', role), m('x', 'member')], 'me')).toEqual(roles);
  });
});

describe('GitHub connection level', () => {
  const diff = (perms: number, events: number) => ({
    upToDate: perms + events === 0,
    missingPermissions: Array.from({ length: perms }, (_, i) => ({ permission: `p${i}`, required: 'write', current: null })),
    missingEvents: Array.from({ length: events }, (_, i) => `e${i}`),
  });
  it.each([
    ['suspended with nothing missing', true, diff(0, 0), 'suspended', 0],
    ['suspended with something missing', true, diff(1, 1), 'suspended', 2],
    ['up to date', false, diff(0, 0), 'ok', 0],
    ['missing permissions and events', false, diff(2, 1), 'warn', 3],
    ['not up to date with nothing listed', false, { ...diff(0, 0), upToDate: false }, 'warn', 0],
  ])('%s', (_, suspended, d, level, count) => {
    expect(connectionLevel({ suspended, diff: d })).toBe(level);
    expect(missingCount({ diff: d })).toBe(count);
  });

  it.each([
    ['github_not_connected', { key: 'githubNotConnected' }],
    ['HTTP 500', { message: 'HTTP 500' }],
    [null, { key: 'githubUnavailable' }],
  ])('error %j', (message, text) => expect(githubErrorText(message)).toEqual(text));
});
