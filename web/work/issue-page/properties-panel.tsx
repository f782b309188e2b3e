// The issue page's properties: each row opens a picker; refusals and failures show as toasts.
import { forwardRef, useState, type ComponentPropsWithoutRef, type ReactNode } from 'react';
import { useTranslations } from 'use-intl';
import { errorMessage } from '../../app/desktop/bridge';
import { toastStore } from '../../app/ui/toast';
import { UserAvatar } from '../../app/ui/user-avatar';
import { useProjectMembers, useProjects } from '../../app/work/hooks';
import { useAssignee, useSprints, useStatusOptions } from '../../app/work/issue-hooks';
import { PRIORITIES, STORY_POINT_SCALE, type Issue, type SprintSlot } from '../../app/work/issues';
import {
  useMoveIssueToSprint,
  useSetIssueAssignees,
  useSetIssueMilestone,
  useSetIssuePriority,
  useSetIssueStatus,
  useSetStoryPoints,
} from '../../app/work/issue-writes';
import { epicOfIssue, milestonesForIssue, useAssignEpicItem, useEpics, useMilestones, useRemoveEpicItem } from '../../app/work/planning';
import { resolveMember, useMemberDirectory } from '../../app/work/hooks';
import { StatusIcon } from '../display/elements';
import { OptionPicker, type PickerOption } from '../pickers/option-picker';
import { epicChangeSteps, slotChoice, statusChoice } from './rules';
import { TransferIssueDialog, type TransferTarget } from './transfer-dialog';

const NO_EPIC = '__none__';
const NO_MILESTONE = '__none__';

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div data-slot="property-row" data-property={label} className="flex min-h-8 items-center gap-2 text-sm">
      <span className="w-24 shrink-0 text-xs text-muted-foreground">{label}</span>
      <div className="min-w-0 flex-1">{children}</div>
    </div>
  );
}

/** The row's button; the picker's trigger hands it the props and the ref it needs. */
const Trigger = forwardRef<HTMLButtonElement, ComponentPropsWithoutRef<'button'> & { label: string }>(function Trigger(
  { label, children, ...props },
  ref,
) {
  return (
    <button
      ref={ref}
      type="button"
      aria-label={label}
      {...props}
      className="flex w-full min-w-0 items-center gap-2 rounded px-1.5 py-1 text-left hover:bg-accent"
    >
      {children}
    </button>
  );
});

