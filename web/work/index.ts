import { useCurrentWorkspaceId } from '../app/context/hooks';
import type { AppArea, BadgeValue } from '../app/extensions/registry';
import { useActiveIssueCount, useMyIssues } from '../app/work/issue-hooks';
import { issueQuickOpenSource } from './issues/quick-open';

export { OptionPicker, type OptionPickerProps, type PickerOption } from './pickers/option-picker';
export { LabelPicker, type LabelPickerProps } from './pickers/label-picker';
export { LabelsDialog } from './labels/labels-dialog';
export { ArchiveEpicDialog, EditEpicDialog, EpicMenu, NewEpicDialog } from './epics/epic-dialogs';
export { DeleteMilestoneDialog, EditMilestoneDialog, MilestoneMenu, NewMilestoneDialog } from './milestones/milestone-dialogs';
export { SyncStateBadge } from './issues/sync-state-badge';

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
  },
};
