import { Ban, Check, CircleDashed, Clock, Copy, Ellipsis, Monitor, Pencil, Play, Sparkles, Trash2, TriangleAlert, X } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { useFormatter, useTranslations } from 'use-intl';
import { useAgentSessionEvents } from '../../app/work/agent-sessions';
import { Link } from '../../app/router/nav-adapter';
import { Button } from '../../app/ui/button';
import { Switch } from '../../app/ui/inputs';
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuLabel, DropdownMenuTrigger } from '../../app/ui/menus';
import type { AgentSchedule, ScheduleRun } from '../schedules/records';
import { TONE_TEXT, formatDuration, needsAttention, pausedReasonKey, recurrenceSummary, runErrorKey, scheduleStatusLook } from './presentation';

/** A time as relative text (fixed when first shown), its ISO value, and the full date as tooltip. */
export function ScheduleTime({ value, timeZone }: { value: string | null; timeZone?: string }) {
  const format = useFormatter();
  const [shownAt] = useState(() => new Date());
  if (value === null) return null;
  const at = new Date(value);
  if (Number.isNaN(at.getTime())) return null;
  let title = '';
  try {
    title = at.toLocaleString(undefined, { year: 'numeric', month: 'numeric', day: 'numeric', hour: '2-digit', minute: '2-digit', hourCycle: 'h23', timeZone: timeZone || undefined });
  } catch {
    title = at.toISOString();
  }
  return (
    <time dateTime={value} title={title}>
      {format.relativeTime(at, shownAt)}
    </time>
  );
}

function RunStatusIcon({ status }: { status: string }) {
  const { tone } = scheduleStatusLook(status);
  const Icon = status === 'done' ? Check : status === 'failed' ? X : status === 'skipped' ? Ban : status === 'missed' ? CircleDashed : Clock;
  return <Icon className={`size-3.5 ${TONE_TEXT[tone]}`} aria-hidden />;
}

export function RecurrenceText({ expression }: { expression: string }) {
  const t = useTranslations('AgentSchedule');
  const summary = recurrenceSummary(expression);
  return <>{summary.key === null ? summary.text : t(`recurrence${summary.key[0].toUpperCase()}${summary.key.slice(1)}`, summary.values as never)}</>;
}

function BillingLink() {
  const t = useTranslations('AgentSchedule');
  return (
    <Link href="/billing" className="rounded border border-border px-2 py-0.5 text-xs hover:bg-muted">
      {t('plansAndBilling')}
    </Link>
  );
}

export interface ScheduleRowProps {
  schedule: AgentSchedule;
  lastRun: ScheduleRun | undefined;
  canEdit: boolean;
  statusBusy: boolean;
  onSetStatus(status: 'active' | 'paused' | 'archived'): void;
  onRunNow(): void;
  onEdit(): void;
  onDuplicate(): void;
  onOpenRun(runId: string): void;
}