export function IssuePropertiesPanel({ issue }: { issue: Issue }) {
  const t = useTranslations('IssuePage');
  const tc = useTranslations('common');
  const statuses = useStatusOptions();
  const sprints = useSprints();
  const project = useProjects().find((entry) => entry.id === issue.projectId);
  const members = useProjectMembers(issue.projectId);
  const assignee = useAssignee(issue);
  const creator = resolveMember(useMemberDirectory(), issue.authorId, issue.authorLogin);
  const epics = useEpics().filter((epic) => epic.projectId === issue.projectId && !epic.archived);
  const currentEpic = epicOfIssue(epics, issue) ?? null;
  const milestones = milestonesForIssue(useMilestones(), issue);
  const allMilestones = useMilestones();
  const milestone = allMilestones.find((entry) => entry.id === issue.milestoneId) ?? null;

  const ts = useTranslations('IssueSide');
  const [transferTo, setTransferTo] = useState<TransferTarget | null>(null);
  const repos = project?.repos ?? [];
  const orderedRepos = [...repos.filter((repo) => !repo.isDocs), ...repos.filter((repo) => repo.isDocs)];
  const currentRepo = repos.find((repo) => repo.id === issue.repositoryId);
  const repoLabel = (repo: { name: string; isDocs: boolean }) => (repo.isDocs ? ts('docsRepository') : repo.name);
  const showRepository = issue.number !== null && repos.length > 1;

  const setStatus = useSetIssueStatus();
  const setPriority = useSetIssuePriority();
  const setAssignees = useSetIssueAssignees();
  const moveToSprint = useMoveIssueToSprint();
  const setPoints = useSetStoryPoints();
  const setMilestone = useSetIssueMilestone();
  const assignEpic = useAssignEpicItem();
  const removeEpic = useRemoveEpicItem();

  const failed = (error: unknown) => toastStore.getState().show(tc('actionFailed', { message: errorMessage(error) }), 'error');
  const refuse = () => toastStore.getState().show(tc('backlogSprintConflict'), 'error');
  const issueId = issue.issueId;

  const status = statuses.find((entry) => entry.key === issue.statusKey);
  const priority = PRIORITIES.find((entry) => entry.key === issue.priorityKey) ?? PRIORITIES[2];
  const projectSprints = sprints.filter((sprint) => sprint.projectId === issue.projectId);
  const sprintOf = (slot: SprintSlot) => projectSprints.find((sprint) => sprint.slot === slot);
  const slotLabel = (slot: SprintSlot) =>
    slot === 'active' ? (sprintOf('active')?.name ?? project?.sprintName ?? t('currentSprint')) : slot === 'next' ? t('nextSprint') : t('noSprint');
  const slots: SprintSlot[] = [...(sprintOf('active') ? ['active' as const] : []), ...(sprintOf('next') ? ['next' as const] : []), 'backlog'];

  const chooseStatus = (key: string) => {
    const choice = statusChoice(issue, key, statuses);
    if (choice === 'unchanged') return;
    if (choice === 'refused') return refuse();
    setStatus.mutate({ issueId, statusKey: key }, { onError: failed });
  };
  const chooseSlot = (slot: SprintSlot) => {
    const choice = slotChoice(issue, slot, statuses);
    if (choice === 'unchanged') return;
    if (choice === 'refused') return refuse();
    moveToSprint.mutate(
      { issueId, slot, targetSprintId: slot === 'backlog' ? null : (sprintOf(slot)?.id ?? null), currentSprintId: issue.sprint === 'backlog' ? null : (sprintOf(issue.sprint)?.id ?? null) },
      { onError: failed },
    );
  };
  const chooseEpic = async (value: string) => {
    const next = value === NO_EPIC ? null : value;
    try {
      for (const step of epicChangeSteps(currentEpic?.id ?? null, next)) {
        if (step.op === 'assign') await assignEpic.mutateAsync({ epicId: step.epicId, issueId });
        else await removeEpic.mutateAsync({ epicId: step.epicId, issueId });
      }
    } catch (error) {
      failed(error);
    }
  };
  const chooseMilestone = (value: string) => {
    const next = value === NO_MILESTONE ? null : value;
    if (next === issue.milestoneId) return;
    setMilestone.mutate({ issueId, milestoneId: next }, { onError: failed });
  };

  const statusOptions: PickerOption<string>[] = statuses.map((entry) => ({
    value: entry.key,
    selected: entry.key === issue.statusKey,
    label: (
      <>
        <StatusIcon status={entry} size={14} />
        {entry.name}
      </>
    ),
  }));

  return (
    <section data-slot="issue-properties" aria-label={t('properties')} className="flex flex-col gap-0.5">
      <h2 className="mb-1 text-xs font-semibold uppercase tracking-wide text-muted-foreground">{t('properties')}</h2>
      <Row label={t('status')}>
        <OptionPicker
          trigger={
            <Trigger label={t('status')}>
              {status && <StatusIcon status={status} size={14} />}
              <span className="truncate">{status?.name ?? issue.statusKey}</span>
            </Trigger>
          }
          options={statusOptions}
          onSelect={chooseStatus}
        />
      </Row>
      <Row label={t('priority')}>
        <OptionPicker
          trigger={
            <Trigger label={t('priority')}>
              <span style={{ color: priority.color }}>{priority.glyph}</span>
              <span>{tc(`priority${priority.name}` as 'priorityHigh')}</span>
            </Trigger>
          }
          options={PRIORITIES.map((entry) => ({
            value: entry.key,
            selected: entry.key === issue.priorityKey,
            label: (
              <>
                <span style={{ color: entry.color }}>{entry.glyph}</span>
                {tc(`priority${entry.name}` as 'priorityHigh')}
              </>
            ),
          }))}
          onSelect={(priorityKey) => {
            if (priorityKey !== issue.priorityKey) setPriority.mutate({ issueId, priorityKey }, { onError: failed });
          }}
        />
      </Row>
      <Row label={t('assignee')}>
        <OptionPicker
          trigger={
            <Trigger label={t('assignee')}>
              {assignee ? (
                <>
                  <UserAvatar user={assignee} size={18} />
                  <span className="truncate">{assignee.name}</span>
                </>
              ) : (
                <span className="text-muted-foreground">{t('unassigned')}</span>
              )}
            </Trigger>
          }
          options={members.map((member) => {
            const value = member.userId || member.id;
            return {
              value,
              selected: value === issue.assigneeId,
              label: (
                <>
                  <UserAvatar user={member} size={18} />
                  {member.name}
                </>
              ),
            };
          })}
          onSelect={(value) => setAssignees.mutate({ issueId, assigneeUserIds: [value] }, { onError: failed })}
        />
      </Row>
      <Row label={t('creator')}>
        <div className="flex items-center gap-2 px-1.5">
          {creator ? (
            <>
              <UserAvatar user={creator} size={18} />
              <span className="truncate">{creator.name}</span>
            </>
          ) : (
            '–'
          )}
        </div>
      </Row>
      <Row label={t('iteration')}>
        <OptionPicker
          trigger={
            <Trigger label={t('iteration')}>
              <span className="truncate">{slotLabel(issue.sprint)}</span>
            </Trigger>
          }
          options={slots.map((slot) => ({ value: slot, selected: slot === issue.sprint, label: slotLabel(slot) }))}
          onSelect={chooseSlot}
        />
      </Row>
      <Row label={t('estimate')}>
        <OptionPicker
          trigger={
            <Trigger label={t('estimate')}>
              <span>{issue.points === null ? '–' : t('points', { points: issue.points })}</span>
            </Trigger>
          }
          options={STORY_POINT_SCALE.map((points) => ({ value: String(points), selected: points === issue.points, label: t('points', { points }) }))}
          onSelect={(value) => {
            const points = Number(value);
            if (points !== issue.points) setPoints.mutate({ issueId, storyPoints: points }, { onError: failed });
          }}
        />
      </Row>
      <Row label={t('epic')}>
        <OptionPicker
          trigger={
            <Trigger label={t('epic')}>
              {currentEpic ? (
                <>
                  <span className="size-2.5 shrink-0 rounded-sm" style={{ background: currentEpic.color }} />
                  <span className="truncate">{currentEpic.name}</span>
                </>
              ) : (
                <span className="text-muted-foreground">{t('noEpic')}</span>
              )}
            </Trigger>
          }
          options={[
            { value: NO_EPIC, selected: currentEpic === null, label: t('noEpic') },
            ...epics.map((epic) => ({
              value: epic.id,
              selected: epic.id === currentEpic?.id,
              label: (
                <>
                  <span className="size-2.5 shrink-0 rounded-sm" style={{ background: epic.color }} />
                  {epic.name}
                </>
              ),
            })),
          ]}
          onSelect={(value) => void chooseEpic(value)}
        />
      </Row>
      <Row label={t('milestone')}>
        <OptionPicker
          trigger={
            <Trigger label={t('milestone')}>
              {milestone ? <span className="truncate">◈ {milestone.title}</span> : <span className="text-muted-foreground">{t('noMilestone')}</span>}
            </Trigger>
          }
          options={[
            { value: NO_MILESTONE, selected: issue.milestoneId === null, label: t('noMilestone') },
            ...milestones.map((entry) => ({
              value: entry.id,
              selected: entry.id === issue.milestoneId,
              label: (
                <>
                  ◈ {entry.title}
                  {entry.isDraft && <span className="ml-auto text-xs text-muted-foreground">{t('notLinked')}</span>}
                </>
              ),
            })),
          ]}
          onSelect={chooseMilestone}
        />
      </Row>
      {showRepository && (
        <Row label={ts('repository')}>
          <OptionPicker
            trigger={
              <Trigger label={ts('repository')}>
                <span className="truncate">{currentRepo ? repoLabel(currentRepo) : issue.repo}</span>
              </Trigger>
            }
            options={orderedRepos.map((repo) => ({ value: repo.id, selected: repo.id === issue.repositoryId, label: repoLabel(repo) }))}
            onSelect={(value) => {
              const repo = repos.find((entry) => entry.id === value);
              if (repo && repo.id !== issue.repositoryId) setTransferTo({ id: repo.id, name: repo.name });
            }}
          />
        </Row>
      )}
      <TransferIssueDialog
        issue={issue}
        fromName={currentRepo?.name ?? issue.repo}
        target={transferTo}
        onOpenChange={(open) => {
          if (!open) setTransferTo(null);
        }}
      />
    </section>
  );
}
