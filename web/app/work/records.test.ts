// @vitest-environment node
import { QueryClient } from '@tanstack/react-query';
import { describe, expect, it } from 'vitest';
import { colorForId, minutesSince, MEMBER_PALETTE, PROJECT_PALETTE } from './colors';
import { isWorkWriteInFlight, workKeys } from './keys';
import {
  agentMember,
  memberFromMembership,
  memberFromUser,
  projectFromRow,
  sessionsByIssue,
  workspaceFromRow,
  type AgentSession,
  type UserRow,
  type WorkspaceRow,
} from './records';

const user = (fields: Partial<UserRow>): UserRow => ({
  id: 'u1',
  display_name: null,
  account_name: 'acct',
  github_user_id: null,
  avatar_url: null,
  ...fields,
});

const workspaceRow = (fields: Partial<WorkspaceRow>): WorkspaceRow => ({
  id: 'w1',
  name: 'acme',
  org_external_id: null,
  avatar_url: null,
  provider_avatar_url: null,
  plan: 'free',
  provider: 'github',
  provider_connection_id: null,
  membership: [{ id: 'm1' }],
  tenant: null,
  ...fields,
});

describe('colours and times', () => {
  it('hashes ids with 32-bit FNV-1a into the palette', () => {
    // FNV-1a("a") = 0xe40c292c, signed -468965076; FNV-1a("") is the offset basis.
    expect(colorForId('a')).toBe(MEMBER_PALETTE[468965076 % 8]);
    expect(colorForId('')).toBe(MEMBER_PALETTE[2128831035 % 8]);
    expect(colorForId('a', PROJECT_PALETTE)).toBe(PROJECT_PALETTE[468965076 % 5]);
    expect(colorForId('a', [])).toBe('#8b95a3');
  });

  it('counts whole minutes, never below zero', () => {
    const now = Date.parse('2026-01-01T10:00:00Z');
    expect(minutesSince('2026-01-01T09:58:59Z', now)).toBe(1);
    expect(minutesSince('2026-01-01T10:05:00Z', now)).toBe(0);
  });
});

describe('records', () => {
  it('names a member by display name, else account name; a linked user by the GitHub id', () => {
    expect(memberFromUser(user({ display_name: '' }))).toEqual({
      id: 'u1',
      name: 'acct',
      color: colorForId('u1'),
      userId: 'u1',
      accountName: 'acct',
      githubLinked: false,
    });
    const linked = memberFromUser(user({ display_name: 'Ann', github_user_id: '42', avatar_url: 'https://a/x.png' }));
    expect(linked).toMatchObject({ id: '42', name: 'Ann', userId: 'u1', githubLinked: true, avatarUrl: 'https://a/x.png' });
  });

  it('maps project roles and drops membership rows without a user', () => {
    expect(memberFromMembership({ project_id: 'p', role: 'admin', users: user({}) })?.role).toBe('Admin');
    expect(memberFromMembership({ project_id: 'p', role: 'guest', users: user({}) })?.role).toBe('Member');
    expect(memberFromMembership({ project_id: 'p', role: 'owner', users: null })).toBeNull();
  });

  it('makes bot logins agents in the agent colour', () => {
    expect(agentMember('9', 'ci[bot]')).toMatchObject({ agent: true, color: '#a78bfa', userId: '', name: 'ci[bot]' });
    const person = agentMember('9', 'octo');
    expect(person.agent).toBeUndefined();
    expect(person.color).toBe(colorForId('9'));
  });

  it('marks a workspace without own membership as a guest workspace', () => {
    expect(workspaceFromRow(workspaceRow({ membership: [], name: '' }))).toMatchObject({
      external: true,
      subtitle: 'Guest workspace',
      mark: '?',
      tenantId: '',
    });
    const pro = workspaceFromRow(workspaceRow({ plan: 'pro', provider_avatar_url: 'https://p/a.png' }));
    expect(pro).toMatchObject({ plan: 'Pro', subtitle: 'Workspace · Pro plan', mark: 'A', avatarUrl: 'https://p/a.png', hasCustomAvatar: false });
    expect('external' in pro).toBe(false);
    expect('avatarUrl' in workspaceFromRow(workspaceRow({}))).toBe(false);
  });

  it('treats every mode but scrum as kanban and colours projects without a colour', () => {
    const row = { id: 'p1', workspace_id: 'w', name: 'P', key: 'P', color: null, mode: 'other', repository: null, sprint: [{ name: 'S0', state: 'closed' }] };
    expect(projectFromRow(row)).toMatchObject({ mode: 'kanban', color: colorForId('p1', PROJECT_PALETTE), sprintName: null, repos: [] });
  });

  it('prefers the session awaiting input, then the most recent, per issue', () => {
    const session = (id: string, status: string, agoMinutes: number, issueId = 'i1'): AgentSession => ({
      id, issueId, status, agoMinutes, agentKind: 'claude', title: '', branchName: null, prUrl: null, summary: null,
    });
    const chosen = sessionsByIssue([
      session('a', 'working', 1),
      session('b', 'awaiting_input', 60),
      session('c', 'done', 0),
      session('d', 'queued', 5, 'i2'),
      session('e', 'working', 2, 'i2'),
    ]);
    expect(chosen.get('i1')?.id).toBe('b');
    expect(chosen.get('i2')?.id).toBe('e');
  });
});

describe('keys', () => {
  it('builds list keys with "all" and optional trailing ids', () => {
    expect(workKeys.projects()).toEqual(['work', 'projects', 'all']);
    expect(workKeys.invitations('project', 'p1')).toEqual(['work', 'invitations', 'project', 'p1']);
    expect(workKeys.invitations('project', 'p1', 'u1')).toEqual(['work', 'invitations', 'project', 'p1', 'u1']);
    expect(workKeys.docBody('p1', 'a.md')).toEqual(['work', 'docs', 'p1', 'body', 'a.md']);
    expect(workKeys.agentSessionEvents()).toEqual(['work', 'agent-sessions', 'none', 'events']);
  });

  it('reports a work write in flight while one runs', async () => {
    const client = new QueryClient();
    let finish: () => void = () => {};
    const running = client.getMutationCache().build(client, {
      mutationKey: ['sprint-write'],
      mutationFn: () => new Promise<void>((resolve) => (finish = resolve)),
    });
    expect(isWorkWriteInFlight(client)).toBe(false);
    const done = running.execute(undefined);
    await Promise.resolve();
    expect(isWorkWriteInFlight(client)).toBe(true);
    finish();
    await done;
    expect(isWorkWriteInFlight(client)).toBe(false);
  });
});