export function ScheduleRow({ schedule, lastRun, canEdit, statusBusy, onSetStatus, onRunNow, onEdit, onDuplicate, onOpenRun }: ScheduleRowProps) {
  const t = useTranslations('AgentSchedule');
  const attention = needsAttention(schedule);
  const dot = attention ? 'bg-amber-500' : schedule.status === 'active' ? 'bg-primary' : 'bg-muted-foreground/40';
  const lastError = lastRun ? runErrorKey(lastRun.error) : null;
  return (
    <div data-slot="schedule-row" data-schedule-id={schedule.id} className="border-b border-border last:border-b-0">
      <div className="flex items-center gap-3 px-4 py-3">
        <span className={`size-2 shrink-0 rounded-full ${dot}`} aria-hidden />
        <div className="min-w-0 flex-1">
          <div className="truncate text-sm font-semibold">{schedule.name}</div>
          <div className="flex flex-wrap items-center gap-1.5 text-xs text-muted-foreground">
            <span data-slot="schedule-recurrence">
              <RecurrenceText expression={schedule.cronExpression} /> · {schedule.timezone}
            </span>
            <span aria-hidden>•</span>
            <span data-slot="executor-chip" className="inline-flex items-center gap-1 rounded bg-muted px-1.5 py-0.5">
              {schedule.executor === 'local' ? <Monitor className="size-3" aria-hidden /> : <Sparkles className="size-3" aria-hidden />}
              {schedule.executor === 'local' ? t('local') : t('vexlor')}
              {schedule.model ? ` · ${schedule.model}` : ''}
            </span>
          </div>
        </div>
        <div className="hidden w-32 shrink-0 text-xs sm:block">
          <div className="text-muted-foreground">{t('next')}</div>
          <div>{schedule.nextRunAt === null ? t('paused') : <ScheduleTime value={schedule.nextRunAt} timeZone={schedule.timezone} />}</div>
        </div>
        <div className="hidden w-56 shrink-0 whitespace-nowrap text-xs md:block">
          <div className="text-muted-foreground">{t('last')}</div>
          {lastRun ? (
            <button type="button" data-slot="last-run" className="inline-flex items-center gap-1 hover:underline" onClick={() => onOpenRun(lastRun.id)}>
              <RunStatusIcon status={lastRun.status} />
              <ScheduleTime value={lastRun.lastActivityAt} timeZone={schedule.timezone} />
              {lastRun.durationSeconds !== null && <span>· {formatDuration(lastRun.durationSeconds)}</span>}
              {lastRun.creditsUsed > 0 && <span>· {lastRun.creditsUsed} cr</span>}
            </button>
          ) : (
            <div>{t('notRunYet')}</div>
          )}
        </div>
        <Switch
          checked={schedule.status === 'active'}
          disabled={statusBusy || !canEdit}
          aria-label={t('enable', { name: schedule.name })}
          onCheckedChange={(on) => onSetStatus(on ? 'active' : 'paused')}
        />
        <DropdownMenu>
          <DropdownMenuTrigger asChild>
            <Button type="button" variant="ghost" size="icon" aria-label={schedule.name}>
              <Ellipsis className="size-4" aria-hidden />
            </Button>
          </DropdownMenuTrigger>
          <DropdownMenuContent align="end">
            {canEdit ? (
              <>
                <DropdownMenuItem onSelect={onRunNow}>
                  <Play className="size-3.5" aria-hidden /> {t('runNow')}
                </DropdownMenuItem>
                <DropdownMenuItem onSelect={onEdit}>
                  <Pencil className="size-3.5" aria-hidden /> {t('edit')}
                </DropdownMenuItem>
                <DropdownMenuItem onSelect={onDuplicate}>
                  <Copy className="size-3.5" aria-hidden /> {t('duplicate')}
                </DropdownMenuItem>
                <DropdownMenuItem variant="destructive" onSelect={() => onSetStatus('archived')}>
                  <Trash2 className="size-3.5" aria-hidden /> {t('archive')}
                </DropdownMenuItem>
              </>
            ) : (
              <DropdownMenuLabel className="text-xs font-normal text-muted-foreground">{t('ownerOnly')}</DropdownMenuLabel>
            )}
          </DropdownMenuContent>
        </DropdownMenu>
      </div>
      {attention ? (
        <div data-slot="attention-band" className="flex items-center gap-2 bg-amber-500/10 px-4 py-2 text-xs text-amber-700 dark:text-amber-400">
          <TriangleAlert className="size-3.5 shrink-0" aria-hidden />
          <span className="flex-1">{t(pausedReasonKey(schedule.pausedReason))}</span>
          {schedule.pausedReason === 'credits_exhausted' && <BillingLink />}
          <Button type="button" size="sm" variant="outline" className="h-6 px-2 text-xs" disabled={statusBusy} onClick={() => onSetStatus('active')}>
            {t('resume')}
          </Button>
        </div>
      ) : lastError !== null ? (
        <div className="px-4 pb-2 text-xs text-muted-foreground">{t(lastError)}</div>
      ) : null}
    </div>
  );
}

