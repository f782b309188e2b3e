import { useMemo } from 'react';
import { useCurrentProjectId } from '../../app/context/hooks';
import type { QuickOpenItem, QuickOpenSource } from '../../app/extensions/registry';
import { useIssues } from '../../app/work/issue-hooks';
import { issueRef, type Issue } from '../../app/work/issues';

/** The project's issues as quick-open entries: reference and title, the repository as hint. */
export function issueQuickOpenItems(issues: readonly Issue[], projectId: string | null | undefined): QuickOpenItem[] {
  if (!projectId) return [];
  return issues
    .filter((issue) => issue.projectId === projectId && issue.issueId)
    .map((issue) => ({
      id: `issue:${issue.id}`,
      kind: 'issue' as const,
      label: `${issueRef(issue)} ${issue.title}`.trimStart(),
      ...(issue.repo ? { hint: issue.repo } : {}),
      href: `/issues/${issue.issueId}`,
    }));
}

export const issueQuickOpenSource: QuickOpenSource = {
  id: 'work-issues',
  order: 40,
  useItems() {
    const issues = useIssues();
    const projectId = useCurrentProjectId();
    return useMemo(() => issueQuickOpenItems(issues, projectId), [issues, projectId]);
  },
};
