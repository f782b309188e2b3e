import { useQuery } from '@tanstack/react-query';
import { AlertTriangleIcon, CheckCircle2Icon, ExternalLinkIcon, FolderGit2Icon, PauseCircleIcon, RefreshCwIcon, Trash2Icon, UserPlusIcon } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { useTranslations } from 'use-intl';
import { useCurrentWorkspace } from '../context/hooks';
import { useRemoveFromWorkspace, useSetWorkspaceRole } from '../members/api';
import { InvitationList } from '../members/invitation-list';
import { WorkspaceInviteDialog } from '../members/invite-dialog';
import { LeaveWorkspaceDialog } from '../members/leave-workspace-dialog';
import type { WireRole } from '../members/rules';
import { PROVIDER_NAMES, providerAppConfig, type ProviderId } from '../providers/config';
import { RepoStep } from '../providers/provider-connect-flow';
import { Choice } from '../projects/choice';
import { Button } from '../ui/button';
import { cn } from '../ui/cn';
import { FormDialog } from '../ui/form-dialog';
import { SettingsCard, SettingsRow, SettingsSectionHeader } from '../ui/settings';
import { Skeleton } from '../ui/skeleton';
import { useToast } from '../ui/toast';
import { colorForId } from '../work/colors';
import { useProviderConnections, useWorkspaceMembers, useWorkspaceRepos } from '../work/hooks';
import { workKeys } from '../work/keys';
import { useIsAuthenticated, useSessionUser, workClient } from '../work/session';
import { assignableRoles, connectionLevel, githubErrorText, isManageableRow, missingCount, workspaceKind, type GithubStatus } from './rules';

const APP_SLUG = /^[a-z0-9][a-z0-9-]{0,99}$/;

/** The repository picker of the provider connect flow, in a dialog of its own. */
export function AddRepositoriesDialog({ workspaceId, provider, open, onOpenChange }: { workspaceId: string; provider: string; open: boolean; onOpenChange(open: boolean): void }) {
  const t = useTranslations('WorkspaceSettings');
  return (
    <FormDialog open={open} onOpenChange={onOpenChange} width={480} title={t('addReposTitle')} subtitle={t('addReposSubtitle', { provider: PROVIDER_NAMES[provider as ProviderId] ?? provider })}>
      {open && <RepoStep workspaceId={workspaceId} onDone={() => onOpenChange(false)} />}
    </FormDialog>
  );
}

function useGithubStatus(workspaceId: string | undefined, enabled: boolean) {
  const signedIn = useIsAuthenticated();
  return useQuery({
    queryKey: workKeys.workspaceGithubStatus(workspaceId ?? ''),
    queryFn: async () => {
      const { data, error } = await workClient().functions.invoke('workspace', { body: { action: 'github_status', workspaceId } });
      if (error) {
        const context = (error as { context?: Response }).context;
        const body = context && typeof context.json === 'function' ? await context.clone().json().catch(() => null) : null;
        throw new Error((body as { error?: string } | null)?.error ?? error.message);
      }
      return (data as { status: GithubStatus }).status;
    },
    enabled: signedIn && !!workspaceId && enabled,
    staleTime: 30_000,
    retry: false,
  });
}

