// @vitest-environment node
import '../../app/testing/dom-in-node';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, render, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { IntlProvider } from 'use-intl';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { authStore } from '../../app/auth/auth-store';
import { setSupabaseClientForTests, type CloudClient } from '../../app/cloud/client';
import type { NativeChannelRef } from '../../app/desktop/native';
import { FakeNative } from '../../app/testing/fake-native';
import { DEMO_USERS, signedInClient, startLocalCloud, type LocalCloud } from '../../app/testing/local-cloud';
import type { LocalVault } from '../../app/vaults/records';
import { vaultStore } from '../../app/vaults/store';
import type { Project, Workspace } from '../../app/work/records';
import en from '../../i18n/web/en.json';
import { listMcpTokens } from '../settings/mcp-tokens';
import { invokeAgentScheduleFunction } from '../schedules/api';
import { buildScheduledRunPrompt, catchUpRun, queuedLocalRuns, type LocalRunRow, type LocalScheduleRun } from './local-runs';
import { runLocalSchedule } from './run-local-schedule';
import { createScheduleRunnerStore, scheduleRunnerStore, scheduleRunningStore, SCHEDULE_RUNNER_KEY } from './runner-store';
import { ScheduleRunnerPanel } from './schedule-runner-panel';

// The schedule runner: its pure choices and settings, one run through a fake shell against the
// in-process local cloud (claim, vaults, token, start, reply, settle), and the panel's runner.

vi.setConfig({ testTimeout: 30_000, hookTimeout: 120_000 });

const PROJECT = '00000000-0000-4000-8000-0000000000c0';
const ME = DEMO_USERS.a.id;

function row(fields: Partial<LocalRunRow> & { hoursAgo?: number; owner?: string; catchUpOn?: boolean; executor?: string }, now: number): LocalRunRow {
  const { hoursAgo = 1, owner = ME, catchUpOn = true, executor = 'local', ...rest } = fields;
  return {
    id: `r-${hoursAgo}-${fields.status}`,
    status: 'queued',
    schedule_id: 's1',
    project_id: 'p1',
    title: 'T',
    scheduled_for: new Date(now - hoursAgo * 3_600_000).toISOString(),
    schedule: { name: 'N', instruction: 'I', executor, local_agent: '', model: '', unattended: true, catch_up: catchUpOn, owner_id: owner },
    ...rest,
  };
}

describe('choosing runs', () => {
  const now = Date.parse('2026-06-01T12:00:00Z');

  it('takes only the user\'s queued local runs, in list order', () => {
    const rows = [
      row({ status: 'queued', hoursAgo: 1 }, now),
      row({ status: 'queued', hoursAgo: 2, owner: 'someone else' }, now),
      row({ status: 'queued', hoursAgo: 3, executor: 'managed' }, now),
      row({ status: 'missed', hoursAgo: 4 }, now),
      row({ status: 'queued', hoursAgo: 5, schedule_id: null }, now),
      row({ status: 'queued', hoursAgo: 6 }, now),
    ];
    expect(queuedLocalRuns(rows, ME).map((run) => [run.runId, run.agent, run.isCatchUp])).toEqual([
      ['r-1-queued', 'claude', false],
      ['r-6-queued', 'claude', false],
    ]);
    expect(queuedLocalRuns(rows, null)).toEqual([]);
  });

  it.each([
    ['the latest of the missed runs 3 and 20 hours ago', [3, 20], true, 'r-3-missed'],
    ['none for a run missed 25 hours ago', [25], true, null],
    ['none without catch-up on the schedule', [3], false, null],
  ])('catches up %s', (_what, hours, catchUpOn, expected) => {
    const rows = hours.map((hoursAgo) => row({ status: 'missed', hoursAgo, catchUpOn }, now));
    const run = catchUpRun([...rows].reverse(), ME, now);
    expect(run?.runId ?? null).toBe(expected);
    if (run) expect(run.isCatchUp).toBe(true);
  });

  it('builds the prompt, with the catch-up line only for a catch-up run', () => {
    const run: LocalScheduleRun = {
      runId: 'r',
      scheduleId: 's',
      projectId: 'p',
      name: 'Nightly',
      instruction: 'Tidy the docs.',
      agent: 'claude',
      model: '',
      unattended: true,
      scheduledFor: '2026-06-01T09:00:00+00:00',
      isCatchUp: false,
    };
    const lines = buildScheduledRunPrompt(run, 'Demo project').split('\n');
    expect(lines[0]).toBe('This is an unattended scheduled run named "Nightly" for the project "Demo project".');
    expect(lines[2]).toBe('Do NOT ask questions and do NOT wait for confirmation — when a decision cannot be');
    expect(lines.slice(9)).toEqual(['every document and work item you touched.', '', 'Instruction:', 'Tidy the docs.']);
    expect(buildScheduledRunPrompt({ ...run, isCatchUp: true }, 'Demo project').split('\n')[10]).toBe(
      'This run is catching up a missed schedule originally due at 2026-06-01T09:00:00+00:00.',
    );
  });
});

