// Sub-issues and dependencies of an issue, with their pickers and remove buttons.
import type { ReactNode } from 'react';
import { useTranslations } from 'use-intl';
import { errorMessage } from '../../app/desktop/bridge';
import { Button } from '../../app/ui/button';
import { toastStore } from '../../app/ui/toast';
import { useIssueRelations, usePrLinks, usePullRequests, type IssueRelation } from '../../app/work/development';
import { useDoneStatusKeys, useIssues, useStatusOptions } from '../../app/work/issue-hooks';
import { issueRef, type Issue } from '../../app/work/issues';
import { StatusIcon } from '../display/elements';
import { OptionPicker } from '../pickers/option-picker';
import { useAddDependency, useAddSubIssue, useRemoveDependency, useRemoveSubIssue } from './relation-writes';
import { prStateCounts, pullRequestsOfIssue, relationCandidates, relationsOf } from './rules';

function IssueLine({ issue, extra, onRemove, removeLabel }: { issue: Issue; extra?: ReactNode; onRemove(): void; removeLabel: string }) {
  const statuses = useStatusOptions();
  const status = statuses.find((entry) => entry.key === issue.statusKey);
  return (
    <li data-slot="relation-row" className="flex items-center gap-2 rounded px-1 py-1 text-sm hover:bg-accent/40">
      {status && <StatusIcon status={status} size={13} />}
      <span className="font-mono text-xs text-muted-foreground">{issueRef(issue)}</span>
      <span className="min-w-0 flex-1 truncate">{issue.title}</span>
      {extra}
      <button type="button" aria-label={`${removeLabel} ${issueRef(issue)} ${issue.title}`} className="text-xs text-muted-foreground hover:text-foreground" onClick={onRemove}>
        ✕
      </button>
    </li>
  );
}