function GithubCard({ workspaceId }: { workspaceId: string }) {
  const t = useTranslations('WorkspaceSettings');
  const query = useGithubStatus(workspaceId, true);
  const recheck = (
    <Button variant="outline" size="sm" disabled={query.isFetching} onClick={() => void query.refetch()}>
      <RefreshCwIcon className={cn('size-3.5', query.isFetching && 'animate-spin')} />
      {query.isFetching ? t('githubRechecking') : t('githubRecheck')}
    </Button>
  );
  if (query.isLoading) return <SettingsCard className="px-4 py-3 text-sm text-muted-foreground">{t('githubLoading')}</SettingsCard>;
  const status = query.data;
  if (!status) {
    const text = githubErrorText(query.error?.message);
    return (
      <SettingsCard data-slot="github-error" className="flex items-center justify-between gap-3 px-4 py-3 text-sm">
        <span>{'key' in text ? t(text.key) : text.message}</span>
        {recheck}
      </SettingsCard>
    );
  }
  const level = connectionLevel(status);
  const icon: Record<typeof level, ReactNode> = {
    ok: <CheckCircle2Icon className="size-5 text-primary" />,
    warn: <AlertTriangleIcon className="size-5 text-warning" />,
    suspended: <PauseCircleIcon className="size-5 text-destructive" />,
  };
  const headline = { ok: 'connectedUpToDate', warn: 'reauthRequired', suspended: 'suspended' } as const;
  const accountType = status.accountType === 'Organization' ? t('githubAccountTypeOrg') : status.accountType === 'User' ? t('githubAccountTypeUser') : status.accountType;
  const slug = providerAppConfig.githubAppSlug;
  return (
    <SettingsCard data-slot="github-status" data-level={level} className="flex flex-col gap-3 px-4 py-3 text-sm">
      <div className="flex items-center gap-2">
        {icon[level]}
        <span className="flex-1 font-medium">{t(headline[level])}</span>
        {recheck}
      </div>
      <div>{t('githubAccountLine', { account: status.account, type: accountType })}</div>
      <div className="flex items-center justify-between gap-3">
        <div>
          <div>{status.repositorySelection === 'all' ? t('githubRepoSelectionAll') : t('githubRepoSelectionSelected')}</div>
          <div className="text-xs text-muted-foreground">{status.repositorySelection === 'all' ? t('githubRepoSelectionAllHint') : t('githubRepoSelectionSelectedHint')}</div>
        </div>
        <a href={status.manageUrl} target="_blank" rel="noopener noreferrer" className="text-xs text-primary hover:underline">{t('githubManage')}</a>
      </div>
      {!status.diff.upToDate && (
        <div className="flex flex-col gap-2 rounded-md border border-warning/40 bg-warning/10 px-3 py-2">
          <div className="font-medium">{t('githubMissingTitle', { count: missingCount(status) })}</div>
          {status.diff.missingPermissions.length > 0 && (
            <div>
              <div className="text-xs text-muted-foreground">{t('githubMissingPermissions')}</div>
              <ul className="list-disc pl-5">
                {status.diff.missingPermissions.map((p) => (
                  <li key={p.permission}>
                    {p.permission}: {t('githubPermissionRequired', { level: p.required })}, {p.current ? t('githubPermissionCurrent', { level: p.current }) : t('githubPermissionNotGranted')}
                  </li>
                ))}
              </ul>
            </div>
          )}
          {status.diff.missingEvents.length > 0 && <div><span className="text-xs text-muted-foreground">{t('githubMissingEvents')}</span> {status.diff.missingEvents.join(', ')}</div>}
          <a href={status.reviewPermissionsUrl} target="_blank" rel="noopener noreferrer" className="self-start rounded-md bg-primary px-3 py-1 text-primary-foreground">{t('githubReviewApprove')}</a>
        </div>
      )}
      <div className="flex items-center justify-between text-xs text-muted-foreground">
        {APP_SLUG.test(slug) ? (
          <a href={`https://github.com/apps/${slug}/installations/new`} target="_blank" rel="noopener noreferrer" className="text-primary hover:underline">{t('githubReconnect')}</a>
        ) : <span />}
        <span>{t('githubInstallationId', { id: status.installationExternalId })}</span>
      </div>
    </SettingsCard>
  );
}

function ProviderCard({ workspaceId, provider, connectionId }: { workspaceId: string; provider: string; connectionId: string | null }) {
  const t = useTranslations('WorkspaceSettings');
  const { connections, isFetched } = useProviderConnections();
  const [adding, setAdding] = useState(false);
  const mine = connections.find((c) => c.id === connectionId);
  const name = PROVIDER_NAMES[provider as ProviderId] ?? provider;
  return (
    <SettingsCard data-slot="provider-status" className="flex items-center gap-3 px-4 py-3 text-sm">
      <FolderGit2Icon className="size-5" />
      <div className="flex-1">
        <div className="font-medium">{name}</div>
        {!isFetched ? <Skeleton className="h-3 w-32" /> : (
          <div className="text-xs text-muted-foreground">{mine ? t('providerConnectedAs', { login: mine.login ?? '' }) : t('providerConnectionManaged')}</div>
        )}
      </div>
      <Button size="sm" variant="outline" onClick={() => setAdding(true)}>{t('addReposCta')}</Button>
      <AddRepositoriesDialog workspaceId={workspaceId} provider={provider} open={adding} onOpenChange={setAdding} />
    </SettingsCard>
  );
}

