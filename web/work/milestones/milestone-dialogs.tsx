import { MoreHorizontalIcon } from 'lucide-react';
import { useState } from 'react';
import { useTranslations } from 'use-intl';
import { errorMessage } from '../../app/desktop/bridge';
import { Button } from '../../app/ui/button';
import { cn } from '../../app/ui/cn';
import { FormDialog } from '../../app/ui/form-dialog';
import { Input, Label, Textarea } from '../../app/ui/inputs';
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from '../../app/ui/menus';
import { useToast } from '../../app/ui/toast';
import {
  useBindMilestone,
  useCreateMilestone,
  useDeleteMilestone,
  useMoveMilestone,
  useUpdateMilestone,
  type Milestone,
  type MilestonePlace,
} from '../../app/work/planning';
import type { Project, ProjectRepo } from '../../app/work/records';
import { dayOf, midnightUtc } from '../dates';

function useFailureToast() {
  const toast = useToast();
  const common = useTranslations('common');
  return (error: unknown) => toast(common('actionFailed', { message: errorMessage(error) }), 'error');
}

const selectClasses =
  'h-9 w-full rounded-md border border-input bg-transparent px-2 text-sm outline-none focus-visible:border-ring focus-visible:ring-2 focus-visible:ring-ring/40';

/** Code repositories first, then the docs repository. */
function orderedRepos(project: Project): ProjectRepo[] {
  return [...project.repos.filter((repo) => !repo.isDocs), ...project.repos.filter((repo) => repo.isDocs)];
}

const placeOf = (project: Project, repo: ProjectRepo | undefined): MilestonePlace =>
  repo ? { repositoryId: repo.id, repo: repo.name, projectId: project.id } : { repositoryId: '', repo: '', projectId: project.id };

function RepoOptions({ repos, docsLabel }: { repos: ProjectRepo[]; docsLabel: string }) {
  return (
    <>
      {repos.map((repo) => (
        <option key={repo.id} value={repo.id}>
          {repo.isDocs ? docsLabel : repo.name}
        </option>
      ))}
    </>
  );
}

export function NewMilestoneDialog({ project, open, onOpenChange }: { project: Project; open: boolean; onOpenChange(open: boolean): void }) {
  const t = useTranslations('NewMilestone');
  const toast = useToast();
  const failed = useFailureToast();
  const create = useCreateMilestone();
  const repos = orderedRepos(project);
  const initialRepo = repos[0]?.id ?? '';
  const [title, setTitle] = useState('');
  const [repositoryId, setRepositoryId] = useState(initialRepo);
  const [dueOn, setDueOn] = useState('');
  const [description, setDescription] = useState('');
  const reset = () => {
    setTitle('');
    setRepositoryId(initialRepo);
    setDueOn('');
    setDescription('');
  };
  const submit = () => {
    const trimmed = title.trim();
    const repo = repos.find((candidate) => candidate.id === repositoryId);
    const place = placeOf(project, repo);
    const due = midnightUtc(dueOn);
    create.mutate(
      {
        projectId: project.id,
        ...(repo ? { repositoryId: repo.id } : {}),
        title: trimmed,
        ...(description.trim() ? { description: description.trim() } : {}),
        ...(due ? { dueOn: due } : {}),
        place,
        optimistic: {
          id: `milestone-temp-${Date.now()}`,
          title: trimmed,
          description: description.trim(),
          dueOn: due,
          repositoryId: place.repositoryId,
          state: 'open',
          repo: place.repo,
          projectId: project.id,
          syncState: 'detached',
          ...(repo ? {} : { isDraft: true as const }),
        },
      },
      {
        onSuccess: () => {
          toast(repo ? t('created', { title: trimmed }) : t('createdUnlinked', { title: trimmed }));
          reset();
          onOpenChange(false);
        },
        onError: failed,
      },
    );
  };
  return (
    <FormDialog
      open={open}
      onOpenChange={(next) => {
        if (!next) reset();
        onOpenChange(next);
      }}
      title={t('title')}
      subtitle={t('subtitle')}
      width={500}
      submitLabel={t('submit')}
      submitDisabled={!title.trim()}
      busy={create.isPending}
      onSubmit={submit}
    >
      <div className="flex flex-col gap-3">
        <Label className="flex-col items-stretch gap-1.5">
          {t('titleLabel')}
          <Input value={title} onChange={(event) => setTitle(event.target.value)} placeholder={t('titlePlaceholder')} />
        </Label>
        <Label className="flex-col items-stretch gap-1.5">
          {t('repository')}
          <select className={selectClasses} value={repositoryId} onChange={(event) => setRepositoryId(event.target.value)}>
            <RepoOptions repos={repos} docsLabel={t('docsRepo')} />
            <option value="">{t('unlinked')}</option>
          </select>
        </Label>
        {repos.length === 0 && <p className="text-xs text-muted-foreground">{t('noRepoHint')}</p>}
        <Label className="flex-col items-stretch gap-1.5">
          {t('dueDate')}
          <Input type="date" value={dueOn} onChange={(event) => setDueOn(event.target.value)} />
        </Label>
        <Label className="flex-col items-stretch gap-1.5">
          {t('description')}
          <Textarea value={description} onChange={(event) => setDescription(event.target.value)} />
        </Label>
      </div>
    </FormDialog>
  );
}

