// The small elements every work screen shows issues with.
import { CheckIcon } from 'lucide-react';
import { useLocale, useTranslations } from 'use-intl';
import { Link } from '../../app/router/nav-adapter';
import { cn } from '../../app/ui/cn';
import { AGENT_COLOR } from '../../app/work/colors';
import type { PullRequest, PullRequestState } from '../../app/work/development';
import { issueRef, type Issue, type StatusOption } from '../../app/work/issues';
import type { Epic, Milestone } from '../../app/work/planning';
import { compactRelative, DEV_SIGNAL_STYLE, localizedRelative, repoShortName, statusDotDiameter, type DevSignal } from './signals';

export function StatusIcon({ status, size = 15, className }: { status: Pick<StatusOption, 'name' | 'color' | 'fill' | 'dashed'>; size?: number; className?: string }) {
  const filled = status.fill >= 1;
  const dot = status.fill > 0 && status.fill < 1 ? statusDotDiameter(status.fill, size) : 0;
  return (
    <span
      data-slot="status-icon"
      role="img"
      aria-label={status.name}
      title={status.name}
      className={cn('inline-flex shrink-0 items-center justify-center rounded-full', className)}
      style={{
        width: size,
        height: size,
        border: `1.6px ${status.dashed ? 'dashed' : 'solid'} ${status.color}`,
        background: filled ? status.color : undefined,
      }}
    >
      {filled && <CheckIcon data-slot="status-check" aria-hidden strokeWidth={3} style={{ width: size * 0.6, height: size * 0.6, color: '#0b0d10' }} />}
      {dot > 0 && <span data-slot="status-dot" className="rounded-full" style={{ width: dot, height: dot, background: status.color }} />}
    </span>
  );
}

export function RelativeTime({ minutes, mode = 'compact', className }: { minutes: number; mode?: 'compact' | 'localized'; className?: string }) {
  const locale = useLocale();
  const text = mode === 'compact' ? compactRelative(minutes) : localizedRelative(minutes, locale);
  return (
    <span data-slot="relative-time" className={cn('tabular-nums', className)}>
      {text}
    </span>
  );
}

export function IssueChip({ issue, status }: { issue: Issue; status: StatusOption | undefined }) {
  return (
    <Link
      href={`/issues/${issue.issueId || issue.id}`}
      data-slot="issue-chip"
      className="inline-flex max-w-full items-center gap-1 rounded border border-border bg-muted/60 px-1 align-baseline text-[0.9em] no-underline hover:bg-accent"
    >
      {status && <StatusIcon status={status} size={12} />}
      {issue.number !== null && <span className="font-mono text-muted-foreground">{issueRef(issue)}</span>}
      <span className="truncate" style={{ maxWidth: 220 }}>
        {issue.title}
      </span>
    </Link>
  );
}

export const PR_STATE_COLORS: Record<PullRequestState, string> = { open: '#3fb97f', merged: '#a78bfa', draft: '#646d79', closed: '#8b95a3' };
const PR_STATE_KEYS = { open: 'prStateOpen', merged: 'prStateMerged', draft: 'prStateDraft', closed: 'prStateClosed' } as const;

/** The address of a pull request on the git host's web site. */
export const pullRequestUrl = (org: string, pr: Pick<PullRequest, 'repo' | 'number'>) =>
  `https://github.com/${encodeURIComponent(org)}/${encodeURIComponent(pr.repo)}/pull/${pr.number}`;

export function PullRequestChip({ pr, org }: { pr: PullRequest; org: string }) {
  const t = useTranslations('IssueDetail');
  return (
    <a
      href={pullRequestUrl(org, pr)}
      target="_blank"
      rel="noreferrer noopener"
      data-slot="pr-chip"
      className="inline-flex max-w-full items-center gap-1 rounded border border-border bg-muted/60 px-1 align-baseline text-[0.9em] no-underline hover:bg-accent"
    >
      <span aria-hidden className="size-2 shrink-0 rounded-full" style={{ background: PR_STATE_COLORS[pr.state] }} />
      <span className="font-mono text-muted-foreground">#{pr.number}</span>
      <span className="truncate" style={{ maxWidth: 220 }}>
        {pr.title}
      </span>
      <span className="text-muted-foreground">{t(PR_STATE_KEYS[pr.state])}</span>
    </a>
  );
}

export function IssueEpicMilestoneChips({ epic, milestone }: { epic: Epic | undefined; milestone: Milestone | undefined }) {
  if (!epic && !milestone) return null;
  return (
    <>
      {epic && (
        <span data-slot="epic-chip" className="inline-flex min-w-0 items-center gap-1 text-xs text-muted-foreground" style={{ maxWidth: 140 }}>
          <span aria-hidden className="size-2 shrink-0 rounded-[2px]" style={{ background: epic.color }} />
          <span className="truncate">{epic.name}</span>
        </span>
      )}
      {milestone && (
        <span data-slot="milestone-chip" className="inline-flex min-w-0 items-center gap-1 text-xs text-muted-foreground">
          <span aria-hidden className={cn(milestone.state === 'closed' && 'opacity-40')}>
            ◈
          </span>
          <span className="truncate">{milestone.title}</span>
        </span>
      )}
    </>
  );
}

export function IssueLabelChips({ labels, colorOf, max = 3 }: { labels: readonly string[]; colorOf(name: string): string; max?: number }) {
  if (labels.length === 0) return null;
  const shown = labels.slice(0, max);
  return (
    <span data-slot="label-chips" className="inline-flex items-center gap-1">
      {shown.map((name) => {
        const color = colorOf(name);
        return (
          <span
            key={name}
            data-slot="label-chip"
            className="whitespace-nowrap rounded-full border px-1.5 text-[11px] leading-4"
            style={{ color, background: `${color}18`, borderColor: `${color}33` }}
          >
            {name}
          </span>
        );
      })}
      {labels.length > shown.length && <span className="text-[11px] text-muted-foreground">+{labels.length - shown.length}</span>}
    </span>
  );
}

export function RepoChip({ name }: { name: string }) {
  return (
    <span data-slot="repo-chip" title={name} className="whitespace-nowrap rounded bg-muted px-1 font-mono text-[11px] text-muted-foreground">
      {repoShortName(name)}
    </span>
  );
}

export function AgentBadge({ label = 'agent' }: { label?: string }) {
  return (
    <span data-slot="agent-badge" className="whitespace-nowrap text-xs font-medium" style={{ color: AGENT_COLOR }}>
      ✦ {label}
    </span>
  );
}

export function DevSignalChip({ signal }: { signal: DevSignal | null }) {
  const t = useTranslations('IssueDetail');
  if (!signal) return null;
  const { color, key } = DEV_SIGNAL_STYLE[signal];
  return (
    <span data-slot="dev-signal" data-signal={signal} className="inline-flex items-center gap-1 whitespace-nowrap text-xs text-muted-foreground">
      <span aria-hidden className="size-2 rounded-full" style={{ background: color }} />
      {t(key as 'devSignalMerged')}
    </span>
  );
}
