// "/sprints": the selected sprint of the current project — its statistics, the execution board,
// planning with capacity and burndown, starting and completing it — or a completed sprint's report.
import { useQuery } from '@tanstack/react-query';
import { ChevronDownIcon } from 'lucide-react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslations } from 'use-intl';
import { useCurrentProjectId } from '../../app/context/hooks';
import { readProjectSettings } from '../../app/projects/rules';
import { trackShareEvent } from '../../app/share/metrics';
import { CopyLinkButton } from '../../app/share/share-buttons';
import { Button } from '../../app/ui/button';
import { cn } from '../../app/ui/cn';
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuSeparator, DropdownMenuTrigger } from '../../app/ui/menus';
import { useProjectSettingsRaw } from '../../app/work/hooks';
import { sprintsQuery, useDoneStatusKeys, useIssuesQuery, useStatusOptions } from '../../app/work/issue-hooks';
import { useIsAuthenticated } from '../../app/work/session';
import { useCompletedSprints, useVelocity } from '../../app/work/sprint-hooks';
import { sprintPoints, type CompletedSprint, type SprintSummary } from '../../app/work/sprints';
import { StatusBoard } from '../board/status-board';
import { NewIssueDialog } from '../create/new-issue-dialog';
import { IssueDisplayProvider } from '../display/display-context';
import { BurndownChart } from './burndown-chart';
import { SprintLifecycleButtons } from './lifecycle-buttons';
import { NewSprintDialog } from './new-sprint-dialog';
import { SprintPlanningLanes } from './planning-lanes';
import { planningIssues } from './rules';
import { Figure, SprintReport } from './sprint-report';

type Selection = { kind: 'open'; sprint: SprintSummary } | { kind: 'completed'; sprint: CompletedSprint } | { kind: 'none' };

export function selectSprint(chosenId: string | null, open: readonly SprintSummary[], completed: readonly CompletedSprint[]): Selection {
  if (chosenId) {
    const finished = completed.find((sprint) => sprint.id === chosenId);
    if (finished) return { kind: 'completed', sprint: finished };
    const running = open.find((sprint) => sprint.id === chosenId);
    return running ? { kind: 'open', sprint: running } : { kind: 'none' };
  }
  const fallback = open.find((sprint) => sprint.slot === 'active') ?? open[0];
  return fallback ? { kind: 'open', sprint: fallback } : { kind: 'none' };
}