export function IssueRelationsPanel({ issue }: { issue: Issue }) {
  const t = useTranslations('IssuePage');
  const td = useTranslations('IssueDetail');
  const tc = useTranslations('common');
  const issues = useIssues();
  const relations = useIssueRelations();
  const links = usePrLinks();
  const pullRequests = usePullRequests();
  const doneKeys = useDoneStatusKeys();
  const addSub = useAddSubIssue();
  const removeSub = useRemoveSubIssue();
  const addDependency = useAddDependency();
  const removeDependency = useRemoveDependency();
  if (!issue.issueId) return null;

  const failed = (error: unknown) => toastStore.getState().show(tc('actionFailed', { message: errorMessage(error) }), 'error');
  const byId = new Map(issues.map((entry) => [entry.issueId, entry]));
  const mine = relationsOf(issue.issueId, relations);
  const subIssues = mine.subIssues.flatMap((id) => byId.get(id) ?? []);
  const done = subIssues.filter((sub) => doneKeys.has(sub.statusKey)).length;
  const ownPrs = new Set(pullRequestsOfIssue(issue.issueId, links, pullRequests).map((entry) => entry.pr.id));
  const subPrs = subIssues.flatMap((sub) => pullRequestsOfIssue(sub.issueId, links, pullRequests).map((entry) => entry.pr)).filter((pr) => !ownPrs.has(pr.id));
  const uniqueSubPrs = [...new Map(subPrs.map((pr) => [pr.id, pr])).values()];
  const candidates = relationCandidates(issue, issues, relations);
  const options = candidates.map((entry) => ({ value: entry.issueId, label: `${issueRef(entry)} ${entry.title}`.trim() }));
  const stateLabel = (state: string) => td(`prState${state[0].toUpperCase()}${state.slice(1)}` as 'prStateOpen');

  const dependencyLists: { key: string; title: string; entries: IssueRelation[]; other(relation: IssueRelation): string }[] = [
    { key: 'blockedBy', title: t('blockedBy'), entries: mine.blockedBy, other: (relation) => relation.parentIssueId },
    { key: 'blocks', title: t('blocks'), entries: mine.blocks, other: (relation) => relation.childIssueId },
    { key: 'dependsOn', title: t('dependsOn'), entries: mine.dependsOn, other: (relation) => relation.childIssueId },
    { key: 'requiredBy', title: t('requiredBy'), entries: mine.requiredBy, other: (relation) => relation.parentIssueId },
  ];
  const anyDependency = dependencyLists.some((list) => list.entries.length > 0);

  return (
    <section data-slot="issue-relations" aria-label={t('subIssues')} className="flex flex-col gap-3">
      <div className="flex items-center gap-2">
        <h2 className="text-sm font-semibold">{t('subIssues')}</h2>
        {subIssues.length > 0 && (
          <span data-slot="sub-issue-progress" className="text-xs text-muted-foreground">
            {`${done}/${subIssues.length}`}
            {uniqueSubPrs.length > 0 &&
              ` · PR ${prStateCounts(uniqueSubPrs)
                .map((entry) => `${entry.count} ${stateLabel(entry.state).toLowerCase()}`)
                .join(' / ')}`}
          </span>
        )}
        <div className="ml-auto">
          <OptionPicker
            trigger={
              <Button type="button" size="sm" variant="ghost">
                {t('addSubIssue')}
              </Button>
            }
            options={options}
            emptyText={t('noIssuesAvailable')}
            onSelect={(childIssueId) => addSub.mutate({ parentIssueId: issue.issueId, childIssueId }, { onError: failed })}
          />
        </div>
      </div>
      {subIssues.length === 0 ? (
        <p className="text-xs text-muted-foreground">{t('noSubIssues')}</p>
      ) : (
        <ul className="flex flex-col">
          {subIssues.map((sub) => {
            const prs = pullRequestsOfIssue(sub.issueId, links, pullRequests);
            return (
              <IssueLine
                key={sub.issueId}
                issue={sub}
                removeLabel={t('remove')}
                extra={
                  <span data-slot="sub-issue-pr" className="text-xs text-muted-foreground">
                    {prs.length ? `#${prs[0].pr.number}` : t('noPr')}
                    {prs.length > 1 && ` ${t('moreLinkedPrs', { count: prs.length - 1 })}`}
                  </span>
                }
                onRemove={() => removeSub.mutate({ parentIssueId: issue.issueId, childIssueId: sub.issueId }, { onError: failed })}
              />
            );
          })}
        </ul>
      )}
      <div className="flex items-center gap-2">
        <h2 className="text-sm font-semibold">{t('dependencies')}</h2>
        <div className="ml-auto flex gap-1">
          {(['blocks', 'depends_on'] as const).map((type) => (
            <OptionPicker
              key={type}
              trigger={
                <Button type="button" size="sm" variant="ghost">
                  {type === 'blocks' ? t('blocks') : t('dependsOn')}
                </Button>
              }
              options={options}
              emptyText={t('noIssuesAvailable')}
              onSelect={(toIssueId) => addDependency.mutate({ fromIssueId: issue.issueId, toIssueId, type }, { onError: failed })}
            />
          ))}
        </div>
      </div>
      {!anyDependency && <p className="text-xs text-muted-foreground">{t('noDependencies')}</p>}
      {dependencyLists
        .filter((list) => list.entries.length > 0)
        .map((list) => (
          <div key={list.key} data-slot="dependency-list" data-list={list.key}>
            <h3 className="text-xs font-medium text-muted-foreground">{list.title}</h3>
            <ul className="flex flex-col">
              {list.entries.flatMap((relation) => {
                const other = byId.get(list.other(relation));
                if (!other) return [];
                return [
                  <IssueLine
                    key={`${relation.parentIssueId}-${relation.childIssueId}-${relation.type}`}
                    issue={other}
                    removeLabel={t('remove')}
                    onRemove={() =>
                      removeDependency.mutate(
                        { fromIssueId: relation.parentIssueId, toIssueId: relation.childIssueId, type: relation.type as 'blocks' | 'depends_on' },
                        { onError: failed },
                      )
                    }
                  />,
                ];
              })}
            </ul>
          </div>
        ))}
    </section>
  );
}
