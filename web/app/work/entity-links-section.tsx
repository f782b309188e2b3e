// The "Linked" block of the issue page: the entities the cloud has linked to an issue, each with its
// kind's icon, its label and whether the issue references it or is referenced by it; and the lookup
// context the descriptions and targets of links read (also used by the documents area).
import {
  ArrowDownLeftIcon,
  ArrowUpRightIcon,
  CalendarRangeIcon,
  CircleDotIcon,
  CodeIcon,
  FileTextIcon,
  FlagIcon,
  GitBranchIcon,
  GitCommitHorizontalIcon,
  GitPullRequestIcon,
  TagIcon,
  type LucideIcon,
} from 'lucide-react';
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useMemo, useRef } from 'react';
import { useTranslations } from 'use-intl';
import { useEntityLinks } from '../docs/entity-links';
import { useMarkdownDocs } from '../docs/queries';
import { Link } from '../router/nav-adapter';
import { cn } from '../ui/cn';
import { usePullRequests, useReleases } from './development';
import { useProjects, useWorkspaceRepos, useWorkspaces } from './hooks';
import { useIssueDetail, useIssues, useSprints } from './issue-hooks';
import type { Issue } from './issues';
import { workKeys } from './keys';
import {
  describeEntityLink,
  entityLinkFromRow,
  entityLinkTarget,
  linksOfEntity,
  type EntityDescription,
  type EntityLink,
  type EntityLinkContext,
  type EntityLinkTarget,
  type LinkedEntity,
} from './links';
import { useMilestones } from './planning';

const GITHUB_WEB = 'https://github.com';

/** GitHub's web address followed by the workspace's organisation, or null for other providers. */
export function workspaceGithubUrl(workspace: { provider: string; githubOrg: string } | undefined): string | null {
  if (!workspace || workspace.provider !== 'github' || !workspace.githubOrg) return null;
  return `${GITHUB_WEB}/${encodeURIComponent(workspace.githubOrg)}`;
}

/** The project's links, read as records. */
export function useProjectEntityLinks(projectId: string | undefined | null): EntityLink[] {
  const rows = useEntityLinks(projectId);
  return useMemo(() => rows.map(entityLinkFromRow), [rows]);
}

/** What the links of a project are described and opened with; lists not loaded yet are empty. */
export function useEntityLinkContext(projectId: string | undefined | null): EntityLinkContext {
  const projects = useProjects();
  const project = projects.find((entry) => entry.id === projectId);
  const workspace = useWorkspaces().find((entry) => entry.id === project?.workspaceId);
  const workspaceRepos = useWorkspaceRepos(project?.workspaceId);
  const documents = useMarkdownDocs(projectId);
  const issues = useIssues();
  const pullRequests = usePullRequests();
  const milestones = useMilestones();
  const sprints = useSprints();
  const releases = useReleases();
  const githubUrl = workspaceGithubUrl(workspace);
  return useMemo(() => {
    const own = project?.repos ?? [];
    const ownIds = new Set(own.map((repo) => repo.id));
    return {
      documents,
      issues: issues.filter((issue) => issue.projectId === projectId && issue.issueId !== ''),
      pullRequests,
      milestones,
      sprints: sprints.filter((sprint) => sprint.projectId === projectId),
      releases,
      repos: [...own, ...workspaceRepos.filter((repo) => !ownIds.has(repo.id))],
      githubUrl,
    };
  }, [documents, issues, pullRequests, milestones, sprints, releases, project, workspaceRepos, githubUrl, projectId]);
}

export const ENTITY_ICONS: Record<string, LucideIcon> = {
  document: FileTextIcon,
  issue: CircleDotIcon,
  pull_request: GitPullRequestIcon,
  branch: GitBranchIcon,
  commit: GitCommitHorizontalIcon,
  code: CodeIcon,
  milestone: FlagIcon,
  sprint: CalendarRangeIcon,
  release: TagIcon,
};

