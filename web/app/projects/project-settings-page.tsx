import { ExternalLinkIcon, FolderGit2Icon, PlusIcon } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useTranslations } from 'use-intl';
import { useCurrentProject, useCurrentWorkspace } from '../context/hooks';
import { workNavStore } from '../context/work-nav-store';
import { extensions } from '../extensions/registry';
import { DEV_AUTOMATION_EVENTS, type DevAutomation } from '../providers/automation';
import { useRouter } from '../router/nav-adapter';
import { Button } from '../ui/button';
import { FormDialog } from '../ui/form-dialog';
import { Input, Label, Switch } from '../ui/inputs';
import { SettingsCard, SettingsRow, SettingsSectionHeader } from '../ui/settings';
import { useToast } from '../ui/toast';
import { useProjectSettingsRaw, useWorkspaceProjects } from '../work/hooks';
import { useStatusOptions } from '../work/issue-hooks';
import { useDeleteProject, useRenameProject, useUpdateProjectSettings } from './api';
import { Choice } from './choice';
import { LinkRepoDialog } from './link-repo-dialog';
import { NewStatusDialog } from './new-status-dialog';
import { ESTIMATE_UNITS, SPRINT_WEEKS, START_DAYS, deleteConfirmed, readProjectSettings } from './rules';

const EVENT_LABELS: Record<(typeof DEV_AUTOMATION_EVENTS)[number], string> = {
  onBranchCreated: 'devAutomationOnBranchCreated',
  onPrOpened: 'devAutomationOnPrOpened',
  onPrDrafted: 'devAutomationOnPrDrafted',
  onPrReviewRequested: 'devAutomationOnPrReviewRequested',
  onPrMerged: 'devAutomationOnPrMerged',
  onCommitPushed: 'devAutomationOnCommitPushed',
  onCommitToDefault: 'devAutomationOnCommitToDefault',
  onDeployedToProduction: 'devAutomationOnDeployedToProduction',
};
const DAY_LABELS = { monday: 'Mon', tuesday: 'Tue', wednesday: 'Wed' } as const;

