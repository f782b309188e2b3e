// The new-issue dialog: an issue in one of the project's repositories with all its properties at once.
import { ChevronDownIcon } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type ComponentProps } from 'react';
import { useTranslations } from 'use-intl';
import { useCurrentProject, useCurrentWorkspace } from '../../app/context/hooks';
import { errorMessage } from '../../app/desktop/bridge';
import { Button } from '../../app/ui/button';
import { FormDialog } from '../../app/ui/form-dialog';
import { Input, Label } from '../../app/ui/inputs';
import { MarkdownTextarea } from '../../app/ui/markdown-textarea';
import { PriorityIcon } from '../../app/ui/priority-icon';
import { useToast } from '../../app/ui/toast';
import { UserAvatar } from '../../app/ui/user-avatar';
import { useProjectMembers } from '../../app/work/hooks';
import { useSprints, useStatusOptions } from '../../app/work/issue-hooks';
import { useCreateIssue } from '../../app/work/issue-writes';
import { optimisticIssue, PRIORITIES, STORY_POINT_SCALE, violatesBacklogSprintRule, type PriorityKey, type SprintSlot } from '../../app/work/issues';
import { labelColor, useRepoLabels } from '../../app/work/labels';
import type { ProjectRepo } from '../../app/work/records';
import { StatusIcon } from '../display/elements';
import { IssueMarkdownBody } from '../display/issue-markdown-body';
import { LabelsDialog } from '../labels/labels-dialog';
import { OptionPicker } from '../pickers/option-picker';
import { LabelPicker } from '../pickers/label-picker';

export interface NewIssueFields {
  title: string;
  description: string;
  statusKey: string;
  priorityKey: PriorityKey;
  assigneeUserId: string | null;
  labels: string[];
  points: number;
  slot: SprintSlot;
  repositoryId: string | null;
}

export const newIssueDefaults = (statusKey?: string, slot?: SprintSlot): NewIssueFields => ({
  title: '',
  description: '',
  statusKey: statusKey ?? 'todo',
  priorityKey: 'medium',
  assigneeUserId: null,
  labels: [],
  points: 3,
  slot: slot ?? 'backlog',
  repositoryId: null,
});

/** The repositories offered: the code repositories, then the documentation one; the first is the default. */
export function offeredRepos(repos: readonly ProjectRepo[]): ProjectRepo[] {
  return [...repos.filter((repo) => !repo.isDocs), ...repos.filter((repo) => repo.isDocs)];
}

/** A picker's trigger: the props the picker hands to its trigger reach the button. */
function PropertyButton({ children, label, ...props }: ComponentProps<typeof Button> & { label: string }) {
  return (
    <Button type="button" variant="outline" size="sm" aria-label={label} title={label} className="h-7 gap-1.5 px-2 text-xs" {...props}>
      {children}
      <ChevronDownIcon className="size-3 opacity-60" aria-hidden />
    </Button>
  );
}

export interface NewIssueDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  presetStatus?: string;
  presetSlot?: SprintSlot;
}

