// The development work of a numbered issue: its branch, the linked pull requests with their CI and
// review state, the "mark done" suggestion and the issue's commits.
import { useEffect, useState } from 'react';
import { useTranslations } from 'use-intl';
import { errorMessage } from '../../app/desktop/bridge';
import { Button } from '../../app/ui/button';
import { toastStore } from '../../app/ui/toast';
import { useIssueBranches, useIssueRelations, usePrLinks, usePullRequests, type PullRequest } from '../../app/work/development';
import { useDoneStatusKeys, useIssues } from '../../app/work/issue-hooks';
import type { Issue } from '../../app/work/issues';
import { useSetIssueStatus } from '../../app/work/issue-writes';
import { useIssueCommits } from './commits';
import { useCreateIssueBranch } from './relation-writes';
import { doneSuggestion, issueBranchName, prStateCounts, pullRequestsOfIssue, relationsOf, safeHttpUrl } from './rules';

const COPIED_MS = 2000;

function useCopy(): [string | null, (key: string, text: string) => void] {
  const [copied, setCopied] = useState<string | null>(null);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(null), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);
  return [
    copied,
    (key, text) => {
      void navigator.clipboard?.writeText(text).then(
        () => setCopied(key),
        () => undefined,
      );
    },
  ];
}

const hostOf = (link: string) => {
  const live = safeHttpUrl(link);
  return live ? new URL(live).host : link;
};

function PullRequestRow({ pr, isPrimary }: { pr: PullRequest; isPrimary: boolean }) {
  const t = useTranslations('IssuePage');
  const td = useTranslations('IssueDetail');
  const state = td(`prState${pr.state[0].toUpperCase()}${pr.state.slice(1)}` as 'prStateOpen');
  return (
    <li data-slot="dev-pr" data-state={pr.state} className="flex flex-col gap-1 rounded border border-border p-2 text-xs">
      <div className="flex items-center gap-2">
        <span className={pr.state === 'closed' ? 'line-through' : undefined}>{pr.title}</span>
        {isPrimary && <span className="text-muted-foreground">{t('closes')}</span>}
        <span className="ml-auto rounded bg-accent px-1">{state}</span>
      </div>
      <div className="flex flex-wrap items-center gap-2 text-muted-foreground">
        <span>{t('prLine', { number: pr.number, branch: pr.branch ?? '', files: pr.files })}</span>
        {(pr.additions > 0 || pr.deletions > 0) && (
          <span>
            <span className="text-[#3fb97f]">+{pr.additions}</span> <span className="text-[#f4655b]">−{pr.deletions}</span>
          </span>
        )}
        {pr.ciStatus !== 'none' && <span data-slot="ci">{t(`ci_${pr.ciStatus}`)}</span>}
        {pr.reviewDecision !== 'none' && <span data-slot="review">{t(`review_${pr.reviewDecision}`)}</span>}
        {pr.previewLinks.map((link) => {
          const live = safeHttpUrl(link);
          const label = t('preview', { host: hostOf(link) });
          return live ? (
            <a key={link} href={live} target="_blank" rel="noreferrer noopener" className="underline">
              {label}
            </a>
          ) : (
            <span key={link}>{label}</span>
          );
        })}
      </div>
    </li>
  );
}