function MembersCard({ workspaceId }: { workspaceId: string }) {
  const t = useTranslations('WorkspaceSettings');
  const tCommon = useTranslations('common');
  const toast = useToast();
  const user = useSessionUser();
  const { list: members } = useWorkspaceMembers(workspaceId);
  const setRole = useSetWorkspaceRole(workspaceId);
  const remove = useRemoveFromWorkspace(workspaceId);
  const [pending, setPending] = useState<string | null>(null);
  const [inviting, setInviting] = useState(false);
  const mine = members.find((m) => m.userId === user?.id)?.role;
  const manager = mine === 'owner' || mine === 'admin';
  const fail = (error: Error) => toast(tCommon('actionFailed', { message: error.message }), 'error');
  const done = () => setPending(null);
  return (
    <>
      <SettingsCard className="divide-y divide-border" data-slot="workspace-members">
        {members.length === 0 && <div className="px-4 py-3 text-sm text-muted-foreground">{t('membersEmpty')}</div>}
        {members.map((member) => {
          const roles = assignableRoles(members, user?.id);
          const name = String(member.displayName || member.accountName || '');
          const manageable = isManageableRow(member, members, user?.id);
          const busy = pending === member.userId;
          return (
            <div key={member.userId} data-member-user-id={member.userId} className="flex items-center gap-3 px-4 py-2 text-sm">
              <span className="inline-flex size-7 items-center justify-center rounded-full text-xs font-semibold text-white" style={{ background: colorForId(member.userId) }}>
                {name.charAt(0).toUpperCase()}
              </span>
              <div className="min-w-0 flex-1">
                <div className="flex items-center gap-2">
                  <span className="truncate font-medium">{name}</span>
                  {member.userId === user?.id && <span className="rounded bg-muted px-1.5 text-[10px]">{t('membersYouBadge')}</span>}
                </div>
                <div className="truncate text-xs text-muted-foreground">
                  {member.githubLogin ? `@${String(member.githubLogin)} · ` : ''}@{String(member.accountName ?? '')}
                </div>
              </div>
              {manageable ? (
                <>
                  <Choice<WireRole>
                    label={t('membersRoleSelectLabel')}
                    value={member.role as WireRole}
                    disabled={busy}
                    options={roles.map((role) => ({ value: role, label: t(`role_${role}`) }))}
                    onChange={(role) => {
                      setPending(member.userId);
                      setRole.mutate({ targetUserId: member.userId, role }, { onSuccess: () => toast(t('membersRoleUpdated')), onError: fail, onSettled: done });
                    }}
                  />
                  <Button variant="ghost" size="icon" aria-label={t('membersRemoveLabel')} disabled={busy} onClick={() => {
                    setPending(member.userId);
                    remove.mutate(member.userId, { onSuccess: () => toast(t('membersRemoved')), onError: fail, onSettled: done });
                  }}>
                    <Trash2Icon className="size-4" />
                  </Button>
                </>
              ) : (
                <span data-slot="member-role" className="text-xs text-muted-foreground">{t(`role_${member.role}`)}</span>
              )}
            </div>
          );
        })}
        {manager && (
          <button type="button" onClick={() => setInviting(true)} className="flex w-full items-center gap-2 px-4 py-2 text-sm text-primary hover:bg-accent">
            <UserPlusIcon className="size-4" /> {t('membersInvite')}
          </button>
        )}
      </SettingsCard>
      <p className="text-xs text-muted-foreground">{t('membersNote')}</p>
      {manager && <InvitationList scope="workspace" scopeId={workspaceId} />}
      <WorkspaceInviteDialog open={inviting} onOpenChange={setInviting} workspaceId={workspaceId} />
    </>
  );
}

