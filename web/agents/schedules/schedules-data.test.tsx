// @vitest-environment node
import '../../app/testing/dom-in-node';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { authStore } from '../../app/auth/auth-store';
import { setSupabaseClientForTests, type CloudClient } from '../../app/cloud/client';
import { DEMO_USERS, signedInClient, startLocalCloud, type LocalCloud } from '../../app/testing/local-cloud';
import {
  createSchedule,
  invokeAgentScheduleFunction,
  useAgentSchedules,
  useLastRunBySchedule,
  useScheduleRuns,
  useSetScheduleStatus,
  useUpdateSchedule,
} from './api';
import { agentScheduleKeys, readPageContext, readPausedReason, runDurationSeconds, scheduleFromRow, type ScheduleInput } from './records';

// Schedule records from their rows, and the reads and writes through the real client against the
// in-process local cloud (its demo project holds the demo schedules and their runs).

vi.setConfig({ testTimeout: 30_000, hookTimeout: 120_000 });

const PROJECT = '00000000-0000-4000-8000-0000000000c0';
const DIGEST = '00000000-0000-4000-8009-000000000001';
const REPORT = '00000000-0000-4000-8009-000000000004';

describe('records', () => {
  it.each([
    [{ type: 'doc', docPath: 'a.md', label: 'A', issueId: 7, other: 'x' }, { type: 'doc', docPath: 'a.md', label: 'A' }],
    [{ type: '' }, null],
    [{ label: 'no type' }, null],
    ['doc', null],
    [null, null],
  ])('page context %j reads as %j', (value, expected) => {
    expect(readPageContext(value)).toEqual(expected);
  });

  it.each([
    [{ type: 'credits_exhausted' }, 'credits_exhausted'],
    [{ type: 'plan_limit', since: 'x' }, 'plan_limit'],
    [{ type: 'tired' }, null],
    ['manual', null],
    [null, null],
  ])('paused reason %j reads as %j', (value, expected) => {
    expect(readPausedReason(value)).toBe(expected);
  });

  it.each([
    ['done', '2026-01-01T10:00:00Z', '2026-01-01T10:01:29.6Z', 90],
    ['failed', '2026-01-01T10:00:00Z', '2026-01-01T10:00:59Z', 59],
    ['working', '2026-01-01T10:00:00Z', '2026-01-01T10:00:00.4Z', 0],
    ['queued', '2026-01-01T10:00:00Z', '2026-01-01T10:05:00Z', null],
    ['missed', '2026-01-01T10:00:00Z', '2026-01-01T10:05:00Z', null],
    ['skipped', '2026-01-01T10:00:00Z', '2026-01-01T10:05:00Z', null],
    ['canceled', '2026-01-01T10:00:00Z', '2026-01-01T10:05:00Z', null],
    ['done', 'yesterday', '2026-01-01T10:05:00Z', null],
  ])('a %s run from %s to %s lasts %s seconds', (status, created, last, seconds) => {
    expect(runDurationSeconds(status, created, last)).toBe(seconds);
  });

  it('reads a row under the camel-case names, with defaults for what is missing', () => {
    expect(scheduleFromRow({ id: 's', executor: 'local', unattended: true, consecutive_failures: 2, paused_reason: 'x', page_context: {} })).toMatchObject({
      id: 's',
      executor: 'local',
      unattended: true,
      catchUp: false,
      consecutiveFailures: 2,
      pausedReason: null,
      pageContext: null,
      nextRunAt: null,
    });
  });

  it('builds the query keys under one root', () => {
    expect([agentScheduleKeys.list(undefined), agentScheduleKeys.runs('p'), agentScheduleKeys.scheduleRuns('s'), agentScheduleKeys.run('r')]).toEqual([
      ['agent-schedules', 'list', 'all'],
      ['agent-schedules', 'runs', 'p'],
      ['agent-schedules', 'runs', 'schedule', 's'],
      ['agent-schedules', 'runs', 'run', 'r'],
    ]);
  });
});

let cloud: LocalCloud;
let demo: CloudClient;
let errors: unknown[][];

