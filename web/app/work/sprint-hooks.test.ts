// @vitest-environment node
import { MutationObserver, QueryClient, QueryObserver } from '@tanstack/react-query';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { authStore } from '../auth/auth-store';
import { setSupabaseClientForTests, type CloudClient } from '../cloud/client';
import { DEMO_PASSWORD, DEMO_USERS, localCloudClient, startLocalCloud, type LocalCloud } from '../testing/local-cloud';
import { MemoryWebStorage } from '../testing/loopback';
import { sprintsQuery } from './issue-hooks';
import { workKeys } from './keys';
import { createSprintOptions, fetchCompletedSprints, transitionSprintOptions } from './sprint-hooks';
import { optimisticSprint, velocityOf, type SprintSummary } from './sprints';

// Sprint reads and writes against the in-process local cloud through the real client.

const PROJECT = '00000000-0000-4000-8000-0000000000c0';
const SPRINT2 = '00000000-0000-4000-8000-0000000000d2';

vi.stubGlobal('localStorage', new MemoryWebStorage());
let cloud: LocalCloud;
let client: CloudClient;
let queryClient: QueryClient;
let unsubscribe: () => void;

const run = <V>(options: object, variables: V) => new MutationObserver(queryClient, options as never).mutate(variables as never);
const cachedSprints = () => queryClient.getQueryData<SprintSummary[]>(workKeys.sprints())!;

beforeAll(async () => {
  cloud = await startLocalCloud();
  client = localCloudClient(cloud);
  const { data, error } = await client.auth.signInWithPassword({ email: DEMO_USERS.a.email, password: DEMO_PASSWORD });
  if (error) throw error;
  authStore.getState().setAuth(data.session);
  setSupabaseClientForTests(client);
}, 180_000);

afterAll(async () => {
  setSupabaseClientForTests(null);
  authStore.getState().reset();
  await cloud?.close();
});

beforeEach(async () => {
  queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  // An observer keeps the open-sprint list active, so the writes' invalidations refetch it.
  const observer = new QueryObserver(queryClient, sprintsQuery());
  unsubscribe = observer.subscribe(() => {});
  await vi.waitFor(() => expect(observer.getCurrentResult().isSuccess).toBe(true));
});

afterEach(() => unsubscribe());

describe('sprint reads', () => {
  it('reads the demo project\'s completed sprints latest first and its velocity from the last three', async () => {
    const completed = await fetchCompletedSprints(client);
    expect(completed.map((sprint) => sprint.name)).toEqual(['Hardening', 'Prototype', 'Foundations']);
    expect(completed[0]).toMatchObject({ projectId: PROJECT, goal: 'Fix what the prototype found', committedPoints: 20, completedPoints: 18 });
    expect(velocityOf(completed, PROJECT)).toBe(18);
  });

  it('reads the active sprint\'s burndown oldest first', async () => {
    const active = cachedSprints().find((sprint) => sprint.slot === 'active')!;
    expect(active.name).toBe('Sprint 1');
    expect(active.burndown.slice(0, 3)).toEqual([21, 19, 16]);
    expect(active.burndown).toHaveLength(4);
  });
});

describe('sprint writes', () => {
  it('creates a sprint whose server record replaces the optimistic one', async () => {
    const fields = { projectId: PROJECT, name: 'Sprint 3', goal: 'Ship it', startDate: '2027-01-04T00:00:00.000Z', endDate: '2027-01-17T00:00:00.000Z' };
    await run(createSprintOptions(queryClient), { ...fields, optimistic: optimisticSprint(fields) });
    await vi.waitFor(() => expect(cachedSprints().filter((sprint) => sprint.name === 'Sprint 3')).toMatchObject([
      { range: '1/4 – 1/17', goal: 'Ship it', slot: 'next', projectId: PROJECT },
    ]));
    expect(cachedSprints().some((sprint) => sprint.id === 'sprint-sprint-3')).toBe(false);
  });

  it('restores the list when a start is refused because another sprint runs', async () => {
    const before = cachedSprints();
    const pending = run(transitionSprintOptions(queryClient), { sprintId: SPRINT2, state: 'active' });
    await expect(pending).rejects.toThrow(/another sprint/);
    expect(cachedSprints()).toEqual(before);
  });

  it('takes a completed sprint off the open list and lets the next one start', async () => {
    const active = cachedSprints().find((sprint) => sprint.slot === 'active')!;
    const completing = run(transitionSprintOptions(queryClient), { sprintId: active.id, state: 'completed' });
    await vi.waitFor(() => expect(cachedSprints().some((sprint) => sprint.id === active.id)).toBe(false));
    await completing;
    await run(transitionSprintOptions(queryClient), { sprintId: SPRINT2, state: 'active' });
    await vi.waitFor(() => expect(cachedSprints().find((sprint) => sprint.id === SPRINT2)?.slot).toBe('active'));
    expect((await fetchCompletedSprints(client)).map((sprint) => sprint.name)).toContain('Sprint 1');
  });
});