/** What the workspace is, its provider connection, members, repositories and the way out ("/workspace-settings"). */
export function WorkspaceSettingsPage({ iconSlot }: { iconSlot?: ReactNode }) {
  const t = useTranslations('WorkspaceSettings');
  const workspace = useCurrentWorkspace();
  const repos = useWorkspaceRepos(workspace?.id);
  const [leaving, setLeaving] = useState(false);
  // The kind is what the provider says about the account the workspace belongs to; unknown, it is not shown.
  const kind = workspaceKind(useGithubStatus(workspace?.id, workspace?.provider === 'github').data);
  if (!workspace) return null;
  const github = workspace.provider === 'github';
  const providerName = PROVIDER_NAMES[workspace.provider as ProviderId] ?? workspace.provider;
  return (
    <div data-slot="workspace-settings-page" className="mx-auto flex w-full max-w-3xl flex-col gap-3 p-6">
      <header>
        <h1 className="text-xl font-semibold">{t('title')}</h1>
        <p className="text-sm text-muted-foreground">{workspace.name}</p>
      </header>

      <SettingsSectionHeader>{t('generalSection')}</SettingsSectionHeader>
      <SettingsCard className="divide-y divide-border">
        {iconSlot && <SettingsRow label={t('iconLabel')} hint={t('iconHint')} control={iconSlot} />}
        <SettingsRow label={t('nameLabel')} hint={t('nameHint')} control={<span className="text-sm">{workspace.name}</span>} />
        {github && workspace.githubOrg ? (
          <SettingsRow label={t('githubOrgLabel')} control={
            <a href={`https://github.com/${encodeURIComponent(workspace.githubOrg)}`} target="_blank" rel="noopener noreferrer" className="flex items-center gap-1 text-sm text-primary hover:underline">
              @{workspace.githubOrg} <ExternalLinkIcon className="size-3" />
            </a>
          } />
        ) : (
          <SettingsRow label={t('providerOrgLabel', { provider: providerName })} control={<span className="text-sm">{workspace.name}</span>} />
        )}
        {kind && <SettingsRow label={t('kindLabel')} control={<span className="text-sm">{kind === 'org' ? t('kindOrg') : t('kindPersonal')}</span>} />}
        <SettingsRow label={t('planLabel')} control={<span className="text-sm capitalize">{workspace.plan}</span>} />
      </SettingsCard>

      <SettingsSectionHeader>{github ? t('githubSection') : t('providerSection', { provider: providerName })}</SettingsSectionHeader>
      {github ? <GithubCard workspaceId={workspace.id} /> : <ProviderCard workspaceId={workspace.id} provider={workspace.provider} connectionId={workspace.providerConnectionId} />}
      <p className="text-xs text-muted-foreground">{github ? t('githubFootnote') : t('providerFootnote', { provider: providerName })}</p>

      <SettingsSectionHeader>{t('membersSection')}</SettingsSectionHeader>
      <MembersCard workspaceId={workspace.id} />

      <SettingsSectionHeader>{t('reposSection')}</SettingsSectionHeader>
      <SettingsCard className="divide-y divide-border" data-slot="workspace-repos">
        {repos.length === 0 && <div className="px-4 py-3 text-sm text-muted-foreground">{t('reposEmpty')}</div>}
        {repos.map((repo) => (
          <div key={repo.id} className="flex items-center gap-3 px-4 py-2 text-sm">
            <FolderGit2Icon className="size-4 text-muted-foreground" />
            <span className="flex-1">{workspace.githubOrg || workspace.name}/{repo.name}</span>
            <span className="text-xs text-muted-foreground">{t('defaultBranch', { branch: repo.defaultBranch })}</span>
            <span className="text-xs font-medium" style={{ color: repo.isDocs ? '#c084fc' : '#3fb97f' }}>{repo.isDocs ? t('repoTypeDocs') : t('repoTypeIssues')}</span>
            {github && workspace.githubOrg && (
              <a href={`https://github.com/${encodeURIComponent(workspace.githubOrg)}/${encodeURIComponent(repo.name)}`} target="_blank" rel="noopener noreferrer" className="text-xs text-primary hover:underline">{t('openGithub')}</a>
            )}
          </div>
        ))}
      </SettingsCard>
      <p className="text-xs text-muted-foreground">{t('reposFootnote')}</p>

      {!workspace.external && (
        <>
          <SettingsSectionHeader>{t('dangerSection')}</SettingsSectionHeader>
          <SettingsCard className="border-destructive/40">
            <SettingsRow label={t('leaveLabel')} hint={t('leaveHint')} control={<Button variant="destructive" size="sm" onClick={() => setLeaving(true)}>{t('leaveCta')}</Button>} />
          </SettingsCard>
          <LeaveWorkspaceDialog open={leaving} onOpenChange={setLeaving} workspace={workspace} />
        </>
      )}
    </div>
  );
}