beforeAll(async () => {
  cloud = await startLocalCloud();
  demo = await signedInClient(cloud, DEMO_USERS.a.email);
  authStore.getState().setAuth((await demo.auth.getSession()).data.session);
}, 120_000);
afterAll(async () => {
  authStore.getState().reset();
  setSupabaseClientForTests(null);
  await cloud?.close();
});
beforeEach(() => {
  setSupabaseClientForTests(demo);
  errors = [];
  vi.spyOn(console, 'error').mockImplementation((...args: unknown[]) => void errors.push(args));
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function wrapperWith(queryClient: QueryClient) {
  return ({ children }: { children: ReactNode }) => <QueryClientProvider client={queryClient}>{children}</QueryClientProvider>;
}
const newQueryClient = () => new QueryClient({ defaultOptions: { queries: { retry: false } } });

/**
 * The demo client whose function calls wait, once answered, until `release` is called for them in
 * order; everything else goes straight through.
 */
function heldClient() {
  const gates: Array<() => void> = [];
  const waiting: Array<Promise<void>> = [];
  let held = 0;
  const functions = {
    invoke: async (name: string, options: never) => {
      const gate = new Promise<void>((resolve) => gates.push(resolve));
      waiting.push(gate);
      held += 1;
      const answer = await demo.functions.invoke(name, options);
      await gate;
      return answer;
    },
  };
  const client = Object.create(demo, { functions: { get: () => functions } }) as CloudClient;
  return {
    client,
    held: () => held,
    release: (index: number) => gates[index](),
  };
}

const INPUT: ScheduleInput = {
  name: 'Data test',
  instruction: 'Do it.',
  executor: 'managed',
  model: 'haiku',
  localAgent: '',
  unattended: true,
  catchUp: false,
  cronExpression: '0 9 * * *',
  timezone: 'UTC',
};

describe('reads', () => {
  it('lists the demo schedules without archived ones, their runs newest first, and the newest run per schedule', async () => {
    const { scheduleId } = (await createSchedule(PROJECT, { ...INPUT, name: 'To archive' })) as { scheduleId: string };
    await invokeAgentScheduleFunction({ action: 'set_schedule_status', scheduleId, status: 'archived' });
    // A manual session of the project is no schedule run.
    const { result } = renderHook(
      () => ({ schedules: useAgentSchedules(PROJECT), runs: useScheduleRuns(PROJECT), last: useLastRunBySchedule(PROJECT) }),
      { wrapper: wrapperWith(newQueryClient()) },
    );
    await waitFor(() => expect(result.current.runs.length).toBeGreaterThan(0));
    await waitFor(() => expect(result.current.schedules.length).toBeGreaterThan(0));
    const names = result.current.schedules.map((schedule) => schedule.name);
    expect(names.slice(0, 4)).toEqual(['Weekly report', 'Morning digest', 'Issue triage', 'Dependency check']);
    expect(names).not.toContain('To archive');
    expect(result.current.schedules.find((schedule) => schedule.id === REPORT)).toMatchObject({ status: 'paused', pausedReason: 'plan_limit', nextRunAt: null });
    expect(result.current.runs.every((run) => run.scheduleId !== null)).toBe(true);
    const times = result.current.runs.map((run) => Date.parse(run.createdAt));
    expect(times).toEqual([...times].sort((x, y) => y - x));
    expect(result.current.last.get(DIGEST)).toMatchObject({ status: 'done', creditsUsed: 10, durationSeconds: 95 });
  });
});

describe('writes', () => {
  it('a function error reaches the caller as the client message with the server detail', async () => {
    await expect(invokeAgentScheduleFunction({ action: 'create_schedule', projectId: PROJECT, ...INPUT, timezone: 'Nowhere/Else' })).rejects.toThrow(
      /^.+ \(unknown time zone: Nowhere\/Else\)$/,
    );
    expect(errors[0][0]).toBe('[features/agent-schedule-write] invoke failed:');
    expect(errors[0][2]).toBe('unknown time zone: Nowhere/Else');
  });

  it('pausing shows at once; a refused change goes back; resuming clears the reason at once', async () => {
    const queryClient = newQueryClient();
    const { result } = renderHook(() => ({ list: useAgentSchedules(PROJECT), setStatus: useSetScheduleStatus(PROJECT) }), { wrapper: wrapperWith(queryClient) });
    await waitFor(() => expect(result.current.list.length).toBeGreaterThan(0));
    const statusOf = (id: string) => result.current.list.find((schedule) => schedule.id === id);
    const held = heldClient();
    setSupabaseClientForTests(held.client);

    // The teammate's local schedule: the cloud refuses the demo user, and the list shows it active again.
    const TRIAGE = '00000000-0000-4000-8009-000000000003';
    let refused!: Promise<unknown>;
    act(() => {
      refused = result.current.setStatus.mutateAsync({ scheduleId: TRIAGE, status: 'paused' });
      refused.catch(() => {});
    });
    await waitFor(() => expect(statusOf(TRIAGE)?.status).toBe('paused'));
    await waitFor(() => expect(held.held()).toBe(1));
    held.release(0);
    await act(async () => {
      await expect(refused).rejects.toThrow(/only the owner can change a local schedule/);
    });
    await waitFor(() => expect(statusOf(TRIAGE)?.status).toBe('active'));

    let resumed!: Promise<unknown>;
    act(() => {
      resumed = result.current.setStatus.mutateAsync({ scheduleId: REPORT, status: 'active' });
    });
    await waitFor(() => expect(statusOf(REPORT)).toMatchObject({ status: 'active', pausedReason: null }));
    await waitFor(() => expect(held.held()).toBe(2));
    held.release(1);
    await act(async () => {
      await resumed;
    });
  });

  it('two writes in flight refetch the list once, after the second settles', async () => {
    const queryClient = newQueryClient();
    const { result } = renderHook(() => ({ list: useAgentSchedules(PROJECT), update: useUpdateSchedule(PROJECT), setStatus: useSetScheduleStatus(PROJECT) }), {
      wrapper: wrapperWith(queryClient),
    });
    await waitFor(() => expect(result.current.list.length).toBeGreaterThan(0));
    const invalidations: unknown[] = [];
    const invalidate = queryClient.invalidateQueries.bind(queryClient);
    vi.spyOn(queryClient, 'invalidateQueries').mockImplementation((filters, options) => {
      invalidations.push(filters?.queryKey);
      return invalidate(filters, options);
    });
    const held = heldClient();
    setSupabaseClientForTests(held.client);
    let first!: Promise<unknown>;
    let second!: Promise<unknown>;
    act(() => {
      first = result.current.update.mutateAsync({ scheduleId: DIGEST, input: { ...INPUT, name: 'Morning digest' } });
      second = result.current.setStatus.mutateAsync({ scheduleId: DIGEST, status: 'paused' });
    });
    await waitFor(() => expect(held.held()).toBe(2));
    held.release(1);
    await act(async () => {
      await second;
    });
    expect(invalidations).toEqual([]);
    held.release(0);
    await act(async () => {
      await first;
    });
    await waitFor(() => expect(invalidations).toEqual([agentScheduleKeys.list(PROJECT)]));
  });
});
