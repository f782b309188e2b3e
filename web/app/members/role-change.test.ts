// @vitest-environment node
import { MutationObserver, QueryClient } from '@tanstack/react-query';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { setSupabaseClientForTests, type CloudClient } from '../cloud/client';
import { DEMO_USERS, signedInClient, startLocalCloud, type LocalCloud } from '../testing/local-cloud';
import { fetchProjectMembers } from '../work/fetchers';
import { workKeys } from '../work/keys';
import type { Member } from '../work/records';
import { setProjectRoleOptions, type RoleChange } from './api';

// The optimistic project role change against the in-process local cloud through the real client.
const PROJECT = '00000000-0000-4000-8000-0000000000c0';

let cloud: LocalCloud;
const clients: Record<'owner' | 'developer', CloudClient> = {} as never;

const signedIn = (email: string) => signedInClient(cloud, email);

beforeAll(async () => {
  cloud = await startLocalCloud();
  clients.owner = await signedIn(DEMO_USERS.a.email);
  clients.developer = await signedIn(DEMO_USERS.b.email);
}, 180_000);
afterAll(async () => {
  setSupabaseClientForTests(null);
  await cloud?.close();
});

async function changeAs(who: 'owner' | 'developer', change: RoleChange) {
  setSupabaseClientForTests(clients[who]);
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  await queryClient.fetchQuery({ queryKey: workKeys.members(), queryFn: () => fetchProjectMembers(clients[who]) });
  const roleOf = () =>
    queryClient.getQueryData<Member[]>(workKeys.members())!.find((m) => m.projectId === change.projectId && m.userId === change.targetUserId)?.role;
  // Every role the cached list shows while the change runs.
  const shown: (string | undefined)[] = [];
  const stop = queryClient.getQueryCache().subscribe((event) => {
    if (event.type === 'updated' && event.action.type === 'success') shown.push(roleOf());
  });
  const observer = new MutationObserver(queryClient, setProjectRoleOptions(queryClient));
  const outcome = await observer.mutate(change).then(() => 'done', (error: Error) => error.message);
  stop();
  return { shown: shown[0], undone: shown[1], after: roleOf(), outcome };
}

describe('changing a project role', () => {
  it('restores the previous role when the cloud refuses the change', async () => {
    const result = await changeAs('developer', { projectId: PROJECT, targetUserId: DEMO_USERS.a.id, role: 'Member' });
    expect(result.shown).toBe('Member');
    // Put back by the failure itself, not only by a later read of the list.
    expect(result.undone).toBe('Owner');
    expect(result.outcome).toMatch(/only owners and admins/);
    expect(result.after).toBe('Owner');
  });

  it('keeps an accepted change, as the cloud stores it', async () => {
    const result = await changeAs('owner', { projectId: PROJECT, targetUserId: DEMO_USERS.b.id, role: 'Admin' });
    expect(result).toMatchObject({ shown: 'Admin', after: 'Admin', outcome: 'done' });
    const stored = await cloud.db.query<{ role: string }>(`select role from public.project_membership where project_id = $1 and user_id = $2`, [PROJECT, DEMO_USERS.b.id]);
    expect(stored.rows[0].role).toBe('admin');
  });
});
