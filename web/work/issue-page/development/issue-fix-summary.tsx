// What resolved a finished issue: its own pull requests and those of its sub-issues, each
// unfolding to its changes.
import { useState } from 'react';
import { useTranslations } from 'use-intl';
import { useIssueRelations, usePrLinks, usePullRequests, type PullRequest } from '../../../app/work/development';
import { useProjects, useWorkspaces } from '../../../app/work/hooks';
import { useDoneStatusKeys, useIssues, useStatusOptions } from '../../../app/work/issue-hooks';
import { issueRef, type Issue } from '../../../app/work/issues';
import { StatusIcon } from '../../display/elements';
import { relationsOf } from '../rules';
import { fixSummary } from './dev-rules';
import { PrChangesPanel } from './pr-changes-panel';
import { PR_STATE_COLOURS } from './pull-request-row';

function FixRow({ pr, workspace }: { pr: PullRequest; workspace?: { provider: string; githubOrg: string } }) {
  const [open, setOpen] = useState(false);
  return (
    <li data-slot="fix-pr" data-pr={pr.number} className="flex flex-col gap-1">
      <button type="button" aria-expanded={open} className="flex items-center gap-2 text-left text-xs hover:bg-accent/40" onClick={() => setOpen((value) => !value)}>
        <span aria-hidden="true" className="size-2 rounded-full" style={{ background: PR_STATE_COLOURS[pr.state] }} />
        <span className="font-mono text-muted-foreground">#{pr.number}</span>
        <span className="min-w-0 flex-1 truncate">{pr.title}</span>
        <span aria-hidden="true">{open ? '▾' : '▸'}</span>
      </button>
      {open && (
        <div className="pl-4">
          <PrChangesPanel pr={pr} workspace={workspace} />
        </div>
      )}
    </li>
  );
}

export function IssueFixSummary({ issue }: { issue: Issue }) {
  const t = useTranslations('IssueDevelopment');
  const issues = useIssues();
  const relations = useIssueRelations();
  const links = usePrLinks();
  const pullRequests = usePullRequests();
  const doneKeys = useDoneStatusKeys();
  const statuses = useStatusOptions();
  const project = useProjects().find((entry) => entry.id === issue.projectId);
  const workspace = useWorkspaces().find((entry) => entry.id === project?.workspaceId);
  if (!issue.issueId || !doneKeys.has(issue.statusKey)) return null;
  const byId = new Map(issues.map((entry) => [entry.issueId, entry]));
  const subIssues = relationsOf(issue.issueId, relations).subIssues.flatMap((id) => byId.get(id) ?? []);
  const summary = fixSummary(issue.issueId, subIssues, links, pullRequests);
  if (summary.count === 0) return null;
  const groups = summary.groups.filter((group) => group.pullRequests.length > 0);
  return (
    <section data-slot="issue-fix-summary" className="flex flex-col gap-2 rounded border border-[#3fb97f55] bg-[#3fb97f0d] p-3">
      <h2 className="text-sm font-semibold">{t('resolvedBy', { count: summary.count })}</h2>
      {summary.direct.length > 0 && (
        <div>
          <h3 className="text-xs font-medium text-muted-foreground">{t('directFixes')}</h3>
          <ul className="flex flex-col gap-1">
            {summary.direct.map((entry) => (
              <FixRow key={entry.pr.id} pr={entry.pr} workspace={workspace} />
            ))}
          </ul>
        </div>
      )}
      {groups.map((group) => {
        const status = statuses.find((entry) => entry.key === group.issue.statusKey);
        return (
          <div key={group.issue.issueId} data-slot="fix-sub-issue">
            <h3 className="flex items-center gap-2 text-xs text-muted-foreground">
              {status && <StatusIcon status={status} size={12} />}
              <span className="font-mono">{issueRef(group.issue)}</span>
              <span className="truncate">{group.issue.title}</span>
            </h3>
            <ul className="flex flex-col gap-1">
              {group.pullRequests.map((entry) => (
                <FixRow key={entry.pr.id} pr={entry.pr} workspace={workspace} />
              ))}
            </ul>
          </div>
        );
      })}
    </section>
  );
}