export interface EntityLinkEntry extends LinkedEntity {
  description: EntityDescription;
  target: EntityLinkTarget | null;
}

/** The linked entities of one entity that can be shown, in link order. */
export function entityLinkEntries(links: readonly EntityLink[], kind: string, ref: string, context: EntityLinkContext): EntityLinkEntry[] {
  const entries: EntityLinkEntry[] = [];
  for (const linked of linksOfEntity(links, kind, ref)) {
    const description = describeEntityLink(linked.kind, linked.ref, context);
    if (!description) continue;
    entries.push({ ...linked, description, target: entityLinkTarget(linked.kind, linked.ref, context) });
  }
  return entries;
}

function EntryLabel({ entry }: { entry: EntityLinkEntry }) {
  const { description, target } = entry;
  const className = cn('min-w-0 flex-1 truncate', description.mono && 'font-mono text-xs');
  const label = (
    <span data-slot="entity-link-label" className={className} title={description.label}>
      {description.label}
    </span>
  );
  if (!target) return label;
  if (target.type === 'external') {
    return (
      <a href={target.url} target="_blank" rel="noopener noreferrer" className="flex min-w-0 flex-1 hover:underline">
        {label}
      </a>
    );
  }
  return (
    <Link href={target.type === 'document' ? target.route : target.to} className="flex min-w-0 flex-1 hover:underline">
      {label}
    </Link>
  );
}

/**
 * The cloud records mention links as the issue's title, body and comments are written: the links are
 * read again once the page holds a changed text.
 */
function useLinksFollowText(issue: Pick<Issue, 'issueId' | 'projectId' | 'title'>) {
  const queryClient = useQueryClient();
  const detail = useIssueDetail(issue.issueId || undefined).data;
  const text = detail ? `${issue.title}\u0000${detail.body}\u0000${detail.timeline.map((entry) => entry.text).join('\u0001')}` : null;
  const last = useRef<string | null>(null);
  useEffect(() => {
    if (text === null) return;
    const previous = last.current;
    last.current = text;
    if (previous !== null && previous !== text) void queryClient.invalidateQueries({ queryKey: workKeys.entityLinks(issue.projectId) });
  }, [text, issue.projectId, queryClient]);
}

/** The "Linked" section of an issue; nothing for an issue without a row id or without links that can be shown. */
export function EntityLinksSection({ issue }: { issue: Pick<Issue, 'issueId' | 'projectId' | 'title'> }) {
  const t = useTranslations('EntityLinks');
  useLinksFollowText(issue);
  const links = useProjectEntityLinks(issue.issueId ? issue.projectId : null);
  const context = useEntityLinkContext(issue.projectId);
  const entries = useMemo(() => (issue.issueId ? entityLinkEntries(links, 'issue', issue.issueId, context) : []), [links, issue.issueId, context]);
  if (entries.length === 0) return null;
  return (
    <section data-slot="entity-links" aria-label={t('title')} className="flex flex-col gap-2">
      <h2 className="text-xs font-semibold uppercase tracking-wide text-muted-foreground">{t('title')}</h2>
      <ul className="flex flex-col gap-1 text-sm">
        {entries.map((entry) => {
          const Icon = ENTITY_ICONS[entry.kind] ?? CircleDotIcon;
          const outgoing = entry.direction === 'outgoing';
          const Arrow = outgoing ? ArrowUpRightIcon : ArrowDownLeftIcon;
          const direction = t(outgoing ? 'references' : 'referencedBy');
          return (
            <li key={entry.key} data-slot="entity-link" data-kind={entry.kind} data-direction={entry.direction} className="flex items-center gap-2">
              <Icon aria-hidden className="size-3.5 shrink-0 text-muted-foreground" />
              <EntryLabel entry={entry} />
              <Arrow role="img" aria-label={direction} className="size-3.5 shrink-0 text-muted-foreground">
                <title>{direction}</title>
              </Arrow>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
