// "/issues": the current project's issues grouped by status under the filter bar.
import { useMemo } from 'react';
import { useRenderLimit } from './render-limit';
import { useTranslations } from 'use-intl';
import { Skeleton } from '../../app/ui/skeleton';
import { useStatusOptions } from '../../app/work/issue-hooks';
import type { Issue, StatusOption } from '../../app/work/issues';
import { IssueDisplayProvider } from '../display/display-context';
import { StatusIcon } from '../display/elements';
import { IssueRow } from '../display/issue-row';
import { groupByStatus } from './filters';
import { IssueFilterBar } from './issue-filter-bar';
import { useFilteredProjectIssues } from './use-filtered-issues';


type Line = { kind: 'header'; status: StatusOption; count: number } | { kind: 'row'; issue: Issue };


export function IssueGroups({ issues, statuses }: { issues: readonly Issue[]; statuses: readonly StatusOption[] }) {
  const lines = useMemo(
    () =>
      groupByStatus(issues, statuses).flatMap<Line>((group) => [
        { kind: 'header', status: group.status, count: group.issues.length },
        ...group.issues.map((issue) => ({ kind: 'row' as const, issue })),
      ]),
    [issues, statuses],
  );
  const { limit, sentinel } = useRenderLimit(lines.length);
  return (
    <div data-slot="issue-groups">
      {lines.slice(0, limit).map((line) =>
        line.kind === 'header' ? (
          <h3
            key={`status:${line.status.key}`}
            data-slot="status-group"
            data-status={line.status.key}
            className="sticky top-0 z-10 flex items-center gap-2 border-b border-border bg-background/95 px-3 py-1.5 text-xs font-semibold"
          >
            <StatusIcon status={line.status} size={14} />
            <span>{line.status.name}</span>
            <span data-slot="status-count" className="font-normal text-muted-foreground">
              {line.count}
            </span>
          </h3>
        ) : (
          <IssueRow key={line.issue.id} issue={line.issue} />
        ),
      )}
      {limit < lines.length && <div ref={sentinel} data-slot="more-rows" className="h-8" />}
    </div>
  );
}

export function IssuesPage() {
  const t = useTranslations('Issues');
  const statuses = useStatusOptions();
  const { issues, isLoading, criteria } = useFilteredProjectIssues();
  return (
    <IssueDisplayProvider>
      <div data-slot="issues-page" className="flex h-full min-h-0 flex-col">
        <IssueFilterBar />
        {/* The text the shown list was filtered by: it trails the field while typing. */}
        <div className="min-h-0 flex-1 overflow-y-auto" data-slot="issue-list" data-filter-text={criteria.text ?? ''}>
          {issues.length > 0 ? (
            <IssueGroups issues={issues} statuses={statuses} />
          ) : isLoading ? (
            <div data-slot="issue-placeholders" className="flex flex-col gap-2 p-3" aria-busy>
              {Array.from({ length: 6 }, (_, index) => (
                <Skeleton key={index} className="h-8 w-full" />
              ))}
            </div>
          ) : (
            <p data-slot="issues-empty" className="p-6 text-center text-sm text-muted-foreground">
              {t('listEmpty')}
            </p>
          )}
        </div>
      </div>
    </IssueDisplayProvider>
  );
}
