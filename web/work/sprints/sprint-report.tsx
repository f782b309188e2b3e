import { useTranslations } from 'use-intl';
import { MessageBody } from '../../app/chat';
import type { Issue } from '../../app/work/issues';
import type { CompletedSprint } from '../../app/work/sprints';
import { IssueRow } from '../display/issue-row';
import { completionFigures } from './rules';

export function SprintGoal({ goal }: { goal: string }) {
  const t = useTranslations('Sprints');
  return goal.trim() ? (
    <MessageBody body={goal} className="text-sm" />
  ) : (
    <p className="text-sm text-muted-foreground">{t('noGoal')}</p>
  );
}

export function Figure({ label, value }: { label: string; value: string | number }) {
  return (
    <div data-slot="figure" className="flex flex-col rounded-md border border-border px-3 py-2">
      <span className="text-xs text-muted-foreground">{label}</span>
      <span className="text-lg font-semibold tabular-nums">{value}</span>
    </div>
  );
}

/** What a completed sprint delivered and what it carried over. */
export function SprintReport({ sprint, issues, doneStatuses }: { sprint: CompletedSprint; issues: readonly Issue[]; doneStatuses: ReadonlySet<string> }) {
  const t = useTranslations('Sprints');
  const figures = completionFigures(issues, doneStatuses, sprint);
  const delivered = issues.filter((issue) => doneStatuses.has(issue.statusKey));
  const carried = issues.filter((issue) => !doneStatuses.has(issue.statusKey));
  return (
    <section data-slot="sprint-report" className="flex flex-col gap-4 p-4">
      <h2 className="text-base font-semibold">{t('reportTitle')}</h2>
      <SprintGoal goal={sprint.goal} />
      <div className="grid grid-cols-3 gap-2">
        <Figure label={t('committed')} value={t('points', { points: figures.committed })} />
        <Figure label={t('delivered')} value={t('points', { points: figures.delivered })} />
        <Figure label={t('completion')} value={t('percent', { value: figures.completion })} />
      </div>
      <p className="text-xs text-muted-foreground">{t('velocityNote')}</p>
      {issues.length === 0 ? (
        <p className="text-sm text-muted-foreground">{t('noReportIssues')}</p>
      ) : (
        <>
          <div data-slot="report-delivered">
            <h3 className="mb-1 text-sm font-semibold">{t('deliveredList', { count: delivered.length })}</h3>
            {delivered.map((issue) => <IssueRow key={issue.id} issue={issue} />)}
          </div>
          <div data-slot="report-carried">
            <h3 className="text-sm font-semibold">{t('carriedOver', { count: carried.length })}</h3>
            <p className="mb-1 text-xs text-muted-foreground">{t('carriedHint')}</p>
            {carried.map((issue) => <IssueRow key={issue.id} issue={issue} />)}
          </div>
        </>
      )}
    </section>
  );
}
