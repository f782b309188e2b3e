// Agent schedule data: the reads over `agent_schedule` and `agent_session`,
// the calls of the `agent-schedule` edge function and the hooks over both.
import { useMutation, useQuery, useQueryClient, type QueryClient, type QueryKey } from '@tanstack/react-query';
import { useMemo } from 'react';
import { useAuth } from '../../app/auth/auth-store';
import { getSupabaseClient } from '../../app/cloud/client';
import { readFunctionErrorBody } from '../../app/cloud/functions';
import { invalidateAfterLastMutation } from '../../app/query/query-client';
import {
  AGENT_SCHEDULE_COLUMNS,
  AGENT_SCHEDULE_WRITE_KEY,
  SCHEDULE_RUN_COLUMNS,
  agentScheduleKeys,
  scheduleFromRow,
  scheduleRunFromRow,
  type AgentSchedule,
  type Row,
  type ScheduleInput,
  type ScheduleRun,
  type ScheduleStatus,
} from './records';

const LIST_LIMIT = 100;
const EMPTY: readonly never[] = Object.freeze([]);

function backendError(what: string, error: { message?: string }): Error {
  console.error(`[entities/agent-schedule] failed to fetch ${what}:`, error);
  return new Error(error.message ?? `failed to fetch ${what}`);
}

/** The project's schedules, oldest first, at most 100 (archived ones included). */
export async function fetchAgentSchedules(projectId: string): Promise<AgentSchedule[]> {
  const { data, error } = await getSupabaseClient()
    .from('agent_schedule')
    .select(AGENT_SCHEDULE_COLUMNS)
    .eq('project_id', projectId)
    .order('created_at', { ascending: true })
    .limit(LIST_LIMIT);
  if (error) throw backendError('agent schedules', error);
  return ((data ?? []) as Row[]).map(scheduleFromRow);
}

/** The project's newest 100 sessions, newest first (those without a schedule included). */
export async function fetchScheduleRuns(projectId: string): Promise<ScheduleRun[]> {
  const { data, error } = await getSupabaseClient()
    .from('agent_session')
    .select(SCHEDULE_RUN_COLUMNS)
    .eq('project_id', projectId)
    .order('created_at', { ascending: false })
    .limit(LIST_LIMIT);
  if (error) throw backendError('schedule runs', error);
  return ((data ?? []) as Row[]).map(scheduleRunFromRow);
}

function useSchedulesQuery(projectId: string | null | undefined) {
  const { isAuthenticated } = useAuth();
  return useQuery({
    queryKey: agentScheduleKeys.list(projectId),
    queryFn: () => fetchAgentSchedules(projectId ?? ''),
    enabled: isAuthenticated && !!projectId,
  });
}

/** The project's schedules that are not archived, in the fetched order. */
export function useAgentSchedules(projectId: string | null | undefined): readonly AgentSchedule[] {
  const { data } = useSchedulesQuery(projectId);
  return useMemo(() => (data ? data.filter((schedule) => schedule.status !== 'archived') : EMPTY), [data]);
}

/** True while the list is enabled, has no data yet and is fetching. */
export function useAgentSchedulesLoading(projectId: string | null | undefined): boolean {
  const { isAuthenticated } = useAuth();
  const query = useSchedulesQuery(projectId);
  return isAuthenticated && !!projectId && query.data === undefined && query.isFetching;
}

/** The project's scheduled runs, newest first. */
export function useScheduleRuns(projectId: string | null | undefined): readonly ScheduleRun[] {
  const { isAuthenticated } = useAuth();
  const { data } = useQuery({
    queryKey: agentScheduleKeys.runs(projectId),
    queryFn: () => fetchScheduleRuns(projectId ?? ''),
    enabled: isAuthenticated && !!projectId,
  });
  return useMemo(() => (data ? data.filter((run) => run.scheduleId !== null) : EMPTY), [data]);
}

/** The newest run of each schedule. */
export function lastRunBySchedule(runs: readonly ScheduleRun[]): ReadonlyMap<string, ScheduleRun> {
  const map = new Map<string, ScheduleRun>();
  for (const run of runs) if (run.scheduleId !== null && !map.has(run.scheduleId)) map.set(run.scheduleId, run);
  return map;
}

export function useLastRunBySchedule(projectId: string | null | undefined): ReadonlyMap<string, ScheduleRun> {
  const runs = useScheduleRuns(projectId);
  return useMemo(() => lastRunBySchedule(runs), [runs]);
}

