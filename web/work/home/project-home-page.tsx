// "/project": the current project at a glance — its counters by status category, the active
// sprint, links to its areas and the issues updated last.
import { useMemo, type ReactNode } from 'react';
import { useTranslations } from 'use-intl';
import { AgentLauncherButton } from '../../app/agents/agent-launcher-button';
import { useCurrentProject, useCurrentWorkspace } from '../../app/context/hooks';
import { useMarkdownDocs } from '../../app/docs/queries';
import { Link } from '../../app/router/nav-adapter';
import { CopyLinkButton } from '../../app/share/share-buttons';
import { cn } from '../../app/ui/cn';
import { useProjectMembers, useWorkspaces } from '../../app/work/hooks';
import { useIssues, useSprints, useStatusOptions } from '../../app/work/issue-hooks';
import type { Project } from '../../app/work/records';
import { IssueDisplayProvider } from '../display/display-context';
import { IssueRow } from '../display/issue-row';
import { browseLinks, homeCounters, projectMark, recentIssues } from './rules';

function Counter({ label, value, slot, tone }: { label: string; value: number; slot: string; tone?: 'warning' | 'primary' }) {
  return (
    <div data-slot="home-counter" data-counter={slot} className="flex flex-col gap-1 rounded-lg border border-border bg-card p-3">
      <span className="text-xs text-muted-foreground">{label}</span>
      <span
        data-slot="home-counter-value"
        className={cn('text-2xl font-semibold tabular-nums', tone === 'warning' && 'text-warning', tone === 'primary' && 'text-primary')}
      >
        {value}
      </span>
    </div>
  );
}

function Section({ title, slot, action, children }: { title: string; slot: string; action?: ReactNode; children: ReactNode }) {
  return (
    <section data-slot={slot} aria-label={title} className="flex flex-col gap-2">
      <div className="flex items-center justify-between">
        <h2 className="text-sm font-semibold text-muted-foreground">{title}</h2>
        {action}
      </div>
      {children}
    </section>
  );
}

function ActiveSprintCard({ projectId }: { projectId: string }) {
  const t = useTranslations('WorkHome');
  const sprints = useSprints();
  const sprint = sprints.find((candidate) => candidate.projectId === projectId && candidate.slot === 'active');
  if (!sprint) return null;
  return (
    <Section title={t('activeSprint')} slot="active-sprint">
      <Link href="/sprints" data-slot="active-sprint-link" className="flex flex-col gap-1 rounded-lg border border-border bg-card p-3 text-sm no-underline hover:bg-accent/50">
        <span className="font-medium">{sprint.name}</span>
        <span className="text-muted-foreground">
          {sprint.range}
          {sprint.goal.trim() !== '' && ` — ${sprint.goal.trim()}`}
        </span>
        <span data-slot="active-sprint-days" className="text-xs text-muted-foreground">
          {t('daysLeft', { days: sprint.remainingDays })}
        </span>
      </Link>
    </Section>
  );
}

function ProjectHome({ project }: { project: Project }) {
  const t = useTranslations('WorkHome');
  const nav = useTranslations('Shell');
  const workspace = useCurrentWorkspace();
  const workspaces = useWorkspaces();
  const issues = useIssues();
  const statuses = useStatusOptions();
  const members = useProjectMembers(project.id);
  const docs = useMarkdownDocs(project.id);
  const projectWorkspace = workspaces.find((candidate) => candidate.id === project.workspaceId);
  const guest = projectWorkspace?.external === true;
  const ownWorkspace = workspace !== undefined && workspace.id === project.workspaceId;

  const counters = useMemo(() => homeCounters(issues, project.id, statuses, members.length), [issues, project.id, statuses, members.length]);
  const recent = useMemo(() => recentIssues(issues, project.id), [issues, project.id]);
  const links = browseLinks({ docCount: docs.length, memberCount: members.length, guest });

  return (
    <div data-slot="project-home" className="mx-auto flex w-full max-w-[860px] flex-col gap-6 px-5 py-8">
      <header className="flex flex-col gap-4">
        <div className="flex items-center gap-3">
          <span
            data-slot="project-tile"
            aria-hidden
            className="flex size-10 shrink-0 items-center justify-center rounded-lg text-lg font-semibold text-white"
            style={{ backgroundColor: project.color }}
          >
            {projectMark(project.name)}
          </span>
          <div className="flex min-w-0 flex-1 flex-col">
            <h1 data-slot="project-name" className="truncate text-xl font-semibold">
              {project.name}
            </h1>
            <span data-slot="project-key" className="text-xs text-muted-foreground">
              {project.key}
              {' · '}
              {project.mode === 'scrum' ? t('modeSprints') : t('modeBoard')}
            </span>
          </div>
          <div className="flex items-center gap-1">
            <CopyLinkButton target={{ kind: 'project', id: project.id }} labelKey="copyProjectLink" compact />
            {ownWorkspace && <CopyLinkButton target={{ kind: 'workspace', id: workspace.id }} labelKey="copyWorkspaceLink" compact />}
          </div>
        </div>
        <AgentLauncherButton variant="hero" />
      </header>

      <div data-slot="home-counters" className="grid grid-cols-2 gap-2 md:grid-cols-4">
        <Counter slot="open" label={t('counterOpen')} value={counters.open} />
        <Counter slot="inProgress" label={t('counterInProgress')} value={counters.inProgress} tone="warning" />
        <Counter slot="done" label={t('counterDone')} value={counters.done} tone="primary" />
        <Counter slot="members" label={t('counterMembers')} value={counters.members} />
      </div>

      <ActiveSprintCard projectId={project.id} />

      <Section title={t('browse')} slot="browse">
        <nav aria-label={t('browse')} className="grid grid-cols-2 gap-2 md:grid-cols-4">
          {links.map((link) => (
            <Link
              key={link.key}
              href={link.href}
              data-slot="browse-link"
              data-browse={link.key}
              className="flex items-center justify-between rounded-md border border-border bg-card px-3 py-2 text-sm no-underline hover:bg-accent/50"
            >
              <span>{nav(link.label)}</span>
              {link.count !== undefined && <span className="text-xs tabular-nums text-muted-foreground">{link.count}</span>}
            </Link>
          ))}
        </nav>
      </Section>

      <Section
        title={t('recentIssues')}
        slot="recent-issues"
        action={
          <Link href="/issues" className="text-xs text-primary no-underline hover:underline">
            {t('viewAll')}
          </Link>
        }
      >
        {recent.length === 0 ? (
          <p className="px-3 text-sm text-muted-foreground">{t('noIssues')}</p>
        ) : (
          <div className="rounded-lg border border-border bg-card">
            {recent.map((issue) => (
              <IssueRow key={issue.id} issue={issue} />
            ))}
          </div>
        )}
      </Section>
    </div>
  );
}

export function ProjectHomePage() {
  const t = useTranslations('WorkHome');
  const project = useCurrentProject();
  if (!project) {
    return (
      <div data-slot="project-home-empty" className="flex h-full items-center justify-center p-10 text-sm text-muted-foreground">
        {t('noProject')}
      </div>
    );
  }
  return (
    <IssueDisplayProvider>
      <ProjectHome project={project} />
    </IssueDisplayProvider>
  );
}
