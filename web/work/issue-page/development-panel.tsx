// The development work of a numbered issue: its release, branch, the linked pull requests with
// their CI and review state, review and changes, the "mark done" suggestion, the pull requests of
// sub-issues, the issue's commits and their deployments.
import { CopyIcon } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useTranslations } from 'use-intl';
import { errorMessage } from '../../app/desktop/bridge';
import { Button } from '../../app/ui/button';
import { toastStore } from '../../app/ui/toast';
import {
  useDeployments,
  useIssueBranches,
  useIssueRelations,
  useLinkPullRequest,
  usePrLinks,
  usePullRequests,
  useReleases,
  useUnlinkPullRequest,
} from '../../app/work/development';
import { useProjects, useWorkspaces } from '../../app/work/hooks';
import { useDoneStatusKeys, useIssues, useStatusOptions } from '../../app/work/issue-hooks';
import { issueRef, type Issue } from '../../app/work/issues';
import { useSetIssueStatus } from '../../app/work/issue-writes';
import { StatusIcon } from '../display/elements';
import { OptionPicker } from '../pickers/option-picker';
import { useIssueCommits } from './commits';
import { IssueDeployments } from './development/deployments';
import { issueDeployments, linkCandidates, subIssuePullRequests } from './development/dev-rules';
import { PullRequestRow, type PrTab } from './development/pull-request-row';
import { useCreateIssueBranch } from './relation-writes';
import { doneSuggestion, issueBranchName, prStateCounts, pullRequestsOfIssue, relationsOf, releaseOfIssue, safeHttpUrl } from './rules';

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

