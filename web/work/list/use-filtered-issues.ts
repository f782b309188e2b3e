import { useDeferredValue, useMemo } from 'react';
import { useCurrentProjectId } from '../../app/context/hooks';
import { useIssueSearch, useIssuesQuery } from '../../app/work/issue-hooks';
import type { Issue } from '../../app/work/issues';
import { filterIssues, sortIssues, type IssueCriteria, type IssueSort } from './filters';
import { issueFilterStore } from './filter-store';

export interface FilteredIssues {
  /** The current project's issues, all of them. */
  projectIssues: readonly Issue[];
  /** Those the shared criteria keep, sorted when a sort is set. */
  issues: Issue[];
  criteria: IssueCriteria;
  sort: IssueSort;
  /** The issue list is still being read for the first time. */
  isLoading: boolean;
}

/**
 * The current project's issues under the shared criteria. Typing stays responsive: the list follows
 * the criteria as a deferred value, so the search field paints before the list is recomputed.
 */
export function useFilteredProjectIssues(): FilteredIssues {
  const projectId = useCurrentProjectId();
  const { issues: all, isLoading } = useIssuesQuery();
  const liveCriteria = issueFilterStore((state) => state.criteria);
  const liveSort = issueFilterStore((state) => state.sort);
  const criteria = useDeferredValue(liveCriteria);
  const sort = useDeferredValue(liveSort);
  const searchIds = useIssueSearch(criteria.text ?? '');
  const projectIssues = useMemo(() => all.filter((issue) => issue.projectId === projectId), [all, projectId]);
  const issues = useMemo(() => sortIssues(filterIssues(projectIssues, criteria, searchIds), sort), [projectIssues, criteria, searchIds, sort]);
  return { projectIssues, issues, criteria, sort, isLoading };
}
