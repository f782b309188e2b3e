// "/releases": the releases of the current project's repositories, how far each has been deployed
// and how many of the project's issues shipped in it.
import { ExternalLinkIcon } from 'lucide-react';
import { useMemo } from 'react';
import { useLocale, useTranslations } from 'use-intl';
import { useCurrentProject } from '../../app/context/hooks';
import { useDeployments, useReleasesState, type Release } from '../../app/work/development';
import { useIssues } from '../../app/work/issue-hooks';
import { httpUrlOrNull } from '../../app/work/links';
import type { Project } from '../../app/work/records';
import { RepoChip } from '../display/elements';
import { useIssueCommits } from '../issue-page/commits';
import { isReleasePublished, RELEASE_STAGE_COLORS, RELEASE_STATE_COLORS, releaseIssueCounts, releasesOfProject, releaseStage, type ReleaseStage } from './rules';

const STAGE_LABEL_KEYS = { published: 'stagePublished', staging: 'stageStaging', production: 'stageProduction' } as const;
const STATE_LABEL_KEYS = { draft: 'stateDraft', prerelease: 'statePrerelease', published: 'statePublished' } as const;

export function ColorChip({ color, slot, value, title, children }: { color: string; slot: string; value: string; title?: string; children: string }) {
  return (
    <span
      data-slot={slot}
      data-value={value}
      title={title}
      className="inline-flex items-center gap-1 whitespace-nowrap rounded px-1.5 py-0.5 text-[11px] font-medium"
      style={{ color, background: `${color}1f` }}
    >
      <span aria-hidden className="size-1.5 rounded-full" style={{ background: color }} />
      {children}
    </span>
  );
}

export function ReleasesPage() {
  const project = useCurrentProject();
  return project ? <Releases project={project} /> : null;
}

function Releases({ project }: { project: Project }) {
  const t = useTranslations('Releases');
  const common = useTranslations('common');
  const { list: releases, isLoading, error } = useReleasesState();
  const deployments = useDeployments();
  const issues = useIssues();
  const commits = useIssueCommits();
  const shown = useMemo(() => releasesOfProject(releases, new Set(project.repos.map((repo) => repo.id))), [releases, project.repos]);
  const counts = useMemo(
    () =>
      releaseIssueCounts(
        shown,
        issues.filter((issue) => issue.projectId === project.id),
        commits,
      ),
    [shown, issues, commits, project.id],
  );
  return (
    <div data-slot="releases-page" className="mx-auto flex w-full max-w-4xl flex-col gap-4 p-6">
      <h1 className="text-xl font-semibold">{t('title')}</h1>
      {error ? (
        <p data-slot="releases-error" role="alert" className="text-sm text-destructive">
          {error.message}
        </p>
      ) : isLoading ? (
        <p data-slot="releases-loading" className="text-sm text-muted-foreground">
          {common('loading')}
        </p>
      ) : shown.length === 0 ? (
        <p data-slot="releases-empty" className="rounded-lg border border-dashed border-border p-8 text-center text-sm text-muted-foreground">
          {t('empty')}
        </p>
      ) : (
        <ul className="flex flex-col divide-y divide-border rounded-lg border border-border">
          {shown.map((release) => (
            <ReleaseRow key={release.id} release={release} stage={releaseStage(release, deployments)} count={counts.get(release.id) ?? 0} />
          ))}
        </ul>
      )}
    </div>
  );
}

function ReleaseRow({ release, stage, count }: { release: Release; stage: ReleaseStage | null; count: number }) {
  const t = useTranslations('Releases');
  const locale = useLocale();
  const date = useMemo(() => {
    if (!isReleasePublished(release)) return null;
    return new Intl.DateTimeFormat(locale, { month: 'short', day: 'numeric', year: 'numeric' }).format(Date.parse(release.publishedAt as string));
  }, [release, locale]);
  const url = httpUrlOrNull(release.url);
  const stageLabel = stage ? t(STAGE_LABEL_KEYS[stage]) : '';
  return (
    <li data-slot="release-row" data-release={release.id} className="flex flex-wrap items-center gap-x-3 gap-y-1 px-4 py-3">
      <div className="flex min-w-0 flex-1 flex-col">
        <div className="flex min-w-0 items-baseline gap-2">
          <span data-slot="release-tag" className="truncate font-mono text-sm font-semibold">
            {release.tagName}
          </span>
          {release.name && release.name !== release.tagName && (
            <span data-slot="release-name" className="truncate text-sm text-muted-foreground">
              {release.name}
            </span>
          )}
        </div>
        <div className="flex items-center gap-2 text-xs text-muted-foreground">
          <span data-slot="release-date">{date ?? t('notPublished')}</span>
          <span aria-hidden>·</span>
          <span data-slot="release-issue-count">{t('issueCount', { count })}</span>
        </div>
      </div>
      {stage && (
        <ColorChip slot="release-stage" value={stage} color={RELEASE_STAGE_COLORS[stage]} title={t('stageTooltip', { stage: stageLabel })}>
          {stageLabel}
        </ColorChip>
      )}
      <ColorChip slot="release-state" value={release.state} color={RELEASE_STATE_COLORS[release.state]}>
        {t(STATE_LABEL_KEYS[release.state])}
      </ColorChip>
      {release.repo && <RepoChip name={release.repo} />}
      {url && (
        <a
          data-slot="release-link"
          href={url}
          target="_blank"
          rel="noopener noreferrer"
          className="inline-flex items-center gap-1 text-xs text-muted-foreground hover:text-foreground hover:underline"
        >
          <ExternalLinkIcon aria-hidden className="size-3" />
          {t('viewOnGithub', { tag: release.tagName })}
        </a>
      )}
    </li>
  );
}
