// The scheduled runs waiting for this device: the list the runner acts on,
// which of them to run, the live feed that refreshes it, and the run's prompt.
import { useQuery, useQueryClient, type QueryKey } from '@tanstack/react-query';
import { useEffect, useMemo } from 'react';
import { useAuth } from '../../app/auth/auth-store';
import { getSupabaseClient } from '../../app/cloud/client';
import { createInvalidationBatcher } from '../../app/query/query-client';
import type { LocalAgentName } from '../../app/agents/native-commands';

export const scheduleRunKeys = {
  local: ['desktop', 'schedule-run', 'local'] as const,
};

export const LOCAL_RUNS_LIMIT = 50;
export const CATCH_UP_WINDOW_MS = 24 * 3_600_000;
/** The longest a change waits before the runner's list refreshes. */
export const FEED_MAX_WAIT_MS = 1000;

export interface LocalScheduleRun {
  runId: string;
  scheduleId: string;
  projectId: string;
  name: string;
  instruction: string;
  agent: LocalAgentName | string;
  model: string;
  unattended: boolean;
  scheduledFor: string | null;
  isCatchUp: boolean;
}

export interface LocalRunRow {
  id: string;
  status: string;
  schedule_id: string | null;
  project_id: string | null;
  title: string;
  scheduled_for: string | null;
  schedule: {
    name: string;
    instruction: string;
    executor: string;
    local_agent: string;
    model: string;
    unattended: boolean;
    catch_up: boolean;
    owner_id: string;
  } | null;
}

const SELECT =
  'id, status, schedule_id, project_id, title, scheduled_for, schedule:agent_schedule!agent_session_schedule_id_agent_schedule_id_fk!inner(name, instruction, executor, local_agent, model, unattended, catch_up, owner_id)';

/** Every queued or missed scheduled run the user may read, latest due first. */
export async function fetchLocalScheduleRuns(): Promise<LocalRunRow[]> {
  const { data, error } = await getSupabaseClient()
    .from('agent_session')
    .select(SELECT)
    .in('status', ['queued', 'missed'])
    .order('scheduled_for', { ascending: false, nullsFirst: false })
    .limit(LOCAL_RUNS_LIMIT);
  if (error) {
    console.error('[entities/schedule-run] failed to fetch local schedule runs:', error);
    throw new Error(error.message);
  }
  return (data ?? []) as unknown as LocalRunRow[];
}

/** The run as the runner takes it, or null for a row that is no local scheduled run. */
export function localRunFromRow(row: LocalRunRow, isCatchUp: boolean): LocalScheduleRun | null {
  const schedule = row.schedule;
  if (!schedule || !row.schedule_id || !row.project_id || schedule.executor !== 'local') return null;
  return {
    runId: row.id,
    scheduleId: row.schedule_id,
    projectId: row.project_id,
    name: schedule.name,
    instruction: schedule.instruction,
    agent: schedule.local_agent || 'claude',
    model: schedule.model ?? '',
    unattended: schedule.unattended,
    scheduledFor: row.scheduled_for,
    isCatchUp,
  };
}

/** The user's queued runs in list order. */
export function queuedLocalRuns(rows: readonly LocalRunRow[], userId: string | null): LocalScheduleRun[] {
  if (!userId) return [];
  return rows
    .filter((row) => row.status === 'queued' && row.schedule?.owner_id === userId)
    .map((row) => localRunFromRow(row, false))
    .filter((run): run is LocalScheduleRun => run !== null);
}

/** The most recent missed run of the user's catch-up schedules due in the last 24 hours, or null. */
export function catchUpRun(rows: readonly LocalRunRow[], userId: string | null, now: number): LocalScheduleRun | null {
  if (!userId) return null;
  let best: { run: LocalScheduleRun; at: number } | null = null;
  for (const row of rows) {
    if (row.status !== 'missed' || row.schedule?.owner_id !== userId || !row.schedule.catch_up || !row.scheduled_for) continue;
    const at = Date.parse(row.scheduled_for);
    if (Number.isNaN(at) || at < now - CATCH_UP_WINDOW_MS) continue;
    const run = localRunFromRow(row, true);
    if (run && (best === null || at > best.at)) best = { run, at };
  }
  return best?.run ?? null;
}

function useLocalRunRows(): readonly LocalRunRow[] | undefined {
  const { isAuthenticated } = useAuth();
  return useQuery({ queryKey: scheduleRunKeys.local, queryFn: fetchLocalScheduleRuns, enabled: isAuthenticated }).data;
}

export function useQueuedLocalRuns(): readonly LocalScheduleRun[] {
  const rows = useLocalRunRows();
  const userId = useAuth().user?.id ?? null;
  return useMemo(() => (rows ? queuedLocalRuns(rows, userId) : []), [rows, userId]);
}

export function useCatchUpRun(): LocalScheduleRun | null {
  const rows = useLocalRunRows();
  const userId = useAuth().user?.id ?? null;
  return useMemo(() => (rows ? catchUpRun(rows, userId, Date.now()) : null), [rows, userId]);
}

/** Refreshes the runner's list on every change of `agent_session`, batched. */
export function useScheduleRunFeed(): void {
  const client = useQueryClient();
  const userId = useAuth().user?.id ?? null;
  useEffect(() => {
    if (!userId) return;
    const cloud = getSupabaseClient();
    const batcher = createInvalidationBatcher({
      flush: (keys: QueryKey[]) => {
        for (const queryKey of keys) void client.invalidateQueries({ queryKey });
      },
      // A refetch under way is not cut short: the changes that arrive meanwhile wait for its end.
      shouldDefer: () => client.isFetching({ queryKey: scheduleRunKeys.local }) > 0,
      // A stream of changes (a busy project's sessions) refreshes the list once a second at most.
      maxWaitMs: FEED_MAX_WAIT_MS,
    });
    const channel = cloud
      .channel('desktop:schedule-run')
      .on('postgres_changes', { event: '*', schema: 'public', table: 'agent_session' }, () => batcher.enqueue([scheduleRunKeys.local]))
      .subscribe((status, error) => {
        if ((status === 'CHANNEL_ERROR' || status === 'TIMED_OUT') && error) {
          console.warn('[entities/schedule-run] live channel unavailable:', status, error.message);
        }
      });
    return () => {
      batcher.dispose();
      void cloud.removeChannel(channel);
    };
  }, [client, userId]);
}

/** The first prompt of a scheduled run. */
export function buildScheduledRunPrompt(run: LocalScheduleRun, projectName: string): string {
  const lines = [
    `This is an unattended scheduled run named "${run.name}" for the project "${projectName}".`,
    'Nobody is watching it: work autonomously from start to finish.',
    'Do NOT ask questions and do NOT wait for confirmation \u2014 when a decision cannot be',
    'made safely, skip that part and record it in the summary.',
    'Do NOT perform destructive work (mass closing or deleting, large reorganizations',
    'that lose information); describe what you would do instead.',
    'The repository clones are your working directories. Use the vexlor MCP tools to read',
    'or update Vexlor docs and work items when relevant.',
    'Always end with a short summary (3-8 lines) of what you changed, including links to',
    'every document and work item you touched.',
  ];
  if (run.isCatchUp && run.scheduledFor !== null) lines.push(`This run is catching up a missed schedule originally due at ${run.scheduledFor}.`);
  return [...lines, '', 'Instruction:', run.instruction].join('\n');
}
