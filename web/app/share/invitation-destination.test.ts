// @vitest-environment node
import type { SupabaseClient, User } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { authStore } from '../auth/auth-store';
import { memorySessionStorage } from '../testing/loopback';
import { DEMO_PASSWORD, DEMO_USERS, localCloudClient, startLocalCloud, type LocalCloud } from '../testing/local-cloud';
import { checkInvitationDestination, queueInvitationDestination } from './invitation-destination';
import { pendingShareStore } from './pending-share';

vi.setConfig({ testTimeout: 30_000, hookTimeout: 120_000 });

const PROJECT = '00000000-0000-4000-8000-0000000000c0';
const WEBSITE = '00000000-0000-4000-8000-0000000000c1';
const GENERAL = '00000000-0000-4000-8000-0000000000d0';
const EMAIL = 'invited@example.test';

let cloud: LocalCloud;
let demo: SupabaseClient;
let invited: SupabaseClient;
let failing: SupabaseClient;
let invitedId: string;
let token: string;
let issueHere: string;
let issueElsewhere: string;

beforeAll(async () => {
  cloud = await startLocalCloud();
  demo = localCloudClient(cloud, memorySessionStorage());
  await demo.auth.signInWithPassword({ email: DEMO_USERS.a.email, password: DEMO_PASSWORD });
  const { error: inviteError } = await demo.functions.invoke('manage', {
    body: { action: 'invite', scope: 'project', projectId: PROJECT, email: EMAIL, role: 'developer', destination: '/l/issue/x' },
  });
  if (inviteError) throw inviteError;
  token = (await cloud.db.query<{ token: string }>(`select token from public.invitation where email = $1`, [EMAIL])).rows[0].token;
  invited = localCloudClient(cloud, memorySessionStorage());
  const { data, error } = await invited.auth.signUp({ email: EMAIL, password: 'Invited-pw1' });
  if (error) throw error;
  invitedId = data.user!.id;
  failing = localCloudClient(
    Object.create(cloud, {
      fetch: {
        value: async (input: RequestInfo, init?: RequestInit) => {
          const request = input instanceof Request ? input : new Request(input, init);
          if (new URL(request.url).pathname.startsWith('/rest/')) return new Response('{"message":"down"}', { status: 503, headers: { 'content-type': 'application/json' } });
          return cloud.fetch(request);
        },
      },
    }) as LocalCloud,
    memorySessionStorage(),
  );
  await failing.auth.signInWithPassword({ email: EMAIL, password: 'Invited-pw1' });
  issueHere = (await cloud.db.query<{ id: string }>(`select id from public.issue where project_id = $1 limit 1`, [PROJECT])).rows[0].id;
  const other = await cloud.db.query<{ id: string }>(
    `select i.id from public.issue i left join public.repository r on r.id = i.repository_id where coalesce(r.project_id, i.project_id) = $1 limit 1`,
    [WEBSITE],
  );
  issueElsewhere = other.rows[0]?.id ?? '00000000-0000-4000-8000-00000000fff9';
}, 120_000);

afterAll(async () => {
  await cloud?.close();
});

const check = (destination: string, client = invited, t = token) => checkInvitationDestination(t, destination, { client, userId: invitedId });

describe('checkInvitationDestination', () => {
  it('refuses before the invitation is accepted, then allows targets inside it', async () => {
    expect(await check(`/l/issue/${issueHere}`)).toEqual({ ok: true, path: null });
    const { error } = await invited.functions.invoke('manage', { body: { action: 'accept_invitation', token } });
    expect(error).toBeNull();
    expect(await check(`/l/issue/${issueHere}`)).toEqual({ ok: true, path: `/l/issue/${issueHere}` });
    expect(await check(`/l/project/${PROJECT}?board=1`)).toEqual({ ok: true, path: `/l/project/${PROJECT}?board=1` });
    expect(await check(`/l/channel/${GENERAL}`)).toEqual({ ok: true, path: `/l/channel/${GENERAL}` });
  });

  it.each<[string, () => string, string?]>([
    ['another project', () => `/l/project/${WEBSITE}`],
    ['an issue of another project', () => `/l/issue/${issueElsewhere}`],
    ['a kind that has no project', () => `/l/view/${PROJECT}`],
    ['a non-UUID id', () => '/l/issue/ENG-1'],
    ['no share path', () => '/members'],
    ['a path over 2,048 characters', () => `/l/document/${PROJECT}?anchor=${'a'.repeat(2040)}`],
    ['an unknown token', () => `/l/issue/${issueHere}`, 'nope'],
    ['a token over 256 characters', () => `/l/issue/${issueHere}`, 'x'.repeat(257)],
  ])('gives nothing for %s', async (_name, destination, otherToken) => {
    expect(await check(destination(), invited, otherToken ?? token)).toEqual({ ok: true, path: null });
  });

  it('fails when a lookup fails otherwise', async () => {
    expect(await check(`/l/issue/${issueHere}`, failing)).toEqual({ ok: false, error: 'Invitation destination could not be checked' });
  });

  it('needs a signed-in user', async () => {
    expect(await checkInvitationDestination(token, `/l/issue/${issueHere}`, { client: invited, userId: null })).toEqual({ ok: true, path: null });
  });
});

describe('queueInvitationDestination', () => {
  it('queues an issue destination for the account, unless a share arrived or the step ended', async () => {
    authStore.getState().setAuth({ user: { id: invitedId } as User } as never);
    pendingShareStore.getState().reset();
    const revision = pendingShareStore.getState().revision;
    expect(await queueInvitationDestination(token, `/l/issue/${issueHere}`, invitedId, () => true, revision, { client: invited })).toBe('queued');
    expect(pendingShareStore.getState().pending).toMatchObject({ accountId: invitedId, target: { kind: 'issue', id: issueHere } });

    // A target is pending now, and the revision moved on: both supersede the step.
    expect(await queueInvitationDestination(token, `/l/issue/${issueHere}`, invitedId, () => true, revision, { client: invited })).toBe('superseded');
    pendingShareStore.getState().reset();
    const now = pendingShareStore.getState().revision;
    expect(await queueInvitationDestination(token, `/l/project/${PROJECT}`, invitedId, () => true, now, { client: invited })).toBe('unavailable');
    expect(await queueInvitationDestination(token, `/l/issue/${issueHere}`, invitedId, () => false, now, { client: invited })).toBe('superseded');
    expect(await queueInvitationDestination(token, `/l/issue/${issueHere}`, 'someone-else', () => true, now, { client: invited })).toBe('superseded');
    let mounted = true;
    const racing = queueInvitationDestination(token, `/l/issue/${issueHere}`, invitedId, () => mounted, now, { client: invited });
    mounted = false;
    expect(await racing).toBe('superseded');
    expect(pendingShareStore.getState().pending).toBeNull();
  });

  it('tells a check that could not be made from a destination that is gone', async () => {
    authStore.getState().setAuth({ user: { id: invitedId } as User } as never);
    pendingShareStore.getState().reset();
    const revision = pendingShareStore.getState().revision;
    expect(await queueInvitationDestination(token, `/l/issue/${issueHere}`, invitedId, () => true, revision, { client: failing })).toBe('failed');
    expect(await queueInvitationDestination(token, '/l/issue/00000000-0000-4000-8000-00000000fff8', invitedId, () => true, revision, { client: invited })).toBe('unavailable');
    expect(pendingShareStore.getState().pending).toBeNull();
  });
});
