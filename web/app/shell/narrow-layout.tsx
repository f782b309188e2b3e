import * as PopoverPrimitive from '@radix-ui/react-popover';
import { CheckIcon, HomeIcon, PlusIcon, InboxIcon, LayoutListIcon, MenuIcon, ColumnsIcon, FileTextIcon, LayersIcon } from 'lucide-react';
import { useEffect, useRef, useState, type ComponentProps } from 'react';
import { useTranslations } from 'use-intl';
import { useCurrentProject, useCurrentWorkspace } from '../context/hooks';
import { extensions } from '../extensions/registry';
import { MountAll, WorkspaceNotificationBadge } from '../extensions/slots';
import { workNavStore } from '../context/work-nav-store';
import { NewWorkspaceDialog } from '../providers/new-workspace-dialog';
import { usePathname, useRouter } from '../router/nav-adapter';
import { cn } from '../ui/cn';
import { DropdownMenu, DropdownMenuContent, DropdownMenuTrigger, Popover, PopoverContent } from '../ui/menus';
import { Sheet, SheetContent, SheetTitle } from '../ui/sheet';
import { UserAvatar } from '../ui/user-avatar';
import { useCurrentMember, useWorkspaceProjects, useWorkspaces } from '../work/hooks';
import type { SwitcherWorkspace } from '../accounts/switcher';
import { ADD_ACTION_LABELS, AddActionButton } from './add-action';
import { AccountMenuItems, Sidebar } from './sidebar';
import { floatingAddAction, isLinkActive, isProjectPath } from './rules';
import { useWorkspaceSubtitle, WorkspaceTile } from './workspace-tile';
import { QuickOpen } from '../quick-open/quick-open';

/** The narrow layout's top bar: the workspace (opening the switcher) and the account menu. */
export function WorkspaceHeader({
  workspaces,
  onSelect,
}: {
  workspaces: readonly SwitcherWorkspace[];
  onSelect(workspace: SwitcherWorkspace): void;
}) {
  const t = useTranslations('Shell');
  const workspace = useCurrentWorkspace();
  const live = useWorkspaces();
  const member = useCurrentMember();
  const { push } = useRouter();
  const [open, setOpen] = useState(false);
  const [creating, setCreating] = useState(false);
  const subtitle = useWorkspaceSubtitle();
  const index = workspaces.findIndex((w) => w.id === workspace?.id);
  // A foreign workspace is known by its account; a live one by its own subtitle.
  const secondLine = (candidate: SwitcherWorkspace) =>
    candidate.foreign ? candidate.accountLabel : subtitle(live.find((w) => w.id === candidate.id));
  return (
    <header data-slot="workspace-header" className="flex h-14 shrink-0 items-center gap-3 border-b border-border px-3 lg:hidden">
      <button type="button" aria-label={t('openWorkspaceSwitcher')} onClick={() => setOpen(true)} className="flex min-w-0 items-center gap-2">
        {workspace && <WorkspaceTile workspace={workspace} index={Math.max(0, index)} size={30} className="rounded-lg" />}
        <span className="truncate text-sm font-semibold">{workspace?.name ?? t('noWorkspace')}</span>
      </button>
      <div className="ml-auto flex items-center gap-1">
        <MountAll entries={extensions().narrowHeaderButtons} />
        <QuickOpen variant="icon" />
      </div>
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <button type="button" aria-label={t('accountMenu')}>
            <UserAvatar user={member} size={28} />
          </button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="end">
          <AccountMenuItems withConnections={false} withContact={false} />
        </DropdownMenuContent>
      </DropdownMenu>
      <Sheet open={open} onOpenChange={setOpen}>
        <SheetContent side="left" className="w-[85%] max-w-[340px] p-0">
          <SheetTitle className="px-4 pt-4">{t('workspaceSwitcherTitle')}</SheetTitle>
          <ul className="p-2">
            {workspaces.map((candidate, i) => {
              const selected = !candidate.foreign && candidate.id === workspace?.id;
              return (
                <li key={candidate.id} data-workspace-id={candidate.id} data-foreign={candidate.foreign || undefined}>
                  <button
                    type="button"
                    onClick={() => {
                      setOpen(false);
                      onSelect(candidate);
                    }}
                    className="flex w-full items-center gap-3 rounded-md p-2 text-left hover:bg-accent"
                  >
                    <WorkspaceTile workspace={candidate} index={i} size={32} className="rounded-lg" />
                    <span className="min-w-0 flex-1">
                      <span className="block truncate text-sm font-medium">{candidate.name}</span>
                      <span className="block truncate text-xs text-muted-foreground">{secondLine(candidate)}</span>
                    </span>
                    {!candidate.foreign && <WorkspaceNotificationBadge workspaceId={candidate.id} />}
                    {selected && <CheckIcon aria-label={t('workspaceSwitcherActive')} className="size-4 text-primary" />}
                  </button>
                </li>
              );
            })}
          </ul>
          <button
            type="button"
            onClick={() => {
              setOpen(false);
              setCreating(true);
            }}
            className="mx-2 flex w-[calc(100%-1rem)] flex-col rounded-md p-2 text-left hover:bg-accent"
          >
            <span className="text-sm font-medium">{t('railCreateWorkspace')}</span>
            <span className="text-xs text-muted-foreground">{t('railCreateWorkspaceSub', { name: member?.name ?? '' })}</span>
          </button>
          <button
            type="button"
            onClick={() => {
              setOpen(false);
              push('/accounts/add');
            }}
            className="mx-2 flex w-[calc(100%-1rem)] flex-col rounded-md p-2 text-left hover:bg-accent"
          >
            <span className="text-sm font-medium">{t('railAddAccount')}</span>
            <span className="text-xs text-muted-foreground">{t('railAddAccountSub')}</span>
          </button>
        </SheetContent>
      </Sheet>
      <NewWorkspaceDialog open={creating} onOpenChange={setCreating} />
    </header>
  );
}