/**
 * Edits a milestone: the update first; when it succeeds an unlinked milestone with a chosen
 * repository is published there, a linked one with another repository is moved.
 */
export function EditMilestoneDialog({
  milestone,
  project,
  open,
  onOpenChange,
}: {
  milestone: Milestone;
  project: Project;
  open: boolean;
  onOpenChange(open: boolean): void;
}) {
  const t = useTranslations('MilestoneManage');
  const toast = useToast();
  const failed = useFailureToast();
  const update = useUpdateMilestone();
  const bind = useBindMilestone();
  const move = useMoveMilestone();
  const repos = orderedRepos(project);
  const [title, setTitle] = useState(milestone.title);
  const [dueOn, setDueOn] = useState(dayOf(milestone.dueOn));
  const [description, setDescription] = useState(milestone.description);
  const [repositoryId, setRepositoryId] = useState(milestone.isDraft ? '' : milestone.repositoryId);
  const busy = update.isPending || bind.isPending || move.isPending;
  const chosen = repos.find((repo) => repo.id === repositoryId);
  const publishing = !!milestone.isDraft && !!chosen;
  const moving = !milestone.isDraft && !!chosen && chosen.id !== milestone.repositoryId;

  const submit = () => {
    const trimmed = title.trim();
    update.mutate(
      { milestoneId: milestone.id, title: trimmed, description, dueOn: midnightUtc(dueOn) },
      {
        onError: failed,
        onSuccess: () => {
          const done = (message: string) => {
            toast(message);
            onOpenChange(false);
          };
          if (publishing && chosen) {
            bind.mutate(
              { milestoneId: milestone.id, repositoryId: chosen.id, place: placeOf(project, chosen) },
              { onSuccess: () => done(t('published', { title: trimmed, repo: chosen.name })), onError: failed },
            );
          } else if (moving && chosen) {
            move.mutate(
              { milestoneId: milestone.id, targetRepositoryId: chosen.id, place: placeOf(project, chosen) },
              { onSuccess: () => done(t('moved', { title: trimmed, repo: chosen.name })), onError: failed },
            );
          } else {
            done(t('updated', { title: trimmed }));
          }
        },
      },
    );
  };

  return (
    <FormDialog
      open={open}
      onOpenChange={onOpenChange}
      title={t('editTitle')}
      subtitle={milestone.isDraft ? t('editSubtitleUnlinked') : t('editSubtitleLinked', { repo: milestone.repo })}
      width={480}
      submitLabel={t('save')}
      submitDisabled={!title.trim()}
      busy={busy}
      onSubmit={submit}
    >
      <div className="flex flex-col gap-3">
        <Label className="flex-col items-stretch gap-1.5">
          {t('titleLabel')}
          <Input value={title} onChange={(event) => setTitle(event.target.value)} />
        </Label>
        <Label className="flex-col items-stretch gap-1.5">
          {t('dueDate')}
          <Input type="date" value={dueOn} onChange={(event) => setDueOn(event.target.value)} />
        </Label>
        <Label className="flex-col items-stretch gap-1.5">
          {t('repository')}
          {!milestone.isDraft && repos.length === 0 ? (
            <span className="text-sm font-normal text-muted-foreground">{t('noCodeRepo')}</span>
          ) : (
            <select className={selectClasses} value={repositoryId} onChange={(event) => setRepositoryId(event.target.value)}>
              {milestone.isDraft && <option value="">{t('keepUnlinked')}</option>}
              <RepoOptions repos={repos} docsLabel={t('docsRepo')} />
            </select>
          )}
        </Label>
        {publishing && <p className="text-xs text-muted-foreground">{t('publishHint')}</p>}
        {moving && <p className="text-xs text-warning">{t('moveHint')}</p>}
        <Label className="flex-col items-stretch gap-1.5">
          {t('description')}
          <Textarea value={description} onChange={(event) => setDescription(event.target.value)} />
        </Label>
      </div>
    </FormDialog>
  );
}

