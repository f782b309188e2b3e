// One linked pull request in the development panel: state, title, branch and counts, preview
// links (live only for http and https), CI and review chips, unlink, and the Review and Changes tabs.
import { useTranslations } from 'use-intl';
import type { PullRequest } from '../../../app/work/development';
import { cn } from '../../../app/ui/cn';
import { previewLabel } from './dev-rules';
import { PrChangesPanel } from './pr-changes-panel';
import { PrReviewPanel } from './pr-review-panel';

export type PrTab = 'review' | 'changes';

export const PR_STATE_COLOURS: Record<PullRequest['state'], string> = {
  open: '#3fb97f',
  merged: '#a371f7',
  draft: '#8b95a3',
  closed: '#f4655b',
};

export interface PullRequestRowProps {
  pr: PullRequest;
  isPrimary: boolean;
  tab: PrTab | null;
  onTab(tab: PrTab): void;
  onUnlink?: () => void;
  workspace?: { provider: string; githubOrg: string };
}

export function PullRequestRow({ pr, isPrimary, tab, onTab, onUnlink, workspace }: PullRequestRowProps) {
  const t = useTranslations('IssuePage');
  const tv = useTranslations('IssueDevelopment');
  const tabs: { key: PrTab; label: string }[] = [
    { key: 'review', label: tv('tabReview') },
    { key: 'changes', label: tv('tabChanges') },
  ];
  return (
    <li data-slot="dev-pr" data-pr={pr.number} data-state={pr.state} className="flex flex-col gap-1 rounded border border-border p-2 text-xs">
      <div className="flex items-center gap-2">
        <span aria-hidden="true" className="size-2 shrink-0 rounded-full" style={{ background: PR_STATE_COLOURS[pr.state] }} />
        <span className={cn('line-clamp-2 min-w-0 break-words', pr.state === 'closed' && 'line-through')}>{pr.title}</span>
        {isPrimary && <span className="text-muted-foreground">{t('closes')}</span>}
        <span data-slot="pr-state" className="ml-auto shrink-0 rounded bg-accent px-1">
          {t(`state_${pr.state}`)}
        </span>
        {onUnlink && (
          <button type="button" aria-label={tv('unlinkPr', { number: pr.number })} className="text-muted-foreground hover:text-foreground" onClick={onUnlink}>
            ✕
          </button>
        )}
      </div>
      <div className="flex flex-wrap items-center gap-2 text-muted-foreground">
        <span>{t('prLine', { number: pr.number, branch: pr.branch ?? '', files: pr.files })}</span>
        {(pr.additions > 0 || pr.deletions > 0) && (
          <span>
            <span className="text-[#3fb97f]">+{pr.additions}</span> <span className="text-[#f4655b]">−{pr.deletions}</span>
          </span>
        )}
        {pr.previewLinks.map((link, index) => {
          const { host, href } = previewLabel(link);
          const label = t('preview', { host });
          return href ? (
            <a key={index} data-slot="preview-link" href={href} target="_blank" rel="noreferrer noopener" className="rounded bg-accent px-1 underline">
              {label}
            </a>
          ) : (
            <span key={index} data-slot="preview-link" className="rounded bg-accent px-1">
              {label}
            </span>
          );
        })}
        {pr.ciStatus !== 'none' && (
          <span data-slot="ci" data-ci={pr.ciStatus} className="flex items-center gap-1">
            {pr.ciStatus === 'pending' && <span aria-hidden="true" className="size-1.5 animate-pulse rounded-full bg-[#f5b544]" />}
            {t(`ci_${pr.ciStatus}`)}
          </span>
        )}
        {pr.reviewDecision !== 'none' && (
          <span data-slot="review" data-review={pr.reviewDecision} className="rounded border border-border px-1">
            {t(`review_${pr.reviewDecision}`)}
          </span>
        )}
      </div>
      <div role="tablist" className="flex gap-1">
        {tabs.map((entry) => (
          <button
            key={entry.key}
            type="button"
            role="tab"
            aria-selected={tab === entry.key}
            className={cn('rounded px-1.5 py-0.5 hover:bg-accent', tab === entry.key && 'bg-accent font-medium')}
            onClick={() => onTab(entry.key)}
          >
            {entry.label}
          </button>
        ))}
      </div>
      {tab === 'review' && <PrReviewPanel pr={pr} />}
      {tab === 'changes' && <PrChangesPanel pr={pr} workspace={workspace} />}
    </li>
  );
}