const HOLD_MS = 500;

function Tab({ label, active, children, ...rest }: ComponentProps<'button'> & { label: string; active: boolean }) {
  return (
    <button
      type="button"
      aria-current={active ? 'page' : undefined}
      className={cn('flex flex-1 flex-col items-center gap-0.5 py-1.5 text-[11px] text-muted-foreground', active && 'text-foreground')}
      {...rest}
    >
      {children}
      <span>{label}</span>
    </button>
  );
}

/** The round add button above the tab bar: new issue, new sprint or invite, by path. */
function FloatingAddButton({ path }: { path: string }) {
  const t = useTranslations('Shell');
  const action = floatingAddAction(path);
  if (!action) return null;
  return (
    <AddActionButton
      key={action}
      action={action}
      size="icon"
      aria-label={t(ADD_ACTION_LABELS[action])}
      className="fixed right-4 bottom-20 z-30 size-12 rounded-full shadow-lg"
    >
      <PlusIcon className="size-5" />
    </AddActionButton>
  );
}

/** The narrow layout's bottom tab bar, with the sidebar in a sheet behind "Menu". */
export function MobileNavSheet() {
  const t = useTranslations('Shell');
  const path = usePathname();
  const { push } = useRouter();
  const workspace = useCurrentWorkspace();
  const project = useCurrentProject();
  const projects = useWorkspaceProjects(workspace?.id);
  const [menuOpen, setMenuOpen] = useState(false);
  const [switcherOpen, setSwitcherOpen] = useState(false);
  const holdTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const held = useRef(false);
  const onProject = isProjectPath(path);

  // The menu sheet closes on every path change.
  useEffect(() => setMenuOpen(false), [path]);
  useEffect(() => () => clearTimeout(holdTimer.current), []);

  const startHold = () => {
    held.current = false;
    holdTimer.current = setTimeout(() => {
      held.current = true;
      navigator.vibrate?.(10);
      setSwitcherOpen(true);
    }, HOLD_MS);
  };
  const endHold = () => clearTimeout(holdTimer.current);
  const selectProject = (id: string) => {
    setSwitcherOpen(false);
    workNavStore.getState().setProject(id);
    push('/project');
  };

  return (
    <nav aria-label={t('mobileTabBarLabel')} data-slot="mobile-tab-bar" className="flex shrink-0 border-t border-border bg-sidebar lg:hidden">
      <FloatingAddButton path={path} />
      <Popover open={switcherOpen} onOpenChange={setSwitcherOpen}>
        <PopoverPrimitive.Anchor className="flex flex-1">
          <Tab
            label={onProject && project ? project.name : t('tabHome')}
            active={onProject || path === '/'}
            onClick={() => {
              if (held.current) {
                held.current = false;
                return;
              }
              push(onProject ? '/project' : '/');
            }}
            onPointerDown={startHold}
            onPointerUp={endHold}
            onPointerLeave={endHold}
            onContextMenu={(event) => {
              event.preventDefault();
              setSwitcherOpen(true);
            }}
          >
            {onProject && project ? (
              <span className="flex size-5 items-center justify-center rounded text-[10px] font-bold text-black" style={{ background: project.color }}>
                {project.name.charAt(0).toUpperCase()}
              </span>
            ) : (
              <HomeIcon className="size-5" />
            )}
          </Tab>
        </PopoverPrimitive.Anchor>
        <PopoverContent side="top" align="start" className="w-64 p-1">
          <div className="px-2 py-1 text-xs font-medium text-faint">{t('contextSwitcherTitle')}</div>
          <button
            type="button"
            className="flex w-full items-center gap-2 rounded-md p-2 text-left text-sm hover:bg-accent"
            onClick={() => {
              setSwitcherOpen(false);
              push('/');
            }}
          >
            <HomeIcon className="size-4" />
            {t('myWork')}
          </button>
          {projects.map((candidate) => (
            <button
              key={candidate.id}
              type="button"
              className="flex w-full items-center gap-2 rounded-md p-2 text-left text-sm hover:bg-accent"
              onClick={() => selectProject(candidate.id)}
            >
              <span aria-hidden className="size-2.5 rounded-sm" style={{ background: candidate.color }} />
              <span className="flex-1 truncate">{candidate.name}</span>
              {candidate.id === project?.id && <CheckIcon className="size-4 text-primary" />}
            </button>
          ))}
        </PopoverContent>
      </Popover>
      {onProject ? (
        <>
          <Tab label={t('tabIssues')} active={isLinkActive(path, '/issues') || isLinkActive(path, '/drafts')} onClick={() => push('/issues')}>
            <LayoutListIcon className="size-5" />
          </Tab>
          <Tab label={t('tabBoard')} active={isLinkActive(path, '/board')} onClick={() => push('/board')}>
            <ColumnsIcon className="size-5" />
          </Tab>
          <Tab label={t('tabDocs')} active={isLinkActive(path, '/docs')} onClick={() => push('/docs')}>
            <FileTextIcon className="size-5" />
          </Tab>
        </>
      ) : (
        <>
          <Tab label={t('tabInbox')} active={isLinkActive(path, '/notifications')} onClick={() => push('/notifications')}>
            <span className="relative">
              <InboxIcon className="size-5" />
              {workspace && <WorkspaceNotificationBadge workspaceId={workspace.id} className="absolute -top-1.5 left-3" />}
            </span>
          </Tab>
          <Tab label={t('tabViews')} active={isLinkActive(path, '/views')} onClick={() => push('/views')}>
            <LayersIcon className="size-5" />
          </Tab>
        </>
      )}
      <Tab label={t('tabMenu')} active={menuOpen} onClick={() => setMenuOpen(true)}>
        <MenuIcon className="size-5" />
      </Tab>
      <Sheet open={menuOpen} onOpenChange={setMenuOpen}>
        <SheetContent side="left" className="w-[85%] max-w-[320px] p-0">
          <SheetTitle className="sr-only">{t('tabMenu')}</SheetTitle>
          <Sidebar variant="sheet" />
        </SheetContent>
      </Sheet>
    </nav>
  );
}