export function DeleteMilestoneDialog({ milestone, open, onOpenChange }: { milestone: Milestone; open: boolean; onOpenChange(open: boolean): void }) {
  const t = useTranslations('MilestoneManage');
  const toast = useToast();
  const failed = useFailureToast();
  const remove = useDeleteMilestone();
  return (
    <FormDialog
      open={open}
      onOpenChange={onOpenChange}
      title={t('deleteTitle', { title: milestone.title })}
      subtitle={milestone.isDraft ? t('deleteSubtitleUnlinked') : t('deleteSubtitleLinked', { repo: milestone.repo })}
      width={440}
      submitLabel={t('deleteAction')}
      submitVariant="destructive"
      busy={remove.isPending}
      onSubmit={() =>
        remove.mutate(
          { milestoneId: milestone.id },
          {
            onSuccess: () => {
              toast(t('deleted', { title: milestone.title }));
              onOpenChange(false);
            },
            onError: failed,
          },
        )
      }
    >
      <p className="text-sm">{milestone.isDraft ? t('deleteBodyUnlinked') : t('deleteBodyLinked')}</p>
    </FormDialog>
  );
}

/** The milestone's menu: edit, close or reopen (linked ones), delete. */
export function MilestoneMenu({ milestone, project }: { milestone: Milestone; project: Project }) {
  const t = useTranslations('MilestoneManage');
  const toast = useToast();
  const failed = useFailureToast();
  const update = useUpdateMilestone();
  const [dialog, setDialog] = useState<'edit' | 'delete' | null>(null);
  const toggleState = () => {
    const state = milestone.state === 'open' ? 'closed' : 'open';
    update.mutate(
      { milestoneId: milestone.id, state },
      {
        onSuccess: () => toast(state === 'closed' ? t('closed', { title: milestone.title }) : t('reopened', { title: milestone.title })),
        onError: failed,
      },
    );
  };
  return (
    <>
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <Button type="button" size="icon" variant="ghost" aria-label={t('menu', { title: milestone.title })}>
            <MoreHorizontalIcon />
          </Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="end">
          <DropdownMenuItem onSelect={() => setDialog('edit')}>{t('edit')}</DropdownMenuItem>
          {!milestone.isDraft && (
            <DropdownMenuItem onSelect={toggleState}>{milestone.state === 'open' ? t('close') : t('reopen')}</DropdownMenuItem>
          )}
          <DropdownMenuItem className={cn('text-destructive')} onSelect={() => setDialog('delete')}>
            {t('delete')}
          </DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
      {dialog === 'edit' && (
        <EditMilestoneDialog milestone={milestone} project={project} open onOpenChange={(open) => !open && setDialog(null)} />
      )}
      {dialog === 'delete' && <DeleteMilestoneDialog milestone={milestone} open onOpenChange={(open) => !open && setDialog(null)} />}
    </>
  );
}
