import { Plus, Sparkles } from 'lucide-react';
import { useMemo, useState, type ReactNode } from 'react';
import { useTranslations } from 'use-intl';
import { useAuth } from '../../app/auth/auth-store';
import { useCurrentProject } from '../../app/context/hooks';
import { Button } from '../../app/ui/button';
import { SkeletonRows } from '../../app/ui/skeleton';
import { useToast } from '../../app/ui/toast';
import {
  useAgentSchedules,
  useAgentSchedulesLoading,
  useCreateSchedule,
  useLastRunBySchedule,
  useRunScheduleNow,
  useScheduleRuns,
  useSetScheduleStatus,
  useUpdateSchedule,
} from '../schedules/api';
import type { AgentSchedule, ScheduleInput } from '../schedules/records';
import { averageRunCredits, canEditSchedule, needsAttention, sortByAttention } from './presentation';
import { ScheduleEditorDialog } from './schedule-editor';
import { ScheduleRow, ScheduleRunDetail, ScheduleRunsList } from './schedule-parts';

export interface AgentRunsPageProps {
  initialRunId?: string;
  deviceSlot?: ReactNode;
}

type Tab = 'schedules' | 'runs';

function Section({ title, count, tone, children }: { title: string; count: number; tone?: string; children: ReactNode }) {
  return (
    <section className="mb-6" data-slot="schedule-section">
      <div className={`mb-2 flex items-center gap-2 text-xs font-semibold uppercase tracking-wide ${tone ?? 'text-muted-foreground'}`}>
        <span>
          {title} · {count}
        </span>
        <span className="h-px flex-1 bg-border" aria-hidden />
      </div>
      <div className="rounded-md border border-border">{children}</div>
    </section>
  );
}

/** The Agents page: the current project's schedules, their runs, one run's pane and the editor. */
export function AgentRunsPage({ initialRunId, deviceSlot }: AgentRunsPageProps) {
  const t = useTranslations('AgentSchedule');
  const tc = useTranslations('common');
  const toast = useToast();
  const project = useCurrentProject();
  const projectId = project?.id;
  const userId = useAuth().user?.id ?? null;
  const [tab, setTab] = useState<Tab>('schedules');
  const [editor, setEditor] = useState<{ open: boolean; schedule: AgentSchedule | null }>({ open: false, schedule: null });
  const [selectedRunId, setSelectedRunId] = useState<string | null>(initialRunId ?? null);

  const schedules = useAgentSchedules(projectId);
  const loading = useAgentSchedulesLoading(projectId);
  const runs = useScheduleRuns(projectId);
  const lastRuns = useLastRunBySchedule(projectId);
  const sorted = useMemo(() => sortByAttention(schedules), [schedules]);
  const attention = sorted.filter(needsAttention);
  const rest = sorted.filter((schedule) => !needsAttention(schedule));
  const selectedRun = selectedRunId === null ? undefined : runs.find((run) => run.id === selectedRunId);

  const createSchedule = useCreateSchedule();
  const updateSchedule = useUpdateSchedule(projectId);
  const setStatus = useSetScheduleStatus(projectId);
  const runNow = useRunScheduleNow(projectId);

  const failed = (error: unknown) => toast(tc('actionFailed', { message: error instanceof Error ? error.message : String(error) }), 'error');
  const openNew = () => setEditor({ open: true, schedule: null });
  const editedRuns = editor.schedule ? runs.filter((run) => run.scheduleId === editor.schedule?.id) : runs;

  const save = (input: ScheduleInput) => {
    if (!projectId) return;
    const done = { onSuccess: () => setEditor((previous) => ({ ...previous, open: false })), onError: failed };
    if (editor.schedule) updateSchedule.mutate({ scheduleId: editor.schedule.id, input }, done);
    else createSchedule.mutate({ projectId, input }, done);
  };

  const row = (schedule: AgentSchedule) => (
    <ScheduleRow
      key={schedule.id}
      schedule={schedule}
      lastRun={lastRuns.get(schedule.id)}
      canEdit={canEditSchedule(schedule, userId)}
      statusBusy={setStatus.isPending}
      onSetStatus={(status) => setStatus.mutate({ scheduleId: schedule.id, status }, { onError: failed })}
      onRunNow={() => runNow.mutate(schedule.id, { onSuccess: () => toast(t('runStarted'), 'success'), onError: failed })}
      onEdit={() => setEditor({ open: true, schedule })}
      onDuplicate={openNew}
      onOpenRun={setSelectedRunId}
    />
  );

  return (
    <div data-slot="agent-runs-page" className="flex h-full min-h-0">
      <div className="min-w-0 flex-1 overflow-y-auto p-6">
        <header className="mb-4">
          <div className="flex items-center gap-3">
            <h1 className="text-lg font-semibold">{t('title')}</h1>
            <div role="group" className="inline-flex rounded-md border border-border p-0.5">
              {(['schedules', 'runs'] as const).map((key) => (
                <button
                  key={key}
                  type="button"
                  aria-pressed={tab === key}
                  className={`rounded px-2.5 py-1 text-xs ${tab === key ? 'bg-muted font-medium' : 'text-muted-foreground'}`}
                  onClick={() => setTab(key)}
                >
                  {t(key === 'schedules' ? 'schedulesTab' : 'runsTab')}
                </button>
              ))}
            </div>
            <Button type="button" size="sm" className="ml-auto" disabled={!project} onClick={openNew}>
              <Plus className="size-4" aria-hidden /> {t('newSchedule')}
            </Button>
          </div>
          <p className="mt-1 text-sm text-muted-foreground">{t('subtitle')}</p>
        </header>
        {tab === 'schedules' ? (
          <>
            {deviceSlot}
            {loading ? (
              <div className="rounded-md border border-border p-4">
                <SkeletonRows label={tc('loading')} />
              </div>
            ) : schedules.length === 0 ? (
              <div data-slot="schedules-empty" className="flex flex-col items-center gap-2 rounded-md border border-border p-8 text-center">
                <Sparkles className="size-5 text-muted-foreground" aria-hidden />
                <div className="text-sm font-medium">{t('emptyTitle')}</div>
                <p className="max-w-md text-xs text-muted-foreground">{t('emptyHint')}</p>
                <Button type="button" size="sm" disabled={!project} onClick={openNew}>
                  <Plus className="size-4" aria-hidden /> {t('newSchedule')}
                </Button>
              </div>
            ) : (
              <>
                {attention.length > 0 && (
                  <Section title={t('needsAttention')} count={attention.length} tone="text-amber-600 dark:text-amber-400">
                    {attention.map(row)}
                  </Section>
                )}
                {rest.length > 0 && (
                  <Section title={t('schedulesSection')} count={rest.length}>
                    {rest.map(row)}
                  </Section>
                )}
              </>
            )}
          </>
        ) : (
          <ScheduleRunsList runs={runs} onSelect={setSelectedRunId} />
        )}
      </div>
      {selectedRun && <ScheduleRunDetail run={selectedRun} onClose={() => setSelectedRunId(null)} />}
      <ScheduleEditorDialog
        open={editor.open}
        schedule={editor.schedule}
        creditEstimate={averageRunCredits(editedRuns)}
        busy={createSchedule.isPending || updateSchedule.isPending}
        onOpenChange={(open) => setEditor((previous) => ({ ...previous, open }))}
        onSave={save}
      />
    </div>
  );
}
