import { useQueryClient } from '@tanstack/react-query';
import { ChevronDownIcon, ChevronRightIcon, PlusIcon } from 'lucide-react';
import { useEffect, useState, type ReactNode } from 'react';
import { useTranslations } from 'use-intl';
import { AccountMenu } from '../accounts/account-menu';
import { useSignOut } from '../auth/auth-actions';
import { useCurrentProject, useCurrentWorkspace, useWorkNavSync } from '../context/hooks';
import { workNavStore } from '../context/work-nav-store';
import { extensions, type BadgeValue } from '../extensions/registry';
import {
  CountBadge,
  MountAll,
  useMyWorkBadge,
  useProjectIssuesBadge,
  useProjectMessagesBadge,
  useWorkspaceNotificationsBadge,
} from '../extensions/slots';
import { Link, usePathname, useRouter } from '../router/nav-adapter';
import { cn } from '../ui/cn';
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from '../ui/menus';
import { useToast } from '../ui/toast';
import { UserAvatar } from '../ui/user-avatar';

import { prefetchForRoute, useCurrentMember, useProjectsQuery, useWorkspaceProjects, useWorkspacesLoading } from '../work/hooks';
import type { Project, Workspace } from '../work/records';
import { LeaveWorkspaceDialog } from '../members/leave-workspace-dialog';
import { NewProjectDialog } from '../projects/new-project-dialog';
import { workClient, useSessionUser } from '../work/session';
import { openContactForm } from './contact';
import { isLinkActive, isMyWorkActive } from './rules';
import { useWorkspaceSubtitle } from './workspace-tile';
import { QuickOpen } from '../quick-open/quick-open';

// What hovering or focusing a link warms in the cache.
const PREFETCH: Record<string, readonly string[]> = {
  '/issues': ['issues', 'statusOptions', 'members'],
  '/board': ['issues', 'statusOptions', 'members', 'sprints'],
  '/sprints': ['sprints', 'issues', 'statusOptions', 'members'],
  '/notifications': ['notifications'],
};

function usePrefetch(target: string) {
  const queryClient = useQueryClient();
  const loaders = PREFETCH[target];
  return loaders ? () => void prefetchForRoute(queryClient, workClient(), loaders) : undefined;
}

function NavLink({
  href,
  active,
  children,
  indent = false,
  badge = null,
  capped = false,
}: {
  href: string;
  active: boolean;
  children: ReactNode;
  indent?: boolean;
  badge?: BadgeValue;
  capped?: boolean;
}) {
  const prefetch = usePrefetch(href);
  return (
    <Link
      href={href}
      aria-current={active ? 'page' : undefined}
      onPointerEnter={prefetch}
      onFocus={prefetch}
      className={cn(
        'flex h-8 items-center gap-2 rounded-md px-2 text-sm text-muted-foreground hover:bg-sidebar-accent hover:text-foreground',
        indent && 'pl-8',
        active && 'bg-sidebar-accent font-medium text-foreground',
      )}
    >
      {children}
      <CountBadge value={badge} capped={capped} className="ml-auto" />
    </Link>
  );
}

function Section({ sectionKey, title, links }: { sectionKey: string; title: string; links: ReadonlyArray<readonly [string, string]> }) {
  const path = usePathname();
  const stored = workNavStore((state) => state.sectionOpen[sectionKey]);
  const open = stored ?? links.some(([href]) => isLinkActive(path, href));
  return (
    <div data-section={sectionKey}>
      <button
        type="button"
        aria-expanded={open}
        onClick={() => workNavStore.getState().setSectionOpen(sectionKey, !open)}
        className="flex h-7 w-full items-center gap-1 pl-8 text-xs font-medium tracking-wide text-faint uppercase hover:text-foreground"
      >
        {open ? <ChevronDownIcon className="size-3" /> : <ChevronRightIcon className="size-3" />}
        {title}
      </button>
      {open &&
        links.map(([href, label]) => (
          <NavLink key={href} href={href} active={isLinkActive(path, href)} indent>
            {label}
          </NavLink>
        ))}
    </div>
  );
}