export function NewIssueDialog({ open, onOpenChange, presetStatus, presetSlot }: NewIssueDialogProps) {
  const t = useTranslations('NewIssue');
  const common = useTranslations('common');
  const toast = useToast();
  const project = useCurrentProject();
  const workspace = useCurrentWorkspace();
  const statuses = useStatusOptions();
  const sprints = useSprints();
  const members = useProjectMembers(project?.id);
  const create = useCreateIssue();
  const [fields, setFields] = useState<NewIssueFields>(() => newIssueDefaults(presetStatus, presetSlot));
  const [editingLabels, setEditingLabels] = useState(false);
  // Values to reopen with after a failed create, instead of the defaults.
  const restore = useRef<NewIssueFields | null>(null);

  useEffect(() => {
    if (!open) return;
    setFields(restore.current ?? newIssueDefaults(presetStatus, presetSlot));
    restore.current = null;
  }, [open, presetStatus, presetSlot]);

  const repos = useMemo(() => offeredRepos(project?.repos ?? []), [project]);
  const repo = repos.find((entry) => entry.id === fields.repositoryId) ?? repos[0];
  const { labels: repoLabels, isLoading: labelsLoading } = useRepoLabels(open ? repo?.id : undefined);
  const projectSprints = sprints.filter((sprint) => sprint.projectId === project?.id);
  const slots: SprintSlot[] = [
    ...(['active', 'next'] as const).filter((slot) => projectSprints.some((sprint) => sprint.slot === slot)),
    'backlog',
  ];
  const status = statuses.find((entry) => entry.key === fields.statusKey);
  const assignee = members.find((member) => member.userId === fields.assigneeUserId);
  const set = (patch: Partial<NewIssueFields>) => setFields((current) => ({ ...current, ...patch }));
  const slotName = (slot: SprintSlot) => t(slot === 'active' ? 'iterationActive' : slot === 'next' ? 'iterationNext' : 'iterationBacklog');
  const repoName = (entry: ProjectRepo) => (entry.isDocs ? t('docsRepository') : entry.name);

  const submit = () => {
    const title = fields.title.trim();
    if (!title || !repo || !project) return;
    if (violatesBacklogSprintRule(fields.statusKey, fields.slot, statuses)) {
      toast(common('backlogSprintConflict'), 'error');
      return;
    }
    const entered = fields;
    const sprintId = fields.slot === 'backlog' ? null : (projectSprints.find((sprint) => sprint.slot === fields.slot)?.id ?? null);
    const assigneeUserIds = fields.assigneeUserId ? [fields.assigneeUserId] : [];
    create.mutate(
      {
        repositoryId: repo.id,
        title,
        body: fields.description,
        sprintId,
        labels: fields.labels,
        statusKey: fields.statusKey,
        priorityKey: fields.priorityKey,
        assigneeUserIds,
        points: fields.points,
        optimistic: optimisticIssue({
          projectId: project.id,
          repositoryId: repo.id,
          repo: repo.name,
          title,
          statusKey: fields.statusKey,
          priorityKey: fields.priorityKey,
          assigneeId: fields.assigneeUserId,
          points: fields.points,
          labels: fields.labels,
          sprint: fields.slot,
        }),
      },
      {
        onSuccess: () => toast(t('created', { title })),
        onError: (error) => {
          toast(common('actionFailed', { message: errorMessage(error) }), 'error');
          restore.current = entered;
          onOpenChange(true);
        },
      },
    );
    onOpenChange(false);
  };

  return (
    <>
      <FormDialog
        open={open}
        onOpenChange={onOpenChange}
        title={t('title')}
        subtitle={t('subtitle')}
        width={640}
        submitLabel={t('submit')}
        submitDisabled={!fields.title.trim() || !repo}
        onSubmit={submit}
        footerLeft={
          <span data-slot="new-issue-target" className="text-xs text-muted-foreground">
            {workspace?.name ?? ''} / {repo ? repo.name : ''}
          </span>
        }
      >
        <div className="flex flex-col gap-3">
          {!repo && (
            <p role="alert" className="rounded-md border border-warning/40 bg-warning/10 px-3 py-2 text-sm">
              {t('noRepository')}
            </p>
          )}
          <Label className="flex-col items-stretch gap-1.5">
            <span className="sr-only">{t('titleLabel')}</span>
            <Input autoFocus aria-label={t('titleLabel')} placeholder={t('titleLabel')} value={fields.title} onChange={(event) => set({ title: event.target.value })} />
          </Label>
          <MarkdownTextarea
            aria-label={t('descriptionPlaceholder')}
            placeholder={t('descriptionPlaceholder')}
            value={fields.description}
            onChange={(event) => set({ description: event.target.value })}
            rows={6}
            renderPreview={(markdown) => <IssueMarkdownBody body={markdown} />}
          />
          <div data-slot="new-issue-properties" className="flex flex-wrap gap-1.5">
            <OptionPicker
              heading={t('targetRepository')}
              trigger={<PropertyButton label={t('targetRepository')}>{repo ? repoName(repo) : t('targetRepository')}</PropertyButton>}
              options={repos.map((entry) => ({ value: entry.id, label: repoName(entry), selected: entry.id === repo?.id }))}
              onSelect={(value) => {
                if (value !== repo?.id) set({ repositoryId: value, labels: [] });
              }}
            />
            <OptionPicker
              heading={t('status')}
              trigger={
                <PropertyButton label={t('status')}>
                  {status && <StatusIcon status={status} size={12} />}
                  {status?.name ?? fields.statusKey}
                </PropertyButton>
              }
              options={statuses.map((entry) => ({
                value: entry.key,
                label: (
                  <span className="flex items-center gap-2">
                    <StatusIcon status={entry} size={12} />
                    {entry.name}
                  </span>
                ),
                selected: entry.key === fields.statusKey,
              }))}
              onSelect={(value) => set({ statusKey: value })}
            />
            <OptionPicker
              heading={t('priority')}
              trigger={
                <PropertyButton label={t('priority')}>
                  <PriorityIcon priorityKey={fields.priorityKey} />
                  {common(`priority${PRIORITIES.find((entry) => entry.key === fields.priorityKey)?.name ?? 'Medium'}` as 'priorityMedium')}
                </PropertyButton>
              }
              options={PRIORITIES.map((entry) => ({
                value: entry.key,
                label: (
                  <span className="flex items-center gap-2">
                    <PriorityIcon priorityKey={entry.key} />
                    {common(`priority${entry.name}` as 'priorityMedium')}
                  </span>
                ),
                selected: entry.key === fields.priorityKey,
              }))}
              onSelect={(value) => set({ priorityKey: value })}
            />
            <OptionPicker
              heading={t('assignee')}
              trigger={
                <PropertyButton label={t('assignee')}>
                  <UserAvatar user={assignee} size={16} />
                  {assignee?.name ?? t('unassigned')}
                </PropertyButton>
              }
              options={[
                { value: '', label: t('unassigned'), selected: fields.assigneeUserId === null },
                ...members.map((member) => ({ value: member.userId, label: member.name, selected: member.userId === fields.assigneeUserId })),
              ]}
              onSelect={(value) => set({ assigneeUserId: value || null })}
            />
            {repo && (
              <LabelPicker
                trigger={
                  <PropertyButton label={t('labels')}>
                    {fields.labels.length === 0
                      ? t('labels')
                      : `${fields.labels.slice(0, 2).join(', ')}${fields.labels.length > 2 ? ` +${fields.labels.length - 2}` : ''}`}
                  </PropertyButton>
                }
                labels={repoLabels}
                loading={labelsLoading}
                selected={fields.labels}
                onToggle={(name, add) => set({ labels: add ? [...fields.labels, name] : fields.labels.filter((label) => label !== name) })}
                onManage={() => setEditingLabels(true)}
              />
            )}
            <OptionPicker
              heading={t('estimate')}
              trigger={<PropertyButton label={t('estimate')}>{t('points', { points: fields.points })}</PropertyButton>}
              options={STORY_POINT_SCALE.map((points) => ({ value: String(points), label: t('points', { points }), selected: points === fields.points }))}
              onSelect={(value) => set({ points: Number(value) })}
            />
            <OptionPicker
              heading={t('iteration')}
              trigger={<PropertyButton label={t('iteration')}>{slotName(fields.slot)}</PropertyButton>}
              options={slots.map((slot) => ({ value: slot, label: slotName(slot), selected: slot === fields.slot }))}
              onSelect={(value) => set({ slot: value })}
            />
          </div>
          {fields.labels.length > 0 && (
            <div className="flex flex-wrap gap-1">
              {fields.labels.map((name) => {
                const color = labelColor(name, repoLabels.find((label) => label.name === name)?.color);
                return (
                  <span key={name} className="rounded-full border px-1.5 text-[11px]" style={{ color, background: `${color}18`, borderColor: `${color}33` }}>
                    {name}
                  </span>
                );
              })}
            </div>
          )}
        </div>
      </FormDialog>
      {repo && <LabelsDialog repositoryId={repo.id} open={editingLabels} onOpenChange={setEditingLabels} />}
    </>
  );
}
