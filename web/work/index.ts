import { useCurrentWorkspaceId } from '../app/context/hooks';
import type { AppArea, BadgeValue } from '../app/extensions/registry';
import { useActiveIssueCount, useMyIssues } from '../app/work/issue-hooks';
import { BoardPage } from './board/board-page';
import { NewIssueDialog } from './create/new-issue-dialog';
import { MyWorkPage } from './home/my-work-page';
import { ProjectHomePage } from './home/project-home-page';
import { IssueDetailPage } from './issue-page/issue-detail-page';
import { issueQuickOpenSource } from './issues/quick-open';
import { IssuesPage } from './list/issues-page';
import { SavedViewsPage } from './list/saved-views-page';
import { ReleasesPage } from './releases/releases-page';
import { RoadmapPage } from './roadmap/roadmap-page';
import { SecurityPage } from './security/security-page';
import { SharedViewPage } from './shared-view/shared-view-page';
import { NewSprintDialog } from './sprints/new-sprint-dialog';
import { SprintsPage } from './sprints/sprints-page';

export { OptionPicker, type OptionPickerProps, type PickerOption } from './pickers/option-picker';
export { LabelPicker, type LabelPickerProps } from './pickers/label-picker';
export { LabelsDialog } from './labels/labels-dialog';
export { ArchiveEpicDialog, EditEpicDialog, EpicMenu, NewEpicDialog } from './epics/epic-dialogs';
export { DeleteMilestoneDialog, EditMilestoneDialog, MilestoneMenu, NewMilestoneDialog } from './milestones/milestone-dialogs';
export { SyncStateBadge } from './issues/sync-state-badge';
export { IssueDisplayProvider, useIssueDisplay } from './display/display-context';
export {
  AgentBadge,
  DevSignalChip,
  IssueChip,
  IssueEpicMilestoneChips,
  IssueLabelChips,
  PullRequestChip,
  RelativeTime,
  RepoChip,
  StatusIcon,
} from './display/elements';
export { IssueCard, IssueRow, IssueShareControls } from './display/issue-row';
export { IssueMarkdownBody } from './display/issue-markdown-body';
export { buildPrLinkIndex } from './display/signals';
export { StatusBoard } from './board/status-board';
export { useDragLanes } from './board/use-drag-lanes';
export { useRerankIssues } from './board/use-rerank';
export { rankBetween, rerankAfterMove, sortByBacklogRank } from './board/ranks';
export { issueFilterStore } from './list/filter-store';
export { filterIssues, sortIssues } from './list/filters';
export { EpicQuickAdd, QuickAddIssue } from './create/quick-add';
export { NewIssueDialog } from './create/new-issue-dialog';

function useMyWorkBadge(): BadgeValue {
  const { count } = useMyIssues(useCurrentWorkspaceId() ?? undefined);
  return count > 0 ? count : null;
}

function useProjectIssuesBadge(projectId: string): BadgeValue {
  const count = useActiveIssueCount(projectId);
  return count > 0 ? count : null;
}

/**
 * Work items and planning: issues, boards, sprints, roadmap, releases, My Work and provider connections.
 * What the area places into the application's slots; it imports web/app and
 * its own folders only.
 */
export const workArea: AppArea = {
  name: 'work',
  register(app) {
    app.badges({ myWork: useMyWorkBadge, projectIssues: useProjectIssuesBadge });
    app.quickOpenSource(issueQuickOpenSource);
    app.page('issues', IssuesPage);
    app.page('issueDetail', IssueDetailPage);
    app.page('board', BoardPage);
    app.page('savedViews', SavedViewsPage);
    app.page('sharedView', SharedViewPage);
    app.addAction('newIssue', NewIssueDialog);
    app.page('sprints', SprintsPage);
    app.page('roadmap', RoadmapPage);
    app.addAction('newSprint', NewSprintDialog);
    app.page('myWork', MyWorkPage);
    app.page('projectHome', ProjectHomePage);
    app.page('releases', ReleasesPage);
    app.page('security', SecurityPage);
  },
};