function ProjectEntry({ project, selected, expanded, guest, onToggle }: { project: Project; selected: boolean; expanded: boolean; guest: boolean; onToggle(): void }) {
  const t = useTranslations('Shell');
  const path = usePathname();
  const { push } = useRouter();
  const openIssues = useProjectIssuesBadge(project.id);
  const unreadMessages = useProjectMessagesBadge(project.id);
  const link = (href: string, label: string, badge: BadgeValue = null, capped = false) => (
    <NavLink key={href} href={href} active={isLinkActive(path, href)} indent badge={badge} capped={capped}>
      {label}
    </NavLink>
  );
  return (
    <li data-project-id={project.id} data-selected={selected || undefined}>
      <div className={cn('flex h-8 items-center gap-1 rounded-md pr-2', selected && 'text-foreground')}>
        <button
          type="button"
          aria-expanded={expanded}
          aria-label={t('toggleProject', { name: project.name })}
          onClick={onToggle}
          className="flex size-6 items-center justify-center text-faint hover:text-foreground"
        >
          {expanded ? <ChevronDownIcon className="size-3.5" /> : <ChevronRightIcon className="size-3.5" />}
        </button>
        <button
          type="button"
          onClick={() => {
            workNavStore.getState().setProject(project.id);
            push('/project');
          }}
          className="flex min-w-0 flex-1 items-center gap-2 text-left text-sm"
        >
          <span aria-hidden className="size-2.5 shrink-0 rounded-sm" style={{ background: project.color }} />
          <span className="truncate font-medium">{project.name}</span>
          <span className="ml-auto text-xs text-faint">{project.key}</span>
        </button>
      </div>
      {expanded && (
        <div className="pb-1">
          {link('/issues', t('navIssues'), openIssues)}
          {link('/board', t('navBoard'))}
          {link('/docs', t('navDocs'))}
          {link('/meetings', t('navMeetings'))}
          {link('/messages', t('navMessages'), unreadMessages, true)}
          {!guest && link('/agents', t('navAgents'))}
          {!guest && link('/settings', t('navSettings'))}
          <Section
            sectionKey="plan"
            title={t('navSectionPlan')}
            links={[
              ['/sprints', t('navSprints')],
              ['/roadmap', t('navRoadmap')],
              ['/releases', t('navReleases')],
            ]}
          />
          {!guest && (
            <Section
              sectionKey="manage"
              title={t('navSectionManage')}
              links={[
                ['/security', t('navSecurity')],
                ['/members', t('navMembers')],
              ]}
            />
          )}
        </div>
      )}
    </li>
  );
}

/**
 * The entries of the account menus: account settings, optionally the agent
 * connections and the contact form, the accounts on this device, then sign-out.
 */
export function AccountMenuItems({ withConnections, withContact }: { withConnections: boolean; withContact: boolean }) {
  const t = useTranslations('Shell');
  const tAuth = useTranslations('Auth');
  const tCommon = useTranslations('common');
  const { push } = useRouter();
  const { error: signOutError, signOut } = useSignOut();
  const showToast = useToast();
  useEffect(() => {
    if (signOutError) showToast(tCommon('actionFailed', { message: signOutError }), 'error');
  }, [signOutError, showToast, tCommon]);
  return (
    <>
      <DropdownMenuItem onSelect={() => push('/account')}>{t('navAccountSettings')}</DropdownMenuItem>
      {withConnections && <DropdownMenuItem onSelect={() => push('/connections')}>{t('connectAgents')}</DropdownMenuItem>}
      {withContact && <DropdownMenuItem onSelect={() => void openContactForm()}>{t('contactUs')}</DropdownMenuItem>}
      <AccountMenu />
      <DropdownMenuItem variant="destructive" onSelect={() => void signOut()}>
        {tAuth('signOut')}
      </DropdownMenuItem>
    </>
  );
}

