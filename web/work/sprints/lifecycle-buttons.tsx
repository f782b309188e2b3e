import { useState } from 'react';
import { useTranslations } from 'use-intl';
import { errorMessage } from '../../app/desktop/bridge';
import { Button } from '../../app/ui/button';
import { FormDialog } from '../../app/ui/form-dialog';
import { useToast } from '../../app/ui/toast';
import { useMoveIssueToSprint } from '../../app/work/issue-writes';
import type { Issue } from '../../app/work/issues';
import { useTransitionSprint } from '../../app/work/sprint-hooks';
import type { SprintSummary } from '../../app/work/sprints';
import { completionFigures, initialRollover, type RolloverTarget } from './rules';
import { Figure, SprintGoal } from './sprint-report';

export interface SprintLifecycleButtonsProps {
  sprint: SprintSummary;
  /** The issues of the active slot. */
  issues: readonly Issue[];
  nextSprintId: string | null;
  rollover: boolean;
  doneStatuses: ReadonlySet<string>;
}

/** "Start sprint" for a planned sprint, "Complete sprint" for the active one, each with its dialog. */
export function SprintLifecycleButtons(props: SprintLifecycleButtonsProps) {
  return props.sprint.slot === 'active' ? <CompleteSprint {...props} /> : <StartSprint sprint={props.sprint} />;
}

function StartSprint({ sprint }: { sprint: SprintSummary }) {
  const t = useTranslations('Sprints');
  const common = useTranslations('common');
  const toast = useToast();
  const transition = useTransitionSprint();
  const [open, setOpen] = useState(false);
  // Awaited rather than given callbacks: the optimistic start swaps this button for "Complete
  // sprint" at once, and a caller's callbacks do not run once it is gone.
  const start = async () => {
    try {
      await transition.mutateAsync({ sprintId: sprint.id, state: 'active' });
      toast(t('started', { name: sprint.name }));
      setOpen(false);
    } catch (error) {
      toast(common('actionFailed', { message: errorMessage(error) }), 'error');
    }
  };
  return (
    <>
      <Button size="sm" onClick={() => setOpen(true)}>{t('startSprint')}</Button>
      <FormDialog
        open={open}
        onOpenChange={setOpen}
        title={t('startTitle', { name: sprint.name })}
        subtitle={t('startSubtitle')}
        submitLabel={t('startNow')}
        busy={transition.isPending}
        onSubmit={() => void start()}
      >
        <p className="text-sm text-muted-foreground">{t('startBody')}</p>
      </FormDialog>
    </>
  );
}

function CompleteSprint({ sprint, issues, nextSprintId, rollover, doneStatuses }: SprintLifecycleButtonsProps) {
  const t = useTranslations('Sprints');
  const common = useTranslations('common');
  const toast = useToast();
  const transition = useTransitionSprint();
  const { mutateAsync: move } = useMoveIssueToSprint();
  const [open, setOpen] = useState(false);
  const [target, setTarget] = useState<RolloverTarget>(() => initialRollover(rollover, !!nextSprintId));
  const [busy, setBusy] = useState(false);
  const figures = completionFigures(issues, doneStatuses, { committedPoints: sprint.committedPoints, completedPoints: null });
  const unfinished = issues.filter((issue) => !doneStatuses.has(issue.statusKey));
  const destination: RolloverTarget = nextSprintId ? target : 'backlog';

  const openDialog = (next: boolean) => {
    if (next) setTarget(initialRollover(rollover, !!nextSprintId));
    setOpen(next);
  };

  const complete = async () => {
    setBusy(true);
    try {
      // Unfinished work moves first, all at once; the moves already made stay if a later step fails.
      await Promise.all(
        unfinished
          .filter((issue) => issue.issueId)
          .map((issue) =>
            destination === 'next'
              ? move({ issueId: issue.issueId, slot: 'next', targetSprintId: nextSprintId })
              : move({ issueId: issue.issueId, slot: 'backlog', currentSprintId: sprint.id })),
      );
      await transition.mutateAsync({ sprintId: sprint.id, state: 'completed' });
      toast(t('completedToast', { name: sprint.name }));
      setOpen(false);
    } catch (error) {
      toast(common('actionFailed', { message: errorMessage(error) }), 'error');
    } finally {
      setBusy(false);
    }
  };

  return (
    <>
      <Button size="sm" onClick={() => openDialog(true)}>{t('completeSprint')}</Button>
      <FormDialog
        open={open}
        onOpenChange={openDialog}
        title={t('completeTitle', { name: sprint.name })}
        subtitle={t('completeSubtitle')}
        width={460}
        submitLabel={t('completeNow')}
        busy={busy}
        busyLabel={t('loading')}
        onSubmit={() => void complete()}
      >
        <div className="flex flex-col gap-3">
          <SprintGoal goal={sprint.goal} />
          <div className="grid grid-cols-3 gap-2">
            <Figure label={t('committed')} value={t('points', { points: figures.committed })} />
            <Figure label={t('delivered')} value={t('points', { points: figures.delivered })} />
            <Figure label={t('completion')} value={t('percent', { value: figures.completion })} />
            <Figure label={t('completedCount')} value={figures.completed} />
            <Figure label={t('notDone')} value={figures.notDone} />
          </div>
          {unfinished.length === 0 ? (
            <p data-slot="all-done" className="text-sm">{t('allDone')}</p>
          ) : (
            <fieldset data-slot="rollover" className="flex flex-col gap-1.5 text-sm">
              <legend className="mb-1 font-medium">{t('moveUnfinished')}</legend>
              <label className="flex items-center gap-2">
                <input type="radio" name="rollover" checked={destination === 'backlog'} onChange={() => setTarget('backlog')} />
                {t('noSprint')}
              </label>
              <label className="flex items-center gap-2">
                <input type="radio" name="rollover" disabled={!nextSprintId} checked={destination === 'next'} onChange={() => setTarget('next')} />
                {nextSprintId ? t('nextSprint') : t('nextSprintNone')}
              </label>
            </fieldset>
          )}
        </div>
      </FormDialog>
    </>
  );
}