/** The selected project's settings ("/settings"). */
export function ProjectSettingsPage() {
  const t = useTranslations('ProjectSettings');
  const tCommon = useTranslations('common');
  const toast = useToast();
  const router = useRouter();
  const project = useCurrentProject();
  const workspace = useCurrentWorkspace();
  const siblings = useWorkspaceProjects(project?.workspaceId);
  const statuses = useStatusOptions();
  const raw = useProjectSettingsRaw(project?.id);
  const settings = readProjectSettings(raw.data);
  const rename = useRenameProject();
  const update = useUpdateProjectSettings();
  const remove = useDeleteProject();
  const [name, setName] = useState(project?.name ?? '');
  const [addingStatus, setAddingStatus] = useState(false);
  const [linking, setLinking] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [confirmText, setConfirmText] = useState('');
  useEffect(() => setName(project?.name ?? ''), [project?.id, project?.name]);

  if (!project) return <div className="p-6 text-sm text-muted-foreground">{t('noProject')}</div>;
  const fail = (error: Error) => toast(tCommon('actionFailed', { message: error.message }), 'error');
  const change = (key: string, value: unknown) => update.mutate({ projectId: project.id, settings: { [key]: value } }, { onError: fail });
  const changeAutomation = (next: DevAutomation) => {
    const devAutomation: Record<string, unknown> = { enabled: next.enabled };
    for (const event of DEV_AUTOMATION_EVENTS) devAutomation[event] = next[event];
    update.mutate({ projectId: project.id, settings: { devAutomation } }, { onError: fail });
  };
  const automation = settings.devAutomation;
  const statusChoices = (stored: string | null) => {
    const options: { value: string | null; label: string }[] = [{ value: null, label: t('devAutomationNone') }, ...statuses.map((s) => ({ value: s.key, label: s.name }))];
    if (stored !== null && !statuses.some((s) => s.key === stored)) options.push({ value: stored, label: stored });
    return options;
  };
  const trimmed = name.trim();
  // Only a GitHub workspace has a GitHub organization; other providers' repositories get no such link.
  const githubOrg = workspace?.provider === 'github' ? workspace.githubOrg : '';

  return (
    <div data-slot="project-settings-page" className="mx-auto flex w-full max-w-3xl flex-col gap-3 p-6">
      <header>
        <h1 className="text-xl font-semibold">{t('title')}</h1>
        <p className="text-sm text-muted-foreground">{project.name}</p>
      </header>

      <SettingsSectionHeader>{t('generalSection')}</SettingsSectionHeader>
      <SettingsCard>
        <SettingsRow
          label={t('nameLabel')}
          hint={t('nameHint')}
          control={
            <form
              className="flex gap-2"
              onSubmit={(e) => {
                e.preventDefault();
                if (!trimmed || trimmed === project.name) return;
                rename.mutate({ projectId: project.id, name: trimmed }, { onSuccess: () => toast(t('toastRenamed')), onError: fail });
              }}
            >
              <Input aria-label={t('nameLabel')} value={name} onChange={(e) => setName(e.target.value)} className="w-56" />
              <Button type="submit" size="sm" disabled={!trimmed || trimmed === project.name || rename.isPending}>
                {rename.isPending ? t('saving') : t('save')}
              </Button>
            </form>
          }
        />
      </SettingsCard>

      <SettingsSectionHeader>{t('scrumSection')}</SettingsSectionHeader>
      <SettingsCard className="divide-y divide-border">
        <SettingsRow label={t('sprintLength')} control={
          <Choice label={t('sprintLength')} value={settings.sprintWeeks} onChange={(v) => change('sprintWeeks', v)} options={SPRINT_WEEKS.map((n) => ({ value: n, label: t('week', { count: n }) }))} />
        } />
        <SettingsRow label={t('startDay')} control={
          <Choice label={t('startDay')} value={settings.startDay} onChange={(v) => change('startDay', v)} options={START_DAYS.map((d) => ({ value: d, label: t(`day${DAY_LABELS[d]}`) }))} />
        } />
        <SettingsRow label={t('estimateUnit')} control={
          <Choice label={t('estimateUnit')} value={settings.estimateUnit} onChange={(v) => change('estimateUnit', v)} options={ESTIMATE_UNITS.map((u) => ({ value: u, label: t(u) }))} />
        } />
        <SettingsRow label={t('rollover')} control={<Switch aria-label={t('rollover')} checked={settings.rollover} onCheckedChange={(v) => change('rollover', v)} />} />
        <SettingsRow label={t('showVelocity')} control={<Switch aria-label={t('showVelocity')} checked={settings.showVelocity} onCheckedChange={(v) => change('showVelocity', v)} />} />
      </SettingsCard>

      <SettingsSectionHeader>{t('devAutomationSection')}</SettingsSectionHeader>
      <SettingsCard className="divide-y divide-border">
        <SettingsRow label={t('devAutomationEnabled')} hint={t('devAutomationEnabledHint')} control={
          <Switch aria-label={t('devAutomationEnabled')} checked={automation.enabled} disabled={update.isPending} onCheckedChange={(v) => changeAutomation({ ...automation, enabled: v })} />
        } />
        {DEV_AUTOMATION_EVENTS.map((event) => (
          <SettingsRow key={event} label={t(EVENT_LABELS[event])} control={
            <Choice label={t(EVENT_LABELS[event])} value={automation[event]} disabled={!automation.enabled || update.isPending}
              onChange={(v) => changeAutomation({ ...automation, [event]: v })} options={statusChoices(automation[event])} />
          } />
        ))}
      </SettingsCard>
      <p className="text-xs text-muted-foreground">{t('devAutomationFootnote')}</p>

      <SettingsSectionHeader>{t('workflowSection')}</SettingsSectionHeader>
      <SettingsCard className="divide-y divide-border" data-slot="status-list">
        {statuses.map((status) => (
          <div key={status.key} data-slot="status-row" className="flex items-center gap-3 px-4 py-2 text-sm">
            <span className="size-3 rounded-full border-2" style={{ borderColor: status.color, background: status.fill >= 1 ? status.color : 'transparent' }} />
            <span className="flex-1 font-medium">{status.name}</span>
            <span className="font-mono text-xs text-muted-foreground">status:{status.key}</span>
            <span className="text-xs text-muted-foreground">{status.category}</span>
            <span className="size-3 rounded-sm" style={{ background: status.color }} />
          </div>
        ))}
        <button type="button" onClick={() => setAddingStatus(true)} className="flex w-full items-center gap-2 px-4 py-2 text-sm text-primary hover:bg-accent">
          <PlusIcon className="size-4" /> {t('addStatus')}
        </button>
      </SettingsCard>
      <p className="text-xs text-muted-foreground">{t('workflowFootnote')}</p>

      <SettingsSectionHeader>{t('reposSection')}</SettingsSectionHeader>
      <SettingsCard className="divide-y divide-border" data-slot="project-repos">
        {project.repos.map((repo) => (
          <div key={repo.id} className="flex items-center gap-3 px-4 py-2 text-sm">
            <FolderGit2Icon className="size-4 text-muted-foreground" />
            <span className="flex-1">{workspace?.name}/{repo.name}</span>
            <span className="text-xs text-muted-foreground">{t('defaultBranch', { branch: repo.defaultBranch })}</span>
            <span className="rounded px-1.5 text-xs font-medium" style={{ color: repo.isDocs ? '#c084fc' : '#3fb97f' }}>{repo.isDocs ? t('repoTypeDocs') : t('repoTypeIssues')}</span>
            {githubOrg && (
              <a href={`https://github.com/${encodeURIComponent(githubOrg)}/${encodeURIComponent(repo.name)}`} target="_blank" rel="noopener noreferrer" className="flex items-center gap-1 text-xs text-primary hover:underline">
                {t('openGithub')} <ExternalLinkIcon className="size-3" />
              </a>
            )}
          </div>
        ))}
        <button type="button" onClick={() => setLinking(true)} className="flex w-full items-center gap-2 px-4 py-2 text-sm text-primary hover:bg-accent">
          <PlusIcon className="size-4" /> {t('linkRepo')}
        </button>
      </SettingsCard>
      <p className="text-xs text-muted-foreground">{t('reposFootnote')}</p>

      {extensions().projectSettingsSections.map(({ id, value: Section }) => <Section key={id} />)}

      <SettingsSectionHeader>{t('dangerSection')}</SettingsSectionHeader>
      <SettingsCard className="border-destructive/40">
        <SettingsRow label={t('deleteProject')} hint={t('deleteProjectHint')} control={
          <Button variant="destructive" size="sm" onClick={() => setDeleting(true)}>{t('deleteProject')}</Button>
        } />
      </SettingsCard>

      <NewStatusDialog open={addingStatus} onOpenChange={setAddingStatus} projectId={project.id} statusCount={statuses.length} />
      {workspace && <LinkRepoDialog open={linking} onOpenChange={setLinking} projectId={project.id} workspaceId={workspace.id} workspaceName={workspace.name} />}
      <FormDialog
        open={deleting}
        onOpenChange={(next) => {
          setDeleting(next);
          if (!next) setConfirmText('');
        }}
        width={440}
        title={t('deleteConfirmTitle')}
        subtitle={t('deleteConfirmSubtitle', { name: project.name })}
        submitLabel={t('deleteConfirmCta')}
        submitVariant="destructive"
        submitDisabled={!deleteConfirmed(confirmText, project.name)}
        busy={remove.isPending}
        busyLabel={t('deleting')}
        onSubmit={() =>
          remove.mutate(project.id, {
            onSuccess: () => {
              toast(t('toastDeleted'));
              const next = siblings.find((p) => p.id !== project.id);
              workNavStore.getState().setProject(next?.id ?? '');
              setDeleting(false);
              setConfirmText('');
              router.push('/');
            },
            onError: fail,
          })
        }
      >
        <div className="flex flex-col gap-2">
          <p className="text-sm">{t('deleteConfirmBody')}</p>
          <Label htmlFor="delete-confirm">{t('deleteConfirmMatch', { name: project.name })}</Label>
          <Input id="delete-confirm" value={confirmText} placeholder={t('deleteConfirmPlaceholder')} onChange={(e) => setConfirmText(e.target.value)} />
        </div>
      </FormDialog>
    </div>
  );
}
