// @vitest-environment node
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { memorySessionStorage } from '../testing/loopback';
import { DEMO_PASSWORD, DEMO_USERS, localCloudClient, startLocalCloud, type LocalCloud } from '../testing/local-cloud';
import type { ShareTarget } from './links';
import { resolveShareTarget, type ShareResolution } from './resolve';

vi.setConfig({ testTimeout: 30_000, hookTimeout: 120_000 });

const WORKSPACE = '00000000-0000-4000-8000-0000000000b0';
const PROJECT = '00000000-0000-4000-8000-0000000000c0';
const GENERAL = '00000000-0000-4000-8000-0000000000d0';
const LEADS = '00000000-0000-4000-8000-0000000000d2';
const ROOT = '00000000-0000-4000-8000-0000000e0010';
const REPLY = '00000000-0000-4000-8000-0000000e0011';
const ARCHIVED = '00000000-0000-4000-8000-0000000000cf';
const MISSING = '00000000-0000-4000-8000-00000000ffff';

let cloud: LocalCloud;
let demo: SupabaseClient;
let teammate: SupabaseClient;
let failing: SupabaseClient;
let issueId: string;
let sprintId: string;
let viewId: string;

async function signedIn(email: string, fetchOverride?: typeof fetch): Promise<SupabaseClient> {
  const host = fetchOverride ? (Object.create(cloud, { fetch: { value: fetchOverride } }) as LocalCloud) : cloud;
  const client = localCloudClient(host, memorySessionStorage());
  const { error } = await client.auth.signInWithPassword({ email, password: DEMO_PASSWORD });
  if (error) throw error;
  return client;
}

beforeAll(async () => {
  cloud = await startLocalCloud();
  demo = await signedIn(DEMO_USERS.a.email);
  teammate = await signedIn(DEMO_USERS.b.email);
  // Every table read of this client fails as a server error would.
  failing = await signedIn(DEMO_USERS.a.email, async (input, init) => {
    const request = input instanceof Request ? input : new Request(input, init);
    if (new URL(request.url).pathname.startsWith('/rest/')) return new Response('{"message":"boom"}', { status: 500, headers: { 'content-type': 'application/json' } });
    return cloud.fetch(request);
  });
  await cloud.db.query(`insert into public.project (id, workspace_id, name, key, mode, archived) values ($1, $2, 'Old', 'OLD', 'kanban', true)`, [ARCHIVED, WORKSPACE]);
  await cloud.db.query(`insert into public.project_membership (project_id, user_id, role) values ($1, $2, 'owner')`, [ARCHIVED, DEMO_USERS.a.id]);
  issueId = (await cloud.db.query<{ id: string }>(`select id from public.issue where project_id = $1 limit 1`, [PROJECT])).rows[0].id;
  sprintId = (await cloud.db.query<{ id: string }>(`select id from public.sprint where project_id = $1 limit 1`, [PROJECT])).rows[0].id;
  const view = await cloud.db.query<{ id: string }>(`select id from public.saved_view limit 1`);
  viewId = view.rows[0]?.id ?? MISSING;
}, 120_000);

afterAll(async () => {
  await cloud?.close();
});

const resolve = (target: ShareTarget, client = demo) => resolveShareTarget(target, { client, resolvers: {} });
const path = (p: string): ShareResolution => ({ kind: 'path', path: p });
const none: ShareResolution = { kind: 'unavailable' };

describe('resolveShareTarget against the local cloud', () => {
  it('turns each kind into its route', async () => {
    const cases: Array<[ShareTarget, ShareResolution]> = [
      [{ kind: 'workspace', id: WORKSPACE }, path(`/project?workspace=${WORKSPACE}`)],
      [{ kind: 'project', id: PROJECT }, path(`/project?shared=${PROJECT}`)],
      [{ kind: 'project', id: PROJECT, board: true }, path(`/board?shared=${PROJECT}`)],
      [{ kind: 'sprint', id: sprintId }, path(`/sprints?shared=${sprintId}&project=${PROJECT}`)],
      [{ kind: 'issue', id: issueId, commentId: MISSING }, path(`/issues/${issueId}?comment=${MISSING}&fromShare=1`)],
      [{ kind: 'message', id: ROOT, openThread: true }, path(`/messages/${GENERAL}?m=${ROOT}&thread=1&fromShare=1`)],
      [{ kind: 'message', id: REPLY }, path(`/messages/${GENERAL}?m=${REPLY}&fromShare=1`)],
      [{ kind: 'channel', id: GENERAL }, path(`/messages/${GENERAL}?fromShare=1`)],
      [{ kind: 'channel-message', id: GENERAL, messageId: ROOT }, path(`/messages/${GENERAL}?m=${ROOT}&fromShare=1`)],
    ];
    for (const [target, expected] of cases) expect(await resolve(target), target.kind).toEqual(expected);
    if (viewId !== MISSING) expect(await resolve({ kind: 'view', id: viewId })).toEqual(path(`/views?shared=${viewId}`));
  });

  it.each<[string, ShareTarget]>([
    ['an archived project', { kind: 'project', id: ARCHIVED }],
    ['the thread of a reply', { kind: 'message', id: REPLY, openThread: true }],
    ['a missing issue', { kind: 'issue', id: MISSING }],
    ['a non-UUID id', { kind: 'issue', id: 'ENG-1' }],
    ['a non-UUID comment', { kind: 'issue', id: MISSING, commentId: 'c1' }],
    ['a missing workspace', { kind: 'workspace', id: MISSING }],
  ])('%s is unavailable', async (_name, target) => {
    expect(await resolve(target)).toEqual(none);
  });

  it('counts a row hidden by row-level security as not found', async () => {
    expect(await resolve({ kind: 'channel', id: LEADS })).toEqual(path(`/messages/${LEADS}?fromShare=1`));
    expect(await resolve({ kind: 'channel', id: LEADS }, teammate)).toEqual(none);
  });

  it.each<[ShareTarget, string]>([
    [{ kind: 'issue', id: MISSING }, 'Issue lookup failed'],
    [{ kind: 'project', id: PROJECT }, 'Project lookup failed'],
    [{ kind: 'message', id: ROOT }, 'Message lookup failed'],
    [{ kind: 'channel', id: GENERAL }, 'Channel lookup failed'],
    [{ kind: 'sprint', id: MISSING }, 'Sprint lookup failed'],
    [{ kind: 'view', id: MISSING }, 'Saved view lookup failed'],
    [{ kind: 'workspace', id: WORKSPACE }, 'Workspace lookup failed'],
    [{ kind: 'call', id: MISSING }, 'Call lookup failed'],
  ])('a failing lookup of %o is temporary', async (target, error) => {
    expect(await resolve(target, failing)).toEqual({ kind: 'failed', error });
  });

  it("prefers an area's own resolver for its kind", async () => {
    const resolvers = {
      document: async () => '/docs/x',
      issue: async () => null,
      sprint: async () => {
        throw new Error('Sprint lookup failed');
      },
    };
    expect(await resolveShareTarget({ kind: 'document', id: MISSING }, { client: demo, resolvers })).toEqual(path('/docs/x'));
    expect(await resolveShareTarget({ kind: 'issue', id: issueId }, { client: demo, resolvers })).toEqual(none);
    expect(await resolveShareTarget({ kind: 'sprint', id: sprintId }, { client: demo, resolvers })).toEqual({ kind: 'failed', error: 'Sprint lookup failed' });
  });
});
