// The issue as the git host holds it: the same record seen through another window.
import { useTranslations } from 'use-intl';
import { useProjects, useWorkspaces } from '../../app/work/hooks';
import { useAssignee, useStatusOptions } from '../../app/work/issue-hooks';
import { issueRef, type Issue } from '../../app/work/issues';
import { safeHttpUrl } from './rules';

export const UNKNOWN_STATUS_COLOR = '#8b95a3';

/** The issue's page on the git host, when the workspace has an organisation there and the issue a number. */
export function githubIssueUrl(org: string, repo: string, number: number | null): string | null {
  if (!org || !repo || number === null) return null;
  return safeHttpUrl(`https://github.com/${encodeURIComponent(org)}/${encodeURIComponent(repo)}/issues/${number}`);
}

function Tag({ name, value, color }: { name?: string; value: string; color?: string }) {
  return (
    <span data-slot="github-tag" className="rounded border border-border px-1 font-mono text-[11px]" style={color ? { color } : undefined}>
      {name}
      {value}
    </span>
  );
}

export function GithubIssueCard({ issue }: { issue: Issue }) {
  const t = useTranslations('IssueSide');
  const statuses = useStatusOptions();
  const project = useProjects().find((entry) => entry.id === issue.projectId);
  const workspace = useWorkspaces().find((entry) => entry.id === project?.workspaceId);
  const assignee = useAssignee(issue);
  const status = statuses.find((entry) => entry.key === issue.statusKey);
  const url = githubIssueUrl(workspace?.githubOrg ?? '', issue.repo, issue.number);
  const assigneeName = assignee ? (assignee.agent && !assignee.name.endsWith('[bot]') ? `${assignee.name}[bot]` : assignee.name) : '—';
  return (
    <section data-slot="github-issue-card" aria-label={t('githubCard')} className="flex flex-col gap-1.5 rounded-md border border-border p-3 text-xs">
      <div className="flex items-center gap-2">
        <h2 className="font-semibold">{t('githubCard')}</h2>
        <span className="ml-auto rounded bg-muted px-1 text-muted-foreground">{t('sameEntity')}</span>
      </div>
      <div className="truncate font-mono text-muted-foreground">
        {workspace?.name ?? ''} / {issue.repo}
      </div>
      <div className="flex items-center gap-2">
        <span>{t('issue')}</span>
        <span className="font-mono">{issueRef(issue)}</span>
        <span data-slot="github-state" className={issue.state === 'closed' ? 'text-violet-500' : 'text-emerald-500'}>
          {issue.state === 'closed' ? t('stateClosed') : t('stateOpen')}
        </span>
      </div>
      <div className="flex flex-wrap gap-1">
        <Tag name="status:" value={issue.statusKey} color={status?.color ?? UNKNOWN_STATUS_COLOR} />
        <Tag name="priority:" value={issue.priorityKey} />
        {issue.labels.map((label) => (
          <Tag key={label} value={label} />
        ))}
      </div>
      <div>
        <span className="text-muted-foreground">assignee: </span>
        <span data-slot="github-assignee">{assigneeName}</span>
      </div>
      {url && (
        <a href={url} target="_blank" rel="noreferrer" className="text-primary hover:underline">
          {t('openOnGithub')}
        </a>
      )}
    </section>
  );
}
