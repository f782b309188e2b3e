// The issue row of lists and the issue card of boards.
import { memo, useState } from 'react';
import { useTranslations } from 'use-intl';
import { ShareIssueToChat, ShareToChatDialog } from '../../app/chat';
import { Link } from '../../app/router/nav-adapter';
import { cn } from '../../app/ui/cn';
import { PriorityIcon } from '../../app/ui/priority-icon';
import { UserAvatar } from '../../app/ui/user-avatar';
import { usePrefetchIssueDetail } from '../../app/work/issue-hooks';
import { issueRef, type Issue } from '../../app/work/issues';
import { SyncStateBadge } from '../issues/sync-state-badge';
import { useIssueDisplay, type IssueDisplay } from './display-context';
import { AgentBadge, DevSignalChip, IssueEpicMilestoneChips, IssueLabelChips, RelativeTime, RepoChip } from './elements';
import { agentBadgeOf } from './signals';

export const issueHref = (issue: Pick<Issue, 'issueId' | 'id'>) => `/issues/${issue.issueId || issue.id}`;

/** The agent badge of an issue as shown on rows and cards; nothing when it has none. */
function IssueAgentBadge({ issue, display }: { issue: Issue; display: IssueDisplay }) {
  const t = useTranslations('AgentActivity');
  const badge = agentBadgeOf(issue, display.member(issue), display.liveSession(issue));
  if (!badge) return null;
  return <AgentBadge label={badge.kind === 'session' ? t(badge.key) : badge.text} />;
}

/**
 * The share controls of an issue: its link to copy, the device's share sheet and posting it into a
 * conversation (the dialog opens over the list or board).
 */
export function IssueShareControls({ issue }: { issue: Issue }) {
  const [sharing, setSharing] = useState(false);
  if (!issue.issueId) return null;
  return (
    <>
      <ShareIssueToChat issueId={issue.issueId} onShare={() => setSharing(true)} />
      {sharing && <ShareToChatDialog target={{ kind: 'issue', id: issue.issueId }} open onOpenChange={setSharing} />}
    </>
  );
}

/**
 * Share controls mount once the row or card is first pointed at or focused: they are only seen
 * then, and long lists stay light to render.
 */
function useRevealOnce() {
  const [revealed, setRevealed] = useState(false);
  const reveal = () => setRevealed(true);
  return { revealed, handlers: revealed ? {} : { onPointerEnter: reveal, onFocusCapture: reveal } };
}

export interface IssueRowProps {
  issue: Issue;
  showRepo?: boolean;
  showTime?: boolean;
}

export const IssueRow = memo(function IssueRow({ issue, showRepo = true, showTime = true }: IssueRowProps) {
  const display = useIssueDisplay();
  const prefetch = usePrefetchIssueDetail(issue.issueId || undefined);
  const assignee = display.member(issue);
  const share = useRevealOnce();
  return (
    <div data-slot="issue-row" data-issue={issue.issueId} className="group relative border-b border-border/60 last:border-b-0" {...share.handlers}>
      <Link
        href={issueHref(issue)}
        {...prefetch}
        className={cn(
          'flex min-w-0 items-center gap-2 px-3 pr-20 text-sm no-underline hover:bg-accent/50 focus-visible:bg-accent/50 focus-visible:outline-none',
          display.density === 'compact' ? 'py-1' : 'py-2',
        )}
      >
        <PriorityIcon priorityKey={issue.priorityKey} />
        <span data-slot="issue-ref" className="shrink-0 font-mono text-xs text-muted-foreground md:w-[52px]">
          {issueRef(issue)}
        </span>
        <SyncStateBadge state={issue.syncState} />
        <span data-slot="issue-title" className="min-w-0 flex-1 truncate">
          {issue.title}
        </span>
        <span className="hidden min-w-0 items-center gap-2 md:flex">
          <IssueEpicMilestoneChips epic={display.epicOf(issue)} milestone={display.milestoneOf(issue)} />
          {showRepo && issue.repo && <RepoChip name={issue.repo} />}
        </span>
        <DevSignalChip signal={display.devSignal(issue)} />
        <IssueAgentBadge issue={issue} display={display} />
        <span className="hidden md:inline-flex">
          <IssueLabelChips labels={issue.labels} max={2} colorOf={(name) => display.labelColor(issue, name)} />
        </span>
        {showTime && <RelativeTime minutes={issue.agoMinutes} className="hidden w-8 text-right text-xs text-muted-foreground md:inline" />}
        {issue.points !== null && <span className="w-5 text-right text-xs tabular-nums text-muted-foreground">{issue.points}</span>}
        <UserAvatar user={assignee} size={22} />
      </Link>
      {share.revealed && (
        <div className="absolute inset-y-0 right-1 flex items-center opacity-0 transition-opacity group-focus-within:opacity-100 group-hover:opacity-100">
          <IssueShareControls issue={issue} />
        </div>
      )}
    </div>
  );
});

export const IssueCard = memo(function IssueCard({ issue }: { issue: Issue }) {
  const display = useIssueDisplay();
  const prefetch = usePrefetchIssueDetail(issue.issueId || undefined);
  const assignee = display.member(issue);
  const epic = display.epicOf(issue);
  const milestone = display.milestoneOf(issue);
  const share = useRevealOnce();
  return (
    <div data-slot="issue-card" data-issue={issue.issueId} className="group relative rounded-md border border-border bg-card text-sm shadow-sm" {...share.handlers}>
      <Link href={issueHref(issue)} {...prefetch} draggable={false} className="flex flex-col gap-1.5 p-2.5 no-underline">
        <span className="flex items-center gap-1.5 pr-16">
          <PriorityIcon priorityKey={issue.priorityKey} />
          <span data-slot="issue-ref" className="font-mono text-xs text-muted-foreground">
            {issueRef(issue)}
          </span>
          <SyncStateBadge state={issue.syncState} />
          <span className="ml-auto">
            <IssueAgentBadge issue={issue} display={display} />
          </span>
        </span>
        <span data-slot="issue-title" className="line-clamp-3 font-medium">
          {issue.title}
        </span>
        {(epic || milestone) && (
          <span className="flex flex-wrap items-center gap-2">
            <IssueEpicMilestoneChips epic={epic} milestone={milestone} />
          </span>
        )}
        <span className="flex items-center gap-2">
          <IssueLabelChips labels={issue.labels} max={2} colorOf={(name) => display.labelColor(issue, name)} />
          <DevSignalChip signal={display.devSignal(issue)} />
          {issue.progress && (
            <span data-slot="sub-progress" className="text-xs tabular-nums text-muted-foreground">
              {issue.progress.done}/{issue.progress.total}
            </span>
          )}
          <span className="ml-auto flex items-center gap-1.5">
            {issue.points !== null && <span className="text-xs tabular-nums text-muted-foreground">{issue.points}</span>}
            <UserAvatar user={assignee} size={22} />
          </span>
        </span>
      </Link>
      {share.revealed && (
        <div
          className="absolute right-1 top-1 opacity-0 transition-opacity group-focus-within:opacity-100 group-hover:opacity-100"
          onPointerDown={(event) => event.stopPropagation()}
        >
          <IssueShareControls issue={issue} />
        </div>
      )}
    </div>
  );
});
