// "/board": the current project's issues as cards in one column per status.
import { useMemo, useState } from 'react';
import { useTranslations } from 'use-intl';
import { useCurrentProjectId } from '../../app/context/hooks';
import { cn } from '../../app/ui/cn';
import { Skeleton } from '../../app/ui/skeleton';
import { useSprints, useStatusOptions } from '../../app/work/issue-hooks';
import { IssueDisplayProvider } from '../display/display-context';
import { IssueFilterBar } from '../list/issue-filter-bar';
import { useFilteredProjectIssues } from '../list/use-filtered-issues';
import { StatusBoard } from './status-board';

function BoardPlaceholder() {
  return (
    <div data-slot="board-placeholder" aria-busy className="flex gap-3 p-3">
      {Array.from({ length: 3 }, (_, column) => (
        <div key={column} className="flex w-[18rem] shrink-0 flex-col gap-2 rounded-lg bg-muted/40 p-2">
          <Skeleton className="h-5 w-24" />
          {Array.from({ length: 3 }, (_, card) => (
            <Skeleton key={card} className="h-20 w-full" />
          ))}
        </div>
      ))}
    </div>
  );
}

type Scope = 'sprint' | 'all';

export function BoardBody() {
  const t = useTranslations('Issues');
  const projectId = useCurrentProjectId();
  const statuses = useStatusOptions();
  const sprints = useSprints();
  const { issues, projectIssues, isLoading } = useFilteredProjectIssues();
  const hasActiveSprint = sprints.some((sprint) => sprint.projectId === projectId && sprint.slot === 'active');
  const [chosen, setChosen] = useState<Scope>('sprint');
  const scope: Scope = hasActiveSprint ? chosen : 'all';

  const inSprint = useMemo(() => issues.filter((issue) => issue.sprint === 'active'), [issues]);
  const columns = useMemo(() => (scope === 'sprint' ? statuses.filter((status) => status.category !== 'BACKLOG') : statuses), [scope, statuses]);
  const outside = issues.length - inSprint.length;

  if (isLoading && projectIssues.length === 0) return <BoardPlaceholder />;
  return (
    <div className="flex min-h-0 flex-1 flex-col">
      {hasActiveSprint && (
        <div className="flex items-center gap-3 px-3 pt-2 text-sm">
          <div role="radiogroup" aria-label={t('boardScope')} data-slot="board-scope" className="inline-flex rounded-md border border-border p-0.5">
            {(['sprint', 'all'] as const).map((value) => (
              <button
                key={value}
                type="button"
                role="radio"
                aria-checked={scope === value}
                onClick={() => setChosen(value)}
                className={cn('rounded px-2.5 py-1 text-xs font-medium', scope === value ? 'bg-accent text-foreground' : 'text-muted-foreground')}
              >
                {value === 'sprint' ? t('boardCurrentSprint') : t('boardAll')}
              </button>
            ))}
          </div>
          {scope === 'sprint' && outside > 0 && (
            <button type="button" data-slot="outside-sprint" className="text-xs text-primary hover:underline" onClick={() => setChosen('all')}>
              {t('outsideSprint', { count: outside })}
            </button>
          )}
        </div>
      )}
      <div className="min-h-0 flex-1">
        <StatusBoard issues={scope === 'sprint' ? inSprint : issues} statuses={columns} quickAdd />
      </div>
    </div>
  );
}

export function BoardPage() {
  return (
    <IssueDisplayProvider>
      <div data-slot="board-page" className="flex h-full min-h-0 flex-col">
        <IssueFilterBar />
        <BoardBody />
      </div>
    </IssueDisplayProvider>
  );
}