export function ScheduleRunsList({ runs, onSelect }: { runs: readonly ScheduleRun[]; onSelect(runId: string): void }) {
  const t = useTranslations('AgentSchedule');
  if (runs.length === 0) return <div className="rounded-md border border-border p-6 text-center text-sm text-muted-foreground">{t('noRuns')}</div>;
  return (
    <div data-slot="schedule-runs" className="rounded-md border border-border">
      {runs.map((run) => {
        const look = scheduleStatusLook(run.status);
        const reason = runErrorKey(run.error);
        return (
          <button key={run.id} type="button" data-slot="schedule-run-row" className="block w-full border-b border-border px-4 py-2 text-left last:border-b-0 hover:bg-muted/50" onClick={() => onSelect(run.id)}>
            <div className="flex items-center gap-2 text-xs">
              <span className={`w-[72px] shrink-0 font-medium ${TONE_TEXT[look.tone]}`}>{t(look.label)}</span>
              <span className="min-w-0 flex-1 truncate text-sm">{run.title}</span>
              {run.durationSeconds !== null && <span>{formatDuration(run.durationSeconds)}</span>}
              {run.creditsUsed > 0 && <span>{run.creditsUsed} cr</span>}
              <ScheduleTime value={run.lastActivityAt} />
            </div>
            <div className="truncate pl-[80px] text-xs text-muted-foreground">{reason !== null ? t(reason) : run.summary || t('noSummary')}</div>
          </button>
        );
      })}
    </div>
  );
}

const EVENT_SYMBOLS: Record<string, string> = { thought: '·', action: '›', response: '»', elicitation: '?', error: '!' };

export function RunTimeline({ sessionId }: { sessionId: string }) {
  const t = useTranslations('AgentSchedule');
  const events = useAgentSessionEvents(sessionId);
  if (events.length === 0) return <div className="text-xs text-muted-foreground">{t('noSummary')}</div>;
  return (
    <ol data-slot="run-timeline" className="space-y-1 text-xs">
      {events.map((event) => {
        const colour = event.kind === 'error' ? 'text-destructive' : event.kind === 'elicitation' ? 'text-amber-600' : 'text-muted-foreground/70';
        return (
          <li key={event.id} className="flex gap-2">
            <span className={`w-3 shrink-0 text-center font-mono ${colour}`} title={event.kind}>
              {EVENT_SYMBOLS[event.kind] ?? '·'}
            </span>
            <span className="whitespace-pre-wrap">{event.body}</span>
          </li>
        );
      })}
    </ol>
  );
}

function Heading({ children }: { children: ReactNode }) {
  return <h3 className="mb-1 mt-4 text-[11px] font-semibold uppercase tracking-wide text-muted-foreground">{children}</h3>;
}

export function ScheduleRunDetail({ run, onClose }: { run: ScheduleRun; onClose(): void }) {
  const t = useTranslations('AgentSchedule');
  const look = scheduleStatusLook(run.status);
  const reason = runErrorKey(run.error);
  return (
    <aside data-slot="schedule-run-detail" className="hidden w-[400px] shrink-0 overflow-y-auto border-l border-border p-4 lg:block">
      <div className="flex items-start gap-2">
        <div className="min-w-0 flex-1">
          <div className="truncate text-sm font-semibold">{run.title}</div>
          <div className="text-xs text-muted-foreground">
            {run.scheduledFor !== null && (
              <>
                {t('scheduled')} <ScheduleTime value={run.scheduledFor} />
              </>
            )}
            {run.durationSeconds !== null && <> · {formatDuration(run.durationSeconds)}</>}
            {run.creditsUsed > 0 && <> · {t('credits', { credits: run.creditsUsed })}</>}
          </div>
        </div>
        <span data-slot="run-status-chip" className={`rounded bg-muted px-1.5 py-0.5 text-xs ${TONE_TEXT[look.tone]}`}>
          {t(look.label)}
        </span>
        <Button type="button" variant="ghost" size="icon" aria-label={t('runsTab')} onClick={onClose}>
          <X className="size-4" aria-hidden />
        </Button>
      </div>
      {reason !== null && (
        <div className="mt-3 flex items-center gap-2 rounded bg-amber-500/10 px-3 py-2 text-xs text-amber-700 dark:text-amber-400">
          <TriangleAlert className="size-3.5" aria-hidden />
          <span className="flex-1">{t(reason)}</span>
          {run.error === 'credits_exhausted' && <BillingLink />}
        </div>
      )}
      <Heading>{t('summary')}</Heading>
      <p className="whitespace-pre-wrap text-sm">{run.summary || t('noSummary')}</p>
      <Heading>{t('timeline')}</Heading>
      <RunTimeline sessionId={run.id} />
    </aside>
  );
}