/** Posts one action to `agent-schedule`; a failure carries the client's message and the server's detail. */
export async function invokeAgentScheduleFunction<T = unknown>(body: Record<string, unknown>): Promise<T | undefined> {
  const { data, error } = await getSupabaseClient().functions.invoke('agent-schedule', { body });
  if (error) {
    const detail = await readFunctionErrorBody(error);
    console.error('[features/agent-schedule-write] invoke failed:', error, detail ?? '');
    const message = error instanceof Error ? error.message : String(error);
    throw new Error(detail ? `${message} (${detail})` : message, { cause: error });
  }
  return typeof data === 'object' && data !== null ? (data as { result?: T }).result : undefined;
}

export const createSchedule = (projectId: string, input: ScheduleInput) => invokeAgentScheduleFunction({ action: 'create_schedule', projectId, ...input });
export const updateSchedule = (scheduleId: string, input: ScheduleInput) => invokeAgentScheduleFunction({ action: 'update_schedule', scheduleId, ...input });
export const setScheduleStatus = (scheduleId: string, status: ScheduleStatus) => invokeAgentScheduleFunction({ action: 'set_schedule_status', scheduleId, status });
export const claimScheduleRun = (runId: string) => invokeAgentScheduleFunction({ action: 'claim_run', runId });
export const runScheduleNow = (scheduleId: string) => invokeAgentScheduleFunction({ action: 'run_schedule_now', scheduleId });

export interface SettleRequest {
  runId: string;
  status: 'done' | 'failed';
  summary: string;
}

export function settleScheduleRun({ runId, status, summary }: SettleRequest) {
  return invokeAgentScheduleFunction({ action: 'settle_run', runId, status, summary, ...(status === 'failed' ? { error: 'agent_error' } : {}) });
}

const settleInvalidate = (client: QueryClient, keys: readonly QueryKey[]) => invalidateAfterLastMutation(client, AGENT_SCHEDULE_WRITE_KEY, keys);

export function useCreateSchedule() {
  const client = useQueryClient();
  return useMutation({
    mutationKey: AGENT_SCHEDULE_WRITE_KEY,
    mutationFn: ({ projectId, input }: { projectId: string; input: ScheduleInput }) => createSchedule(projectId, input),
    onSettled: (_data, _error, { projectId }) => settleInvalidate(client, [agentScheduleKeys.list(projectId)]),
  });
}

export function useUpdateSchedule(projectId: string | null | undefined) {
  const client = useQueryClient();
  return useMutation({
    mutationKey: AGENT_SCHEDULE_WRITE_KEY,
    mutationFn: ({ scheduleId, input }: { scheduleId: string; input: ScheduleInput }) => updateSchedule(scheduleId, input),
    onSettled: () => settleInvalidate(client, [agentScheduleKeys.list(projectId)]),
  });
}

interface StatusContext {
  saved: [QueryKey, AgentSchedule[] | undefined][];
}

/** A status change shown at once in every cached list of the project, put back if the call fails. */
export function useSetScheduleStatus(projectId: string | null | undefined) {
  const client = useQueryClient();
  const key = agentScheduleKeys.list(projectId);
  return useMutation<unknown, Error, { scheduleId: string; status: ScheduleStatus }, StatusContext>({
    mutationKey: AGENT_SCHEDULE_WRITE_KEY,
    mutationFn: ({ scheduleId, status }) => setScheduleStatus(scheduleId, status),
    onMutate: async ({ scheduleId, status }) => {
      await client.cancelQueries({ queryKey: key });
      const saved = client.getQueriesData<AgentSchedule[]>({ queryKey: key });
      client.setQueriesData<AgentSchedule[]>({ queryKey: key }, (list) =>
        list?.map((schedule) =>
          schedule.id === scheduleId ? { ...schedule, status, ...(status === 'active' ? { pausedReason: null } : {}) } : schedule,
        ),
      );
      return { saved };
    },
    onError: (_error, _variables, context) => {
      for (const [savedKey, data] of context?.saved ?? []) client.setQueryData(savedKey, data);
    },
    onSettled: () => settleInvalidate(client, [key]),
  });
}

export function useRunScheduleNow(projectId: string | null | undefined) {
  const client = useQueryClient();
  return useMutation({
    mutationKey: AGENT_SCHEDULE_WRITE_KEY,
    mutationFn: (scheduleId: string) => runScheduleNow(scheduleId),
    onSettled: () => settleInvalidate(client, [agentScheduleKeys.runs(projectId), agentScheduleKeys.list(projectId)]),
  });
}