describe('scheduleRunnerStore', () => {
  const memory = (text: string | null) => {
    const map = new Map<string, string>();
    if (text !== null) map.set(SCHEDULE_RUNNER_KEY, text);
    return { getItem: (key: string) => map.get(key) ?? null, setItem: (key: string, value: string) => void map.set(key, value), map };
  };

  it.each([
    [null, { autoRun: true, catchUp: true, launchAtLogin: false }],
    ['not json', { autoRun: true, catchUp: true, launchAtLogin: false }],
    ['[1]', { autoRun: true, catchUp: true, launchAtLogin: false }],
    ['{"autoRun":"no","catchUp":false,"launchAtLogin":true}', { autoRun: true, catchUp: false, launchAtLogin: true }],
  ])('reads %j', (text, expected) => {
    const { autoRun, catchUp, launchAtLogin } = createScheduleRunnerStore(memory(text)).getState();
    expect({ autoRun, catchUp, launchAtLogin }).toEqual(expected);
  });

  it('writes all three fields back, and keeps the value in memory when storage fails', () => {
    const storage = memory(null);
    createScheduleRunnerStore(storage).getState().set('autoRun', false);
    expect(JSON.parse(storage.map.get(SCHEDULE_RUNNER_KEY)!)).toEqual({ autoRun: false, catchUp: true, launchAtLogin: false });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const broken = createScheduleRunnerStore({ getItem: () => null, setItem: () => { throw new Error('full'); } });
    broken.getState().set('catchUp', false);
    expect(broken.getState().catchUp).toBe(false);
    expect(warn).toHaveBeenCalledWith('Failed to persist the schedule runner settings');
  });
});

let cloud: LocalCloud;
let demo: CloudClient;
let native: FakeNative;
let vaults: LocalVault[];
let startAnswer: (args: Record<string, unknown>) => unknown;
let errors: unknown[][];

const REPOS = [
  { id: 'r1', name: 'b-app', isDocs: false, defaultBranch: 'main' },
  { id: 'r2', name: 'demo-docs', isDocs: true, defaultBranch: 'main' },
  { id: 'r3', name: 'a-api', isDocs: false, defaultBranch: 'develop' },
];
const project = { id: PROJECT, workspaceId: 'w', name: 'Demo project', repos: REPOS } as unknown as Project;
const workspace = { id: 'w', githubOrg: 'vexlor-demo' } as unknown as Workspace;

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
  vi.stubGlobal('fetch', (input: string, init?: RequestInit) => cloud.fetch(input, init));
  vaults = [];
  startAnswer = () => null;
  errors = [];
  vi.spyOn(console, 'error').mockImplementation((...args: unknown[]) => void errors.push(args));
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vaultStore.setState({ vaults: [], isLoading: false, hasLoaded: false, error: null });
  scheduleRunningStore.setState({ runningId: null, runningName: null, error: null });
  native = new FakeNative()
    .handle('list_vaults', () => vaults.map((vault) => ({ ...vault })))
    .handle('clone_vault', ({ url, name }) => {
      const vault = { name: String(name), path: `/vaults/${String(name)}`, branch: 'main', remoteUrl: String(url), isDirty: false };
      vaults.push(vault);
      return vault;
    })
    .handle('refresh_vault_to_remote', ({ vaultName }) => vaults.find((vault) => vault.name === vaultName))
    .handle('start_agent_run', (args) => startAnswer(args))
    .handle('send_agent_permission', () => null)
    .handle('stop_agent_run', () => null)
    .install();
});

