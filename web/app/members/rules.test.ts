// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { Member } from '../work/records';
import { fromWireRole, inviteCandidates, invitationName, inviteLink, inviteOrigin, isEmailEntry, toWireRole } from './rules';

const user = (userId: string, name: string, accountName: string): Member => ({ id: userId, userId, name, accountName });
const DIRECTORY: Member[] = [
  user('u1', 'Ada Lovelace', 'ada'),
  user('u2', 'Alan Turing', 'aturing'),
  user('u3', 'Grace Hopper', 'grace'),
  user('u4', 'Barbara Liskov', 'liskov'),
  user('u5', 'Edsger Dijkstra', 'ewd'),
  user('u6', 'Donald Knuth', 'knuth'),
  user('u7', 'Frances Allen', 'fran'),
  { id: 'agent', userId: '', name: 'Ada bot', accountName: 'ada-bot[bot]', agent: true },
];

describe('invite candidates', () => {
  it.each([
    ['an empty entry offers the first six known users', '', undefined, ['u1', 'u2', 'u3', 'u4', 'u5', 'u6']],
    ['a leading at sign matches account names without it', '@ATUR', undefined, ['u2']],
    ['only a leading at sign is removed', 'a@', undefined, []],
    ['names match in any case, after trimming', '  GRACE ', undefined, ['u3']],
    ['a seventh match is not offered', 'a', undefined, ['u1', 'u2', 'u3', 'u4', 'u5', 'u6']],
    ['users without a user id are never offered', 'ada', undefined, ['u1']],
    ['the project dialog leaves out its members', 'a', new Set(['u1', 'u3']), ['u2', 'u4', 'u5', 'u6', 'u7']],
  ])('%s', (_, entry, exclude, expected) => {
    expect(inviteCandidates(DIRECTORY, entry, exclude).map((m) => m.userId)).toEqual(expected);
  });
});

describe('e-mail entries', () => {
  it.each([
    ['someone@example.test', true],
    ['  someone@example.test  ', true],
    ['a@b', true],
    ['@someone', false],
    ['someone@', false],
    [' @someone ', false],
    ['someone', false],
    ['', false],
  ])('%j -> %s', (entry, expected) => {
    expect(isEmailEntry(entry)).toBe(expected);
  });
});

describe('roles, names and links', () => {
  it('maps the shown roles to the wire and back', () => {
    expect((['Owner', 'Admin', 'Developer', 'Member'] as const).map(toWireRole)).toEqual(['owner', 'admin', 'developer', 'member']);
    expect(['owner', 'admin', 'developer', 'member', 'boss'].map(fromWireRole)).toEqual(['Owner', 'Admin', 'Developer', 'Member', 'Member']);
  });

  it('names an invitation by its invitee, their account, or the address', () => {
    expect(invitationName({ inviteeName: 'Ivy', inviteeAccountName: 'ivy', email: 'ivy@x.test' })).toBe('Ivy');
    expect(invitationName({ inviteeName: null, inviteeAccountName: 'ivy', email: 'ivy@x.test' })).toBe('ivy');
    expect(invitationName({ inviteeName: null, inviteeAccountName: null, email: 'ivy@x.test' })).toBe('ivy@x.test');
  });

  it.each([
    ['a web page links on its own origin', { protocol: 'http:', origin: 'http://127.0.0.1:4173' }, 'http://127.0.0.1:4173/invite/a%2Bb'],
    ['the desktop shell links on the public web origin', { protocol: 'vexlor-app:', origin: 'vexlor-app://localhost' }, 'https://app.vexlor.example/invite/a%2Bb'],
  ])('%s', (_, location, expected) => {
    expect(inviteLink(inviteOrigin(location, 'https://app.vexlor.example/'), 'a+b')).toBe(expected);
  });
});
