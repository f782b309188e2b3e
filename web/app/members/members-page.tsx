import { ChevronDownIcon } from 'lucide-react';
import { useQueryClient } from '@tanstack/react-query';
import { useTranslations } from 'use-intl';
import { useCurrentProject } from '../context/hooks';
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from '../ui/menus';
import { Skeleton } from '../ui/skeleton';
import { useToast } from '../ui/toast';
import { UserAvatar } from '../ui/user-avatar';
import { useMemberDirectory, useProjectMembers } from '../work/hooks';
import { workKeys } from '../work/keys';
import type { Member, MemberRole } from '../work/records';
import { useSessionUser } from '../work/session';
import { useSetProjectRole } from './api';
import { InvitationList } from './invitation-list';
import { MENU_ROLES } from './rules';

const DEFAULT_AVATAR_COLOR = '#8b95a3';

function RoleMenu({ member, projectId }: { member: Member; projectId: string }) {
  const t = useTranslations('Members');
  const tCommon = useTranslations('common');
  const toast = useToast();
  const setRole = useSetProjectRole();
  const role = member.role ?? 'Member';
  const choose = (next: MemberRole) => {
    if (next === role || !member.userId) return;
    setRole.mutate(
      { projectId, targetUserId: member.userId, role: next },
      { onError: (error) => toast(tCommon('actionFailed', { message: error.message }), 'error') },
    );
  };
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild disabled={!member.userId}>
        <button type="button" data-slot="role-menu" className="flex items-center gap-1 rounded-md border border-border px-2 py-1 text-xs hover:bg-accent disabled:opacity-60">
          {t(`role${role}`)}
          <ChevronDownIcon className="size-3" />
        </button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end">
        {MENU_ROLES.map((option) => (
          <DropdownMenuItem key={option} onSelect={() => choose(option)}>
            {t(`role${option}`)}
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

/** The selected project's members with their roles, and its pending invitations for owners and admins. */
export function MembersPage() {
  const t = useTranslations('Members');
  const project = useCurrentProject();
  const members = useProjectMembers(project?.id);
  const directory = useMemberDirectory();
  const user = useSessionUser();
  const queryClient = useQueryClient();
  const loading = members.length === 0 && queryClient.getQueryState(workKeys.members())?.status === 'pending';
  const known = new Map(directory.map((entry) => [entry.userId, entry]));
  const mine = members.find((member) => member.userId === user?.id)?.role;
  const manages = mine === 'Owner' || mine === 'Admin';

  return (
    <div data-slot="members-page" className="mx-auto flex w-full max-w-3xl flex-col gap-6 p-6">
      <header className="flex flex-col gap-1">
        <h1 className="text-xl font-semibold">{t('title')}</h1>
        <p className="text-sm text-muted-foreground">{t('description')}</p>
      </header>
      <ul data-slot="members-list" className="divide-y divide-border rounded-lg border border-border bg-card">
        {loading
          ? Array.from({ length: 4 }, (_, i) => (
              <li key={i} className="flex items-center gap-3 px-4 py-3">
                <Skeleton className="size-8 rounded-full" />
                <Skeleton className="h-4 w-40" />
              </li>
            ))
          : members.map((member) => {
              const entry = known.get(member.userId);
              return (
                <li key={`${member.userId}:${member.id}`} data-member-user-id={member.userId} className="flex items-center gap-3 px-4 py-3">
                  <UserAvatar user={{ ...member, color: entry?.color ?? DEFAULT_AVATAR_COLOR }} size={32} />
                  <span className="min-w-0 flex-1">
                    <span className="block truncate text-sm font-medium">{member.name}</span>
                    <span className="block truncate text-xs text-muted-foreground">@{member.accountName}</span>
                  </span>
                  {project && <RoleMenu member={member} projectId={project.id} />}
                </li>
              );
            })}
      </ul>
      {manages && <InvitationList scope="project" scopeId={project?.id} />}
      <p className="text-xs text-muted-foreground">{t('footnote')}</p>
    </div>
  );
}