export function IssueDevelopmentPanel({ issue }: { issue: Issue }) {
  const t = useTranslations('IssuePage');
  const tc = useTranslations('common');
  const issues = useIssues();
  const relations = useIssueRelations();
  const links = usePrLinks();
  const pullRequests = usePullRequests();
  const branches = useIssueBranches();
  const commits = useIssueCommits();
  const doneKeys = useDoneStatusKeys();
  const createBranch = useCreateIssueBranch();
  const setStatus = useSetIssueStatus();
  const [copied, copy] = useCopy();
  if (issue.number === null) return null;
  const number = issue.number;

  const failed = (error: unknown) => toastStore.getState().show(tc('actionFailed', { message: errorMessage(error) }), 'error');
  const branchName = issueBranchName(number, issue.title);
  const linked = pullRequestsOfIssue(issue.issueId, links, pullRequests);
  const primary = linked.find((entry) => entry.isPrimary);
  const byId = new Map(issues.map((entry) => [entry.issueId, entry]));
  const subIssues = relationsOf(issue.issueId, relations).subIssues.flatMap((id) => byId.get(id) ?? []);
  const subPrs = subIssues.flatMap((sub) => pullRequestsOfIssue(sub.issueId, links, pullRequests).map((entry) => entry.pr));
  const suggestion = doneSuggestion(issue.statusKey, [...linked.map((entry) => entry.pr), ...subPrs], subIssues, doneKeys);
  const td = (state: string) => t(`state_${state}`);
  const myBranches = branches.filter((branch) => branch.issueId === issue.issueId);
  const myCommits = commits.filter((commit) => commit.issueId === issue.issueId);
  const groups = new Map<string, typeof linked>();
  for (const entry of linked) groups.set(entry.pr.repo, [...(groups.get(entry.pr.repo) ?? []), entry]);

  return (
    <section data-slot="issue-development" aria-label={t('development')} className="flex flex-col gap-3 text-sm">
      <div className="flex items-center gap-1">
        <h2 className="text-xs font-semibold uppercase tracking-wide text-muted-foreground">{t('development')}</h2>
        <div className="ml-auto flex gap-1">
          <Button
            type="button"
            size="sm"
            variant="ghost"
            title={t('createBranchTitle', { name: branchName })}
            disabled={createBranch.isPending}
            onClick={() =>
              createBranch.mutate(
                { issueId: issue.issueId },
                {
                  onSuccess: (result) => toastStore.getState().show(t(result.created ? 'branchCreatedToast' : 'branchExists', { name: result.branchName })),
                  onError: failed,
                },
              )
            }
          >
            {t('createBranch')}
          </Button>
          <Button type="button" size="sm" variant="ghost" aria-label={t('copyBranch')} onClick={() => copy('branch', branchName)}>
            {copied === 'branch' ? t('copied') : '⧉'}
          </Button>
        </div>
      </div>
      {myBranches.length > 0 && (
        <div>
          <h3 className="text-xs font-medium text-muted-foreground">{t('branches')}</h3>
          <ul>
            {myBranches.map((branch) => (
              <li key={branch.id} className="font-mono text-xs">
                {branch.name} <span className="text-muted-foreground">{branch.repo}</span>
              </li>
            ))}
          </ul>
        </div>
      )}
      {linked.length > 0 && (
        <p data-slot="dev-summary" className="text-xs text-muted-foreground">
          {prStateCounts(linked.map((entry) => entry.pr))
            .map((entry) => `${entry.count} ${td(entry.state)}`)
            .join(' · ')}
          {primary && ` · ${t('primaryCloses', { number: primary.pr.number })}`}
        </p>
      )}
      {suggestion.kind === 'remaining' && (
        <p data-slot="done-suggestion" className="text-xs">
          {t('subIssuesRemain', { count: suggestion.count })}
        </p>
      )}
      {suggestion.kind === 'ready' && (
        <div data-slot="done-suggestion" className="flex items-center gap-2 rounded bg-[#3fb97f1a] p-2 text-xs">
          <span>{t('allMerged')}</span>
          <Button
            type="button"
            size="sm"
            onClick={() =>
              setStatus.mutate(
                { issueId: issue.issueId, statusKey: 'done' },
                { onSuccess: () => toastStore.getState().show(t('movedToDone', { number })), onError: failed },
              )
            }
          >
            {t('markDone')}
          </Button>
        </div>
      )}
      {linked.length === 0 ? (
        <div data-slot="link-guide" className="flex flex-col gap-1 text-xs text-muted-foreground">
          <p>{t('linkGuide')}</p>
          <p>
            {t('startBranchWith')}{' '}
            <button type="button" className="rounded bg-accent px-1 font-mono" onClick={() => copy('prefix', branchName)}>
              {copied === 'prefix' ? '✓' : `${number}-`}
            </button>{' '}
            — {t('createBranchHint')}
          </p>
          <p>
            {t('write')}{' '}
            <button type="button" className="rounded bg-accent px-1 font-mono" onClick={() => copy('closes', `Closes #${number}`)}>
              {copied === 'closes' ? '✓' : `Closes #${number}`}
            </button>{' '}
            {t('inPrDescription')} — {t('mergeHint')}
          </p>
        </div>
      ) : (
        [...groups.entries()].map(([repo, entries]) => (
          <div key={repo}>
            <h3 className="text-xs font-medium text-muted-foreground">{repo}</h3>
            <ul className="flex flex-col gap-1">
              {entries.map((entry) => (
                <PullRequestRow key={entry.pr.id} pr={entry.pr} isPrimary={entry.isPrimary} />
              ))}
            </ul>
          </div>
        ))
      )}
      {myCommits.length > 0 && (
        <div data-slot="dev-commits">
          <h3 className="text-xs font-medium text-muted-foreground">
            {t('commits')} {myCommits.length}
          </h3>
          <ul>
            {myCommits.slice(0, 5).map((commit) => (
              <li key={commit.id} className="flex gap-2 text-xs">
                <span className="font-mono text-muted-foreground">{commit.shortSha}</span>
                <span className="truncate">{commit.headline}</span>
                {commit.isClosing && <span className="text-muted-foreground">{t('closes')}</span>}
              </li>
            ))}
          </ul>
        </div>
      )}
    </section>
  );
}