function SprintPicker({ label, open, completed, onPick, onNew }: {
  label: string;
  open: readonly SprintSummary[];
  completed: readonly CompletedSprint[];
  onPick(id: string): void;
  onNew(): void;
}) {
  const t = useTranslations('Sprints');
  return (
    <DropdownMenu>
      <DropdownMenuTrigger data-slot="sprint-picker" className="flex items-center gap-1 rounded-md px-2 py-1 text-base font-semibold hover:bg-accent">
        {label}
        <ChevronDownIcon className="size-4 text-muted-foreground" />
      </DropdownMenuTrigger>
      <DropdownMenuContent align="start" className="min-w-64">
        {open.map((sprint) => (
          <DropdownMenuItem key={sprint.id} onSelect={() => onPick(sprint.id)}>
            <span className="flex-1">{sprint.name}</span>
            <span className="text-xs text-muted-foreground">{sprint.range}</span>
          </DropdownMenuItem>
        ))}
        {completed.map((sprint) => (
          <DropdownMenuItem key={sprint.id} onSelect={() => onPick(sprint.id)}>
            <span className="flex-1">{sprint.name}</span>
            <span className="text-xs text-muted-foreground">{t('completedTag')}</span>
            <span className="text-xs text-muted-foreground">{sprint.range}</span>
          </DropdownMenuItem>
        ))}
        <DropdownMenuSeparator />
        <DropdownMenuItem onSelect={onNew}>{t('newSprintOption')}</DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

export function SprintsPage({ sharedSprintId }: { sharedSprintId?: string }) {
  const t = useTranslations('Sprints');
  const projectId = useCurrentProjectId();
  const signedIn = useIsAuthenticated();
  const sprintsRead = useQuery({ ...sprintsQuery(), enabled: signedIn });
  const completedAll = useCompletedSprints();
  const { issues: allIssues } = useIssuesQuery();
  const statuses = useStatusOptions();
  const doneStatuses = useDoneStatusKeys();
  const velocity = useVelocity(projectId);
  const settings = readProjectSettings(useProjectSettingsRaw(projectId ?? undefined).data);
  const [picked, setPicked] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);
  const [addingIssue, setAddingIssue] = useState(false);
  const [view, setView] = useState<'execute' | 'planning'>('execute');

  const open = useMemo(() => (sprintsRead.data ?? []).filter((sprint) => sprint.projectId === projectId), [sprintsRead.data, projectId]);
  const completed = useMemo(() => completedAll.filter((sprint) => sprint.projectId === projectId), [completedAll, projectId]);
  const issues = useMemo(() => allIssues.filter((issue) => issue.projectId === projectId), [allIssues, projectId]);
  const chosenId = picked ?? sharedSprintId ?? null;
  const selection = selectSprint(chosenId, open, completed);
  const active = open.find((sprint) => sprint.slot === 'active') ?? null;
  const next = open.find((sprint) => sprint.slot === 'next') ?? null;

  const opened = useRef(false);
  const fromLink = !!sharedSprintId && picked === null;
  useEffect(() => {
    if (fromLink && !opened.current && selection.kind !== 'none') {
      opened.current = true;
      trackShareEvent('destination_opened', 'sprint');
    }
  }, [fromLink, selection.kind]);

  if (fromLink && sprintsRead.isPending) return <p className="p-6 text-sm text-muted-foreground">{t('loading')}</p>;
  if (fromLink && sprintsRead.isError) return <p className="p-6 text-sm text-muted-foreground">{t('linkFailed')}</p>;
  if (fromLink && selection.kind === 'none') return <p className="p-6 text-sm text-muted-foreground">{t('unavailable')}</p>;

  const picker = (label: string) => (
    <SprintPicker label={label} open={open} completed={completed} onPick={setPicked} onNew={() => setCreating(true)} />
  );

  return (
    <IssueDisplayProvider>
      <div data-slot="sprints-page" className="flex h-full min-h-0 flex-col overflow-y-auto">
        {selection.kind === 'completed' && (
          <>
            <header className="flex items-center gap-3 px-4 pt-3">
              {picker(selection.sprint.name)}
              <span className="text-sm text-muted-foreground">{selection.sprint.range}</span>
            </header>
            <SprintReport
              sprint={selection.sprint}
              issues={issues.filter((issue) => issue.completedSprintIds.includes(selection.sprint.id))}
              doneStatuses={doneStatuses}
            />
          </>
        )}
        {selection.kind === 'none' && (
          <div className="flex flex-col gap-3 p-4">
            {completed.length > 0 && <header>{picker(t('noSprint'))}</header>}
            <p data-slot="no-sprints" className="text-sm text-muted-foreground">{t('noSprintsHint')}</p>
            <SprintPlanningLanes issues={planningIssues(issues)} activeSprint={null} nextSprint={null} velocity={velocity} />
          </div>
        )}
        {selection.kind === 'open' && (
          <OpenSprint
            sprint={selection.sprint}
            picker={picker(selection.sprint.name)}
            issues={issues}
            active={active}
            next={next}
            velocity={velocity}
            showVelocity={settings.showVelocity}
            rollover={settings.rollover}
            view={view}
            onView={setView}
            onAddIssue={() => setAddingIssue(true)}
            statuses={statuses}
            doneStatuses={doneStatuses}
          />
        )}
        <NewSprintDialog open={creating} onOpenChange={setCreating} />
        {selection.kind === 'open' && addingIssue && (
          <NewIssueDialog open onOpenChange={setAddingIssue} presetSlot={selection.sprint.slot} />
        )}
      </div>
    </IssueDisplayProvider>
  );
}

function OpenSprint(props: {
  sprint: SprintSummary;
  picker: React.ReactNode;
  issues: ReturnType<typeof useIssuesQuery>['issues'];
  active: SprintSummary | null;
  next: SprintSummary | null;
  velocity: number | null;
  showVelocity: boolean;
  rollover: boolean;
  view: 'execute' | 'planning';
  onView(view: 'execute' | 'planning'): void;
  onAddIssue(): void;
  statuses: ReturnType<typeof useStatusOptions>;
  doneStatuses: Set<string>;
}) {
  const { sprint, issues, statuses, doneStatuses, view } = props;
  const t = useTranslations('Sprints');
  const inSprint = useMemo(() => issues.filter((issue) => issue.sprint === sprint.slot), [issues, sprint.slot]);
  const points = sprintPoints(inSprint, doneStatuses);
  const columns = useMemo(() => statuses.filter((status) => status.category !== 'BACKLOG'), [statuses]);
  // The next sprint for a rollover is another planned sprint than the one being completed.
  const nextId = props.next && props.next.id !== sprint.id ? props.next.id : null;
  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <header data-slot="sprint-header" className="flex flex-wrap items-center gap-3 px-4 pt-3 text-sm">
        {props.picker}
        <CopyLinkButton target={{ kind: 'sprint', id: sprint.id }} compact />
        {sprint.range && <span className="text-muted-foreground">{sprint.range}</span>}
        {sprint.slot === 'active' && <span className="rounded bg-primary/15 px-1.5 py-0.5 text-xs font-medium text-primary">{t('active')}</span>}
        <span className="text-muted-foreground">{t('daysLeft', { days: sprint.remainingDays })}</span>
        <span className="ml-auto flex items-center gap-2">
          <Button size="sm" variant="outline" onClick={props.onAddIssue}>{t('addIssue')}</Button>
          <SprintLifecycleButtons sprint={sprint} issues={inSprint} nextSprintId={nextId} rollover={props.rollover} doneStatuses={doneStatuses} />
        </span>
      </header>
      <div data-slot="sprint-stats" className="grid grid-cols-2 gap-2 px-4 pt-3 md:grid-cols-4">
        <Figure label={t('committed')} value={t('points', { points: points.committed })} />
        <Figure label={t('done')} value={t('points', { points: points.done })} />
        <Figure label={t('remaining')} value={t('points', { points: points.remaining })} />
        {props.showVelocity && <Figure label={t('avgVelocity')} value={props.velocity === null ? '—' : t('points', { points: props.velocity })} />}
      </div>
      <div role="radiogroup" aria-label={t('viewLabel')} className="mx-4 mt-3 inline-flex w-fit rounded-md border border-border p-0.5">
        {(['execute', 'planning'] as const).map((value) => (
          <button
            key={value}
            type="button"
            role="radio"
            aria-checked={view === value}
            onClick={() => props.onView(value)}
            className={cn('rounded px-2.5 py-1 text-xs font-medium', view === value ? 'bg-accent text-foreground' : 'text-muted-foreground')}
          >
            {t(value)}
          </button>
        ))}
      </div>
      {view === 'execute' ? (
        <div className="min-h-0 flex-1">
          <StatusBoard
            issues={inSprint}
            statuses={columns}
            emptyState={
              <div data-slot="sprint-empty" className="flex flex-col items-start gap-2 p-4 text-sm text-muted-foreground">
                {t('noIssues')}
                <Button size="sm" variant="outline" onClick={() => props.onView('planning')}>{t('addInPlanning')}</Button>
              </div>
            }
          />
        </div>
      ) : (
        <div className="grid gap-4 p-4 lg:grid-cols-[1fr_320px]">
          <SprintPlanningLanes issues={planningIssues(issues)} activeSprint={props.active} nextSprint={props.next} velocity={props.velocity} />
          <BurndownChart sprint={sprint} committedPoints={sprint.committedPoints ?? points.committed} />
        </div>
      )}
    </div>
  );
}