/** The current member with the account menu. */
function SidebarFooter() {
  const t = useTranslations('Shell');
  const member = useCurrentMember();
  const user = useSessionUser();
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <button
          type="button"
          aria-label={t('accountMenu')}
          className="flex w-full items-center gap-2 border-t border-border p-3 text-left hover:bg-sidebar-accent"
        >
          <UserAvatar user={member} size={28} />
          <span className="min-w-0">
            <span data-slot="member-name" className="block truncate text-sm font-medium">
              {member?.name}
            </span>
            <span data-slot="member-email" className="block truncate text-xs text-muted-foreground">
              {user?.email}
            </span>
          </span>
        </button>
      </DropdownMenuTrigger>
      <DropdownMenuContent side="top" align="start" className="w-56">
        <AccountMenuItems withConnections withContact />
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

/** The project sidebar: workspace, top links, projects and the account footer. */
export function Sidebar({ variant = 'wide' }: { variant?: 'wide' | 'sheet' }) {
  return variant === 'wide' ? <WideSidebar /> : <SidebarBody />;
}

function WideSidebar() {
  useWorkNavSync();
  return (
    <aside data-slot="sidebar" className="hidden w-[250px] shrink-0 flex-col border-r border-border bg-sidebar lg:flex">
      <SidebarBody />
    </aside>
  );
}

/** The workspace name of a member's workspace, opening its menu (leaving it). */
function WorkspaceMenu({ workspace }: { workspace: Workspace }) {
  const t = useTranslations('Shell');
  const [leaving, setLeaving] = useState(false);
  return (
    <>
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <button type="button" data-slot="workspace-name" aria-label={t('workspaceMenu')} className="flex min-w-0 items-center gap-1 text-sm font-semibold">
            <span className="truncate">{workspace.name}</span>
            <ChevronDownIcon className="size-3.5 shrink-0 text-muted-foreground" />
          </button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="start">
          <DropdownMenuItem variant="destructive" onSelect={() => setLeaving(true)}>
            {t('leaveWorkspace')}
          </DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
      <LeaveWorkspaceDialog open={leaving} onOpenChange={setLeaving} workspace={workspace} />
    </>
  );
}

function SidebarBody() {
  const t = useTranslations('Shell');
  const path = usePathname();
  const workspace = useCurrentWorkspace();
  const current = useCurrentProject();
  const tCommon = useTranslations('common');
  const projects = useWorkspaceProjects(workspace?.id);
  const projectsLoaded = useProjectsQuery().loaded;
  const guest = workspace?.external === true;
  const subtitle = useWorkspaceSubtitle();
  const loading = useWorkspacesLoading();
  const assigned = useMyWorkBadge();
  const unreadNotifications = useWorkspaceNotificationsBadge(workspace?.id);
  // Projects the user folded; the selected one is open unless folded.
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(new Set());
  const [creating, setCreating] = useState(false);

  const toggle = (project: Project) => {
    if (project.id !== current?.id) {
      workNavStore.getState().setProject(project.id);
      setCollapsed((prev) => new Set([...prev].filter((id) => id !== project.id)));
      return;
    }
    setCollapsed((prev) => {
      const next = new Set(prev);
      if (next.has(project.id)) next.delete(project.id);
      else next.add(project.id);
      return next;
    });
  };

  return (
    <div className="flex h-full min-h-0 flex-col">
      <div className="border-b border-border px-3 py-3">
        <div className="flex items-center gap-2">
          {(!workspace || guest) && (
            <span data-slot="workspace-name" className="truncate text-sm font-semibold">
              {workspace?.name ?? (loading ? '' : t('noWorkspace'))}
            </span>
          )}
          {guest && <span className="rounded bg-warning/20 px-1.5 text-[10px] font-semibold text-warning uppercase">{t('guestBadge')}</span>}
          {workspace && !guest && <WorkspaceMenu workspace={workspace} />}
        </div>
        <div className="truncate text-xs text-muted-foreground">{subtitle(workspace)}</div>
      </div>
      <QuickOpen variant="sidebar" />
      <nav className="min-h-0 flex-1 overflow-y-auto p-2">
        <NavLink href="/" active={isMyWorkActive(path)} badge={assigned}>
          {t('navMyWork')}
        </NavLink>
        <NavLink href="/notifications" active={isLinkActive(path, '/notifications')} badge={unreadNotifications} capped>
          {t('navInbox')}
        </NavLink>
        <NavLink href="/views" active={isLinkActive(path, '/views')}>
          {t('navSavedViews')}
        </NavLink>
        {!guest && (
          <>
            <NavLink href="/workspace-settings" active={isLinkActive(path, '/workspace-settings')}>
              {t('navWorkspaceSettings')}
            </NavLink>
            <NavLink href="/billing" active={isLinkActive(path, '/billing')}>
              {t('navBilling')}
            </NavLink>
          </>
        )}
        <div className="mt-4 mb-1 flex h-6 items-center px-2 text-xs font-medium tracking-wide text-faint uppercase">
          {t('projectsSection')}
          {workspace && !guest && (
            <button
              type="button"
              data-slot="new-project"
              aria-label={t('newProject')}
              title={t('newProject')}
              onClick={() => setCreating(true)}
              className="ml-auto flex size-5 items-center justify-center rounded text-muted-foreground hover:bg-accent hover:text-foreground"
            >
              <PlusIcon className="size-3.5" />
            </button>
          )}
        </div>
        <NewProjectDialog open={creating} onOpenChange={setCreating} />
        {projects.length === 0 ? (
          <p className="px-2 text-xs text-muted-foreground">{projectsLoaded ? t('projectsEmpty') : tCommon('loading')}</p>
        ) : (
          <ul data-slot="project-list">
            {projects.map((project) => (
              <ProjectEntry
                key={project.id}
                project={project}
                selected={project.id === current?.id}
                expanded={project.id === current?.id && !collapsed.has(project.id)}
                guest={guest}
                onToggle={() => toggle(project)}
              />
            ))}
          </ul>
        )}
        <MountAll entries={extensions().sidebarSections} />
      </nav>
      <SidebarFooter />
    </div>
  );
}