afterEach(async () => {
  cleanup();
  FakeNative.uninstall();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const calls = (cmd: string) => native.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
const scheduleTokens = async () => (await listMcpTokens()).filter((token) => token.name === 'Vexlor schedule (Desktop)');
const send = (index: number, event: Record<string, unknown>) => act(() => native.send(calls('start_agent_run')[index].onEvent as NativeChannelRef, event));
const chunk = (text: string) => ({ kind: 'session_update', update: { sessionUpdate: 'agent_message_chunk', content: { type: 'text', text } } });

async function queuedRun(fields: Record<string, unknown> = {}): Promise<LocalScheduleRun> {
  const created = (await invokeAgentScheduleFunction({
    action: 'create_schedule',
    projectId: PROJECT,
    name: 'Runner test',
    instruction: 'Tidy up.',
    executor: 'local',
    model: '',
    localAgent: 'codex',
    unattended: true,
    catchUp: false,
    cronExpression: '0 9 * * *',
    timezone: 'UTC',
    ...fields,
  })) as { scheduleId: string };
  const { runId } = (await invokeAgentScheduleFunction({ action: 'run_schedule_now', scheduleId: created.scheduleId })) as { runId: string };
  return {
    runId,
    scheduleId: created.scheduleId,
    projectId: PROJECT,
    name: String(fields.name ?? 'Runner test'),
    instruction: 'Tidy up.',
    agent: String(fields.localAgent ?? 'codex'),
    model: '',
    unattended: (fields.unattended as boolean | undefined) ?? true,
    scheduledFor: null,
    isCatchUp: false,
  };
}

async function sessionRow(runId: string) {
  return (await cloud.db.query<Record<string, unknown>>(`select status, summary, error, claimed_by from public.agent_session where id = $1`, [runId])).rows[0];
}

describe('one run', () => {
  it('claims, prepares the docs vault first, starts with its own token, and settles the gathered reply at exit', async () => {
    const run = await queuedRun();
    const ended = vi.fn();
    await runLocalSchedule(run, { project, workspace }, ended);
    expect(scheduleRunningStore.getState()).toMatchObject({ runningId: run.runId, runningName: 'Runner test', error: null });
    expect(await sessionRow(run.runId)).toMatchObject({ status: 'working', claimed_by: ME });
    expect(calls('clone_vault').map((args) => args.name)).toEqual(['vexlor-demo__demo-docs', 'vexlor-demo__a-api', 'vexlor-demo__b-app']);
    const [start] = calls('start_agent_run');
    expect(start).toMatchObject({
      runId: `schedule-${run.runId}`,
      vaultName: 'vexlor-demo__demo-docs',
      extraVaultNames: ['vexlor-demo__a-api', 'vexlor-demo__b-app'],
      prompt: buildScheduledRunPrompt(run, 'Demo project'),
      unattended: true,
      agent: 'codex',
      modelId: null,
    });
    expect(start.gitToken).toMatch(/^vexlor-local-/);
    const [token] = await scheduleTokens();
    expect(token.scopes).toEqual(['mcp:read', 'mcp:write']);
    expect(start.mcpToken).toMatch(new RegExp(`^${token.tokenPrefix}`));

    send(0, { kind: 'status', status: 'starting' });
    send(0, chunk('Cleaned'));
    send(0, chunk('   '));
    send(0, chunk('.'));
    send(0, { kind: 'result', stopReason: 'max_tokens' });
    send(0, { kind: 'exit', stopped: false, code: null });
    await waitFor(() => expect(ended).toHaveBeenCalledTimes(1));
    expect(await sessionRow(run.runId)).toMatchObject({ status: 'done', summary: 'Cleaned.', error: null });
    expect(await scheduleTokens()).toEqual([]);
    expect(scheduleRunningStore.getState()).toMatchObject({ runningId: null, runningName: null });
  });

  it('settles failed with agent_error after an error event, keeping the reply so far; a long reply is cut to 4,000', async () => {
    const run = await queuedRun();
    const ended = vi.fn();
    await runLocalSchedule(run, { project, workspace }, ended);
    send(0, chunk(`  ${'x'.repeat(4100)}`));
    send(0, { kind: 'error', message: 'ACP session failed: boom' });
    send(0, { kind: 'error', message: 'again' });
    send(0, { kind: 'exit', stopped: false, code: null });
    await waitFor(() => expect(ended).toHaveBeenCalled());
    const settled = await sessionRow(run.runId);
    expect(settled).toMatchObject({ status: 'failed', error: 'agent_error' });
    expect(settled.summary).toBe('x'.repeat(4000));
  });

  it('revokes the token once and settles failed with an empty summary when the start fails', async () => {
    const run = await queuedRun();
    startAnswer = () => {
      throw 'claude CLI not found on this machine';
    };
    const revokes: string[] = [];
    const realFetch = (input: string, init?: RequestInit) => cloud.fetch(input, init);
    vi.stubGlobal('fetch', (input: string, init?: RequestInit) => {
      if (init?.method === 'DELETE') revokes.push(input);
      return realFetch(input, init);
    });
    const ended = vi.fn();
    await runLocalSchedule(run, { project, workspace }, ended);
    expect(ended).toHaveBeenCalledTimes(1);
    expect(revokes).toHaveLength(1);
    expect(await scheduleTokens()).toEqual([]);
    expect(await sessionRow(run.runId)).toMatchObject({ status: 'failed', summary: '', error: 'agent_error' });
    expect(scheduleRunningStore.getState()).toMatchObject({ runningId: null, error: 'claude CLI not found on this machine' });
    expect(errors.map((args) => args[0])).toContain('Failed to run the scheduled agent:');
  });

  it('ends a refused claim without settling: the run another device works on stays as it is', async () => {
    const run = await queuedRun();
    await invokeAgentScheduleFunction({ action: 'claim_run', runId: run.runId });
    const ended = vi.fn();
    await runLocalSchedule(run, { project, workspace }, ended);
    expect(scheduleRunningStore.getState().error).toMatch(/the run cannot be claimed \(working\)/);
    expect(calls('start_agent_run')).toEqual([]);
    expect(await sessionRow(run.runId)).toMatchObject({ status: 'working', error: null });
    expect(await scheduleTokens()).toEqual([]);
  });

  it('stops at "No local repositories" without asking the cloud when the workspace has no organisation', async () => {
    const run = await queuedRun();
    await runLocalSchedule(run, { project, workspace: { ...workspace, githubOrg: '' } }, vi.fn());
    expect(scheduleRunningStore.getState()).toMatchObject({ error: 'No local repositories for Runner test', runningId: null });
    expect(await sessionRow(run.runId)).toMatchObject({ status: 'queued' });
    expect(native.calls).toEqual([]);
  });

  it.each([
    ['refuses with the first reject option', [{ optionId: 'ok', name: 'Allow', kind: 'allow_once' }, { optionId: 'no', name: 'Reject', kind: 'reject_once' }, { optionId: 'never', name: 'Never', kind: 'reject_always' }], 'no'],
    ['stops the run when there is none to refuse with', [{ optionId: 'ok', name: 'Allow', kind: 'allow_once' }], null],
  ])('an attended run asking for permission: %s', async (_what, options, optionId) => {
    const run = await queuedRun({ unattended: false });
    await runLocalSchedule(run, { project, workspace }, vi.fn());
    expect(calls('start_agent_run')[0].unattended).toBe(false);
    send(0, { kind: 'permission_request', id: 'pr-1', title: 'Edit', toolCallId: 't', options });
    await waitFor(() => expect(calls('send_agent_permission').length + calls('stop_agent_run').length).toBe(1));
    if (optionId) expect(calls('send_agent_permission')).toEqual([{ runId: `schedule-${run.runId}`, requestId: 'pr-1', optionId }]);
    else expect(calls('stop_agent_run')).toEqual([{ runId: `schedule-${run.runId}` }]);
    send(0, { kind: 'exit', stopped: optionId === null, code: null });
    await waitFor(async () => expect((await sessionRow(run.runId)).status).toBe('done'));
  });
});

describe('the panel\'s runner', () => {
  function Providers({ client, children }: { client: QueryClient; children: ReactNode }) {
    return (
      <QueryClientProvider client={client}>
        <IntlProvider locale="en" messages={en}>
          {children}
        </IntlProvider>
      </QueryClientProvider>
    );
  }

  it('starts nothing with automatic runs off; with them on, the queued run first and the catch-up once after it', async () => {
    await cloud.db.query(`update public.agent_session set status = 'canceled' where status in ('queued', 'missed')`);
    const queued = await queuedRun({ name: 'Queued one' });
    const missed = await queuedRun({ name: 'Missed one', catchUp: true });
    await cloud.db.query(`update public.agent_session set status = 'missed', error = 'device_offline', scheduled_for = now() - interval '3 hours' where id = $1`, [missed.runId]);
    const older = await queuedRun({ name: 'Missed earlier', catchUp: true });
    await cloud.db.query(`update public.agent_session set status = 'missed', error = 'device_offline', scheduled_for = now() - interval '20 hours' where id = $1`, [older.runId]);
    scheduleRunnerStore.setState({ autoRun: false, catchUp: true });
    const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    const view = render(
      <Providers client={queryClient}>
        <ScheduleRunnerPanel />
      </Providers>,
    );
    await view.findByText('1 run(s) waiting');
    await act(async () => {
      await queryClient.invalidateQueries();
    });
    expect(calls('start_agent_run')).toEqual([]);

    act(() => scheduleRunnerStore.getState().set('autoRun', true));
    await waitFor(() => expect(calls('start_agent_run')).toHaveLength(1));
    expect(calls('start_agent_run')[0].runId).toBe(`schedule-${queued.runId}`);
    send(0, { kind: 'exit', stopped: false, code: null });
    await waitFor(() => expect(calls('start_agent_run')).toHaveLength(2));
    expect(calls('start_agent_run')[1].runId).toBe(`schedule-${missed.runId}`);
    expect(String(calls('start_agent_run')[1].prompt)).toContain('This run is catching up a missed schedule originally due at');
    send(1, { kind: 'exit', stopped: false, code: null });
    await waitFor(async () => expect((await sessionRow(missed.runId)).status).toBe('done'));
    await act(async () => {
      await queryClient.invalidateQueries();
    });
    // The catch-up happens once: the earlier missed run stays missed.
    expect(calls('start_agent_run')).toHaveLength(2);
    expect((await sessionRow(older.runId)).status).toBe('missed');
    view.unmount();
  });

  it('starts one waiting run at a time, and a panel shown again while it runs starts nothing beside it', async () => {
    // Only this test's runs wait: earlier ones are settled or claimed.
    await cloud.db.query(`update public.agent_session set status = 'canceled' where status in ('queued', 'missed')`);
    const first = await queuedRun({ name: 'First' });
    const second = await queuedRun({ name: 'Second' });
    scheduleRunnerStore.setState({ autoRun: true, catchUp: false });
    const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    const view = render(
      <Providers client={queryClient}>
        <ScheduleRunnerPanel />
      </Providers>,
    );
    await waitFor(() => expect(calls('start_agent_run')).toHaveLength(1));
    const startedId = String(calls('start_agent_run')[0].runId);
    expect([`schedule-${first.runId}`, `schedule-${second.runId}`]).toContain(startedId);
    await view.findByText(/^Running: (First|Second)$/);

    // The panel goes and comes back while the run goes on: nothing starts beside it.
    view.unmount();
    const again = render(
      <Providers client={queryClient}>
        <ScheduleRunnerPanel />
      </Providers>,
    );
    await again.findByText(/^Running: /);
    await act(async () => {
      await queryClient.invalidateQueries();
    });
    expect(calls('start_agent_run')).toHaveLength(1);

    // At its exit the other run starts.
    send(0, { kind: 'exit', stopped: false, code: null });
    await waitFor(() => expect(calls('start_agent_run')).toHaveLength(2));
    expect(String(calls('start_agent_run')[1].runId)).not.toBe(startedId);
    send(1, { kind: 'exit', stopped: false, code: null });
    await again.findByText('0 run(s) waiting');
  });
});