export function IssueDevelopmentPanel({ issue }: { issue: Issue }) {
  const t = useTranslations('IssuePage');
  const tv = useTranslations('IssueDevelopment');
  const tc = useTranslations('common');
  const issues = useIssues();
  const relations = useIssueRelations();
  const links = usePrLinks();
  const pullRequests = usePullRequests();
  const branches = useIssueBranches();
  const commits = useIssueCommits();
  const releases = useReleases();
  const deployments = useDeployments();
  const statuses = useStatusOptions();
  const doneKeys = useDoneStatusKeys();
  const project = useProjects().find((entry) => entry.id === issue.projectId);
  const workspace = useWorkspaces().find((entry) => entry.id === project?.workspaceId);
  const createBranch = useCreateIssueBranch();
  const setStatus = useSetIssueStatus();
  const linkPr = useLinkPullRequest();
  const unlinkPr = useUnlinkPullRequest();
  const [copied, copy] = useCopy();
  // At most one Review or Changes tab is open in the whole panel.
  const [openTab, setOpenTab] = useState<{ prId: string; tab: PrTab } | null>(null);
  if (issue.number === null) return null;
  const number = issue.number;

  const failed = (error: unknown) => toastStore.getState().show(tc('actionFailed', { message: errorMessage(error) }), 'error');
  const toast = (message: string) => toastStore.getState().show(message);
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
  const release = releaseOfIssue(myCommits, releases, issue.repo || null);
  const releaseHref = release?.url ? safeHttpUrl(release.url) : null;
  const myDeployments = issueDeployments(
    myCommits.map((commit) => commit.sha),
    deployments,
  );
  const subDevelopment = subIssuePullRequests(subIssues, linked.map((entry) => entry.pr.id), links, pullRequests);
  const candidates = linkCandidates(issue.issueId, issue.projectId, links, pullRequests);
  const groups = new Map<string, typeof linked>();
  for (const entry of linked) groups.set(entry.pr.repo, [...(groups.get(entry.pr.repo) ?? []), entry]);
  const tabOf = (prId: string) => (openTab?.prId === prId ? openTab.tab : null);
  const toggleTab = (prId: string) => (tab: PrTab) => setOpenTab((current) => (current?.prId === prId && current.tab === tab ? null : { prId, tab }));

  return (
    <section data-slot="issue-development" aria-label={t('development')} className="flex flex-col gap-3 text-sm">
      <div className="flex flex-wrap items-center gap-1">
        <h2 className="text-xs font-semibold uppercase tracking-wide text-muted-foreground">{t('development')}</h2>
        <div className="ml-auto flex flex-wrap items-center justify-end gap-1">
          {release &&
            (releaseHref ? (
              <a data-slot="release-chip" href={releaseHref} target="_blank" rel="noreferrer noopener" className="whitespace-nowrap rounded bg-[#3fb97f1a] px-1.5 text-xs text-[#3fb97f] underline">
                {tv('releasedIn', { tag: release.tag })}
              </a>
            ) : (
              <span data-slot="release-chip" className="whitespace-nowrap rounded bg-[#3fb97f1a] px-1.5 text-xs text-[#3fb97f]">
                {tv('releasedIn', { tag: release.tag })}
              </span>
            ))}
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
            {copied === 'branch' ? t('copied') : <CopyIcon aria-hidden="true" className="size-3.5" />}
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
          <div key={repo} data-slot="dev-repo">
            <h3 className="text-xs font-medium text-muted-foreground">{workspace ? `${workspace.name}/${repo}` : repo}</h3>
            <ul className="flex flex-col gap-1">
              {entries.map((entry) => (
                <PullRequestRow
                  key={entry.pr.id}
                  pr={entry.pr}
                  isPrimary={entry.isPrimary}
                  workspace={workspace}
                  tab={tabOf(entry.pr.id)}
                  onTab={toggleTab(entry.pr.id)}
                  onUnlink={() =>
                    unlinkPr.mutate(
                      { issueId: issue.issueId, pullRequestId: entry.pr.id },
                      { onSuccess: () => toast(tv('unlinkedPr', { number: entry.pr.number })), onError: failed },
                    )
                  }
                />
              ))}
            </ul>
          </div>
        ))
      )}
      <div>
        <OptionPicker
          trigger={
            <Button type="button" size="sm" variant="ghost" data-slot="link-pr">
              {tv('linkPr')}
            </Button>
          }
          heading={tv('linkPrHeading')}
          emptyText={tv('noPrsToLink')}
          options={candidates.map((pr) => ({
            value: pr.id,
            label: (
              <span className="flex min-w-0 items-center gap-2">
                <span className="font-mono text-xs text-muted-foreground">
                  {pr.repo}#{pr.number}
                </span>
                <span className="truncate">{pr.title}</span>
              </span>
            ),
          }))}
          onSelect={(pullRequestId) => {
            const pr = candidates.find((entry) => entry.id === pullRequestId);
            linkPr.mutate(
              { issueId: issue.issueId, pullRequestId },
              { onSuccess: () => toast(tv('linkedPr', { number: pr?.number ?? '' })), onError: failed },
            );
          }}
        />
      </div>
      {subDevelopment.length > 0 && (
        <details data-slot="sub-issue-development" open>
          <summary className="cursor-pointer text-xs font-medium text-muted-foreground">
            {tv('subIssueDevelopment')} {subDevelopment.length}
          </summary>
          <ul className="mt-1 flex flex-col gap-2">
            {subDevelopment.map(({ issue: sub, pullRequests: prs }) => {
              const status = statuses.find((entry) => entry.key === sub.statusKey);
              return (
                <li key={sub.issueId} data-slot="sub-issue-dev" className="flex flex-col gap-1">
                  <div className="flex items-center gap-2 text-xs">
                    {status && <StatusIcon status={status} size={12} />}
                    <span className="font-mono text-muted-foreground">{issueRef(sub)}</span>
                    <span className="truncate">{sub.title}</span>
                  </div>
                  {prs.length > 0 && (
                    <ul className="flex flex-col gap-1 pl-4">
                      {prs.map((entry) => (
                        <PullRequestRow
                          key={entry.pr.id}
                          pr={entry.pr}
                          isPrimary={false}
                          workspace={workspace}
                          tab={tabOf(entry.pr.id)}
                          onTab={toggleTab(entry.pr.id)}
                        />
                      ))}
                    </ul>
                  )}
                </li>
              );
            })}
          </ul>
        </details>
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
      <IssueDeployments deployments={myDeployments} />
    </section>
  );
}
